/* The file layer: search order, loading, writing, refused names and the path helpers. */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "nfile.h"
#include "nmemory.h"
#include "nstring.h"
#include "test_support.h"

namespace {

/* A working folder with its own base/ and a fresh HOME, as the program sees them. */
class FileTest : public ::testing::Test, protected TestGameFolders {
protected:
    // Brings up the engine only. The file layer stays down, so a test can first plant files and
    // change HOME or APPDATA.
    void SetUp() override { Test_EngineUp(); }
    void TearDown() override
    {
        // Teardown runs in reverse: the file layer was started after the engine, so it goes down
        // before it.
        File_Shutdown();
        Test_EngineDown();
    }
    // Called by hand in each test that needs the game folders, once the files and environment
    // variables it depends on are in place. Tests of the path helpers call File_Init() alone.
    void Start()
    {
        File_Init();
        File_SetBaseDirs(work.c_str(), "~/.brasmok/");
        File_AddGameDir("base/");
    }
    std::string Load(const char *name)
    {
        // A non-zero start value, so the check for 0 on failure proves that File_LoadFile wrote
        // the size itself.
        size_t size = 1234;
        char *data = (char *)File_LoadFile(name, &size);
        if (!data) {
            EXPECT_EQ(size, 0u);
            return "<null>";
        }
        // The buffer holds one byte more than the reported size, a terminating zero, so reading
        // data[size] is valid.
        EXPECT_EQ(data[size], 0);
        std::string s(data, size);
        // The caller owns a loaded buffer and gives it back through Mem_Free, after the bytes have
        // been copied into the string.
        Mem_Free(data, __FILE__, __LINE__);
        return s;
    }
};

// Takes ownership of a string returned by a path helper: copies it, then frees it. Null becomes
// "<null>", which keeps it distinct from an empty result.
std::string Take(char *s)
{
    std::string r = s ? s : "<null>";
    String_Free(&s);
    return r;
}

} // namespace

TEST_F(FileTest, UserCopyIsSearchedFirstThenBaseThenGroups)
{
    Test_WriteFile(base + "both.txt", "base copy");
    Test_WriteFile(user + "both.txt", "user copy");
    Test_WriteFile(base + "only.txt", "from base");
    Test_WriteFile(base + "Maps/Test.ENT", "entities");
    Start();
    // Both folders hold this name with different text, so the content shows which one was searched
    // first.
    EXPECT_EQ(Load("both.txt"), "user copy");
    EXPECT_EQ(Load("only.txt"), "from base");
    EXPECT_EQ(Load("missing.txt"), "<null>");
    /* Another case or separator only resolves through the group's index. */
    EXPECT_EQ(Load("maps\\test.ent"), "entities");
    EXPECT_EQ(Load("MAPS/TEST.ENT"), "entities");
    EXPECT_TRUE(File_DoesFileExist("both.txt"));
    EXPECT_FALSE(File_DoesFileExist("missing.txt"));
    /* The existence check does not consult the groups. */
    EXPECT_FALSE(File_DoesFileExist("MAPS/TEST.ENT"));
    void *data = File_LoadFile("only.txt", NULL); /* the size out may be null */
    ASSERT_NE(data, nullptr);
    Mem_Free(data, __FILE__, __LINE__);
}

TEST_F(FileTest, ApplicationDataFolderWinsOverHome)
{
    std::string appdata = Test_MakeTempDir("brasmok-appdata-");
    // Set before Start() so that it is already there when "~/.brasmok/" is resolved. The "~" then
    // stands for this folder instead of HOME, which gives the path checked below.
    setenv("APPDATA", appdata.c_str(), 1);
    Start();
    EXPECT_TRUE(File_WriteFile("a.txt", "x", 1));
    EXPECT_EQ(Test_ReadFile(appdata + "/.brasmok/base/a.txt"), "x");
    // The environment belongs to the whole process; left set, the variable could point later tests
    // at the folder removed on the next line.
    unsetenv("APPDATA");
    Test_RemoveTree(appdata);
}

TEST_F(FileTest, WithoutAnyUserFolderOnlyTheBaseIsUsed)
{
    // With neither HOME nor APPDATA, "~/.brasmok/" cannot be expanded, so there is no user copy
    // and writes fall back to the base folder.
    unsetenv("HOME");
    Test_WriteFile(base + "only.txt", "from base");
    Start();
    EXPECT_EQ(Load("only.txt"), "from base");
    EXPECT_TRUE(File_WriteFile("written.txt", "w", 1));
    EXPECT_EQ(Test_ReadFile(base + "written.txt"), "w");
}

TEST_F(FileTest, EmptyFileLoadsAsTerminatorOnly)
{
    Test_WriteFile(base + "empty.txt", "");
    Start();
    size_t size = 99;
    char *data = (char *)File_LoadFile("empty.txt", &size);
    // An empty file and a missing one both report size 0; only the non-null pointer tells them
    // apart. The assertion also stops the test before data[0] is read through null.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(data[0], 0);
    Mem_Free(data, __FILE__, __LINE__);
}

