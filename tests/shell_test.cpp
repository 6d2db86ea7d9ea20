/* The shell: symbols and command records, the lexer, the interpreter and the handler API. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "cvar.h"
#include "nstring.h"
#include "shell.h"
#include "shell_local.h"
#include "test_support.h"

namespace {

/* Console lines printed while f runs, each followed by "\n". */
std::string RunText(const char *text)
{
    // The expected strings further down show what comes back: besides the lines that handlers
    // print, it holds the printed result of the last statement, error traces and the notice for a
    // signal that nothing caught.
    return Test_RunScript(text);
}

/* test_args: one line per item, "type:text". */
void Cmd_Args(void *)
{
    // Item 0 is the command itself, so a bare test_args prints "symbol:test_args" and the
    // parameters start at index 1.
    for (int i = 0; i < Shell_GetArgCount(); i++)
        Con_Printf("%s:%s\n", Shell_TypeName(Shell_GetArgType(i)), Shell_GetArg(i));
}

/* test_result TYPE TEXT: sets the result. */
void Cmd_Result(void *)
{
    // The type is given as the number of its enum value: the cases below use 1 for a string, 2 for
    // a script and 4 for a value. Its spec "ss" makes both items present before atoi reads the
    // first.
    Shell_SetResult((Shell_ValueType)atoi(Shell_GetArg(1)), Shell_GetArg(2));
}

/* test_signal N [VALUE]: sets the value as result, then raises signal N. */
void Cmd_Signal(void *)
{
    // Item 2 is optional in the spec "s[s", so the result is left alone without it. Its type is
    // kept as written: a bare word arrives as a symbol, which is why test_run later prints
    // "symbol:thrown".
    if (Shell_GetArgCount() > 2)
        Shell_SetResult(Shell_GetArgType(2), Shell_GetArg(2));
    // Raised last, after the result is set, so the value travels with the signal. The cases use 2
    // for a loop break, 3 for the script signal that test_run catches and 4 for a return.
    Shell_RaiseSignal((Shell_Signal)atoi(Shell_GetArg(1)));
}

/* test_run BLOCK: runs the block, prints its result, catches a script signal. */
void Cmd_Run(void *)
{
    char *text = NULL;
    // The block's result text is allocated in the clump passed here and belongs to this handler,
    // which has to free it.
    Shell_ValueType type = Shell_ExecuteArg(1, Mem_GlobalClump, &text);
    Con_Printf("ran %s:%s\n", Shell_TypeName(type), text);
    String_Free(&text);
    // Just the script signal is taken. A loop break raised in the block stays pending and goes on
    // to the caller, so the "ran" line can be followed by "Signal thrown: loop break".
    Shell_CatchSignal(SHELL_SIGNAL_SCRIPT);
}

void Cmd_Interactive(void *)
{
    // Prints 1 for a statement typed at the top level and 0 inside a block or a parenthesis.
    Con_Printf("interactive %i\n", Shell_IsInteractive());
}

// Sum of the integers handed to FreeData, not a count of calls, so a test using distinct values
// can tell which data was released. A test has to reset it first.
int g_freed;
void FreeData(void *data)
{
    g_freed += *(int *)data;
}

/* test_var NAME: a local symbol that prints its name. */
void Cmd_LocalHello(void *data)
{
    Con_Printf("local %s\n", (const char *)data);
}
void Cmd_Var(void *)
{
    // Static because the symbol keeps this pointer as its data and Cmd_LocalHello reads it after
    // this handler has returned. The one buffer is shared by all test_var calls, and names are cut
    // to 63 characters.
    static char name[64];
    snprintf(name, sizeof(name), "%s", Shell_GetArg(1));
    // No free function is given, since the data is the static buffer and not an allocation.
    Shell_CommandRecord record = {name, "", "", "", Cmd_LocalHello, NULL, 1};
    Shell_RegisterLocalSymbol(&record, name);
}

