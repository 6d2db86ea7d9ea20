/* File-system groups: the index, rescans, depth, links, the write path, streams and listings. */
#include <gtest/gtest.h>
#include <SDL.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fs_dir.h"
#include "fs_main.h"
#include "fs_rw_ops.h"
#include "nfile.h"
#include "nstring.h"
#include "test_support.h"

namespace {

// Each test gets its own engine, an empty temporary folder and a file system with nothing mounted.
// Tests write their files first and then call Mount, since mounting is what indexes the folder;
// later changes on disk need a rescan, an open or the write path to show.
class FSTest : public ::testing::Test {
protected:
    std::string root;

    void SetUp() override
    {
        Test_EngineUp();
        root = Test_MakeTempDir("brasmok-fs-");
        File_Init(); /* brings up the groups too */
    }
    void TearDown() override
    {
        // The reverse of SetUp: the file system shuts down while the engine it was started on is
        // still up.
        File_Shutdown();
        Test_RemoveTree(root);
        Test_EngineDown();
    }
    int Mount(const char *name = NULL, int flags = 0)
    {
        // The path ends in a slash, and without a name that slash stays in the group's name; tests
        // that care about the name pass their own.
        return FS_AddDirectory((root + "/").c_str(), name, flags);
    }
    uint64_t SizeOf(const char *name)
    {
        FS_File *f = FS_FindFile(name);
        // A missing file gives the largest 64-bit value, so it cannot be mistaken for an empty
        // file of size 0.
        return f ? f->size : (uint64_t)-1;
    }
};

std::string Normalized(const char *text)
{
    // The caller owns the returned string, so it is copied before being freed.
    char *s = FS_NormalizePath(text);
    std::string r = s;
    String_Free(&s);
    return r;
}

} // namespace

TEST_F(FSTest, NamesAreFoundInAnyCaseAndSeparatorStyle)
{
    Test_WriteFile(root + "/Maps/Test.ENT", "x");
    Test_WriteFile(root + "/README", "no dot");
    Test_WriteFile(root + "/odd:name.txt", "colon");
    ASSERT_TRUE(Mount());
    // All four spellings reduce to maps/test.ent: case is folded, backslash and colon count as
    // slashes, runs of separators become one and leading ones are dropped.
    for (const char *name : {"maps/test.ent", "MAPS/TEST.ENT", "/maps\\test.ent", "::maps//Test.ent"})
        EXPECT_NE(FS_FindFile(name), nullptr) << name;
    EXPECT_EQ(FS_FindFile("README"), nullptr); /* a name without '.' is not indexed */
    EXPECT_EQ(FS_FindFile("maps/missing.ent"), nullptr);
    FS_Group *group = FS_FirstGroup();
    ASSERT_NE(group, nullptr);
    // Three files were written; README is left out, and the name with a colon still counts.
    EXPECT_EQ(group->files->count, 2u);
    EXPECT_STREQ(group->mountPath, "/");

    static const char *const cases[][2] = {
        {"Maps\\Test.ENT", "maps/test.ent"}, {"//a\\\\b::c", "a/b/c"}, {"", ""}, {"A/", "a/"},
    };
    // A trailing separator is kept, as "A/" becomes "a/", while leading ones vanish.
    for (const auto &c : cases)
        EXPECT_EQ(Normalized(c[0]), c[1]) << c[0];
}

TEST_F(FSTest, GroupIsNamedAfterTheLastComponent)
{
    mkdir((root + "/base").c_str(), 0777);
    Test_WriteFile(root + "/base/a.txt", "a");
    // Mounting one folder three times makes three groups. The newest heads the list but has the
    // highest index, so the walk below meets indexes 2, 1 and 0.
    ASSERT_TRUE(FS_AddDirectory((root + "/base/").c_str(), NULL, 0));
    ASSERT_TRUE(FS_AddDirectory((root + "/base").c_str(), NULL, 0));
    ASSERT_TRUE(FS_AddDirectory((root + "/base").c_str(), "Named", 0));
    FS_Group *g = FS_FirstGroup();
    EXPECT_STREQ(g->name, "named");
    EXPECT_STREQ(g->next->name, "base");
    EXPECT_STREQ(g->next->next->name, "base/");
    EXPECT_EQ(g->index, 2);
    EXPECT_EQ(g->next->next->index, 0);
}

