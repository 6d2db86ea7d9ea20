/*
 * test_support.h -- helpers shared by the tests.
 *
 * TestProcess runs the real program (build/brasmok) from the repository root
 * with a fresh temporary HOME, SDL_AUDIODRIVER=dummy (unless the caller sets
 * another) and a time limit, on an Xvfb of its own, and collects its
 * standard output and error.
 */
#ifndef TEST_SUPPORT_H
#define TEST_SUPPORT_H

#include <memory>
#include <stdint.h>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

std::string Test_MakeTempDir(const char *prefix);
void Test_RemoveTree(const std::string &path);
int Test_WriteFile(const std::string &path, const std::string &contents);
std::string Test_ReadFile(const std::string &path);
/* How often part stands in text, overlapping places counted. */
size_t Test_Count(const std::string &text, const std::string &part);
/* Area of a planar polygon given as its corners' (x, y, z), in order. */
double Test_PolygonArea(const std::vector<std::vector<double>> &poly);

/*
 * A temporary working folder with an empty base/ and a fresh HOME (APPDATA
 * unset), so that the user copy of the game folder is user; HOME and
 * APPDATA come back and both folders go when it is destroyed.
 */
struct TestGameFolders {
    std::string work, home, base, user;

    TestGameFolders();
    ~TestGameFolders();
    TestGameFolders(const TestGameFolders &) = delete;
    TestGameFolders &operator=(const TestGameFolders &) = delete;

private:
    std::vector<std::pair<std::string, std::unique_ptr<std::string>>> savedEnv;
};

/*
 * Switches the process to a locale with a decimal comma, built in a
 * temporary folder; ok is false when none can be built here. The "C"
 * locale comes back when it is destroyed.
 */
struct TestCommaLocale {
    bool ok;

    TestCommaLocale();
    ~TestCommaLocale();
    TestCommaLocale(const TestCommaLocale &) = delete;
    TestCommaLocale &operator=(const TestCommaLocale &) = delete;

private:
    std::string dir;
};

struct TestProcess {
    pid_t pid = -1;
    int outFd = -1;
    std::string output;   /* standard output and error, interleaved */
    std::string home;     /* the temporary HOME */
    bool ownHome = false;
    int exitCode = -1;    /* exit status, or 128 + signal */
    bool timedOut = false;
    std::string display;  /* the process's own X server, stopped with the TestProcess */
    pid_t xvfb = -1;

    ~TestProcess();
};

struct TestRunOptions {
    std::string home;                                     /* empty: a fresh temporary folder */
    std::string workDir;                                  /* empty: the repository root (its base/) */
    std::vector<std::pair<std::string, std::string>> env; /* extra environment */
    double timeLimit = 30.0;                              /* seconds before SIGTERM, then SIGKILL */
};

/* The X display of the unit tests that open windows (an Xvfb of the test process when DISPLAY is unset). */
std::string Test_Display(void);

/* Starts the program with args; returns false when it could not start. */
bool Test_Start(TestProcess &p, const std::vector<std::string> &args, const TestRunOptions &options = TestRunOptions());
/* Reads output until text appears or seconds pass; true when it appeared. */
bool Test_WaitForOutput(TestProcess &p, const std::string &text, double seconds);
/* The same for text that begins at or after byte from of the output. */
bool Test_WaitForOutputAfter(TestProcess &p, const std::string &text, size_t from, double seconds);
/* Sends a signal and waits for the exit (killing after seconds); returns the exit code. */
int Test_Stop(TestProcess &p, int signal, double seconds);
/* Waits for the exit within the time limit; returns the exit code. */
int Test_Wait(TestProcess &p, double seconds);

/* Runs xdotool with arguments on the program's X server (keys, buttons, pointer); true when it succeeded. */
bool Test_Xdo(const TestProcess &p, const std::string &arguments);

/* Runs the program to its end: the common case of '+' commands ending in +quit. */
std::unique_ptr<TestProcess> Test_Run(const std::vector<std::string> &args,
                                      const TestRunOptions &options = TestRunOptions());

/* The console lines by which the start-up's exec reports a missing script. */
std::vector<std::string> Test_MissingStartupScript(const std::string &name);
/* What start-up prints in a game folder without the entity-class spreadsheet, as one line. */
std::string Test_MissingEntityClasses(void);

/*
 * The line by which the start-up reports the audio device it opened with
 * the default settings on the test driver (8 speakers are refused, stereo
 * at 48000 Hz follows), and the removal of that line from a run's lines.
 */
std::string Test_StartupAudioMode(void);
void Test_EraseStartupAudioMode(std::vector<std::string> &lines);

/* A RIFF WAVE file of 16-bit mono PCM samples. */
std::string Test_MonoWave16(int rate, const std::vector<int16_t> &samples);

/* Lines of text, without their line breaks. */
std::vector<std::string> Test_Lines(const std::string &text);

/*
 * The output without what opening the window prints (from the renderer's
 * first extension probe to the "Video Mode:" line), for tests that compare
 * what their commands print.
 */
std::string Test_WithoutVideoStart(const std::string &output);
/*
 * The lines before the exit's memory report, without the window's opening,
 * the start-up's audio mode and the particle pool's start and end.
 */
std::vector<std::string> Test_LinesBeforeReport(const std::string &output);

/* Brings up the engine services the unit tests need (zones, shell, cvars, console) and takes them down. */
void Test_EngineUp(void);
void Test_EngineDown(void);

/* Console lines printed since a mark, each followed by "\n" (the console must be up). */
int Test_ConsoleMark(void);
std::string Test_ConsoleSince(int mark);
/* Console lines printed while f runs. */
template <typename F> std::string Test_Captured(F f)
{
    int mark = Test_ConsoleMark();
    f();
    return Test_ConsoleSince(mark);
}
/* Runs text as a script under a source name and gives what it printed on the console. */
std::string Test_RunScript(const char *text, const char *name = "console");

/* A table of scripts and their console output, each run as a console line. */
struct TestScriptCase {
    const char *text;
    std::string output;
};
void Test_ExpectScripts(const std::vector<TestScriptCase> &cases);

#endif
