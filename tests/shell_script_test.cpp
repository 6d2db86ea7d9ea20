/* Script variables, script functions (alias, func), exec and subscript of files in a temporary game folder. */
#include <gtest/gtest.h>

#include <string>

#include "cvar.h"
#include "nfile.h"
#include "nmemory.h"
#include "shell.h"
#include "test_support.h"

namespace {

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override { Test_EngineUp(); }
    void TearDown() override { Test_EngineDown(); }
};

TEST_F(ScriptTest, Variables)
{
    Test_ExpectScripts({
        {"var x 5; x", "5\n"},
        {"var x 5; x y", "y\n"}, /* the written value is the result */
        {"var x 5; x y; x", "y\n"},
        {"var x; x", ""},
        {"var x; echo [(x)]", "[  ]\n"},
        {"var v (+ 1 2); + (v) 1", "4.000000\n"},
        {"var b { echo in }; if 1 (b)", "in\n"}, /* a variable keeps its value's type */
        {"var w word; (w) hi", "console(1): word hi\n^1Error: ^7word^3 not found\n\n^3Signal thrown: ^7error\n"},
        {"var x 1; var x 2", "^1Shell symbol ^7x^1 exists already!\nconsole(1): var x 2\n^1Error: ^3Couldn't declare "
                             "the local variable ^7x^3\n\n^3Signal thrown: ^7error\n"},
        {"var x outer; { var x inner; echo (x) }; x", "inner\nouter\n"},
        {"var x 1; { x 2 }; x", "2\n"}, /* blocks read and write the enclosing frames' locals */
        {"{ var y 1 }; y", "console(1): y\n^1Error: ^7y^3 not found\n\n^3Signal thrown: ^7error\n"},
        {"var \"a b\" 1", "^7a b^1 is not a symbol name!\nconsole(1): var \"a b\" 1\n^1Error: ^3Couldn't declare the "
                          "local variable ^7a b^3\n\n^3Signal thrown: ^7error\n"},
        {"var x 1; x 2 3", "console(1): x 2 3\n^1Error: ^3invalid parameter count ^72^3 (valid range from ^70^3 to "
                           "^71^3)!\n\nUsage: varName [<newValue>]\nsets it the new value (if one is passed) and "
                           "returns the value of the var\n^3Signal thrown: ^7error\n"},
        {"true", "1\n"},
        {"false", "0\n"},
        {"if (true) { echo t } { echo f }", "t\n"},
        {"if (false) { echo t } { echo f }", "f\n"},
    });
    /* A variable ends with its console line. */
    Test_RunScript("var gone 1");
    EXPECT_EQ(Test_RunScript("gone"), "console(1): gone\n^1Error: ^7gone^3 not found\n\n^3Signal thrown: ^7error\n");
    EXPECT_STREQ(Shell_GetSymbolDescription("var"), "Declare a local shell variable.");
}