TEST_F(FSTest, RescanDropsChangesAndAddsFiles)
{
    Test_WriteFile(root + "/gone.txt", "1");
    Test_WriteFile(root + "/changed.txt", "12");
    Test_WriteFile(root + "/same.txt", "123");
    ASSERT_TRUE(Mount());
    // The entry's address is kept so that the test can tell an entry left alone from one rebuilt
    // with equal contents.
    FS_File *same = FS_FindFile("same.txt");
    EXPECT_EQ(SizeOf("changed.txt"), 2u);

    unlink((root + "/gone.txt").c_str());
    Test_WriteFile(root + "/changed.txt", "12345");
    Test_WriteFile(root + "/new/added.txt", "new");
    FS_Rescan();
    EXPECT_EQ(FS_FindFile("gone.txt"), nullptr);
    EXPECT_EQ(SizeOf("changed.txt"), 5u);
    EXPECT_EQ(SizeOf("new/added.txt"), 3u);
    EXPECT_EQ(FS_FindFile("same.txt"), same); /* an unchanged entry is kept as it is */
    // Three files at first, less gone.txt, plus new/added.txt.
    EXPECT_EQ(FS_FirstGroup()->files->count, 3u);

    /* A file that keeps its size but gets a new write time is replaced too. */
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
    // UTIME_OMIT leaves the access time alone; only the write time changes, to 1000000000 s and 5
    // ns.
    ASSERT_EQ(utimensat(AT_FDCWD, (root + "/same.txt").c_str(), times, 0), 0);
    FS_Rescan();
    // Looked up afresh, because the replaced entry makes the earlier pointer unusable.
    ASSERT_NE(FS_FindFile("same.txt"), nullptr);
    // Write times are held in nanoseconds: 1000000000 s times 1000000000, plus 5. The odd 5 would
    // be lost if only whole seconds were stored.
    EXPECT_EQ(((FS_Dir_FileData *)FS_FindFile("same.txt")->data)->writeTime, 1000000000LL * 1000000000LL + 5);
}

TEST_F(FSTest, DepthIsCappedAt32Levels)
{
    std::string path = root;
    // Puts one f.txt in the root, at depth 0, and one in each of 40 nested folders.
    for (int depth = 0; depth <= 40; depth++) {
        Test_WriteFile(path + "/f.txt", "x");
        path += "/d";
    }
    ASSERT_TRUE(Mount());
    std::string name;
    for (int depth = 0; depth <= 40; depth++) {
        // With 32 "d/" parts the file is still found; with 33 it is not.
        EXPECT_EQ(FS_FindFile((name + "f.txt").c_str()) != NULL, depth <= 32) << depth;
        name += "d/";
    }
}

TEST_F(FSTest, LinksToFoldersAreNotFollowed)
{
    Test_WriteFile(root + "/real/a.txt", "a");
    Test_WriteFile(root + "/target.txt", "t");
    ASSERT_EQ(symlink((root + "/real").c_str(), (root + "/link").c_str()), 0);
    // This link points back at the root, so a scan that followed it would go round in circles.
    ASSERT_EQ(symlink(root.c_str(), (root + "/real/loop").c_str()), 0);
    ASSERT_EQ(symlink((root + "/target.txt").c_str(), (root + "/alias.txt").c_str()), 0);
    ASSERT_TRUE(Mount());
    EXPECT_NE(FS_FindFile("real/a.txt"), nullptr);
    EXPECT_EQ(FS_FindFile("link/a.txt"), nullptr);
    EXPECT_EQ(FS_FindFile("real/loop/target.txt"), nullptr);
    // The size is that of the one-byte target, not the length of the path stored in the link.
    EXPECT_EQ(SizeOf("alias.txt"), 1u); /* a link to a file is that file */
}

