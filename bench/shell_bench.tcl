# The two scripts of BM_WhileArithmetic and BM_FunctionCalls (shell_bench.cpp)
# in Tcl 8.6, for comparison:
#     tclsh8.6 bench/shell_bench.tcl
# Each script runs at the top level (variables in the global table) and inside
# a proc (compiled local variables); printed is the best of 7 rounds of 1000
# runs, in microseconds per run.

proc f {x} {expr {$x + 1}}

proc whileInProc {} {
    set i 0
    while {$i < 999} {set i [expr {$i + 1}]}
}

proc callsInProc {} {
    set i 0
    while {$i < 999} {set i [f $i]}
}

proc best {script} {
    set best Inf
    for {set round 0} {$round < 7} {incr round} {
        set us [lindex [uplevel #0 [list time $script 1000]] 0]
        if {$us < $best} {set best $us}
    }
    return $best
}

set cases {
    {"while loop, 999 additions" {set i 0; while {$i < 999} {set i [expr {$i + 1}]}} whileInProc}
    {"999 script-function calls" {set i 0; while {$i < 999} {set i [f $i]}} callsInProc}
}
puts [format "%-28s %12s %12s" "tclsh [info patchlevel]" "top level" "in a proc"]
foreach c $cases {
    lassign $c name topLevel inProc
    puts [format "%-28s %9.1f us %9.1f us" $name [best $topLevel] [best $inProc]]
}
