/* Video modes, the event pump and the grab, on the X server the tests run under. */
#include <SDL.h>
#include <gtest/gtest.h>

#include "g_main.h"
#include "system.h"
#include "test_support.h"
#include "test_video.h"

class SystemVideoTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Test_VideoUp()) << SDL_GetError(); }
    void TearDown() override { Test_VideoDown(); }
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

    /* From one OpenGL mode to another, as a video restart does. */
    ASSERT_EQ(System_SetVideoMode(320, 240, 16, 0, 1), 1) << SDL_GetError();
    EXPECT_EQ(System_State.bits, 16);
    System_EndFrame();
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

namespace {

struct Routed {
    char kind; /* 'k' key event, 'a' axis event */
    int type, modifiers, number, unicode, flag; /* flag: pressed, or relative */
    double value;
    int mouseX; /* where the pointer was when an axis event came */
    bool operator==(const Routed &o) const
    {
        return kind == o.kind && type == o.type && modifiers == o.modifiers && number == o.number &&
               unicode == o.unicode && flag == o.flag && value == o.value;
    }
};

std::vector<Routed> g_routed;

void RecordKey(int type, int modifiers, int number, int unicode, int pressed)
{
    g_routed.push_back({'k', type, modifiers, number, unicode, pressed, 0, 0});
}

void RecordAxis(int type, int number, double value, int relative)
{
    g_routed.push_back({'a', type, 0, number, 0, relative, value, System_State.mouseX});
}

const System_InputRoute kRecorder = {RecordKey, RecordAxis};

void PushMotion(int x, int y, int xrel, int yrel)
{
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = SDL_MOUSEMOTION;
    e.motion.x = (Uint16)x;
    e.motion.y = (Uint16)y;
    e.motion.xrel = (Sint16)xrel;
    e.motion.yrel = (Sint16)yrel;
    SDL_PushEvent(&e);
}

/*
 * One pass of the pump with one pushed motion; returns the mouse-axis values
 * routed for it (told from what the X server reports by its position).
 */
std::vector<double> MotionPass(int xrel, int yrel)
{
    g_routed.clear();
    PushMotion(77, 33, xrel, yrel);
    System_ProcessEvents();
    std::vector<double> values;
    for (const Routed &r : g_routed)
        if (r.kind == 'a' && r.type == SYSTEM_BUTTON_MOUSEAXIS && r.mouseX == 77)
            values.push_back(r.value);
    return values;
}

} // namespace

TEST_F(SystemVideoTest, EventsReachTheInputRouter)
{
    ASSERT_EQ(System_SetVideoMode(320, 240, 32, 0, 0), 1);
    System_ProcessEvents(); /* what the window's opening queued */
    System_SetInputRoute(&kRecorder);
    g_routed.clear();

    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_a;
    e.key.keysym.mod = KMOD_LSHIFT;
    e.key.keysym.unicode = 'A';
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    e.key.keysym.unicode = 0;
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof(e));
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = 3;
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof(e));
    e.type = SDL_JOYAXISMOTION;
    e.jaxis.axis = 1;
    e.jaxis.value = -32767;
    SDL_PushEvent(&e);
    e.jaxis.which = 1; /* only joystick 0 is routed */
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof(e));
    e.type = SDL_JOYBALLMOTION;
    e.jball.ball = 1;
    e.jball.xrel = 5;
    e.jball.yrel = -6;
    SDL_PushEvent(&e);
    memset(&e, 0, sizeof(e));
    e.type = SDL_JOYBUTTONDOWN;
    e.jbutton.button = 7;
    SDL_PushEvent(&e);
    /* A pointer that is not grabbed moves nothing. */
    PushMotion(30, 40, 9, 9);
    System_ProcessEvents();

    /* Motion the X server itself reports happens elsewhere than the pushed one. */
    std::vector<Routed> pushed;
    for (const Routed &r : g_routed)
        if (r.type != SYSTEM_BUTTON_MOUSEAXIS || r.mouseX == 30)
            pushed.push_back(r);
    const int shift = KMOD_LSHIFT;
    std::vector<Routed> expected = {
        {'k', SYSTEM_BUTTON_KEY, shift, SDLK_a, 'A', 1, 0, 0},
        {'k', SYSTEM_BUTTON_KEY, shift, SDLK_a, 0, 0, 0, 0},
        {'k', SYSTEM_BUTTON_MOUSE, 0, 3, 0, 1, 0, 0},
        {'k', SYSTEM_BUTTON_MOUSE, 0, 3, 0, 0, 0, 0},
        {'a', SYSTEM_BUTTON_JOYAXIS, 0, 1, 0, 0, -1.0, 0},
        {'a', SYSTEM_BUTTON_JOYBALL, 0, 2, 0, 1, 5, 0},
        {'a', SYSTEM_BUTTON_JOYBALL, 0, 3, 0, 1, -6, 0},
        {'k', SYSTEM_BUTTON_JOY, 0, 7, 0, 1, 0, 0},
        {'a', SYSTEM_BUTTON_MOUSEAXIS, 0, 0, 0, 1, 0, 0},
        {'a', SYSTEM_BUTTON_MOUSEAXIS, 0, 1, 0, 1, 0, 0},
    };
    EXPECT_EQ(pushed, expected);
    EXPECT_EQ(System_State.mouseX, 30);
    EXPECT_EQ(System_State.mouseY, 40);

    /* The hat's position presses exactly its own button of sixteen. */
    g_routed.clear();
    memset(&e, 0, sizeof(e));
    e.type = SDL_JOYHATMOTION;
    e.jhat.value = SDL_HAT_RIGHTUP;
    SDL_PushEvent(&e);
    System_ProcessEvents();
    ASSERT_EQ(g_routed.size(), 16u);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(g_routed[i].type, SYSTEM_BUTTON_JOYHAT);
        EXPECT_EQ(g_routed[i].number, i);
        EXPECT_EQ(g_routed[i].flag, i == SDL_HAT_RIGHTUP);
    }
    System_SetInputRoute(NULL);
}

/*
 * The settle rule on SDL's window-less video driver, where the application
 * keeps its focus: on the tests' shared X server another test's window may
 * take it at any time.
 */
class SystemGrabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Test_EngineUp();
        memset(&System_State, 0, sizeof(System_State));
    }
    void TearDown() override
    {
        Test_EngineDown();
        SDL_Quit();
        memset(&System_State, 0, sizeof(System_State));
    }
};

TEST_F(SystemGrabTest, GrabbedMotionSettlesForOnePass)
{
    ASSERT_EQ(System_SetVideoMode(320, 240, 32, 0, 0), 1);
    System_ProcessEvents();
    ASSERT_EQ(System_State.active, 1);
    System_SetInputRoute(&kRecorder);

    using V = std::vector<double>;
    System_SetMouseGrab(1);
    EXPECT_EQ(MotionPass(4, 5), (V{0, 0})); /* the pass that takes the grab */
    EXPECT_EQ(System_State.grabbed, 1);
    EXPECT_EQ(MotionPass(4, 5), (V{0, 0})); /* the pass after it */
    EXPECT_EQ(MotionPass(4, 5), (V{4, 5})); /* from the second pass on, as SDL gives it */
    EXPECT_EQ(MotionPass(-3, 2), (V{-3, 2}));

    System_SetMouseGrab(0);
    EXPECT_EQ(MotionPass(4, 5), (V{0, 0}));
    EXPECT_EQ(System_State.grabbed, 0);
    EXPECT_EQ(MotionPass(4, 5), (V{0, 0})); /* a free pointer never moves the view */
    System_SetInputRoute(NULL);
}
