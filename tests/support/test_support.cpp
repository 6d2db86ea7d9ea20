/*
 * test_support.cpp -- process runner and engine set-up for the tests.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <math.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <ftw.h>

#include "console.h"
#include "cvar.h"
#include "nmemory.h"
#include "shell.h"

// The monotonic clock keeps deadlines right when the wall clock is set during a test.
static double Test_Now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy of the
// pattern. An empty string reports failure.
std::string Test_MakeTempDir(const char *prefix)
{
    std::string pattern = std::string("/tmp/") + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        return std::string();
    return std::string(buffer.data());
}

static int Test_RemoveEntry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

// FTW_DEPTH visits a folder's contents before the folder, which remove() needs because it deletes
// only empty folders. FTW_PHYS removes symbolic links themselves instead of walking into their
// targets. An empty path, as a failed Test_MakeTempDir gives, does nothing.
void Test_RemoveTree(const std::string &path)
{
    if (!path.empty())
        nftw(path.c_str(), Test_RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// For "/tmp/a/b.txt" the loop tries "/tmp" and then "/tmp/a"; starting at 1 skips the root slash.
// mkdir's result is ignored because the folders often exist, and a real failure shows up in fopen.
// An existing file is overwritten.
int Test_WriteFile(const std::string &path, const std::string &contents)
{
    /* Create the parent folders first. */
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0777);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    size_t written = fwrite(contents.data(), 1, contents.size(), f);
    fclose(f);
    return written == contents.size();
}

// A file that can't be opened and an empty file both give an empty string.
std::string Test_ReadFile(const std::string &path)
{
    std::string out;
    FILE *f = fopen(path.c_str(), "rb");
    char buffer[4096];
    size_t n;
    if (!f)
        return out;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.append(buffer, n);
    fclose(f);
    return out;
}

// Advances by one character after a match, so overlapping matches count: "aa" occurs twice in
// "aaa".
size_t Test_Count(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// Sums the cross products of successive corners; half the length of that vector is the area of a
// flat polygon in any plane. The unit square in the xy plane sums to (0, 0, 2), so its area is 1.
// The modulo joins the last corner to the first.
double Test_PolygonArea(const std::vector<std::vector<double>> &poly)
{
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < poly.size(); i++) {
        const std::vector<double> &a = poly[i], &b = poly[(i + 1) % poly.size()];
        sum[0] += a[1] * b[2] - a[2] * b[1];
        sum[1] += a[2] * b[0] - a[0] * b[2];
        sum[2] += a[0] * b[1] - a[1] * b[0];
    }
    return 0.5 * sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
}

/*
 * Starts an Xvfb that picks a free display number itself; "" when it did not
 * start. -noreset keeps it from resetting (and dropping new connections)
 * whenever its last client leaves.
 */
static std::string Test_StartXvfb(pid_t *xvfb)
{
    int fds[2];
    char buffer[32];
    size_t used = 0;

    *xvfb = -1;
    if (pipe2(fds, O_CLOEXEC) < 0)
        return std::string();
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::string();
    }
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // The pipe is close-on-exec, and dup() returns a descriptor without that flag, so this is
        // the one copy Xvfb inherits.
        int displayFd = dup(fds[1]); /* without close-on-exec */
        std::string fd = std::to_string(displayFd);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               (char *)NULL);
        // _exit skips the atexit handlers copied by fork; Test_StopXvfb among them would stop the
        // parent's shared server.
        _exit(127);
    }
    // With the parent's write end closed, read() sees end of file if Xvfb exits without reporting
    // a display, instead of blocking forever.
    close(fds[1]);
    *xvfb = pid;
    // The number may arrive in pieces, so reading goes on until the newline. One byte stays free
    // for the terminator.
    while (used < sizeof(buffer) - 1) {
        ssize_t n = read(fds[0], buffer + used, sizeof(buffer) - 1 - used);
        if (n <= 0)
            break;
        used += (size_t)n;
        if (memchr(buffer, '\n', used))
            break;
    }
    close(fds[0]);
    buffer[used] = 0;
    // The pid remains in *xvfb here, so a caller that gets "" must still call
    // Test_StopXvfbProcess.
    if (!used)
        return std::string();
    return std::string(":") + std::to_string(atoi(buffer));
}

