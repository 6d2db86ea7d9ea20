/*
 * test_video.h -- SDL's video on the tests' X server for unit tests that
 * open windows, with the engine services of Test_EngineUp. X and the GL
 * driver keep allocations for the life of the process, so LeakSanitizer
 * ignores what is allocated in between.
 */
#ifndef TEST_VIDEO_H
#define TEST_VIDEO_H

/* DISPLAY and the x11 driver, SDL's video, the engine services; System_State zeroed. */
bool Test_VideoUp(void);
/* The renderer and the GL binding down, then the engine services and SDL; System_State zeroed. */
void Test_VideoDown(void);

/*
 * Test_VideoUp, then the file system on the game folder "base/" below work
 * (user folder "~/.brasmok/") and the resource registry; false, with
 * nothing more started, when the video does not come up.
 */
bool Test_GameVideoUp(const char *work);
/* The resource registry, the renderer, the file system, then Test_VideoDown. */
void Test_GameVideoDown(void);

#endif