TEST_F(FSTest, MountingAMissingFolderFails)
{
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FS_AddDirectory((root + "/nope/").c_str(), NULL, 0));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "FS_Dir_ScanDir: Unable to open \"" + root + "/nope/\". (No such file or directory)\n");
    // A failed mount leaves no half-made group in the list.
    EXPECT_EQ(FS_FirstGroup(), nullptr);
}

TEST_F(FSTest, LeadingTildeIsTheUserFolder)
{
    // A copy is needed, since setenv may invalidate the pointer that getenv returned.
    char *saved = getenv("HOME") ? strdup(getenv("HOME")) : NULL;
    setenv("HOME", root.c_str(), 1);
    // With these three unset, HOME is the variable that decides. Setting APPDATA further down
    // shows that it wins over HOME.
    unsetenv("APPDATA");
    unsetenv("USERPROFILE");
    unsetenv("WINDIR");
    char *expanded = FS_Dir_ExpandPath("~/games/");
    EXPECT_EQ(std::string(expanded), root + "/games/");
    String_Free(&expanded);
    setenv("APPDATA", "/appdata", 1);
    expanded = FS_Dir_ExpandPath("~/x");
    EXPECT_STREQ(expanded, "/appdata/x");
    String_Free(&expanded);
    unsetenv("APPDATA");
    // Without a slash after it the tilde is merely dropped, and no folder is put in front.
    expanded = FS_Dir_ExpandPath("~x");
    EXPECT_STREQ(expanded, "x");
    String_Free(&expanded);
    if (saved)
        setenv("HOME", saved, 1);
    free(saved);
}

