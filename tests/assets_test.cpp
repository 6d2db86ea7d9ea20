/*
 * The models, animations, materials and images below base/models/ come from
 * tools/make_assets.py. Running it again into a temporary folder (which runs
 * its own read-back checks first) must give the committed files byte for byte,
 * and every committed file there must still be one the generator writes.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>
#include <string>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> FilesBelow(const fs::path &root)
{
    std::set<std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file())
            out.insert(fs::relative(it->path(), root).generic_string());
    return out;
}

/* Runs a command and returns its exit status with its output. */
int RunCommand(const std::string &command, std::string &output)
{
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Assets, GeneratorRebuildsTheCommittedFiles)
{
    std::string out = Test_MakeTempDir("brasmok-assets-");
    ASSERT_FALSE(out.empty());
    std::string output;
    int status = RunCommand(std::string("python3 '") + BRASMOK_SOURCE_DIR + "/tools/make_assets.py' --quiet --out '" +
                         out + "'",
                     output);
    ASSERT_EQ(status, 0) << output;

    std::set<std::string> generated = FilesBelow(out);
    ASSERT_FALSE(generated.empty());
    fs::path base = fs::path(BRASMOK_SOURCE_DIR) / "base";
    for (const std::string &name : generated) {
        std::string made = Test_ReadFile(out + "/" + name);
        std::string kept = Test_ReadFile((base / name).string());
        EXPECT_TRUE(made == kept) << "base/" << name << " differs from what tools/make_assets.py writes";
    }
    for (const std::string &name : FilesBelow(base / "models"))
        EXPECT_TRUE(generated.count("models/" + name)) << "base/models/" << name << " is not generated any more";
    Test_RemoveTree(out);
}

} // namespace
