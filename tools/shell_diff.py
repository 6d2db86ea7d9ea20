#!/usr/bin/env python3
"""Runs generated scripts through the shell of two commits and compares.

    python3 tools/shell_diff.py OLD NEW [--scripts N] [--seed S] [--show K]

OLD and NEW are commits or "." (the working tree), exported and built as
tools/bench_compare.py does (folders under $BRASMOK_BENCH_DIR, kept for the
next call). tools/shell_diff_driver.cpp of the working tree is linked
against each side's engine libraries, the same generated scripts (seeded,
so a run can be repeated) go through both, and every script's console
output and result must be the same byte for byte: arithmetic and number
texts, loops, signals, script functions, variables, string words, dumps
at every dump level, errors and the depth limits, exec and subscript of
generated files. Prints the first differing scripts with both outputs and
exits 1 when any differ.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_compare  # noqa: E402

ROOT = bench_compare.ROOT
DRIVER = os.path.join(ROOT, "tools", "shell_diff_driver.cpp")

# ---------------------------------------------------------------------------
# script generator

NUMBERS = [
    "0", "1", "-1", "2", "3", "7", "10", "-3", "0.5", "-0.25", "0.1", "3.5", "100", "999", "1000", "255",
    "16777216", "16777217", "123456789", "99999999999", "8796093022208", "8796093022209", "0.000001",
    "0.0000005", "1.9999999", "-0", "+5", "5.", "12345.678", "0.3333333", "1048576.5", "4294967296",
    "123456789012345678901234567890", "0.1234567890123456789012", "0.0078125", "0.0234375", "1.0000005",
]
NOT_NUMBERS = ["1e5", ".5", "abc", "-", "+", "1.2.3", "12ab", "nan", "inf", "-.5"]
STRINGS = ['"12"', '"-3.5"', '"1.2.3"', '""', '"a b"', '"x\\ty"', '"q\\"q"', '"back\\\\"', '"\\p"',
           '"("', '"{"', '";"', '"line\\nbreak"', '"9."']
WORDS = ["x", "hello", "word", "true", "+", "echo", "param", "a//b", "str==", "Map"]
ARITH = ["+", "-", "*", "/"]
COMPARE = ["==", "!=", "<", ">", "<=", ">="]
ANGLES = ["sin", "cos", "tan", "asin", "acos", "atan"]
PARAMSPECS = ["", "v", "vv", "s", "[s", "v[V", "s[S", "b", "n", "vb[b", "S", "[S", "ss"]


class Gen:
    """Random scripts. A clean script declares what it uses and calls words with fitting arguments, so it
    runs far (loops, functions, number texts); a wild one takes any item anywhere and mostly fails early."""

    def __init__(self, rng):
        self.r = rng
        self.clean = True
        self.vars = []
        self.funcs = []
        self.fresh = 0

    def pick(self, seq):
        return self.r.choice(seq)

    def chance(self, p):
        return self.r.random() < p

    def name(self, prefix):
        self.fresh += 1
        return "%s%d" % (prefix, self.fresh)

    def number(self):
        if self.chance(0.6):
            return self.pick(NUMBERS)
        return str(self.r.randint(-2000, 2000)) + (("." + str(self.r.randint(0, 999999))) if self.chance(0.4) else "")

    def atom(self, depth):
        """An argument meant for a value slot (in a clean script it always fits one)."""
        roll = self.r.random()
        if roll < 0.45:
            return self.number()
        if roll < 0.6 and self.vars:
            return "(" + self.pick(self.vars) + ")"
        if not self.clean:
            if roll < 0.66:
                return self.pick(STRINGS)
            if roll < 0.7:
                return self.pick(NOT_NUMBERS)
            if roll < 0.74:
                return self.pick(WORDS)
            if roll < 0.78:
                return "{ " + self.statements(depth + 1, 2) + " }"
        elif roll < 0.65:
            return self.pick(['"12"', '"-3.5"', '"0.25"', '"7"'])
        if depth < 4:
            return "(" + self.value(depth + 1) + ")"
        return self.number()

    def anything(self, depth):
        """An argument for a string slot: any item."""
        roll = self.r.random()
        if roll < 0.3:
            return self.pick(STRINGS)
        if roll < 0.45:
            return self.pick(WORDS)
        if roll < 0.5:
            return "{ " + self.statements(depth + 1, 2) + " }"
        return self.atom(depth)

    def call(self, depth):
        name, spec = self.pick(self.funcs)
        if not self.clean:
            return " ".join([name] + [self.atom(depth) for _ in range(self.r.randint(0, 3))])
        args = []
        required = spec.index("[") if "[" in spec else len(spec)
        letters = spec.replace("[", "")
        count = self.r.randint(required, min(len(letters) + (2 if letters[-1:].isupper() else 0), 4)) \
            if letters else 0
        for i in range(count):
            letter = letters[min(i, len(letters) - 1)].lower()
            if letter == "v":
                args.append(self.atom(depth))
            elif letter == "b":
                args.append("{ " + self.statements(depth + 1, 1) + " }")
            elif letter == "n":
                args.append(self.pick(WORDS))
            else:
                args.append(self.anything(depth))
        return " ".join([name] + args)

    def value(self, depth):
        """A statement meant to give a value."""
        roll = self.r.random()
        if roll < 0.3:
            op = self.pick(ARITH)
            count = self.r.randint(2, 4) if self.clean else self.r.randint(1, 4)
            return " ".join([op] + [self.atom(depth) for _ in range(count)])
        if roll < 0.35:
            return "** " + self.atom(depth) + " " + self.atom(depth)
        if roll < 0.43:
            return self.pick(ANGLES) + " " + self.atom(depth)
        if roll < 0.53:
            return self.pick(COMPARE) + " " + self.atom(depth) + " " + self.atom(depth)
        if roll < 0.57:
            return "str== " + self.anything(depth) + " " + self.anything(depth)
        if roll < 0.64:
            word = self.pick(["cat", "asstr", "asblock", "assym"])
            count = self.r.randint(1, 3) if word == "cat" or not self.clean else 1
            return word + " " + " ".join(self.anything(depth) for _ in range(count))
        if roll < 0.74 and self.vars:
            return self.pick(self.vars)
        if roll < 0.86 and self.funcs:
            return self.call(depth)
        if roll < 0.9:
            return self.pick(["true", "false", "get con_notify", "asstr (get con_notify)"])
        if roll < 0.93 and not self.clean:
            return self.pick(["paramcount", "param 0", "param 1", "param 2"])
        return "+ " + self.number() + " " + self.number()

    def body(self, depth, params):
        """A function or block body that reads its parameters."""
        parts = []
        for _ in range(self.r.randint(1, 3)):
            roll = self.r.random()
            n = self.r.randint(1, params) if params and self.clean else self.r.randint(0, 3)
            if roll < 0.3 and (params or not self.clean):
                parts.append(self.pick(ARITH) + " (param %d) " % n + self.number())
            elif roll < 0.4 and (params or not self.clean):
                parts.append("return (param %d)" % n)
            elif roll < 0.5:
                parts.append("asstr (paramcount)")
            elif roll < 0.55:
                parts.append("return " + self.number())
            elif roll < 0.58:
                parts.append("break " + self.number())
            else:
                parts.append(self.statement(depth + 1))
        return "; ".join(parts)

    def loop(self, depth):
        name = self.name("c")
        limit = self.pick(["0", "1", "3", "10", "50", "999", "1000", "1001", "2.5"] if depth == 0 else ["0", "1", "3", "5"])
        inner = []
        if self.chance(0.3):
            inner.append("if (== (%s) %d) { break %s }" % (name, self.r.randint(0, 5), self.atom(depth)))
        if self.chance(0.5):
            inner.append(self.statement(depth + 1))
        step = "%s (+ (%s) %s)" % (name, name, self.pick(["1", "1", "2", "0.5", "0.1"]))
        inner.append(step)
        if self.chance(0.5):
            self.r.shuffle(inner)
        cond = "< (%s) %s" % (name, limit) if self.chance(0.9) else self.pick(["true", "1", "0", "asstr 1", ""])
        return "var %s 0; while { %s } { %s }; %s" % (name, cond, "; ".join(inner), name)

    def define(self, depth):
        word = self.pick(["func", "alias"])
        if self.clean:
            name = self.name("f")
            spec = self.pick(["", "v", "vv", "s", "[s", "v[V", "s[S", "b", "vb[b"])
        else:
            name = self.pick(["f", "g", "h", "sq"]) + str(self.r.randint(0, 2))
            spec = self.pick(PARAMSPECS)
        params = len(spec.replace("[", "")) if self.clean else 3
        params = 1 if spec == "[s" else params
        text = '%s %s "%s" { %s }' % (word, name, spec, self.body(depth, params if "[" not in spec else 1 if spec.index("[") else 0))
        if self.chance(0.2):
            text += ' "Usage: %s things"' % name
        if word == "alias" or depth == 0:
            self.funcs.append((name, spec))
        return text

    def statement(self, depth=0):
        roll = self.r.random()
        if depth > 5:
            return self.value(depth)
        if roll < 0.3:
            return self.value(depth)
        if roll < 0.38:
            if self.clean:
                if depth:
                    return self.value(depth)
                name = self.name("v")
            else:
                name = "v%d" % self.r.randint(0, 4)
            text = "var %s %s" % (name, self.atom(depth)) if self.chance(0.8) else "var " + name
            if name not in self.vars:
                self.vars.append(name)
            return text
        if roll < 0.46 and self.vars:
            return "%s %s" % (self.pick(self.vars), self.atom(depth))
        if roll < 0.54:
            return self.loop(depth)
        if roll < 0.6:
            return "if %s { %s } { %s }" % (self.atom(depth), self.statements(depth + 1, 2),
                                           self.statements(depth + 1, 2))
        if roll < 0.68:
            return self.define(depth)
        if roll < 0.72:
            return "try { %s } { %s }" % (self.statements(depth + 1, 2), self.statements(depth + 1, 1)) \
                if self.chance(0.7) else "try { %s }" % self.statements(depth + 1, 2)
        if roll < 0.76:
            return "catch { %s }" % self.statements(depth + 1, 2)
        if roll < 0.78:
            return "throw " + self.anything(depth)
        if roll < 0.8:
            return "error " + self.anything(depth)
        if roll < 0.84:
            return "echo " + " ".join(self.anything(depth) for _ in range(self.r.randint(1, 3)))
        if roll < 0.88:
            count = self.r.randint(0, 3)
            return "{ %s } %s" % (self.body(depth, count), " ".join(self.anything(depth) for _ in range(count)))
        if roll < 0.89:
            return self.pick(["return", "break", "return 5", "break x", "throw \"t\"", "catch { throw 1 }; catch {}"])
        if roll < 0.91:
            return self.pick(["exec sum.cfg", "exec bad.cfg", "exec outer.cfg", "exec missing.cfg", "subscript sum.cfg",
                              "subscript bad.cfg", "subscript brk.cfg", "exec brk.cfg", "subscript vars.cfg",
                              "exec gen.cfg", "subscript gen.cfg"])
        if roll < 0.93:
            return "/* c */ %s // tail\n" % self.value(depth)
        if self.clean:
            return self.value(depth)
        if roll < 0.95:
            return self.pick(["(+ 1 2)", "\"str\" 1", "5 6", "nosuchword 1", "(asblock echo hi)", "(assym echo) hi",
                              "(asstr echo)", "()", "+ 1 2)", "{ + 1 }}", "(+ 1 2", "+ 1 (", "x;;y"])
        if roll < 0.97:
            return "+ " + " ".join(["1"] * self.r.randint(14, 17))
        n = self.r.choice([5, 62, 63, 64, 70])
        return "(" * n + "+ 1 2" + ")" * n

    def statements(self, depth, most):
        seps = ["; ", ";\n", "\n;", ";\r\n", " ;"]
        parts = [self.statement(depth) for _ in range(self.r.randint(1, most))]
        text = parts[0]
        for p in parts[1:]:
            text += self.pick(seps) + p
        return text

    def script(self):
        self.vars = []
        self.funcs = [f for f in self.funcs if not f[0].startswith("f")] if self.chance(0.5) else self.funcs
        self.clean = self.chance(0.7)
        if self.clean:
            self.funcs = []
        roll = self.r.random()
        prefix = ""
        suffix = ""
        if roll < 0.06:
            prefix = "shell_dumplevel 2; "
            suffix = "; shell_dumplevel 1"
        elif roll < 0.1:
            prefix = "shell_dumplevel 0; "
            suffix = "; shell_dumplevel 1"
        elif roll < 0.14:
            prefix = "shell_maxstackdepth %d; " % self.r.choice([1, 2, 4, 8])
            suffix = "; shell_maxstackdepth 64"
        elif roll < 0.16:
            prefix = "shell_forceinteractive 1; "
            suffix = "; shell_forceinteractive 0"
        text = prefix + self.statements(0, 6) + suffix
        if self.chance(0.05):
            text = "#restart\n" + text
        return text


# Fixed cases first: the benchmarks' scripts and the number texts around the printer's fast path.
FIXED = [
    "var i 0; while { < (i) 999 } { i (+ (i) 1) }",
    "func f \"v\" { + (param 1) 1 }; var i 0; while { < (i) 999 } { i (f (i)) }",
    "get con_notify",
    "{ param 1 } 5",
    "* 8796093022208 1", "* 8796093022207 1", "- 0 8796093022208", "+ 0.0000005 0", "+ 0.0000015 0",
    "+ 0.0000025 0", "- 0 0.0000005", "* -1 0", "** 10 400", "- 0 (** 10 400)", "** -1 0.5", "** 2 128",
    "** 2 -149", "** 2 -126", "/ 1 3", "/ 2 3", "/ -7 9", "* 16777217 1", "+ 16777216 1", "/ 1 0", "/ 0 0",
    "tan 90", "tan -90", "tan 270", "asin 2", "acos -1.5", "sin 90", "cos 60", "atan 1",
    "== 0.1 0.1000000001", "var x 5; x", "var x 5; x y; x", "var x 1; var x 2", "{ var y 1 }; y",
    "alias sq \"v\" { * (param 1) (param 1) }; sq 3", "sq 4", "sq", "sq a", "sq \"3\"", "sq \"3x\"",
    "while { true }", "while { true } { }", "while {} {}", "var i 0; while { < (i) 1000 } { i (+ (i) 1) }; i",
    "if 0.5 { echo t } { echo f }", "if 1.000000 { echo t }", "if (+ 0 1) { asstr yes }",
    "catch { throw x }", "catch { throw \"s\" }", "try { error boom } { asstr caught }", "try { nope }",
    "return 5", "break", "throw 1; echo after", "exec outer.cfg", "shell_maxscriptdepth 3; exec outer.cfg; "
    "shell_maxscriptdepth 2", "subscript sum.cfg", "cat a b c", "asblock x", "assym echo", "(assym echo) hi",
    "echo [(asstr)]", "paramcount", "param 1", "{ paramcount } a b", "{ param 5 } a", "{ param -1 } a",
    "+ 1 2)", "+ 1 (+ 2 3", "(((+ 1 2)))", "(" * 63 + "+ 1 2" + ")" * 63, "(" * 64 + "+ 1 2" + ")" * 64,
    "func r \"\" { r }; r", "alias r2 \"\" { r2 }; r2", "alias re \"\" { alias re \"\" { asstr new }; asstr old }; "
    "re; re", "var s \"" + "x" * 300 + "\"; cat (s) (s) (s)", "shell_dumplevel 2; { + 1 (+ 2 3) } a; "
    "shell_dumplevel 1",
    "+ 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "+ 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "echo 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16",
    "a\r\nb\n\nc", "echo \"unterminated", "echo {unterminated", "/* open comment", "// only",
    "", ";", "; ;", "\"\"", "{}", "{ }", "()",
] + [
    # Nesting at and past the depth limits, and texts past the size of a kept form.
    "shell_maxstackdepth 1024; " + "(" * n + "+ 1 2" + ")" * n for n in (1020, 1022, 1023, 1024, 1025, 1100)] + [
    "shell_maxstackdepth 1024; " + "{ " * n + "+ 1 2" + " }" * n for n in (60, 63, 64, 1023, 1024, 1030)] + [
    "(" * 3000 + "+ 1 2", "{ " * 70 + "+ 1 2" + " }" * 70, "echo " + "x" * 40000, "+ 1 2;" * 3000 + "+ 3 4",
    "var i 0; while { < (i) 999 } { i (+ (i) 1); " + "+ 1 2;" * 2000 + "}; i",
    "shell_maxscriptdepth 1024; alias deep \"\" { exec outer.cfg; (deep) }; deep",
    # Words whose symbol changes between runs of one statement: redefined, shadowed, another context.
    "alias g \"\" { asstr root }; var i 0; while { < (i) 3 } { echo (g); func g \"\" { asstr local }; echo (g); "
    "i (+ (i) 1) }; g",
    "func h \"v\" { + (param 1) 1 }; echo (h 1); { func h \"s\" { cat x (param 1) }; echo (h a) }; h 2",
    "alias k \"v\" { * 2 (param 1) }; var i 0; while { < (i) 4 } { k (i); k (asstr a); i (+ (i) 1) }",
    "alias w \"\" { exec vars.cfg }; w; w; var fv 9; w; fv",
    "var i 0; while { < (i) 3 } { { var i 7; i } a; i (+ (i) 1) }; i",
    # Long texts whose density changes (the arrays of a form grow by what the text read so far suggests).
    "echo " + "x" * 6000 + "; " + "+ 1 2;" * 2000 + "+ 3 4", "+ 1 2;" * 2000 + "echo " + "x" * 6000,
    "+ (+ 1 2) (* 3 (- 4 1));" * 1500 + "/ 9 3", "echo " + "(+ 1 (+ 2 3)) " * 15 + ";" + "{ param 1 } 5;" * 999,
] + [
    # Ties at the sixth decimal (round half to even) and numbers around the float's steps.
    "/ %d 128" % k for k in range(1, 40, 2)] + ["* %s 1" % x for x in ("35011.6640625", "-0.0234375", "1048575.9375",
                                                                         "8388607.5", "16777215", "0.0000001")]

FILES = {
    "sum.cfg": "// a comment\n+ 1 2",
    "bad.cfg": "echo one;\nnope;\necho two",
    "outer.cfg": "exec sum.cfg",
    "brk.cfg": "break b",
    "vars.cfg": "var fv 3; + (fv) 1",
}


def scripts(seed, count):
    rng = random.Random(seed)
    gen = Gen(rng)
    out = list(FIXED)
    while len(out) < count:
        out.append(gen.script())
    return out


# ---------------------------------------------------------------------------
# building and running

def build_driver(src):
    bench_compare.build(src, "shell_bench")
    out = os.path.join(src, "build")
    exe = os.path.join(out, "shell_diff_driver")
    libs = [os.path.join(out, n) for n in ("libbrasmok_engine.a", "libbrasmok_game.a", "libbrasmok_testgl.a")]
    sdl = subprocess.run(["pkg-config", "--libs", "sdl"], check=True, capture_output=True, text=True).stdout.split()
    cmd = ["c++", "-O1", "-std=c++17", "-I" + os.path.join(src, "src", "engine"), "-I" + os.path.join(src, "src", "game"),
           DRIVER, "-o", exe] + libs + libs[:2] * 3 + sdl + ["-lm", "-ldl", "-lpthread"]
    subprocess.run(cmd, check=True)
    return exe


def run_driver(exe, texts, work):
    data = b"\0".join(t.encode() for t in texts)
    env = dict(os.environ, HOME=os.path.join(work, "home"))
    proc = subprocess.run([exe, work], input=data, capture_output=True, env=env, timeout=3600)
    if proc.returncode:
        sys.exit("shell_diff: %s failed (%d): %s" % (exe, proc.returncode, proc.stderr.decode(errors="replace")))
    return proc.stdout


def split(output):
    """Per script, the output bytes between its headers."""
    parts = {}
    current = None
    for line in output.split(b"\n"):
        if line.startswith(b"#### ") and line[5:].isdigit():
            current = int(line[5:])
            parts[current] = []
            continue
        if current is not None:
            parts[current].append(line)
    return {k: b"\n".join(v) for k, v in parts.items()}


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("old")
    p.add_argument("new")
    p.add_argument("--scripts", type=int, default=20000)
    p.add_argument("--seed", type=int, default=24)
    p.add_argument("--show", type=int, default=3, help="differing scripts to print")
    a = p.parse_args()

    texts = scripts(a.seed, a.scripts)
    work = tempfile.mkdtemp(prefix="brasmok-shelldiff-")
    try:
        os.makedirs(os.path.join(work, "base"))
        os.makedirs(os.path.join(work, "home"))
        files = dict(FILES)
        files["gen.cfg"] = Gen(random.Random(a.seed + 1)).statements(0, 4)
        for name, text in files.items():
            with open(os.path.join(work, "base", name), "w") as f:
                f.write(text)
        outputs = []
        for commit in (a.old, a.new):
            src, label = bench_compare.export(commit)
            outputs.append((label, run_driver(build_driver(src), texts, work)))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    old, new = split(outputs[0][1]), split(outputs[1][1])
    if len(old) != len(texts) or len(new) != len(texts):
        sys.exit("shell_diff: the drivers ran %d and %d of %d scripts" % (len(old), len(new), len(texts)))
    differ = [i for i in range(len(texts)) if old[i] != new[i]]
    size = len(outputs[0][1])
    print("old %s, new %s: %d scripts (seed %d), %d bytes of output, %d differ" %
          (outputs[0][0], outputs[1][0], len(texts), a.seed, size, len(differ)))
    for i in differ[:a.show]:
        print("---- script %d: %r" % (i, texts[i]))
        print("-- old:\n" + old[i].decode(errors="replace"))
        print("-- new:\n" + new[i].decode(errors="replace"))
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
