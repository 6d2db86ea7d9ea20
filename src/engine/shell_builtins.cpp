/*
 * shell_builtins.cpp -- the shell's built-in words: arithmetic, angles,
 * comparisons, if and while, the signal words (break, return, error, try,
 * throw, catch) and the string conversions.
 *
 * Arithmetic runs in double precision; every number a built-in gives back
 * is narrowed to a float and printed with "%f". Angles and comparisons read
 * their arguments as floats. Conditions are read with atoi, so "1.000000"
 * is true and "0.5" false. The words that define symbols and run files
 * (var, alias, func, exec, subscript) are in shell_script.cpp.
 * Depends on: shell (symbols, handler API), nmemory, nstring, system.
 */
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "nstring.h"
#include "shell.h"
#include "shell_local.h"
#include "system.h"

// These factors are pi / 180 and 180 / pi. The sine, cosine and tangent words multiply by the
// first before calling the C library, which works in radians, and the inverse words multiply by
// the second afterwards: 90 degrees becomes about 1.5708, and back.
#define SHELL_DEG2RAD 0.017453292519943295
#define SHELL_RAD2DEG 57.29577951308232
// Bounds a loop whose condition stays true, so a script cannot hang the program in a single while.
#define SHELL_WHILE_MAXPASSES 1000

/* ---------------------------------------------------------------------- */
/* helpers */

static int Shell_ArgCount(void)
{
    // The count includes the command word as item 0, so arguments run from 1 to count - 1.
    return Shell_Call()->count;
}

// Keeps the full double, so a chain of operations is rounded to float once, at its result, and not
// after each step.
static double Shell_ArgDouble(int i)
{
    return Shell_Item_Number(Shell_Arg(i));
}

/* Comparisons read their arguments as floats. */
static float Shell_ArgFloat(int i)
{
    // Narrowing both sides hides differences a float cannot hold: 16777217 and 16777216 both
    // become 16777216 and compare as equal.
    return (float)Shell_Item_Number(Shell_Arg(i));
}

/* Runs item n as a block whose value is the result (the block's frame sets it). Returns its type. */
static Shell_ValueType Shell_RunArgAsResult(int n)
{
    return Shell_RunArg(n, Shell_CallResult());
}

/* The optional value of break and return becomes the result before the signal leaves. */
static void Shell_SignalWithValue(Shell_Signal signal)
{
    // A count of 1 means the bare word. The result is then left untouched and only the signal goes
    // out.
    if (Shell_GetArgCount() > 1)
        Shell_SetResultItem(Shell_Arg(1));
    Shell_RaiseSignal(signal);
}

/* ---------------------------------------------------------------------- */
/* arithmetic */

static void Shell_Cmd_Add(void *data)
{
    double sum = 0;
    int i;

    (void)data;
    // Starts at 1 to skip the command word. "+ 1 2 3" takes sum through 1, 3 and 6, and gives
    // "6.000000".
    for (i = 1; i < Shell_ArgCount(); i++)
        sum += Shell_ArgDouble(i);
    Shell_SetResultFloat(sum);
}

static void Shell_Cmd_Subtract(void *data)
{
    // The first argument is the starting value, so the loop begins at 2: "- 10 3 2" goes from 10
    // to 7 to 5.
    double difference = Shell_ArgDouble(1);
    int i;

    (void)data;
    for (i = 2; i < Shell_ArgCount(); i++)
        difference -= Shell_ArgDouble(i);
    Shell_SetResultFloat(difference);
}

static void Shell_Cmd_Multiply(void *data)
{
    // Starts at 1 because a product started at 0 would stay 0. "* 2 3 4" goes through 2, 6 and 24.
    double product = 1;
    int i;

    (void)data;
    for (i = 1; i < Shell_ArgCount(); i++)
        product *= Shell_ArgDouble(i);
    Shell_SetResultFloat(product);
}