// Waits after the signal so no zombie is left, and resets the pid so that a second call does
// nothing.
static void Test_StopXvfbProcess(pid_t *xvfb)
{
    if (*xvfb > 0) {
        kill(*xvfb, SIGTERM);
        waitpid(*xvfb, NULL, 0);
        *xvfb = -1;
    }
}

/*
 * The X display for the unit tests' windows: the one the tests run under, or
 * else one Xvfb started on first use for this test process and stopped at exit.
 */
static pid_t test_xvfb = -1;

static void Test_StopXvfb(void)
{
    Test_StopXvfbProcess(&test_xvfb);
}

// The shell splits and expands arguments, so a value with blanks needs its own quotes. The result
// is true only when xdotool exits with 0.
bool Test_Xdo(const TestProcess &p, const std::string &arguments)
{
    std::string command = "DISPLAY=" + p.display + " xdotool " + arguments + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

// DISPLAY is looked up at each call and wins over a server started earlier. A failed start leaves
// the cached name empty, so the next call tries again; the exit handler is registered only after a
// success.
std::string Test_Display(void)
{
    static std::string display;
    const char *env = getenv("DISPLAY");

    if (env && *env)
        return env;
    if (!display.empty())
        return display;
    display = Test_StartXvfb(&test_xvfb);
    if (display.empty())
        Test_StopXvfbProcess(&test_xvfb);
    else
        atexit(Test_StopXvfb);
    return display;
}

// The program is killed before the X server it draws on, and its home folder goes last, removed
// only if Test_Start created it.
TestProcess::~TestProcess()
{
    if (pid > 0)
        Test_Stop(*this, SIGKILL, 5);
    if (outFd >= 0)
        close(outFd);
    Test_StopXvfbProcess(&xvfb);
    if (ownHome)
        Test_RemoveTree(home);
}

// True means that the fork succeeded, not that the program runs: a failed chdir appears later as
// exit code 126 and a failed exec as 127. After a failure the TestProcess destructor still cleans
// up the server and the home folder.
bool Test_Start(TestProcess &p, const std::vector<std::string> &args, const TestRunOptions &options)
{
    int pipeFds[2];

    p.home = options.home;
    if (p.home.empty()) {
        p.home = Test_MakeTempDir("brasmok-home-");
        p.ownHome = true;
    }
    /*
     * An X server of its own: no window manager hands the focus around, so
     * programs sharing one would contest the pointer grab (SDL waits until
     * it gets it) and each other's input.
     */
    p.display = Test_StartXvfb(&p.xvfb);
    if (p.display.empty()) {
        Test_StopXvfbProcess(&p.xvfb);
        return false;
    }
    const std::string &display = p.display;
    /* Close-on-exec: no other child may hold the output open past the program's exit. */
    if (pipe2(pipeFds, O_CLOEXEC) < 0)
        return false;
    std::vector<std::string> argv;
    argv.push_back(BRASMOK_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());

    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // A process group of its own lets Test_Stop signal the program together with any children
        // that stay in the group.
        setpgid(0, 0);
        dup2(pipeFds[1], 1);
        dup2(pipeFds[1], 2);
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (chdir(options.workDir.empty() ? BRASMOK_SOURCE_DIR : options.workDir.c_str()) < 0)
            _exit(126);
        setenv("HOME", p.home.c_str(), 1);
        unsetenv("APPDATA");
        setenv("DISPLAY", display.c_str(), 1);
        /* Never fall back to a text-mode video driver when X is unreachable. */
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The final 0 keeps a value already set in the environment, so a test run can choose its
        // own options.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
        /* Every program draws its levels on Mesa's software renderer: a few threads each, not one per processor. */
        setenv("LP_NUM_THREADS", "2", 0);
        /* Libraries a test run keeps loaded in the program (tools/test.sh: the GL driver, for the leak check). */
        if (getenv("BRASMOK_TEST_PRELOAD"))
            setenv("LD_PRELOAD", getenv("BRASMOK_TEST_PRELOAD"), 1);
        // Applied last, so a test's options can override any variable set above.
        for (const auto &kv : options.env)
            setenv(kv.first.c_str(), kv.second.c_str(), 1);
        std::vector<char *> cargs;
        for (auto &a : argv)
            cargs.push_back(const_cast<char *>(a.c_str()));
        cargs.push_back(nullptr);
        execvp(cargs[0], cargs.data());
        _exit(127);
    }
    close(pipeFds[1]);
    p.pid = pid;
    p.outFd = pipeFds[0];
    // Test_ReadSome reads until the pipe is empty; on a blocking descriptor its last read would
    // hang.
    fcntl(p.outFd, F_SETFL, fcntl(p.outFd, F_GETFL) | O_NONBLOCK);
    return true;
}