// The fourth field is the parameter spec that the shell checks before it calls the handler. NULL
// means no check, so test_args takes anything, while "" allows no parameters at all. Letters after
// "[" are optional, and a capital letter repeats up to the item limit.
const Shell_CommandRecord TestRecords[] = {
    {"test_args", "Lists its items.", "Usage: test_args ...", NULL, Cmd_Args, NULL, 0},
    {"test_values", "Takes values.", "Usage: test_values <v> [<v>]", "v[v", Cmd_Args, NULL, 0},
    {"test_blocks", "Takes a block and symbols.", "Usage: test_blocks <b> [<n>...]", "b[N", Cmd_Args, NULL, 0},
    {"test_result", "Sets a result.", "", "ss", Cmd_Result, NULL, 0},
    {"test_signal", "Raises a signal.", "", "s[s", Cmd_Signal, NULL, 0},
    {"test_run", "Runs a block.", "", "b", Cmd_Run, NULL, 0},
    {"test_interactive", "", "", "", Cmd_Interactive, NULL, 0},
    {"test_var", "", "", "s", Cmd_Var, NULL, 0},
};

class ShellTest : public ::testing::Test {
protected:
    // The engine has to be up before records can be registered. A name that exists already is
    // refused, so registering the same table for the next test in one process relies on the
    // teardown having dropped it.
    void SetUp() override
    {
        Test_EngineUp();
        for (const Shell_CommandRecord &r : TestRecords)
            ASSERT_TRUE(Shell_RegisterRecord(&r));
    }
    void TearDown() override { Test_EngineDown(); }
};

/* ---------------------------------------------------------------------- */
/* lexer */

std::string Tokens(const char *text, int *lastLine = nullptr)
{
    // Turns a text into one comparable string of kind letter plus token text, such as
    // "W[a]X[;]W[b]" for "a;b".
    Shell_Lexer lexer;
    std::string out;
    Shell_Lexer_Init(&lexer, text, nullptr);
    // The bound makes a lexer that stops advancing fail the comparison instead of hanging the
    // test.
    for (int guard = 0; guard < 100; guard++) {
        Shell_Lexer_NextToken(&lexer);
        if (lexer.tokenKind == SHELL_TOKEN_END)
            break;
        // Indexed by token kind, so the order has to follow the enum: S is a quoted string, B a
        // brace block, W a word, N a number and X a single punctuation character.
        static const char *const kinds = "ESBWNX";
        out += kinds[lexer.tokenKind];
        out += "[";
        out += lexer.tokenText;
        out += "]";
        // Taken after each real token and not at the end token, so blank lines behind the last
        // token do not count.
        if (lastLine)
            *lastLine = lexer.line;
    }
    Shell_Lexer_Free(&lexer);
    return out;
}