TEST_F(FileTest, OnlyRegularFilesLoad)
{
    mkdir((base + "folder.txt").c_str(), 0777);
    // Opening a pipe for reading normally waits for a writer, so a loader that did so would hang
    // the test here instead of failing it.
    ASSERT_EQ(mkfifo((base + "pipe.txt").c_str(), 0666), 0);
    Start();
    /* Neither may block or allocate: both are simply not there. */
    EXPECT_EQ(Load("folder.txt"), "<null>");
    EXPECT_EQ(Load("pipe.txt"), "<null>");
    EXPECT_FALSE(File_DoesFileExist("folder.txt"));
    EXPECT_FALSE(File_DoesFileExist("pipe.txt"));
}

TEST_F(FileTest, EmptyNamesAreReported)
{
    Start();
    testing::internal::CaptureStdout();
    EXPECT_EQ(File_LoadFile("", NULL), nullptr);
    EXPECT_EQ(File_LoadFile(NULL, NULL), nullptr);
    EXPECT_FALSE(File_DoesFileExist(NULL));
    std::string out = testing::internal::GetCapturedStdout();
    // Searched for instead of compared whole, because the captured text holds the messages of all
    // three calls.
    EXPECT_NE(out.find("^6File_LoadFile: attempted to open a NULL or empty filename\n"), std::string::npos);
    EXPECT_NE(out.find("^6File_DoesFileExist: attempted to check a NULL or empty filename\n"), std::string::npos);
}

TEST_F(FileTest, WriteCreatesFoldersInTheUserCopy)
{
    Start();
    testing::internal::CaptureStdout();
    // The screens folder does not exist yet, so the write succeeds only if missing folders are
    // created on the way.
    EXPECT_TRUE(File_WriteFile("screens/a.tga", "abc", 3));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "^3wrote ^7screens/a.tga\n");
    EXPECT_EQ(Test_ReadFile(user + "screens/a.tga"), "abc");
    /* Written files are found again through the search paths. */
    EXPECT_EQ(Load("screens/a.tga"), "abc");
}

