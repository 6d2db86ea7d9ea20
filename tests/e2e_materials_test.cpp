/*
 * Textures, materials and shaders in the real program: a start that
 * restarts the video mode with GL error checks on, unloads every resource
 * and shader and loads a level, drawn for a while, reports none of their
 * failures.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

TEST(E2EMaterials, TheGameStartsAndDrawsWithoutGLTextureMaterialOrShaderFailures)
{
    TestProcess p;
    ASSERT_TRUE(Test_Start(p, {"+vid_restart", "+r_paranoid", "1", "+resource_flush", "+r_reloadshaders", "+sv_port",
                               "0", "+map", "test", "+echo", "started"}));
    ASSERT_TRUE(Test_WaitForOutput(p, "started\n", 30)) << p.output;
    usleep(1500 * 1000);
    EXPECT_EQ(Test_Stop(p, SIGTERM, 20), 0) << p.output;

    const char *const failures[] = {
        "^1GL_",
        "GL UNKNOWN",
        "Failed to load texture",
        "Texture_LoadTargaFile",
        "failed to load cubemap",
        "glCheckFramebufferStatus",
        "Failed to load material",
        "Failed to load shader",
        "shader compile log",
        "program link log",
        "rendering features may not work",
        "R_CompileShaderObject",
    };
    for (const char *failure : failures)
        EXPECT_EQ(p.output.find(failure), std::string::npos) << failure << "\n" << p.output;
}