/* Reads what is available within timeout seconds; false at end of output. */
static bool Test_ReadSome(TestProcess &p, double timeout)
{
    struct pollfd pfd;
    char buffer[8192];

    if (p.outFd < 0)
        return false;
    pfd.fd = p.outFd;
    pfd.events = POLLIN;
    pfd.revents = 0;
    int ms = timeout <= 0 ? 0 : (int)(timeout * 1000);
    // A timeout or an interrupted poll is not end of output, so both return true and the caller's
    // own deadline decides.
    if (poll(&pfd, 1, ms) <= 0)
        return true;
    for (;;) {
        ssize_t n = read(p.outFd, buffer, sizeof(buffer));
        if (n > 0) {
            p.output.append(buffer, (size_t)n);
            continue;
        }
        // End of file closes the descriptor and sets it to -1, so later calls return false at
        // once.
        if (n == 0) {
            close(p.outFd);
            p.outFd = -1;
            return false;
        }
        return errno == EAGAIN || errno == EINTR;
    }
}

bool Test_WaitForOutput(TestProcess &p, const std::string &text, double seconds)
{
    return Test_WaitForOutputAfter(p, text, 0, seconds);
}

// Searches from offset from, so a caller can pass the output's earlier size to skip text it has
// already seen. Text already there succeeds even with a limit of 0 seconds. Waiting goes in slices
// of at most 0.1 seconds.
bool Test_WaitForOutputAfter(TestProcess &p, const std::string &text, size_t from, double seconds)
{
    double end = Test_Now() + seconds;
    while (p.output.find(text, from) == std::string::npos) {
        double left = end - Test_Now();
        if (left <= 0)
            return false;
        // One read can bring both the wanted text and the end of output, hence the second search
        // before giving up.
        if (!Test_ReadSome(p, left > 0.1 ? 0.1 : left) && p.output.find(text, from) == std::string::npos) {
            /* Output ended: the process is gone or closed its streams. */
            return false;
        }
    }
    return true;
}

// Keeps reading while it waits, because a program that fills the pipe would block in write and
// never exit.
static bool Test_Reap(TestProcess &p, double seconds)
{
    double end = Test_Now() + seconds;
    int status = 0;
    for (;;) {
        Test_ReadSome(p, 0.02);
        pid_t r = waitpid(p.pid, &status, WNOHANG);
        if (r == p.pid) {
            // A signal is reported the way shells do it: SIGKILL, number 9, gives 137.
            if (WIFEXITED(status))
                p.exitCode = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                p.exitCode = 128 + WTERMSIG(status);
            // Once reaped, the pid may be reused by the system; -1 keeps later calls from
            // signalling it.
            p.pid = -1;
            // Output written just before the exit can still be in the pipe, so it is read to the
            // end.
            while (Test_ReadSome(p, 0.05) && p.outFd >= 0) {
            }
            return true;
        }
        if (Test_Now() >= end)
            return false;
    }
}

// The negative pid addresses the whole process group. If the program outlives the given time,
// SIGKILL follows with up to 5 more seconds. A process already reaped just returns its stored exit
// code.
int Test_Stop(TestProcess &p, int sig, double seconds)
{
    if (p.pid <= 0)
        return p.exitCode;
    kill(-p.pid, sig);
    if (!Test_Reap(p, seconds)) {
        kill(-p.pid, SIGKILL);
        Test_Reap(p, 5);
    }
    return p.exitCode;
}