// Divides from left to right, starting from the first argument, and stops at the first zero
// divisor.
static void Shell_Cmd_Divide(void *data)
{
    double quotient = Shell_ArgDouble(1);
    int i;

    (void)data;
    for (i = 2; i < Shell_ArgCount(); i++) {
        double divisor = Shell_ArgDouble(i);
        // Tested before dividing, because a floating-point division by zero would quietly give an
        // infinity or NaN. Negative zero compares equal to 0 and is caught too.
        if (divisor == 0) {
            // Stores the quotient reached so far before raising the error. "/ 12 3 0 2" stores 4
            // from 12 / 3, then stops at the 0 and never reads the 2.
            Shell_SetResultFloat(quotient);
            Shell_Error("^3Division by zero!");
            return;
        }
        quotient /= divisor;
    }
    Shell_SetResultFloat(quotient);
}

static void Shell_Cmd_Power(void *data)
{
    (void)data;
    // A negative base with a fractional exponent has no real result, and pow gives NaN for it. No
    // error is raised here in that case.
    Shell_SetResultFloat(pow(Shell_ArgDouble(1), Shell_ArgDouble(2)));
}

/* ---------------------------------------------------------------------- */
/* angles in degrees */

static void Shell_Cmd_Sin(void *data)
{
    (void)data;
    // The float argument is widened first, so the conversion and the sine run in double: 30
    // becomes about 0.5236, whose sine is 0.5.
    Shell_SetResultFloat(sin((double)Shell_GetArgFloat(1) * SHELL_DEG2RAD));
}

static void Shell_Cmd_Cos(void *data)
{
    (void)data;
    Shell_SetResultFloat(cos((double)Shell_GetArgFloat(1) * SHELL_DEG2RAD));
}

static void Shell_Cmd_Tan(void *data)
{
    double degrees = Shell_GetArgFloat(1);

    (void)data;
    // The tangent has no value at 90 degrees plus any multiple of 180. Adding 90 turns those
    // angles into multiples of 180: -90 gives 0, 90 gives 180 and 270 gives 360, each with
    // remainder 0, while 45 gives 135 and passes. The test is made in degrees because pi / 2 has
    // no exact double, so tan itself would return a huge number there.
    if (fmod(degrees + 90, 180) == 0) {
        Shell_Error("^3Bad angle for tan!\n");
        return;
    }
    Shell_SetResultFloat(tan(degrees * SHELL_DEG2RAD));
}

/* asin and acos share the range check; inverse is the function to apply. */
static void Shell_ArcOfUnit(double (*inverse)(double))
{
    double x = Shell_GetArgFloat(1);

    // Both ends are valid input. Beyond them the library functions would return NaN, so the error
    // is raised instead and no result is set here.
    if (x < -1 || x > 1) {
        Shell_Error("^3Value outside of range [-1, 1]!\n");
        return;
    }
    // The inverse returns radians. For acos of 0 that is about 1.5708, which becomes 90 degrees.
    Shell_SetResultFloat(inverse(x) * SHELL_RAD2DEG);
}

static void Shell_Cmd_Asin(void *data)
{
    (void)data;
    // The parameter type of Shell_ArcOfUnit selects the double version of asin where the library
    // overloads the name.
    Shell_ArcOfUnit(asin);
}

static void Shell_Cmd_Acos(void *data)
{
    (void)data;
    Shell_ArcOfUnit(acos);
}

static void Shell_Cmd_Atan(void *data)
{
    (void)data;
    // The arctangent is defined for every number, so no range check is needed. An argument of 1
    // gives 45.
    Shell_SetResultFloat(atan((double)Shell_GetArgFloat(1)) * SHELL_RAD2DEG);
}

/* ---------------------------------------------------------------------- */
/* comparisons, in single precision */

static void Shell_Cmd_Equal(void *data)
{
    (void)data;
    // Equality is exact after narrowing, with no tolerance. A NaN is not equal even to itself.
    Shell_SetResultBool(Shell_ArgFloat(1) == Shell_ArgFloat(2));
}

static void Shell_Cmd_NotEqual(void *data)
{
    (void)data;
    // Written as the negation of the equality test, so the two words always give opposite answers,
    // NaN included.
    Shell_SetResultBool(!(Shell_ArgFloat(1) == Shell_ArgFloat(2)));
}