TEST_F(ScriptTest, Aliases)
{
    Test_ExpectScripts({
        {"alias sq \"v\" { * (param 1) (param 1) }; sq 3", "9.000000\n"},
        {"sq 4", "16.000000\n"}, /* an alias outlives its line */
        {"alias two \"ss\" { cat (param 2) (param 1) (paramcount) }; two a b", "ba2.000000\n"},
        {"alias hi \"\" { echo old }; alias hi \"\" { echo new }; hi", "new\n"},
        {"alias echo \"\" {}; echo still", "^1Shell symbol ^7echo^1 exists already!\nconsole(1): alias echo \"\" {}\n"
                                          "^1Error: ^3Couldn't declare alias ^7echo\n\n^3Signal thrown: ^7error\n"},
        {"alias con_notify \"\" {}",
         "^1Shell symbol ^7con_notify^1 exists already!\nconsole(1): alias con_notify \"\" {}\n"
         "^1Error: ^3Couldn't declare alias ^7con_notify\n\n^3Signal thrown: ^7error\n"},
        {"echo still", "still\n"},
        {"alias \"a;b\" \"\" {}",
         "^7a;b^1 is not a symbol name!\nconsole(1): alias \"a;b\" \"\" {}\n^1Error: ^3Couldn't declare alias "
         "^7a;b\n\n^3Signal thrown: ^7error\n"},
        /* The parameter string checks calls; the usage is the help text or "No help available.". */
        {"alias one \"s\" { param 1 } \"Usage: one <x>\"; one",
         "console(1): one\n^1Error: ^3invalid parameter count ^70^3 (valid range from ^71^3 to ^71^3)!\n\n"
         "Usage: one <x>\n^3Signal thrown: ^7error\n"},
        {"alias one2 \"s\" { param 1 }; one2",
         "console(1): one2\n^1Error: ^3invalid parameter count ^70^3 (valid range from ^71^3 to ^71^3)!\n\n"
         "No help available.\n^3Signal thrown: ^7error\n"},
        {"alias num \"v\" { param 1 }; num abc",
         "console(1): num abc\n^1Error: ^3Can not convert ^7abc^3 (parameter ^71^3) to ^7value^3!\n\n"
         "No help available.\n^3Signal thrown: ^7error\n"},
        {"alias bad \"\" { nope }; bad; echo no", "console(1)->bad(1): nope\n^1Error: ^7nope^3 not found\n\n"
                                                 "^3Signal thrown: ^7error\n"},
    });
    EXPECT_STREQ(Shell_GetSymbolDescription("sq"), "Local shell function");
    EXPECT_STREQ(Shell_GetSymbolUsage("one"), "Usage: one <x>");
    /* An alias is user-defined: code may remove it, but not a built-in. */
    EXPECT_TRUE(Shell_RemoveUserSymbol("sq"));
    EXPECT_FALSE(Shell_RemoveUserSymbol("alias"));
}

TEST_F(ScriptTest, FunctionsReturnAndSeeTheirCallers)
{
    Test_ExpectScripts({
        {"alias r \"\" { return early; echo no }; r", "early\n"},
        {"alias last \"\" { asstr value }; last", "value\n"},
        {"alias r0 \"\" { return }; echo [(r0)]", "[  ]\n"},
        {"alias inner \"\" { return in }; alias outer \"\" { cat (inner) out }; outer", "inout\n"},
        /* The body runs below the caller's frame: it reads and writes the caller's locals. */
        {"var c 1; alias inc \"\" { c (+ (c) 1) }; inc; inc; c", "3.000000\n"},
        /* break is no return: it travels on past the call and ends the caller's loop. */
        {"alias b \"\" { break out }; b; echo no", "^3Signal thrown: ^7loop break\nout\n"},
        {"alias b2 \"\" { break }; var n 0; while { asstr 1 } { n (+ (n) 1); b2 }; n", "1.000000\n"},
        /* func declares a local function. */
        {"func f \"\" { echo local }; f", "local\n"},
        {"f", "console(1): f\n^1Error: ^7f^3 not found\n\n^3Signal thrown: ^7error\n"},
        {"{ func g \"\" { asstr inner } }; g", "console(1): g\n^1Error: ^7g^3 not found\n\n^3Signal thrown: ^7error\n"},
        {"func f \"\" {}; func f \"\" {}", "^1Shell symbol ^7f^1 exists already!\nconsole(1): func f \"\" {}\n"
                                          "^1Error: ^3Couldn't declare alias ^7f\n\n^3Signal thrown: ^7error\n"},
        {"func echo \"\" { asstr mine }; echo", "mine\n"}, /* a local function hides a root symbol */
        {"func add \"vv\" { + (param 1) (param 2) }; { add 2 3 }", "5.000000\n"},
        {"func fact \"v\" { if (<= (param 1) 1) { asstr 1 } { * (param 1) (fact (- (param 1) 1)) } }; fact 5",
         "120.000000\n"},
    });
}

TEST_F(ScriptTest, AFunctionThatRedefinesItselfKeepsRunningItsOwnBody)
{
    Test_ExpectScripts({
        {"alias self \"\" { alias self \"\" { echo second }; echo first (paramcount) }; self; self",
         "first 0.000000\nsecond\n"},
        /* Replaced twice while it runs: the text it started with stays until it ends. */
        {"alias grow \"\" { alias grow \"\" { echo x }; alias grow \"\" { echo y }; echo still (cat here) }; "
         "grow; grow",
         "still here\ny\n"},
        {"func loc \"\" { func loc \"\" { echo inner }; loc; echo outer }; loc", "inner\nouter\n"},
    });
}