// timedOut is set only when the limit passes, which tells a program stopped here from one that
// ended by itself with the same code.
int Test_Wait(TestProcess &p, double seconds)
{
    if (p.pid <= 0)
        return p.exitCode;
    if (Test_Reap(p, seconds))
        return p.exitCode;
    p.timedOut = true;
    return Test_Stop(p, SIGTERM, 5);
}

// When the start fails, the returned object is never null but has no process to wait for.
std::unique_ptr<TestProcess> Test_Run(const std::vector<std::string> &args, const TestRunOptions &options)
{
    std::unique_ptr<TestProcess> p(new TestProcess());
    if (!Test_Start(*p, args, options))
        return p;
    Test_Wait(*p, options.timeLimit);
    return p;
}

std::vector<std::string> Test_MissingStartupScript(const std::string &name)
{
    return {"init(1): exec " + name, "^1Error: ^3Script ^7" + name + "^3 not found!", "", "^3Signal thrown: ^7error"};
}

std::string Test_MissingEntityClasses(void)
{
    return "^6G_EntityClass_LoadAll: can not read entity class file ^7gamedefs/entities.csv";
}

std::string Test_StartupAudioMode(void)
{
    return "Audio Mode: 2 channels 48000hz";
}

// Removes only the first line that matches exactly; without one the list stays as it is.
void Test_EraseStartupAudioMode(std::vector<std::string> &lines)
{
    auto at = std::find(lines.begin(), lines.end(), Test_StartupAudioMode());
    if (at != lines.end())
        lines.erase(at);
}

// Writes the low byte first: 0x1234 in 2 bytes becomes 0x34, 0x12.
static void Test_PutLittleEndian(std::string &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out += (char)((value >> (8 * i)) & 0xff);
}

std::string Test_MonoWave16(int rate, const std::vector<int16_t> &samples)
{
    std::string wave = "RIFF";
    uint32_t dataSize = (uint32_t)samples.size() * 2;

    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data header make 36. Two samples give a data size of 4, a RIFF size of 40 and a file of
    // 48 bytes.
    Test_PutLittleEndian(wave, 36 + dataSize, 4);
    wave += "WAVEfmt ";
    Test_PutLittleEndian(wave, 16, 4);
    Test_PutLittleEndian(wave, 1, 2); /* PCM */
    Test_PutLittleEndian(wave, 1, 2); /* mono */
    Test_PutLittleEndian(wave, (uint32_t)rate, 4);
    // Bytes per second, then bytes per sample frame and bits per sample; with one 16-bit channel a
    // frame is 2 bytes.
    Test_PutLittleEndian(wave, (uint32_t)rate * 2, 4);
    Test_PutLittleEndian(wave, 2, 2);
    Test_PutLittleEndian(wave, 16, 2);
    wave += "data";
    Test_PutLittleEndian(wave, dataSize, 4);
    for (int16_t sample : samples)
        Test_PutLittleEndian(wave, (uint16_t)sample, 2);
    return wave;
}

// A newline ends a line and does not start another: "a\n\nb\n" gives "a", "" and "b". Text after
// the last newline still counts as a line.
std::vector<std::string> Test_Lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Cuts from the first GL probe through the end of the first "Video Mode: " line after it. The
// output comes back unchanged if either is absent, so a start that broke off halfway stays visible
// to the test.
std::string Test_WithoutVideoStart(const std::string &output)
{
    size_t start = output.find("Checking for GL_");
    size_t mode = output.find("Video Mode: ", start == std::string::npos ? 0 : start);
    if (start == std::string::npos || mode == std::string::npos)
        return output;
    /* The probes begin a line of their own. */
    if (start > 0 && output[start - 1] != '\n')
        return output;
    size_t end = output.find('\n', mode);
    end = end == std::string::npos ? output.size() : end + 1;
    return output.substr(0, start) + output.substr(end);
}

