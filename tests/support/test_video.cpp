/* SDL's video for unit tests; see test_video.h. */
#include "test_video.h"

#include <SDL.h>
#include <stdlib.h>
#include <string.h>

#include "nfile.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "resource.h"
#include "system.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define TEST_VIDEO_LEAKS_IGNORED_BEGIN() __lsan_disable()
#define TEST_VIDEO_LEAKS_IGNORED_END() __lsan_enable()
#else
#define TEST_VIDEO_LEAKS_IGNORED_BEGIN()
#define TEST_VIDEO_LEAKS_IGNORED_END()
#endif

bool Test_VideoUp(void)
{
    // SDL picks its video driver and display while it initialises, so both variables must be set
    // before SDL_Init.
    setenv("DISPLAY", Test_Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    TEST_VIDEO_LEAKS_IGNORED_BEGIN();
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return false;
    Test_EngineUp();
    memset(&System_State, 0, sizeof(System_State));
    return true;
}

void Test_VideoDown(void)
{
    // The renderer goes first because the GL binding it draws through is unloaded next, and SDL
    // stays up until the engine services are down.
    R_Shutdown();
    DynGL_UnloadLibrary();
    Test_EngineDown();
    SDL_Quit();
    TEST_VIDEO_LEAKS_IGNORED_END();
    memset(&System_State, 0, sizeof(System_State));
}

bool Test_GameVideoUp(const char *work)
{
    if (!Test_VideoUp())
        return false;
    File_Init();
    File_SetBaseDirs(work, "~/.brasmok/");
    File_AddGameDir("base/");
    Resource_Init();
    return true;
}

void Test_GameVideoDown(void)
{
    Resource_Shutdown();
    // Test_VideoDown calls R_Shutdown again, so that call must tolerate a renderer that is already
    // down; here it runs while the file system is still up.
    R_Shutdown();
    File_Shutdown();
    Test_VideoDown();
}