static void Shell_Cmd_Greater(void *data)
{
    (void)data;
    Shell_SetResultBool(Shell_ArgFloat(1) > Shell_ArgFloat(2));
}

static void Shell_Cmd_Less(void *data)
{
    (void)data;
    Shell_SetResultBool(Shell_ArgFloat(1) < Shell_ArgFloat(2));
}

static void Shell_Cmd_GreaterEqual(void *data)
{
    (void)data;
    // Not the same as negating "<": with a NaN argument both comparisons are false.
    Shell_SetResultBool(Shell_ArgFloat(1) >= Shell_ArgFloat(2));
}

static void Shell_Cmd_LessEqual(void *data)
{
    (void)data;
    Shell_SetResultBool(Shell_ArgFloat(1) <= Shell_ArgFloat(2));
}

static void Shell_Cmd_StrEqual(void *data)
{
    (void)data;
    // Compares the texts byte by byte, case included. "1" and "1.000000" differ here although "=="
    // finds them equal, which matters when one side comes from an arithmetic word.
    Shell_SetResultBool(strcmp(Shell_GetArg(1), Shell_GetArg(2)) == 0);
}

/* ---------------------------------------------------------------------- */
/* control flow */

static void Shell_Cmd_If(void *data)
{
    (void)data;
    // The count includes the word itself, so an else block is present only from 4 items on. With a
    // false condition and no else block, no result is set here.
    if (Shell_ParseIntShort(Shell_GetArg(1)))
        Shell_RunArgAsResult(2);
    else if (Shell_GetArgCount() > 3)
        Shell_RunArgAsResult(3);
}

// Runs the condition, then the body, until the condition reads as 0, a signal is pending or the
// pass limit is used up. The value of the loop is that of the last body run.
static void Shell_Cmd_While(void *data)
{
    int passes = SHELL_WHILE_MAXPASSES;
    // Without a body the condition block does the work itself, and the loop gives the empty void
    // value set below.
    int hasBody = Shell_GetArgCount() > 2;
    Shell_Result condition;
    Shell_Result body;
    /* Both blocks are read once for all passes. */
    Shell_Code *conditionCode = Shell_ArgCode(1);
    Shell_Code *bodyCode = hasBody ? Shell_ArgCode(2) : NULL;

    (void)data;
    Shell_Result_Init(&condition);
    Shell_Result_Init(&body);
    Shell_Result_Set(&body, SHELL_TYPE_VOID, "", 0); /* until the body runs */
    while (passes > 0) {
        /* A condition that fails or gives nothing leaves "", which is false. */
        Shell_RunArgCode(1, conditionCode, &condition);
        Shell_Result_MakeText(&condition);
        if (Shell_ParseIntShort(condition.text) == 0)
            break;
        if (hasBody)
            Shell_RunArgCode(2, bodyCode, &body);
        // Checked after both blocks, since either can raise a signal. Any signal ends the loop,
        // but only a break is asked to be caught here, so return, error and throw are left to the
        // callers.
        if (Shell_State.context->signal != SHELL_SIGNAL_NONE) {
            Shell_CatchSignal(SHELL_SIGNAL_BREAK);
            break;
        }
        // Reached only when a pass ends without a signal, so a break in the 1000th pass leaves the
        // counter at 1 and raises no runaway error.
        passes--;
    }
    if (passes == 0)
        Shell_Error("^3Runaway counter hit!\n");
    // Must come before body is freed, since the result is taken from it.
    Shell_SetResultFrom(&body);
    Shell_Result_Free(&condition);
    Shell_Result_Free(&body);
    // The loop counts as a user of each lexed form while it runs. That keeps the form alive even
    // if a block drops it from the cache, and the release here ends that use.
    Shell_Code_Release(conditionCode);
    if (bodyCode)
        Shell_Code_Release(bodyCode);
}

static void Shell_Cmd_Break(void *data)
{
    (void)data;
    Shell_SignalWithValue(SHELL_SIGNAL_BREAK);
}

static void Shell_Cmd_Return(void *data)
{
    (void)data;
    Shell_SignalWithValue(SHELL_SIGNAL_RETURN);
}

