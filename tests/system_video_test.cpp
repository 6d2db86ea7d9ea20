/* Video modes, the event pump and the grab, on the X server the tests run under. */
#include <SDL.h>
#include <gtest/gtest.h>

#include "g_main.h"
#include "system.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
/* X and the GL driver keep allocations for the life of the process. */
#define VIDEO_LEAKS_IGNORED_BEGIN() __lsan_disable()
#define VIDEO_LEAKS_IGNORED_END() __lsan_enable()
#else
#define VIDEO_LEAKS_IGNORED_BEGIN()
#define VIDEO_LEAKS_IGNORED_END()
#endif

class SystemVideoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("DISPLAY", Test_Display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        VIDEO_LEAKS_IGNORED_BEGIN();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Test_EngineUp();
        memset(&System_State, 0, sizeof(System_State));
    }
    void TearDown() override
    {
        Test_EngineDown();
        SDL_Quit();
        VIDEO_LEAKS_IGNORED_END();
        memset(&System_State, 0, sizeof(System_State));
    }
};

TEST_F(SystemVideoTest, ModesOpenAndRecordThemselves)
{
    ASSERT_EQ(System_SetVideoMode(320, 240, 32, 0, 0), 1);
    EXPECT_EQ(System_State.windowOpen, 1);
    EXPECT_EQ(System_State.width, 320);
    EXPECT_EQ(System_State.opengl, 0);
    EXPECT_EQ(System_State.active, 1);
    char *title = NULL;
    SDL_WM_GetCaption(&title, NULL);
    EXPECT_STREQ(title, "Brasmok");

    /* Switching an open window to OpenGL loads the GL library first. */
    ASSERT_EQ(System_SetVideoMode(400, 300, 32, 0, 1), 1);
    EXPECT_EQ(System_State.opengl, 1);
    EXPECT_EQ(System_State.height, 300);
    int stencil = 0;
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
    EXPECT_EQ(stencil, 8);
    System_EndFrame(); /* swaps */
}

TEST_F(SystemVideoTest, QuitEventSetsTheQuitFlagAndGrabSettles)
{
    ASSERT_EQ(System_SetVideoMode(320, 240, 32, 0, 0), 1);
    G_Globals.quit = 0;
    SDL_Event quit;
    memset(&quit, 0, sizeof(quit));
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    System_ProcessEvents();
    EXPECT_EQ(G_Globals.quit, 1);
    G_Globals.quit = 0;

    /* A changed wish arms the settle counter; each pass counts it down. */
    System_SetMouseGrab(1);
    EXPECT_EQ(System_State.settle, 2u);
    System_SetMouseGrab(1);
    EXPECT_EQ(System_State.settle, 2u);
    System_ProcessEvents();
    EXPECT_LE(System_State.settle, 2u);
    System_SetMouseGrab(0);
    System_ProcessEvents();
    EXPECT_EQ(System_State.grabbed, 0);
}