TEST_F(FSTest, EntriesOpenAsStreamsAndMeasureThemselves)
{
    Test_WriteFile(root + "/data.bin", "0123456789");
    ASSERT_TRUE(Mount());
    FS_File *entry = FS_FindFile("data.bin");
    ASSERT_NE(entry, nullptr);
    // The file grows from 10 to 14 bytes after it was indexed. Opening the entry refreshes its
    // size without a rescan.
    Test_WriteFile(root + "/data.bin", "01234567890123");
    SDL_RWops *stream = entry->open(entry, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(entry->size, 14u);

    /* A window over bytes 2..7 of it. */
    SDL_RWops *range = FS_RWops_SubRange(stream, 2, 6, 1);
    char buffer[16] = {0};
    // Sixteen bytes are asked for and six come back, as the window ends there although the stream
    // goes on. The zeroed buffer keeps the text terminated.
    EXPECT_EQ(SDL_RWread(range, buffer, 1, 16), 6);
    EXPECT_STREQ(buffer, "234567");
    // Positions count from the window's start: 6 - 2 = 4.
    EXPECT_EQ(SDL_RWseek(range, -2, RW_SEEK_END), 4);
    // Two bytes remain after position 4, which makes one whole object of size 2 out of the four
    // requested.
    EXPECT_EQ(SDL_RWread(range, buffer, 2, 4), 1);
    // Position 7 lies beyond the window's length of 6, so the seek fails.
    EXPECT_EQ(SDL_RWseek(range, 7, RW_SEEK_SET), -1);
    EXPECT_EQ(SDL_RWwrite(range, "x", 1, 1), -1);
    SDL_RWclose(range);

    /* Writing through a read-only group is refused. */
    FS_RemoveGroup(FS_FirstGroup());
    ASSERT_TRUE(Mount(NULL, FS_GROUP_READONLY));
    // The old entry went with its group, so it has to be found again in the read-only one.
    entry = FS_FindFile("data.bin");
    testing::internal::CaptureStdout();
    EXPECT_EQ(entry->open(entry, FS_MODE_WRITE), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Refusing to open '" + root + "/data.bin' in write mode.\n");
}

TEST_F(FSTest, WritePathCommitsThroughATemporaryFile)
{
    ASSERT_TRUE(Mount());
    SDL_RWops *stream = FS_OpenWrite("made.txt", 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(FS_RWops_Printf(stream, "%s=%d\n", "value", 42), 9);
    struct stat st;
    // While the stream is open only the temporary name exists, so a half-written file never
    // appears under its final name.
    EXPECT_EQ(stat((root + "/made.txt.tmp").c_str(), &st), 0);
    EXPECT_NE(stat((root + "/made.txt").c_str(), &st), 0);
    // Closing is what commits: the temporary file takes the final name and the index learns of it
    // without a rescan.
    SDL_RWclose(stream);
    EXPECT_EQ(Test_ReadFile(root + "/made.txt"), "value=42\n");
    EXPECT_NE(stat((root + "/made.txt.tmp").c_str(), &st), 0);
    EXPECT_EQ(SizeOf("made.txt"), 9u);
    EXPECT_EQ(FS_OpenWrite("../escape.txt", 0), nullptr);

    /* No group accepts writes: nothing opens. */
    FS_RemoveGroup(FS_FirstGroup());
    ASSERT_TRUE(Mount(NULL, FS_GROUP_READONLY));
    EXPECT_EQ(FS_OpenWrite("other.txt", 0), nullptr);
}

TEST_F(FSTest, ListingCommands)
{
    Test_WriteFile(root + "/b.txt", "bb");
    Test_WriteFile(root + "/A.txt", "a");
    ASSERT_TRUE(Mount("top"));
    FS_Group *top = FS_FirstGroup();
    FS_Group *child = FS_NewGroup(top, "Sub");
    // This entry is added by hand with a size of 3 and has no file on disk; the listings need only
    // the index.
    FS_AddFile(child, "c.txt", 3, NULL, NULL, 0);
    EXPECT_STREQ(child->name, "top/sub");
    EXPECT_NE(FS_FindFile("TOP/SUB/C.TXT"), nullptr); /* children are searched after their parent */

    testing::internal::CaptureStdout();
    FS_PrintTree();
    FS_PrintPathList();
    FS_PrintDump();
    std::string out = testing::internal::GetCapturedStdout();
    // The output of the three calls runs together in one string. Files appear under their
    // lower-case names, a.txt before b.txt although b.txt was written first.
    EXPECT_EQ(out, " top (2 files)\n"
                   "   top/sub (1 files)\n"
                   " top (2 files)\n"
                   " +top (2 files)\n"
                   "   a.txt (1)\n"
                   "   b.txt (2)\n"
                   "  +top/sub (1 files)\n"
                   "    top/sub/c.txt (3)\n");

    /* A child still there when its parent goes is reported and removed. */
    testing::internal::CaptureStdout();
    // Group names match in any case here: "TOP" removes "top".
    FS_RemoveGroupsByName("TOP");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR!  Group 'top/sub' survived!\n");
    EXPECT_EQ(FS_FirstGroup(), nullptr);
}

TEST_F(FSTest, FileTableLivesOutsideTheClumpZone)
{
    ASSERT_TRUE(Mount());
    /* 65536 buckets do not fit a 32 KiB clump; the table is a normal block of the group zone. */
    EXPECT_EQ(FS_FirstGroup()->files->bucketCount, 65536u);
    // A clump of 0x8000 is 32768 bytes, fewer than the table has buckets, so the table has to come
    // from the group zone itself.
    EXPECT_EQ(FS_FirstGroup()->files->zone, FS_Zone());
    EXPECT_EQ(FS_ClumpZone()->clumpSize, 0x8000u);
    EXPECT_STREQ(FS_ClumpZone()->name, "Quillon's File system clump");
}