// Without a memory report, find() returns npos and substr keeps the whole output.
std::vector<std::string> Test_LinesBeforeReport(const std::string &output)
{
    std::vector<std::string> lines = Test_Lines(Test_WithoutVideoStart(output.substr(0, output.find("Memory report:"))));
    Test_EraseStartupAudioMode(lines);
    /* The particle pool's start and end bracket every run. */
    for (const char *pool : {"Initializing Particle Effects", "Destroyed Particle Effects"}) {
        auto at = std::find(lines.begin(), lines.end(), pool);
        if (at != lines.end())
            lines.erase(at);
    }
    return lines;
}

// Memory comes up first and goes down last in Test_EngineDown, so the other services run entirely
// within its lifetime.
void Test_EngineUp(void)
{
    Mem_Init();
    Shell_Init();
    Cvar_Init();
    Shell_InitCommands();
    Con_Init();
    Mem_RegisterCommands();
}

void Test_EngineDown(void)
{
    Con_Shutdown();
    Cvar_Shutdown();
    Shell_Shutdown();
    Mem_Shutdown();
}

int Test_ConsoleMark(void)
{
    return Con_State.newest;
}

// The console lines form a ring, so the index wraps from CON_LINES - 1 to 0. The line at mark
// itself is left out, and a mark equal to newest gives an empty string. Fewer than CON_LINES lines
// may be printed after the mark, or the ring comes round to it again.
std::string Test_ConsoleSince(int mark)
{
    std::string out;
    for (int i = mark; i != Con_State.newest;) {
        i = (i + 1) % CON_LINES;
        out += Con_State.lines[i] ? Con_State.lines[i] : "";
        out += "\n";
    }
    return out;
}

std::string Test_RunScript(const char *text, const char *name)
{
    int mark = Test_ConsoleMark();
    Shell_ExecuteText(name, text);
    return Test_ConsoleSince(mark);
}

// EXPECT_EQ lets the remaining cases run after a mismatch. Nothing is reset in between, so each
// script sees the variables and aliases left by earlier ones.
void Test_ExpectScripts(const std::vector<TestScriptCase> &cases)
{
    for (const TestScriptCase &c : cases)
        EXPECT_EQ(Test_RunScript(c.text), c.output) << "script: " << c.text;
}

TestGameFolders::TestGameFolders()
{
    work = Test_MakeTempDir("brasmok-work-");
    home = Test_MakeTempDir("brasmok-home-");
    base = work + "/base/";
    user = home + "/.brasmok/base/";
    mkdir(base.c_str(), 0777);
    for (const char *name : {"HOME", "APPDATA"}) {
        const char *value = getenv(name);
        // A null pointer records that the variable was unset, which the destructor must tell apart
        // from one set to an empty string.
        savedEnv.emplace_back(name, value ? std::unique_ptr<std::string>(new std::string(value)) : nullptr);
    }
    setenv("HOME", home.c_str(), 1);
    unsetenv("APPDATA");
}

// The environment is restored before the folders go, so HOME does not point at a deleted folder.
TestGameFolders::~TestGameFolders()
{
    for (const auto &saved : savedEnv) {
        if (saved.second)
            setenv(saved.first.c_str(), saved.second->c_str(), 1);
        else
            unsetenv(saved.first.c_str());
    }
    Test_RemoveTree(work);
    Test_RemoveTree(home);
}

// Compiles the German locale, whose decimal separator is a comma, into a private folder. LOCPATH
// must be set before setlocale, which searches there. ok stays false when localedef or setlocale
// fails, so tests must check it before relying on the comma.
TestCommaLocale::TestCommaLocale()
{
    std::string command;

    dir = Test_MakeTempDir("brasmok-locale-");
    command = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    setenv("LOCPATH", dir.c_str(), 1);
    ok = system(command.c_str()) == 0 && setlocale(LC_ALL, "de_DE.UTF-8");
}

TestCommaLocale::~TestCommaLocale()
{
    // Leaves the locale before deleting its files; the process returns to "C", whatever was set
    // before.
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    Test_RemoveTree(dir);
}