/* A word that runs again finds what the tables hold now, not what it found before. */
TEST_F(ScriptTest, WordsFollowTheSymbolTables)
{
    Test_ExpectScripts({
        {"alias a \"\" { echo one }; var i 0; while { < (i) 2 } { i (+ (i) 1); a; alias a \"\" { echo two } }",
         "one\ntwo\n"},
        /* A local declared between two runs of the same word hides the root symbol only while it lives. */
        {"alias g \"\" { echo root }; alias h \"\" { g }; var i 0; "
         "while { < (i) 2 } { i (+ (i) 1); h; func g \"\" { echo local }; h }",
         "root\nlocal\nroot\nlocal\n"},
        {"var i 0; while { < (i) 2 } { i (+ (i) 1); try { nosuch }; alias nosuch \"\" { echo now } }",
         "console(1)->item #3(1)->item #2(1): nosuch\n^1Error: ^7nosuch^3 not found\n\nnow\n"},
    });
}

/* Blocks computed at run time: each text runs as itself, also when far more of them run than are kept. */
TEST_F(ScriptTest, ComputedBlocksRunTheirOwnText)
{
    Test_ExpectScripts({
        {"var i 0; while { < (i) 3 } { i (+ (i) 1); (asblock (cat \"echo \" (i))) }",
         "1.000000\n2.000000\n3.000000\n"},
        {"var i 0; var sum 0; while { < (i) 400 } { i (+ (i) 1); (asblock (cat \"sum (+ (sum) \" (i) \")\")) }; sum",
         "80200.000000\n"},
    });
    /* The same line again, after the churn, from its kept form. */
    EXPECT_EQ(Test_RunScript("var i 0; while { < (i) 3 } { i (+ (i) 1); (asblock (cat \"echo \" (i))) }"),
              "1.000000\n2.000000\n3.000000\n");
}

TEST_F(ScriptTest, ReplacedAliasesFreeTheirBodies)
{
    Mem_Zone *zone = Mem_FindZone("Shell");
    ASSERT_NE(zone, nullptr);
    Test_RunScript("alias a \"\" { echo one }");
    uint64_t size = Mem_ZoneSize(zone, 0);
    for (int i = 0; i < 20; i++)
        Test_RunScript("alias a \"\" { echo two }");
    EXPECT_EQ(Mem_ZoneSize(zone, 0), size);
    Test_RunScript("var x 1; var y 2; func f \"\" {}");
    EXPECT_EQ(Mem_ZoneSize(zone, 0), size); /* locals are gone with their line */
}

/* ---------------------------------------------------------------------- */
/* exec and subscript of files in a temporary game folder */

class ScriptFileTest : public ScriptTest, protected TestGameFolders {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        Fixture("hello.cfg", "echo from file;\n+ 1 2\n");
        Fixture("bad.cfg", "echo one;\nnope;\necho two");
        Fixture("outer.cfg", "exec hello.cfg");
        Fixture("readx.cfg", "x");
        Fixture("brk.cfg", "break b");
        Fixture("sum.cfg", "// a comment\n+ 1 2");
        Fixture("sym.cfg", "assym echo");
        Fixture("subouter.cfg", "subscript sum.cfg");
        Test_WriteFile(work + "/escape.cfg", "echo ESCAPED");
        File_Init();
        File_SetBaseDirs(work.c_str(), "~/.brasmok/");
        File_AddGameDir("base/");
    }
    void TearDown() override
    {
        File_Shutdown();
        ScriptTest::TearDown();
    }
    void Fixture(const char *name, const char *text) { Test_WriteFile(base + name, text); }
};