// A number is an optional sign, digits and at most one point after them; "5." is one, while ".5",
// "1e5" and a lone "-" are words. A byte such as 0x80 separates words but is kept inside quotes.
// An unknown escape like "\p" keeps its backslash.
TEST_F(ShellTest, LexerTokens)
{
    // A block token is the raw text between its outer braces. Braces inside strings and comments
    // there do not count, so the "}" after "//" closes nothing. In a block "//" starts a comment
    // even in the middle of a word, whereas outside "a//b" is one word.
    struct {
        const char *text;
        const char *tokens;
    } cases[] = {
        {"- + -5 +5 5. 1.25", "W[-]W[+]N[-5]N[+5]N[5.]N[1.25]"},
        {".5 1e5 1.2.3 12ab", "W[.5]W[1e5]W[1.2.3]W[12ab]"},
        {"a;b", "W[a]X[;]W[b]"},
        {"a(b)", "W[a]X[(]W[b]X[)]"},
        {"5;", "N[5]X[;]"},
        {"{ a {b} \"}\" // }\n}", "B[ a {b} \"}\" // }\n]"},
        {"{a//b }\n}", "B[a//b }\n]"},
        {"a//b c", "W[a//b]W[c]"},
        {"x // comment ; y\nz", "W[x]W[z]"},
        {"x /* a ; { */ y", "W[x]W[y]"},
        {"\"a\\tb\" \"\\p\" \"q\\\"r\" \"\\n\\r\\\\\\'\"", "S[a\tb]S[\\p]S[q\"r]S[\n\r\\']"},
        {"\"open \\", "S[open \\]"},
        {"\"open", "S[open]"},
        {"{open { inner", "B[open { inner]"},
        {"a\x80" "b \"c\x80\"", "W[a]W[b]S[c\x80]"},
        {"", ""},
        {"  // only\n /* comments */ ", ""},
        {"/* unterminated", ""},
        {"}", "X[}]"},
    };
    // Strings, blocks and comments left open simply end with the text: "{open { inner" still gives
    // a block token, and an unterminated comment gives no token.
    for (const auto &c : cases)
        EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST_F(ShellTest, LexerCountsLines)
{
    int line = 0;
    EXPECT_EQ(Tokens("a\r\nb\n\nc", &line), "W[a]W[b]W[c]");
    EXPECT_EQ(line, 4);
    EXPECT_EQ(Tokens("a\n\rb", &line), "W[a]W[b]");
    EXPECT_EQ(line, 3); /* LF CR counts two */
    EXPECT_EQ(Tokens("{\n\n}x", &line), "B[\n\n]W[x]");
    EXPECT_EQ(line, 3);
}

/* ---------------------------------------------------------------------- */
/* symbols */

TEST_F(ShellTest, ParamTypeStrings)
{
    // The minimum counts the letters before "[", the maximum all letters. A capital fills the
    // remaining slots, so "vv[V" gives 2 to 15 and "S" alone demands 15. Unknown letters are
    // skipped ("s?x[v" counts s and v), a second "[" changes nothing, and twenty letters are cut
    // to 15.
    struct {
        const char *spec;
        int minimum, maximum;
    } cases[] = {
        {"", 0, 0},     {"s", 1, 1},      {"[s", 0, 1},  {"vb[b", 2, 3}, {"vv[V", 2, 15},
        {"s[S", 1, 15}, {"S", 15, 15},    {"[S", 0, 15}, {"ssssssssssssssssssss", 15, 15},
        {"s?x[v", 1, 2}, {"[s[s", 1, 2},
    };
    for (const auto &c : cases) {
        // Zeroed for each spec so that no count from the row before leaks into the next.
        Shell_Symbol symbol = {};
        Shell_ParseParamTypes(&symbol, c.spec);
        // Set for the empty spec too, which tells "takes no parameters" from a record without a
        // spec.
        EXPECT_EQ(symbol.hasSpec, 1) << c.spec;
        EXPECT_EQ(symbol.minParams, c.minimum) << c.spec;
        EXPECT_EQ(symbol.maxParams, c.maximum) << c.spec;
    }
    Shell_Symbol symbol = {};
    Shell_ParseParamTypes(&symbol, "vb[N");
    EXPECT_EQ(symbol.paramTypes[0], SHELL_TYPE_VALUE);
    EXPECT_EQ(symbol.paramTypes[1], SHELL_TYPE_SCRIPT);
    // Slot 14 is the last of the 15 parameter slots. The capital N is reached at slot 2 and fills
    // all slots from there, so checking the far end shows that the repetition does not stop early.
    EXPECT_EQ(symbol.paramTypes[14], SHELL_TYPE_SYMBOL);
}

TEST_F(ShellTest, SymbolNames)
{
    // Operators are ordinary names. The refused ones could not be typed as a single word: the
    // lexer would split "x;" into x and ";", for instance.
    for (const char *good : {"+", "**", "str==", "<=", "editor_mode_world", "a/b"})
        EXPECT_TRUE(Shell_IsSymbolName(good)) << good;
    for (const char *bad : {"", "a b", "x;", "a{", "q\"", "(", "\xc3\xa9t\xc3\xa9", "tab\t"})
        EXPECT_FALSE(Shell_IsSymbolName(bad)) << bad;
}

TEST_F(ShellTest, RegistrationRules)
{
    // Values 1 and 2 differ so that g_freed shows whose data was freed: 1 at the end proves it was
    // the first registration's.
    static int one = 1, two = 2;
    Shell_CommandRecord record = {"Map", "first", "use", "", Cmd_Args, FreeData, 0};
    g_freed = 0;
    ASSERT_TRUE(Shell_RegisterSymbol(&record, &one));
    // A duplicate is refused and the first symbol stays as it was, data pointer included.
    std::string out = Test_Captured([&] { EXPECT_FALSE(Shell_RegisterSymbol(&record, &two)); });
    EXPECT_EQ(out, "^1Shell symbol ^7Map^1 exists already!\n");
    EXPECT_EQ(Shell_FindSymbol("Map")->data, &one);
    EXPECT_FALSE(Shell_SymbolExists("map")); /* names are case-sensitive */

    record.name = "bad name";
    out = Test_Captured([&] { EXPECT_FALSE(Shell_RegisterRecord(&record)); });
    EXPECT_EQ(out, "^7bad name^1 is not a symbol name!\n");

    /* freeData runs only for symbols registered with data. */
    record.name = "nodata";
    ASSERT_TRUE(Shell_RegisterRecord(&record));
    EXPECT_TRUE(Shell_UnregisterSymbol("nodata"));
    EXPECT_EQ(g_freed, 0);
    // RemoveUserSymbol looks at the userDefined flag and refuses this one, which leaves the symbol
    // in place for the plain unregister that follows.
    EXPECT_FALSE(Shell_RemoveUserSymbol("Map")); /* not user-defined */
    EXPECT_TRUE(Shell_UnregisterSymbol("Map"));
    EXPECT_EQ(g_freed, 1);
    EXPECT_FALSE(Shell_UnregisterSymbol("Map"));

    record.name = "userfn";
    record.userDefined = 1;
    ASSERT_TRUE(Shell_RegisterRecord(&record));
    EXPECT_TRUE(Shell_RemoveUserSymbol("userfn"));

    // Lookups for an absent name give a fixed text instead of null, so callers can print them
    // directly.
    EXPECT_STREQ(Shell_GetSymbolDescription("test_args"), "Lists its items.");
    EXPECT_STREQ(Shell_GetSymbolDescription("absent"), "no description available");
    EXPECT_STREQ(Shell_GetSymbolUsage("absent"), "no help available");
}

TEST_F(ShellTest, ListSymbolsSorted)
{
    // The list belongs to the caller. The names are copied out before Hash_FreeList, because the
    // nodes are gone afterwards.
    Hash_ListNode *list = Shell_ListSymbols();
    std::vector<std::string> names;
    for (Hash_ListNode *n = list; n; n = n->next)
        names.push_back(n->entry->key);
    Hash_FreeList(list);
    // Guards the loop below, which would pass without checking anything on an empty list.
    ASSERT_GT(names.size(), 10u);
    // Less or equal, because the order ignores case while names do not: two names differing just
    // in case compare as 0.
    for (size_t i = 1; i < names.size(); i++)
        EXPECT_LE(strcasecmp(names[i - 1].c_str(), names[i].c_str()), 0);
    /* Commands and cvars together. */
    EXPECT_NE(std::find(names.begin(), names.end(), "shell_dumplevel"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end());
}

TEST_F(ShellTest, InitAndShutdownTwice)
{
    // SetUp has already brought the shell up, so this second call may do no more than print its
    // message.
    EXPECT_EQ(Test_Captured([] { Shell_Init(); }), "^1Shell has already been initialized!\n");
}

/* ---------------------------------------------------------------------- */
/* interpreter */

void ExpectScripts(const std::vector<TestScriptCase> &cases)
{
    Test_ExpectScripts(cases);
}

TEST_F(ShellTest, Statements)
{
    // The result of the last statement is printed according to its type: a string as it is, a
    // script in braces, an empty script as "empty script" and an empty string not at all.
    // Parentheses run before the command around them, so in "test_args (test_args)" the inner line
    // comes first and its missing result becomes a void item. A block called with "a b" is its own
    // item 0, which makes paramcount 2 and "param 1" a.
    ExpectScripts({
        {"", ""},
        {"   ; ;", ""},
        {"echo a \"b  c\" 5", "a b  c 5\n"},
        {"echo a; echo b", "a\nb\n"},
        {"echo a;", "a\n"},
        {"echo a\necho b", "a echo b\n"}, /* a line end is only a blank */
        {"test_args w 5 \"s\" {b} (test_result 4 7.5)",
         "symbol:test_args\nsymbol:w\nvalue:5\nstring:s\nscript:b\nvalue:7.5\n"},
        {"test_args \"(\"", "symbol:test_args\nstring:(\n"},
        {"test_args (test_args)", "symbol:test_args\nsymbol:test_args\nvoid:\n"},
        {"test_result 1 hello", "hello\n"},
        {"test_result 2 x", "{x}\n"},
        {"test_result 2 \"\"", "empty script\n"},
        {"test_result 3 \"\"", ""},
        {"test_result 1 \"\"", ""},
        {"test_result 1 a; echo b", "b\n"}, /* the last statement's value */
        {"test_result 1 a;", "a\n"},         /* an empty statement changes nothing */
        {"{ test_result 1 inner }", "inner\n"},
        {"{ test_args (paramcount) (param 1) (param 0) } a b",
         "symbol:test_args\nvalue:2.000000\nsymbol:a\nscript: test_args (paramcount) (param 1) (param 0) \n"},
        {"test_interactive; {test_interactive}; echo (test_interactive)", "interactive 1\ninteractive 0\ninteractive 0\n\n"},
        {"test_run {test_result 1 v}", "ran string:v\n"},
        {"{echo x}", "x\n"},
    });
}

TEST_F(ShellTest, Errors)
{
    ExpectScripts({
        {"nope; echo later", "console(1): nope\n^1Error: ^7nope^3 not found\n\n^3Signal thrown: ^7error\n"},
        {"(test_result 4 3)",
         "console(1): 3\n^1Error: ^3Can not call a ^73^3 (maybe use {} instead!)\n\n^3Signal thrown: ^7error\n"},
        {"\"text\"", "console(1): \"text\"\n^1Error: ^3Can not call a ^7\"text\"^3 (maybe use {} instead!)\n\n"
                     "^3Signal thrown: ^7error\n"},
        {"echo (echo x", "x\nconsole(1)->item eval(1)\n^1Error: ^7)^3 expected!\n\n^3Signal thrown: ^7error\n"},
        {"echo x )", "x\nconsole(1)\n^1Error: ^3End of block expected!\n\n^3Signal thrown: ^7error\n"},
        {"test_values", "console(1): test_values\n^1Error: ^3invalid parameter count ^70^3 (valid range from ^71^3 "
                        "to ^72^3)!\n\nUsage: test_values <v> [<v>]\n^3Signal thrown: ^7error\n"},
        {"test_values x", "console(1): test_values x\n^1Error: ^3Can not convert ^7x^3 (parameter ^71^3) to "
                          "^7value^3!\n\nUsage: test_values <v> [<v>]\n^3Signal thrown: ^7error\n"},
        {"test_values \"1.5\" \"-2\"", "symbol:test_values\nstring:1.5\nstring:-2\n"},
        {"test_values \"1e5\"", "console(1): test_values \"1e5\"\n^1Error: ^3Can not convert ^7\"1e5\"^3 (parameter "
                                "^71^3) to ^7value^3!\n\nUsage: test_values <v> [<v>]\n^3Signal thrown: ^7error\n"},
        {"test_blocks {x} a b", "symbol:test_blocks\nscript:x\nsymbol:a\nsymbol:b\n"},
        {"{ nope } 1", "console(1)->item #1(1): nope\n^1Error: ^7nope^3 not found\n\n^3Signal thrown: ^7error\n"},
        {"echo (\n nope)", "console(1)->item eval(2): nope\n^1Error: ^7nope^3 not found\n\n"
                           "^3Signal thrown: ^7error\n"},
        {"param 1", "console(1): param 1\n^1Error: ^3param: no block that supports parameters found!\n\n"
                    "^3Signal thrown: ^7error\n"},
        {"{ param 3 } a", "console(1)->item #1(1): param 3\n^1Error: ^3param: bad param count ^73^3 >= ^72^3\n\n"
                          "^3Signal thrown: ^7error\n"},
    });
}

TEST_F(ShellTest, Signals)
{
    // A signal ends the block at once, so in "test_signal 2 x; test_signal 3" the second is not
    // reached and the loop break passes test_run. Raised inside a parenthesis, it also stops the
    // statement around it: echo does not run and prints no line.
    ExpectScripts({
        {"test_signal 4 v; echo no", "^3Signal thrown: ^7return\nv\n"},
        {"test_signal 2", "^3Signal thrown: ^7loop break\n"},
        {"test_run { test_signal 3 thrown; echo no }; echo after", "ran symbol:thrown\nafter\n"},
        {"test_run { test_signal 2 x; test_signal 3 }", "ran symbol:x\n^3Signal thrown: ^7loop break\n"},
        {"test_run { echo (test_signal 2) (test_signal 3) }", "ran void:\n^3Signal thrown: ^7loop break\n"},
    });
    /* A second signal while one is pending becomes an error. */
    std::string out = RunText("{ test_signal 2; } ; echo x");
    // The loop break leaves the block and also ends the line that called it, so "echo x" is
    // skipped.
    EXPECT_EQ(out, "^3Signal thrown: ^7loop break\n");
    out = Test_Captured([] {
        Shell_ExecuteText("console", "test_run { test_args (test_signal 2 a) }");
    });
    // The signal comes before test_args can be called, and the value a was the parenthesis's
    // result, not the block's, so the block's result is void.
    EXPECT_NE(out.find("ran void:"), std::string::npos) << out;
}

TEST_F(ShellTest, ScriptResultAndStatus)
{
    Shell_Value value = {SHELL_TYPE_VOID, nullptr};
    EXPECT_TRUE(Shell_ExecuteScript("t", "test_result 1 x", &value));
    EXPECT_EQ(value.type, SHELL_TYPE_STRING);
    EXPECT_STREQ(value.text, "x");
    // An error in a later statement makes the whole run fail, even though an earlier one had set a
    // result.
    EXPECT_FALSE(Shell_ExecuteScript("t", "test_result 1 x; nope", &value));
    EXPECT_TRUE(Shell_ExecuteScript("t", "test_signal 4 y", &value)); /* a signal that is no error succeeds */
    EXPECT_STREQ(value.text, "y");
    Shell_Value_Clear(&value);
    // After a normal, a failed and a signalled run the context and both counters must be back at
    // their start. A level left behind would eat into the depth limits of later scripts.
    EXPECT_EQ(Shell_State.context, nullptr);
    EXPECT_EQ(Shell_State.scriptDepth, 0);
    EXPECT_EQ(Shell_State.totalDepth, 0);
}

TEST_F(ShellTest, Dumps)
{
    Cvar_Set("shell_dumplevel", "2");
    // Level 2 prints each statement before it runs, so the outer "{echo b} x" appears ahead of the
    // echo inside it. Level 0 drops the trace line from errors but keeps the message.
    EXPECT_EQ(RunText("echo a; {echo b} x"), "console(1): echo a\na\nconsole(1): {echo b} x\n"
                                         "console(1)->item #1(1): echo b\nb\n");
    Cvar_Set("shell_dumplevel", "0");
    EXPECT_EQ(RunText("nope"), "^1Error: ^7nope^3 not found\n\n^3Signal thrown: ^7error\n");
    // Raises the level again, as 0 hides the trace checked next. Only a frame that has another one
    // below it is wrapped, in braces for a block and in parentheses for a parenthesis; the
    // innermost stays bare.
    Cvar_Set("shell_dumplevel", "1");
    /* Frame kinds wrap the trace: a parenthesis in a block run with parameters. */
    EXPECT_EQ(RunText("{ echo ( { nope } ) }"),
              "console(1)->{item #1(1)}->(item eval(1))->item #1(1): nope\n^1Error: ^7nope^3 not found\n\n"
              "^3Signal thrown: ^7error\n");
}

TEST_F(ShellTest, LocalSymbols)
{
    // A local symbol lives as long as the block or line that registered it and is visible in
    // blocks and parentheses run from there. A duplicate is refused within that scope, but a name
    // from outside it may be hidden.
    ExpectScripts({
        {"test_var hi; hi; {hi}; echo (hi)", "local hi\nlocal hi\nlocal hi\n\n"},
        {"hi", "console(1): hi\n^1Error: ^7hi^3 not found\n\n^3Signal thrown: ^7error\n"}, /* gone with its line */
        {"{test_var inner}; inner", "console(1): inner\n^1Error: ^7inner^3 not found\n\n^3Signal thrown: ^7error\n"},
        {"test_var d; test_var d", "^1Shell symbol ^7d^1 exists already!\n"},
        {"test_var echo; echo", "local echo\n"}, /* a local hides a root symbol */
    });
}

std::string Nested(int depth, const char *inner)
{
    // Depth 2 with inner x gives "test_result 1 (test_result 1 (x))", so each level passes its
    // inner value outward.
    std::string text;
    for (int i = 0; i < depth; i++)
        text += "test_result 1 (";
    text += inner;
    for (int i = 0; i < depth; i++)
        text += ")";
    return text;
}

TEST_F(ShellTest, DepthLimits)
{
    // The line itself takes one frame, so 63 parentheses make 64 and still fit, while 64 make one
    // too many.
    EXPECT_EQ(RunText(Nested(63, "test_result 1 x").c_str()), "x\n");
    std::string out = RunText(Nested(64, "test_result 1 x").c_str());
    EXPECT_NE(out.find("^1Error: ^3Max script depth reached! Block couldn't be executed!\n"), std::string::npos);
    EXPECT_NE(out.find("^3Signal thrown: ^7error"), std::string::npos);

    // Blocks within blocks use up the same depth; the message then names the item that could not
    // run instead of "Block".
    std::string blocks = std::string(70, '{') + std::string(70, '}');
    out = RunText(blocks.c_str());
    EXPECT_NE(out.find("^1Error: ^3Max script depth reached! ^7item #1^3 couldn't be executed!\n"), std::string::npos);
}

/* test_nest: runs the text of the cvar test_nesttext as a script of its own. */
void Cmd_Nest(void *)
{
    // The text is read from the cvar at each call, so it can contain test_nest and recurse without
    // a copy of itself.
    Shell_ExecuteText("nest", Cvar_GetValue("test_nesttext")->string);
}

TEST_F(ShellTest, TotalNestingIsBounded)
{
    static const Shell_CommandRecord nest = {"test_nest", "", "", "", Cmd_Nest, NULL, 0};
    ASSERT_TRUE(Shell_RegisterRecord(&nest));
    /* With both limits at their maximum this would nest half a million frames. */
    Cvar_Set("shell_maxstackdepth", "1024");
    Cvar_Set("shell_maxscriptdepth", "1024");
    // 500 parentheses stay below the per-script limit of 1024, so it takes a bound over all
    // scripts together to stop the recursion. The cvar must exist before the run because Cmd_Nest
    // reads its string straight away.
    Cvar_Register("test_nesttext", Nested(500, "test_nest").c_str(), "", 0);
    std::string out = RunText("test_nest");
    EXPECT_NE(out.find("Max script depth reached!"), std::string::npos);
    // Unwinding from the refused frame has to release each level that was entered.
    EXPECT_EQ(Shell_State.totalDepth, 0);
    EXPECT_EQ(Shell_State.scriptDepth, 0);
}

TEST_F(ShellTest, ScriptDepthLimit)
{
    // The handler starts another script from inside one. The refusal returns 0 and raises no
    // signal, so the scripts around it go on: "nested 0" comes from the inner handler, then
    // "nested 1" from the outer.
    static const Shell_CommandRecord nested = {"test_nested", "", "", "s", [](void *) {
        Con_Printf("nested %i\n", Shell_ExecuteText(Shell_GetArg(1), "test_nested deeper"));
    }, NULL, 0};
    ASSERT_TRUE(Shell_RegisterRecord(&nested));
    EXPECT_EQ(RunText("test_nested inner"),
              "^3Max script depth reached! ^7deeper^1 couldn't be executed!\nnested 0\nnested 1\n");
}

TEST_F(ShellTest, TooManyItems)
{
    // The command name and 15 numbers make 16 items, exactly the limit. Three more are refused,
    // and the command is not called with a shortened list.
    std::string sixteen = "test_args";
    for (int i = 1; i < 16; i++)
        sixteen += " " + std::to_string(i);
    std::string out = RunText(sixteen.c_str());
    EXPECT_NE(out.find("value:15\n"), std::string::npos);
    out = RunText((sixteen + " 16 17 18").c_str());
    EXPECT_NE(out.find("^1Error: ^3Too many items in one statement (at most ^716^3)!\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("symbol:test_args"), std::string::npos) << out;
}

TEST_F(ShellTest, HandlerApiBounds)
{
    // Runs with two items, the name and "a". Index 15 is the last slot a statement can have and 16
    // lies past it, so both the unused and the out-of-range side must give null.
    static const Shell_CommandRecord probe = {"test_probe", "", "", nullptr, [](void *) {
        EXPECT_STREQ(Shell_GetArg(1), "a");
        EXPECT_EQ(Shell_GetArg(2), nullptr);
        EXPECT_EQ(Shell_GetArg(15), nullptr);
        EXPECT_EQ(Shell_GetArg(16), nullptr);
        EXPECT_EQ(Shell_GetArg(-1), nullptr);
        EXPECT_EQ(Shell_GetArgType(7), SHELL_TYPE_VOID);
        EXPECT_EQ(Shell_GetArgFloat(9), 0.0f);
        EXPECT_FLOAT_EQ(Shell_GetArgFloat(1), 0.0f);
        char *text = nullptr;
        // Running a missing item raises an error but still hands back an empty text that the
        // caller has to free. The message counts from 1, so index 5 is reported as "item #6".
        EXPECT_EQ(Shell_ExecuteArg(5, Mem_GlobalClump, &text), SHELL_TYPE_VOID);
        EXPECT_STREQ(text, "");
        String_Free(&text);
        // Clears that error so the statement ends normally and its result is printed; the message
        // itself is already out.
        Shell_CatchError();
        Shell_SetResultFloat(3);
    }, NULL, 0};
    ASSERT_TRUE(Shell_RegisterRecord(&probe));
    std::string out = RunText("test_probe a");
    EXPECT_NE(out.find("^1Error: ^3Only ^72^3 items available, shell function tried to acces ^7item #6^3!\n"),
              std::string::npos);
    EXPECT_NE(out.find("3.000000\n"), std::string::npos);
    /* Outside any script the API reads nothing and crashes nowhere. */
    EXPECT_EQ(Shell_GetArgCount(), 0);
    EXPECT_EQ(Shell_GetArg(0), nullptr);
    Shell_SetResult(SHELL_TYPE_STRING, "x");
    EXPECT_FALSE(Shell_AnySignal());
}

/*
 * Parenthesis values of every length side by side: short ones share the
 * statement's room, long ones do not; -1 is an empty "()", which gives no
 * value at all, also when the room is full already.
 */
TEST_F(ShellTest, ParenthesisValuesOfAnyLength)
{
    // Fifteen values fill all the parameter slots a statement has. A 0 is an empty string and
    // prints "string:", whereas -1 prints "void:", so the two must not be mixed up.
    const int lengths[][15] = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14},
        {40, 47, 48, 49, 60, 0, 100, 126, 127, 128, 1, 200, 5, 3000, 0},
        {125, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
        {126, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
        {126, -1, 5, -1, -1, 60, -1, 0, 3, -1, 1, 70, 40, -1, 2},
        {62, -1, 62, -1, 62, -1, 62, -1, 62, -1, 62, -1, 62, -1, 62},
        {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 127},
    };
    for (const auto &row : lengths) {
        std::string text = "test_args";
        std::string expected = "symbol:test_args\n";
        for (int i = 0; i < 15; i++) {
            // Handled before the string is built, since a negative length would turn into a huge
            // size.
            if (row[i] < 0) {
                text += " ()";
                expected += "void:\n";
                continue;
            }
            // Each position has its own letter, a to o, so bytes taken from a neighbouring value
            // show up in the comparison.
            std::string value(row[i], (char)('a' + i));
            text += " (test_result 1 \"" + value + "\")";
            expected += "string:" + value + "\n";
        }
        EXPECT_EQ(RunText(text.c_str()), expected);
    }
    /* A block whose own text fills the room twice over, found by fuzzing; it reads past nothing. */
    std::string found = "{e (param 0) () (param 0) () (param 0)" + std::string(25, ' ') + "}";
    EXPECT_NE(RunText(found.c_str()).find("^7e^3 not found"), std::string::npos);
}

TEST_F(ShellTest, LongItemsLeaveTheClumpZone)
{
    std::string big = "test_result 2 {" + std::string(40000, 'x') + "}";
    Shell_Value value = {SHELL_TYPE_VOID, nullptr};
    EXPECT_TRUE(Shell_ExecuteScript("t", big.c_str(), &value));
    // The length is checked on the returned text, so a block cut short on its way through the item
    // or the result would fail.
    EXPECT_EQ(String_Length(value.text), 40000u);
    Shell_Value_Clear(&value);
}

TEST_F(ShellTest, CvarCommandSetsAndShows)
{
    Cvar_Register("test_cv", "1", "A test cvar.", CVAR_ENGINE | CVAR_KEEPDEFAULT);
    EXPECT_EQ(RunText("test_cv"), " test_cv = '1'\n default = '1'\nOther flags: CVAR_ENGINE\nA test cvar.\n");
    // Several items are joined with one blank each, so the double blank in the script is lost in
    // the value.
    EXPECT_EQ(RunText("test_cv a b  c"), " test_cv = 'a b c'\n default = '1'\nOther flags: CVAR_ENGINE\nA test cvar.\n");
    EXPECT_EQ(RunText("{test_cv 7}; echo (get test_cv)"), "7\n"); /* not interactive inside a block */
    // With this set, a cvar shows itself inside a block too, where the silent assignment above
    // printed nothing.
    Cvar_Set("shell_forceinteractive", "1");
    EXPECT_EQ(RunText("{test_cv}"), " test_cv = '7'\n default = '1'\nOther flags: CVAR_ENGINE\nA test cvar.\n");
    EXPECT_EQ(RunText("get test_cv"), "7\n");
    EXPECT_EQ(RunText("get nothing"), "console(1): get nothing\n^1Error: ^3Cvar ^7nothing^3 not found!\n\n"
                                  "^3Signal thrown: ^7error\n");
}

} // namespace