TEST_F(FileTest, WriteReplacesWholeAndLeavesNoTemporaryFile)
{
    Start();
    EXPECT_TRUE(File_WriteFile("cfg.txt", "a long first version", 20));
    EXPECT_TRUE(File_WriteFile("cfg.txt", "short", 5));
    // Overwriting in place without cutting the old file would leave "shortg first version": 5 new
    // bytes followed by the remaining 15 of 20.
    EXPECT_EQ(Test_ReadFile(user + "cfg.txt"), "short");
    EXPECT_TRUE(File_WriteFile("cfg.txt", "", 0)); /* an empty file is a success */
    struct stat st;
    ASSERT_EQ(stat((user + "cfg.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // Data goes to the target name plus ".tmp" and is then renamed over the target, so after a
    // success that name must be gone.
    EXPECT_NE(stat((user + "cfg.txt.tmp").c_str(), &st), 0);
}

TEST_F(FileTest, FailedWriteKeepsWhatWasThere)
{
    Start();
    /* A folder where the file should go: the rename fails, nothing is left behind. */
    mkdir((home + "/.brasmok").c_str(), 0777);
    // mkdir makes only the last folder of a path, so the parents are created one at a time,
    // outermost first.
    mkdir(user.c_str(), 0777);
    mkdir((user + "taken").c_str(), 0777);
    testing::internal::CaptureStdout();
    // The temporary file can be written, but a file cannot be renamed over a folder. This late
    // failure reports "write error", while a failed open reports "failed to write".
    EXPECT_FALSE(File_WriteFile("taken", "data", 4));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "^3write error when writing ^7taken\n");
    struct stat st;
    EXPECT_NE(stat((user + "taken.tmp").c_str(), &st), 0);
    // The comma operator runs stat first, so st_mode comes from the folder and not from the failed
    // call above.
    EXPECT_TRUE(S_ISDIR((stat((user + "taken").c_str(), &st), st.st_mode)));

    /* A file where a folder should go: the open fails. */
    Test_WriteFile(user + "plain", "keep");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(File_WriteFile("plain/inner.txt", "x", 1));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "^3failed to write ^7plain/inner.txt\n");
    EXPECT_EQ(Test_ReadFile(user + "plain"), "keep");
}

TEST_F(FileTest, WriteWithoutGameFolderFails)
{
    // No base or game folder is added after File_Init(), so there is nowhere to write; the message
    // is the same as for a failed open.
    File_Init();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(File_WriteFile("x.txt", "x", 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "^3failed to write ^7x.txt\n");
}

TEST_F(FileTest, NamesFromOutsideCannotLeaveTheGameFolders)
{
    // This file sits one level above base/, where "../secret.txt" would really find it. A null
    // result therefore means the name was refused, not that the file was missing.
    Test_WriteFile(work + "/secret.txt", "secret");
    Test_WriteFile(base + "ok..name.txt", "fine");
    Start();
    // A name is refused when it is empty, starts with a separator, has a drive colon, or has a
    // component that is exactly "..", split at either slash. "x/.." is refused although it would
    // stay inside, while "..." and "ok..name.txt" pass because their dots are only part of a
    // longer component.
    static const struct {
        const char *name;
        int safe;
    } cases[] = {
        {"maps/demo.ent", 1}, {"ok..name.txt", 1}, {"...", 1}, {".hidden/x", 1}, {"a/./b", 1},
        {"", 0}, {"..", 0}, {"../secret.txt", 0}, {"a/../../secret.txt", 0}, {"a\\..\\x", 0},
        {"x/..", 0}, {"/etc/passwd", 0}, {"\\share\\x", 0}, {"C:\\x", 0}, {"c:x", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(File_IsSafePath(c.name), c.safe) << c.name;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Load("../secret.txt"), "<null>");
    EXPECT_EQ(Load("base/../../secret.txt"), "<null>");
    EXPECT_FALSE(File_DoesFileExist("../secret.txt"));
    EXPECT_FALSE(File_WriteFile("../../escape.txt", "x", 1));
    EXPECT_FALSE(File_WriteFile("/tmp/escape.txt", "x", 1));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("^6File_LoadFile: refusing the file name ^7../secret.txt"), std::string::npos);
    EXPECT_NE(out.find("^6File_WriteFile: refusing the file name ^7../../escape.txt"), std::string::npos);
    struct stat st;
    // From the user copy in .brasmok/base/, two steps up lead to the home folder, so an escaped
    // write would have landed here.
    EXPECT_NE(stat((home + "/escape.txt").c_str(), &st), 0);
    EXPECT_EQ(Load("ok..name.txt"), "fine");
}

TEST_F(FileTest, NormalizeDir)
{
    File_Init();
    EXPECT_EQ(Take(File_NormalizeDir(".")), "./");
    // A run of trailing separators of either kind shrinks to a single "/".
    EXPECT_EQ(Take(File_NormalizeDir("a/b//\\")), "a/b/");
    EXPECT_EQ(Take(File_NormalizeDir("~/.brasmok/")), home + "/.brasmok/");
    EXPECT_EQ(Take(File_NormalizeDir("")), "<null>");
    EXPECT_EQ(Take(File_NormalizeDir(NULL)), "<null>");
    unsetenv("HOME");
    // A "~" with nothing to stand for yields null, not a path with a literal "~" in it.
    EXPECT_EQ(Take(File_NormalizeDir("~/.brasmok/")), "<null>");
}

TEST_F(FileTest, JoinPath)
{
    File_Init();
    // Each row is first path, second path, result. The first counts as a folder, so in "x/y" plus
    // "../z" the ".." removes y and leaves "x/z". A leading slash in the second discards the
    // first. A ".." cancels only a real name: for "a/b/c" with four of them, three cancel and one
    // stays, giving "../z".
    static const char *const cases[][3] = {
        {"a\\b", "c", "a/b/c"},
        {"x/y", "../z", "x/z"},
        {"a", "/q/r", "q/r"},
        {"", "", ""},
        {NULL, NULL, ""},
        {"a", "", "a"},
        {"", "b", "b"},
        {"a//b/", "/c//d", "c/d"},
        {"models/tank", "../../textures/t.tga", "textures/t.tga"},
        {"y", "../z", "z"},
        /* A ".." never climbs above the start. */
        {"", "../z", "../z"},
        {"a", "../../z", "../z"},
        {"..", "../z", "../../z"},
        {"./", "../z", "./../z"},
        {"a/b/c", "../../../../z", "../z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Take(File_JoinPath(c[0], c[1])), c[2]) << (c[0] ? c[0] : "(null)") << " + " << (c[1] ? c[1] : "(null)");
}

TEST_F(FileTest, RelativePathAndDirectoryOf)
{
    File_Init();
    // Each row is the starting folder, the target and the result. Shared leading folders are
    // dropped and each remaining starting folder becomes "../". Only whole components match: "a/b"
    // and "a/bc/d" share just "a/", which gives "../bc/d". Identical paths yield null.
    static const char *const relative[][3] = {
        {"a/b/", "a/c/d", "../c/d"},
        {"a/b/", "a/b/", "<null>"},
        {"", "x", "x"},
        {"models/", "models/tank/skin.tga", "tank/skin.tga"},
        {"models/", "/models/x.tga", "x.tga"},
        {"models/", "models\\x.tga", "../models/x.tga"}, /* separators compare byte for byte */
        {"a/b/c/", "x\\y", "../../../x/y"},
        {"a/b", "a/bc/d", "../bc/d"},
        {NULL, NULL, "<null>"},
    };
    for (const auto &c : relative)
        EXPECT_EQ(Take(File_RelativePath(c[0], c[1])), c[2]) << (c[0] ? c[0] : "(null)") << " , " << (c[1] ? c[1] : "(null)");
    // The result keeps its closing slash, so a file name can be appended directly. A bare name
    // gives an empty string, and only null input gives null.
    EXPECT_EQ(Take(File_DirectoryOf("a\\b\\c.txt")), "a/b/");
    EXPECT_EQ(Take(File_DirectoryOf("c.txt")), "");
    EXPECT_EQ(Take(File_DirectoryOf(NULL)), "<null>");
}