static void Shell_Cmd_ErrorWord(void *data)
{
    (void)data;
    // The script's text goes in as an argument of "%s", so percent signs in it are printed and not
    // read as format directives.
    Shell_Error("^3Script: %s\n", Shell_GetArg(1));
}

static void Shell_Cmd_Try(void *data)
{
    Shell_Result dropped;

    (void)data;
    Shell_Result_Init(&dropped);
    // The value of the first block goes to a temporary and is dropped. The result is set here only
    // by the second block, when that runs.
    Shell_RunArg(1, &dropped);
    Shell_Result_Free(&dropped);
    // The catch must stand first in this test. With the operands swapped, a try without a second
    // block would skip it and leave the error raised.
    if (Shell_CatchError() && Shell_GetArgCount() > 2)
        Shell_RunArgAsResult(2);
}

static void Shell_Cmd_Throw(void *data)
{
    (void)data;
    Shell_RaiseSignal(SHELL_SIGNAL_SCRIPT);
    // The thrown value travels as the result, with its type kept, while the signal says only that
    // something was thrown.
    Shell_SetResult(Shell_GetArgType(1), Shell_GetArg(1));
}

static void Shell_Cmd_Catch(void *data)
{
    (void)data;
    // The block writes straight into this call's result, so a block that throws nothing simply
    // gives its own value.
    Shell_RunArgAsResult(1);
    // Only the script signal is asked for, so a break, return or error raised inside the block is
    // not stopped here.
    Shell_CatchSignal(SHELL_SIGNAL_SCRIPT);
}

/* ---------------------------------------------------------------------- */
/* strings and conversions */

static void Shell_Cmd_Cat(void *data)
{
    char *text = NULL;
    int i;

    (void)data;
    for (i = 1; i < Shell_GetArgCount(); i++)
        String_Append(&text, Mem_GlobalClump, Shell_GetArg(i));
    Shell_SetResult(SHELL_TYPE_STRING, text);
    // The joined text belongs to this call and is released only after the result has been set from
    // it.
    String_Free(&text);
}

static void Shell_Cmd_AsStr(void *data)
{
    (void)data;
    Shell_SetResult(SHELL_TYPE_STRING, Shell_GetArg(1));
}

static void Shell_Cmd_AsBlock(void *data)
{
    (void)data;
    // Only the type changes. The text is not lexed or checked here, so a mistake in it shows up
    // when the block is run.
    Shell_SetResult(SHELL_TYPE_SCRIPT, Shell_GetArg(1));
}

static void Shell_Cmd_AsSym(void *data)
{
    (void)data;
    Shell_SetResult(SHELL_TYPE_SYMBOL, Shell_GetArg(1));
}

/* ---------------------------------------------------------------------- */
/* registration */