TEST_F(ScriptFileTest, Exec)
{
    Test_ExpectScripts({
        /* The file's value is printed by its own run, then exec's own "1" by the console line's. */
        {"exec hello.cfg", "from file\n3.000000\n1\n"},
        {"exec nothing.cfg", "console(1): exec nothing.cfg\n^1Error: ^3Script ^7nothing.cfg^3 not found!\n\n"
                             "^3Signal thrown: ^7error\n"},
        /* An error stops the file, not its caller; exec gives 0. */
        {"exec bad.cfg", "one\nbad.cfg(2): nope\n^1Error: ^7nope^3 not found\n\n^3Signal thrown: ^7error\n0\n"},
        {"exec bad.cfg; echo after", "one\nbad.cfg(2): nope\n^1Error: ^7nope^3 not found\n\n^3Signal thrown: ^7error\n"
                                     "after\n"},
        /* A file runs as a script of its own: no caller's locals, its signals stay in it. */
        {"var x 1; exec readx.cfg", "readx.cfg(1): x\n^1Error: ^7x^3 not found\n\n^3Signal thrown: ^7error\n0\n"},
        {"exec brk.cfg; echo after", "^3Signal thrown: ^7loop break\nb\nafter\n"},
        /* The default script depth lets a console line exec a file, not that file another. */
        {"exec outer.cfg", "^3Max script depth reached! ^7hello.cfg^1 couldn't be executed!\n0\n1\n"},
    });
    Cvar_Set("shell_maxscriptdepth", "3");
    EXPECT_EQ(Test_RunScript("exec outer.cfg"), "from file\n3.000000\n1\n1\n");
}

TEST_F(ScriptFileTest, TheStartupLineReportsAMissingScript)
{
    EXPECT_EQ(Test_RunScript("exec config.cfg\n", "init"),
              "init(1): exec config.cfg\n^1Error: ^3Script ^7config.cfg^3 not found!\n\n^3Signal thrown: ^7error\n");
    Test_WriteFile(user + "config.cfg", "echo mine");
    EXPECT_EQ(Test_RunScript("exec config.cfg\n", "init"), "mine\n1\n");
}

TEST_F(ScriptFileTest, NamesOutsideTheGameFoldersAreRefused)
{
    for (const char *name : {"../escape.cfg", "/etc/passwd", "sub/../hello.cfg", "..\\escape.cfg"}) {
        for (const char *word : {"exec", "subscript"}) {
            std::string line = std::string(word) + " \"" + name + "\"";
            std::string out = Test_RunScript(line.c_str());
            EXPECT_EQ(out, std::string("^6File_LoadFile: refusing the file name ^7") + name +
                               "^6 (absolute or with a .. component)\nconsole(1): " + word + " \"" + name +
                               "\"\n^1Error: ^3Script ^7" + name + "^3 not found!\n\n^3Signal thrown: ^7error\n")
                << line;
        }
    }
}

TEST_F(ScriptFileTest, Subscript)
{
    Test_ExpectScripts({
        {"subscript sum.cfg", "3.000000\n"},
        {"+ (subscript sum.cfg) 1", "4.000000\n"},
        /* The value is a string whatever the file gave: a word comes back as a string. */
        {"(subscript sym.cfg) hi", "console(1): \"echo\" hi\n^1Error: ^3Can not call a ^7\"echo\"^3 (maybe use {} "
                                   "instead!)\n\n^3Signal thrown: ^7error\n"},
        /* A block of the running script: the caller's locals, and its signals reach the caller. */
        {"var x 7; subscript readx.cfg", "7\n"},
        {"var n 0; while { asstr 1 } { n (+ (n) 1); subscript brk.cfg }; n", "1.000000\n"},
        {"subscript bad.cfg; echo no", "one\nconsole(1)->bad.cfg(2): nope\n^1Error: ^7nope^3 not found\n\n"
                                       "^3Signal thrown: ^7error\n"},
        {"subscript nothing.cfg", "console(1): subscript nothing.cfg\n^1Error: ^3Script ^7nothing.cfg^3 not found!\n\n"
                                  "^3Signal thrown: ^7error\n"},
        /* It counts against the block depth, not the script depth. */
        {"exec subouter.cfg", "3.000000\n1\n"},
    });
}

TEST_F(ScriptFileTest, TheUserCopyComesFirst)
{
    Test_WriteFile(user + "hello.cfg", "asstr user");
    EXPECT_EQ(Test_RunScript("exec hello.cfg"), "user\n1\n");
}

} // namespace