static const Shell_CommandRecord Shell_BuiltinRecords[] = {
    {"+", "Adds n values together", "Usage: + <v1> <v2> [...]", "vv[V", Shell_Cmd_Add, NULL, 0},
    {"-", "Subtracts values from the first", "Usage: - <minuend> <subtrahend1> [...]", "vv[V", Shell_Cmd_Subtract,
     NULL, 0},
    {"*", "Subtracts values from the first", "Usage: * <factor> <factor2> ...", "vv[V", Shell_Cmd_Multiply, NULL,
     0},
    {"/", "Subtracts values from the first", "Usage: / <factor> <factor2> [...]", "vv[V", Shell_Cmd_Divide, NULL,
     0},
    {"**", "Subtracts values from the first", "Usage: ** <base> <power>", "vv", Shell_Cmd_Power, NULL, 0},
    {"sin", "Calculate the sine of an angle in degrees.", "Usage: sin <degrees>", "v", Shell_Cmd_Sin, NULL, 0},
    {"cos", "Calculate the cosine of an angle in degrees.", "Usage: cos <degrees>", "v", Shell_Cmd_Cos, NULL, 0},
    {"tan", "Calculate the tangent of an angle in degrees.", "Usage: tan <degrees>", "v", Shell_Cmd_Tan, NULL, 0},
    {"asin", "Calculate the arcus sine of a value (in the range [-1, 1]) (returns degrees)", "Usage: asin <value>",
     "v", Shell_Cmd_Asin, NULL, 0},
    {"acos", "Calculate the arcus cosine of a value (in the range [-1, 1]) (returns degrees)",
     "Usage: acos <value>", "v", Shell_Cmd_Acos, NULL, 0},
    {"atan", "Calculate the arcus tangent of a value (returns degrees)", "Usage: atan <value>", "v", Shell_Cmd_Atan,
     NULL, 0},
    {"==", "Compares two values", "Usage: == <value1> <valiu2>", "vv", Shell_Cmd_Equal, NULL, 0},
    {"!=", "Compares two values", "Usage: == <value1> <valiu2>", "vv", Shell_Cmd_NotEqual, NULL, 0},
    {">", "Compares two values", "Usage: > <value1> <valiu2>", "vv", Shell_Cmd_Greater, NULL, 0},
    {"<", "Compares two values", "Usage: < <value1> <valiu2>", "vv", Shell_Cmd_Less, NULL, 0},
    {">=", "Compares two values", "Usage: >= <value1> <valiu2>", "vv", Shell_Cmd_GreaterEqual, NULL, 0},
    {"<=", "Compares two values", "Usage: <= <value1> <valiu2>", "vv", Shell_Cmd_LessEqual, NULL, 0},
    {"str==", "Compares two strings", "Usage: str== <value1> <valiu2>", "ss", Shell_Cmd_StrEqual, NULL, 0},
    {"if", "if condition",
     "Usage: if <condition> <block> [<elseBlock>]\nExample: if( == 0 1 ) { echo \"Bug!!\"; } { echo \"Ok.\" }",
     "vb[b", Shell_Cmd_If, NULL, 0},
    {"while", "while loop",
     "Usage: while <conditionBlock> [<loopBlock>]\nExample: while { != a 0 } { a (- a 1) }\n     or  while { != 0 "
     "(a (- a 1)) }",
     "b[b", Shell_Cmd_While, NULL, 0},
    {"break", "breaks from a loop", "Usage: break [<returnValue>]\nExample: while { asstr 1 } { break }", "[s",
     Shell_Cmd_Break, NULL, 0},
    {"return", "returns from an alias", "Usage: return [<returnValue>]\nExample: alias func { return; }", "[s",
     Shell_Cmd_Return, NULL, 0},
    {"error", "Throw an error.", "Usage: error <cause>", "s", Shell_Cmd_ErrorWord, NULL, 0},
    {"try", "Run the try block. If it errors, catch the error and execute the final block (if available).",
     "Usage: try <try> [<final>]", "b[b", Shell_Cmd_Try, NULL, 0},
    {"throw", "Throw a script signal.", "Usage: throw <value>", "s", Shell_Cmd_Throw, NULL, 0},
    {"catch", "Catch a script signal and continue execution normally again", "Usage: catch <block>", "b",
     Shell_Cmd_Catch, NULL, 0},
    {"cat", "Concatenates parameters to a string (separated by one space)", "Usage: cat <string> [...]", "s[S",
     Shell_Cmd_Cat, NULL, 0},
    {"asstr", "Converts something else to a string (not type-safe)", "Usage: asstr <thing>", "s", Shell_Cmd_AsStr,
     NULL, 0},
    {"asblock", "Converts something else to a script block (not type-safe)", "Usage: asblock <thing>", "s",
     Shell_Cmd_AsBlock, NULL, 0},
    {"assym", "Converts something else to a script block (not type-safe)", "Usage: assym <thing>", "s",
     Shell_Cmd_AsSym, NULL, 0},
};

void Shell_RegisterBuiltins(Mem_Zone *zone)
{
    // Stored before any word is registered, so the zone is in place by the time a built-in can be
    // called.
    Shell_State.builtinZone = zone;
    // The count comes from the size of the table, so a new row is registered without changing this
    // line.
    Shell_RegisterRecords(Shell_BuiltinRecords, sizeof(Shell_BuiltinRecords) / sizeof(Shell_BuiltinRecords[0]));
    Shell_RegisterScriptCommands();
}
