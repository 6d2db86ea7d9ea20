/*
 * console.cpp -- console output, the line ring, the input line with its
 * history and Tab completion, and the console's commands.
 *
 * Before Con_Init and after Con_Shutdown printing only echoes to standard
 * output. Text beyond the staging space of one call is cut.
 * Depends on: system, nmemory, nstring, shell, cvar, file layer, the world's clock, SDL (key repeat).
 */
#include "console.h"

#include <SDL.h>
#include <stdarg.h>
#include <string.h>
#include <strings.h>

#include "cvar.h"
#include "g_world.h"
#include "nfile.h"
#include "nstring.h"
#include "shell.h"
#include "system.h"

// Gathers formatted text into whole lines, echoes them and stores them in a fixed ring, and turns
// key presses into edits of a single input line. Con_Printf collects text in Con_Staging and
// passes each finished line to Con_PrintLine, which fills the next ring slot. Con_KeyEvent edits,
// scrolls, browses the history or completes a name; Return only parks the line in pending, and
// Con_RunPending later hands it to the shell, outside the key handler. Apart from the staging
// text, the parts share Con_State, so Con_Init must run before lines are stored or keys have an
// effect.
#define CON_KEY_BACKSPACE 8
#define CON_KEY_TAB 9
#define CON_KEY_RETURN 13
#define CON_KEY_ESCAPE 27
#define CON_KEY_DELETE 127
#define CON_KEY_UP 273
#define CON_KEY_DOWN 274
#define CON_KEY_RIGHT 275
#define CON_KEY_LEFT 276
#define CON_KEY_HOME 278
#define CON_KEY_END 279
#define CON_KEY_PAGEUP 280
#define CON_KEY_PAGEDOWN 281
#define CON_MOUSE_WHEELUP 4
#define CON_MOUSE_WHEELDOWN 5
#define CON_DEFAULT_COLUMNS 80
#define CON_ECHOPIECE 4096

const int Con_ColorCodeLength = 2;
const int Con_NumColors = 27;
// Rows 1 to 6 have full intensity, 9 to 14 half and 17 to 22 a quarter, in the same order of hues.
// The rows between them are white or grey, and the last three are white with falling alpha.
const float Con_ColorTable[27][4] = {
    {1, 1, 1, 1},          {1, 0, 0, 1},          {0, 1, 0, 1},          {1, 1, 0, 1},
    {0, 0, 1, 1},          {1, 0, 1, 1},          {0, 1, 1, 1},          {1, 1, 1, 1},
    {0.5f, 0.5f, 0.5f, 1}, {0.5f, 0, 0, 1},       {0, 0.5f, 0, 1},       {0.5f, 0.5f, 0, 1},
    {0, 0, 0.5f, 1},       {0.5f, 0, 0.5f, 1},    {0, 0.5f, 0.5f, 1},    {0.5f, 0.5f, 0.5f, 1},
    {0.1f, 0.1f, 0.1f, 1}, {0.25f, 0, 0, 1},      {0, 0.25f, 0, 1},      {0.25f, 0.25f, 0, 1},
    {0, 0, 0.25f, 1},      {0.25f, 0, 0.25f, 1},  {0, 0.25f, 0.25f, 1},  {0.25f, 0.25f, 0.25f, 1},
    {1, 1, 1, 0.75f},      {1, 1, 1, 0.5f},       {1, 1, 1, 0.25f},
};

Con_StateBlock Con_State;

// Text whose line end has not come yet; length is its strlen between calls. It lies outside
// Con_State, so the memset in Con_Init and Con_Shutdown leaves a half-finished line alone.
static struct {
    char text[CON_STAGING];
    size_t length;
} Con_Staging;

/* ---------------------------------------------------------------------- */
/* printing */

/* The world clock stamps the lines (0 while there is no world), as the overlay ages them by it. */
static double Con_WorldTime(void)
{
    return G_World.time;
}

/*
 * System_Printf formats into a bounded buffer, shorter than the longest line
 * staging can hold: echo a long line in pieces so that neither its end nor
 * its line end is lost.
 */
static void Con_Echo(const char *text)
{
    size_t left = strlen(text);

    // A text of 10000 bytes goes out as two pieces of 4096 and a last one of 1808 that carries the
    // line end. The test is strict, so exactly 4096 bytes take only the last call.
    while (left > CON_ECHOPIECE) {
        System_Printf("%.*s", CON_ECHOPIECE, text);
        text += CON_ECHOPIECE;
        left -= CON_ECHOPIECE;
    }
    System_Printf("%s\n", text);
}

void Con_PrintLine(const char *text)
{
    Con_Echo(text ? text : "");
    if (!Con_State.initialised)
        return;
    // Advance first, then write: newest names a filled slot once a line has been stored. After
    // slot 4095 comes slot 0, so a full ring loses its oldest line.
    Con_State.newest = (Con_State.newest + 1) % CON_LINES;
    Con_State.times[Con_State.newest] = Con_WorldTime();
    String_Set(&Con_State.lines[Con_State.newest], Con_State.zone, text, __FILE__, __LINE__);
}

void Con_Printf(const char *format, ...)
{
    va_list args;
    char *line;
    char *end;

    // No room is left for even one more character, so the held text becomes a line of its own
    // although no line end has arrived.
    if (Con_Staging.length >= CON_STAGING - 1) {
        Con_PrintLine(Con_Staging.text);
        Con_Staging.length = 0;
        Con_Staging.text[0] = 0;
    }
    va_start(args, format);
    System_vsnprintf(Con_Staging.text + Con_Staging.length, CON_STAGING - Con_Staging.length, format, args);
    va_end(args);
    // Measured in the buffer, not taken from the formatter's result, so that only text really
    // stored is counted when a long one was cut.
    Con_Staging.length += strlen(Con_Staging.text + Con_Staging.length);

    // Each line end becomes a terminator, so the line can be passed on in place. With "ab\ncd"
    // staged, "ab" is printed and line ends up at "cd".
    for (line = Con_Staging.text; (end = strchr(line, '\n')) != NULL; line = end + 1) {
        *end = 0;
        Con_PrintLine(line);
    }
    Con_Staging.length = strlen(line);
    // The unfinished tail moves to the front for the next call to append to. Source and target may
    // overlap, hence memmove; the extra byte carries the terminator.
    memmove(Con_Staging.text, line, Con_Staging.length + 1);
}

void Con_HexDump(const void *bytes, size_t length)
{
    const unsigned char *data = (const unsigned char *)bytes;
    size_t row;

    // One row holds 16 bytes: an offset of 4 to 8 digits and a colon, 48 characters of hex, a
    // blank and up to 16 characters of text. That is at most 74, well inside the buffer of 128.
    for (row = 0; row < length; row += 16) {
        char text[128];
        size_t n = 0;
        size_t i;
        n += (size_t)System_snprintf(text + n, sizeof(text) - n, "%04X:", (unsigned)row);
        for (i = 0; i < 16; i++) {
            // Missing bytes of the last row are padded with three blanks each, so its text column
            // lines up with the rows above. With 20 bytes the second row has 4 values and 12 pads.
            if (row + i < length)
                n += (size_t)System_snprintf(text + n, sizeof(text) - n, " %02X", data[row + i]);
            else
                n += (size_t)System_snprintf(text + n, sizeof(text) - n, "   ");
        }
        text[n++] = ' ';
        for (i = 0; i < 16 && row + i < length; i++) {
            unsigned char c = data[row + i];
            // Bytes outside printable ASCII become dots; a raw line feed would otherwise make
            // Con_Printf split the row.
            text[n++] = (c >= 32 && c <= 126) ? (char)c : '.';
        }
        text[n] = 0;
        Con_Printf("%s\n", text);
    }
}

/* ---------------------------------------------------------------------- */
/* colour codes */

size_t Con_VisibleLength(const char *text, size_t n)
{
    // Counts what is left to see in the first n bytes, or up to the terminator if that comes
    // sooner. "^1ab" with n = 4 gives 2 and "a^^b" gives 3; whatever character follows a caret is
    // taken as its code.
    size_t visible = 0;
    size_t i = 0;

    if (!text)
        return 0;
    while (i < n && text[i]) {
        if (text[i] == '^') {
            // The bound is tested before the next byte is read, so nothing beyond n is touched. A
            // caret cut off from its partner counts as nothing.
            if (i + 1 < n && text[i + 1]) {
                if (text[i + 1] == '^')
                    visible++;
                i += 2;
            } else {
                i++;
            }
            continue;
        }
        visible++;
        i++;
    }
    return visible;
}

size_t Con_ByteLengthForVisible(const char *text, size_t n)
{
    // The reverse of Con_VisibleLength: n counts visible characters and the result is the number
    // of bytes that covers them. For "^1ab^2c" and n = 2 the result is 4: the leading code is
    // included, the one after the last wanted character is not. The text must be terminated, as n
    // does not bound the bytes read.
    size_t visible = 0;
    size_t i = 0;

    if (!text)
        return 0;
    while (text[i] && visible < n) {
        if (text[i] == '^') {
            if (text[i + 1]) {
                if (text[i + 1] == '^')
                    visible++;
                i += 2;
            } else {
                i++;
            }
            continue;
        }
        visible++;
        i++;
    }
    return i;
}

char *Con_StripColors(Mem_Zone *zone, const char *text)
{
    size_t length = String_Length(text);
    // Stripping never lengthens the text, so its own length plus the terminator is enough. The
    // buffer comes from the given zone and passes to the caller.
    char *out = (char *)Mem_Alloc(zone, length + 1, __FILE__, __LINE__);
    size_t n = 0;
    size_t i = 0;

    while (i < length) {
        // Pairs are judged as in Con_VisibleLength, so both agree on the length: "^1Hi^^" becomes
        // "Hi^". A lone caret at the end is dropped by the next test.
        if (text[i] == '^' && i + 1 < length) {
            if (text[i + 1] == '^')
                out[n++] = '^';
            i += 2;
            continue;
        }
        if (text[i] == '^') {
            i++;
            continue;
        }
        out[n++] = text[i++];
    }
    out[n] = 0;
    return out;
}

void Con_ClearNotify(void)
{
    int i;

    if (!Con_State.initialised)
        return;
    // Only the stamps are aged, to far before world time 0; the text stays in the ring for
    // scrolling back and for condump.
    for (i = 0; i < CON_LINES; i++)
        Con_State.times[i] = -1000;
}

/* ---------------------------------------------------------------------- */
/* the input line */

static void Con_SetInput(const char *text)
{
    String_Set(&Con_State.input, Con_State.zone, text, __FILE__, __LINE__);
    Con_State.cursor = String_Length(Con_State.input);
}

/* A non-zero Tab count means completed text lies behind the cursor: drop it. */
static int Con_DropCompletion(void)
{
    size_t length = String_Length(Con_State.input);

    // The result tells the caller whether a completion was pending, even if there was nothing to
    // cut. Backspace and Delete use it to decide whether to remove a character of their own.
    if (!Con_State.tabCount)
        return 0;
    // Back at zero, the next Tab counts as a first one and builds a new match list.
    Con_State.tabCount = 0;
    if (Con_State.cursor < length)
        String_Delete(&Con_State.input, Con_State.zone, Con_State.cursor, length - Con_State.cursor);
    return 1;
}

static void Con_InsertText(const char *text)
{
    // Must come before the insertion, which would otherwise be followed by the rest of the
    // completed name. With "con" completed to "console" and the cursor still at 3, typing "d"
    // gives "cond".
    Con_DropCompletion();
    String_Insert(&Con_State.input, Con_State.zone, Con_State.cursor, text);
    Con_State.cursor += strlen(text);
}

static void Con_History_Add(const char *line)
{
    // The first entry goes to slot 0, not 1, so that a partly filled history occupies slots 0 to
    // historyCount - 1. Con_History_Entry relies on that.
    if (Con_State.historyCount) {
        Con_State.historyNewest = (Con_State.historyNewest + 1) % CON_HISTORY;
    } else {
        Con_State.historyNewest = 0;
    }
    if (Con_State.historyCount < CON_HISTORY)
        Con_State.historyCount++;
    String_Set(&Con_State.history[Con_State.historyNewest], Con_State.zone, line, __FILE__, __LINE__);
}

/* Entry k counted from the oldest. */
static const char *Con_History_Entry(int k)
{
    // The slot after the newest is the oldest, with wrap-around. With 3 entries and newest 2, k =
    // 0 gives 3 % 3 = slot 0; in a full ring with newest 5, k = 0 gives slot 6. The history must
    // not be empty, as its count is the divisor; Con_BrowseHistory checks this first.
    return Con_State.history[(k + Con_State.historyNewest + 1) % Con_State.historyCount];
}

static void Con_Submit(void)
{
    if (!Con_State.input || !*Con_State.input)
        return;
    // There is one pending slot, so a line submitted before the last one has run takes its place.
    String_Set(&Con_State.pending, Con_State.zone, Con_State.input, __FILE__, __LINE__);
    Con_Printf("]%s\n", Con_State.input);
    Con_History_Add(Con_State.input);
    // Set after the entry was added, so that the next Up shows the line just submitted.
    Con_State.browse = Con_State.historyCount;
    String_Free(&Con_State.input);
    Con_State.cursor = 0;
    Con_State.tabCount = 0;
}

static void Con_BrowseHistory(int step)
{
    if (!Con_State.historyCount)
        return;
    // A negative step goes to older entries and stops at the oldest, leaving the input as it is.
    if (step < 0) {
        if (Con_State.browse <= 0)
            return;
        Con_State.browse--;
        Con_SetInput(Con_History_Entry(Con_State.browse));
        return;
    }
    // With 3 entries, Up from position 3 shows 2, then 1, then 0. Down from 2 goes to 3, past the
    // newest, where the line is emptied; another Down there empties whatever has been typed since.
    if (Con_State.browse < Con_State.historyCount - 1) {
        Con_State.browse++;
        Con_SetInput(Con_History_Entry(Con_State.browse));
        return;
    }
    Con_State.browse = Con_State.historyCount;
    String_Free(&Con_State.input);
    Con_State.cursor = 0;
}

static void Con_Scroll(int lines)
{
    // A positive count moves back to older lines. The result is held between 0, the newest line,
    // and the size of the ring.
    Con_State.scroll += lines;
    if (Con_State.scroll < 0)
        Con_State.scroll = 0;
    if (Con_State.scroll > CON_LINES)
        Con_State.scroll = CON_LINES;
}

/* ---------------------------------------------------------------------- */
/* Tab completion */

static void Con_FreeMatches(void)
{
    int i;

    // The strings go before the array that points to them. The count must return to 0, because
    // Con_FindMatches uses it as the index of the next free place.
    for (i = 0; i < Con_State.matchCount; i++)
        String_Free(&Con_State.matches[i]);
    if (Con_State.matches)
        Mem_Free(Con_State.matches, __FILE__, __LINE__);
    Con_State.matches = NULL;
    Con_State.matchCount = 0;
}

/* Font cells across the screen; 80 while no font width or screen is known. */
static int Con_ScreenColumns(void)
{
    // Each cvar is also a shell symbol, so asking the shell first keeps Cvar_Find from printing
    // its complaint into the listing while the cvar system is down.
    Cvar *fontWidth = Shell_FindSymbol("r_fontwidth") ? Cvar_Find("r_fontwidth") : NULL;
    int width = fontWidth ? fontWidth->current.intvalue : 0;
    // A screen 640 wide with cells of 8 has 80 columns. A cell wider than the screen divides to 0
    // and falls back to the default.
    int columns = width > 0 ? System_State.width / width : 0;

    return columns > 0 ? columns : CON_DEFAULT_COLUMNS;
}

static int Con_LongestMatch(void)
{
    int longest = 0;
    int i;

    for (i = 0; i < Con_State.matchCount; i++) {
        int length = (int)strlen(Con_State.matches[i]);
        if (length > longest)
            longest = length;
    }
    return longest;
}

static void Con_ListMatches(const char *label)
{
    int longest = Con_LongestMatch();
    int columns = Con_ScreenColumns();
    int running = 0;
    int i;

    Con_Printf("\n%u possible %s:\n", (unsigned)Con_State.matchCount, label);
    /* A name's field is two blanks and the name padded to the longest. */
    for (i = 0; i < Con_State.matchCount; i++) {
        // Starts a new row when the next field would reach into the last ten columns. With 80
        // columns and a longest name of 14, a field takes 16: four make 64 and fit, a fifth would
        // make 80, so rows hold four. If a single field is too wide, each name gets its own row.
        if (running + longest + 2 >= columns - 10) {
            Con_Printf("\n");
            running = 0;
        }
        Con_Printf("  %-*s", longest, Con_State.matches[i]);
        running += longest + 2;
    }
    Con_Printf("\n");
}

static void Con_DescribeMatches(const char *label)
{
    int longest = Con_LongestMatch();
    int i;

    Con_Printf("\n");
    if (Con_State.matchCount > 1)
        Con_Printf("%u possible %s:\n", (unsigned)Con_State.matchCount, label);
    for (i = 0; i < Con_State.matchCount; i++) {
        const char *description = Shell_GetSymbolDescription(Con_State.matches[i]);
        Con_Printf("  %-*s", longest, Con_State.matches[i]);
        Con_Printf(" - %s\n", *description ? description : "no description available");
    }
}

static void Con_FindMatches(void)
{
    // An empty input is a prefix of length 0, which fits every symbol, so Tab on an empty line
    // offers them all.
    const char *prefix = Con_State.input ? Con_State.input : "";
    size_t length = strlen(prefix);
    Hash_ListNode *list = Shell_ListSymbols();
    Hash_ListNode *node;
    int count = 0;

    Con_FreeMatches();
    // The first pass only counts, to size the array. The second must apply the very same test, or
    // it would write past the end.
    for (node = list; node; node = node->next)
        if (!strncasecmp(node->entry->key, prefix, length))
            count++;
    if (count) {
        Con_State.matches = (char **)Mem_Alloc(Con_State.zone, sizeof(char *) * (size_t)count, __FILE__, __LINE__);
        for (node = list; node; node = node->next)
            if (!strncasecmp(node->entry->key, prefix, length))
                String_Set(&Con_State.matches[Con_State.matchCount++], Con_State.zone, node->entry->key, __FILE__,
                           __LINE__);
    }
    // The node list belongs to this function. It can go now, as the matches hold their own strings
    // in the console's zone.
    Hash_FreeList(list);
}

static void Con_Complete(void)
{
    const char *label = "commands";

    // The caller has already counted this Tab, so 1 means the first. Later Tabs also search again
    // while there are no matches. A single match replaces the input and puts the cursor at its
    // end; several are only listed.
    if (Con_State.tabCount == 1 || !Con_State.matchCount) {
        Con_FindMatches();
        if (Con_State.matchCount == 1)
            Con_SetInput(Con_State.matches[0]);
        else if (Con_State.matchCount > 1)
            Con_ListMatches(label);
        return;
    }
    // The second Tab describes the matches. From the third on the index is tabCount - 3, modulo
    // the number of matches: with 3 of them, Tabs 3, 4 and 5 show 0, 1 and 2, and Tab 6 starts
    // over.
    if (Con_State.tabCount == 2) {
        Con_DescribeMatches(label);
        return;
    }
    /* Further Tabs cycle; the cursor stays, so the completion lies behind it. */
    String_Set(&Con_State.input, Con_State.zone, Con_State.matches[(Con_State.tabCount - 3) % Con_State.matchCount],
               __FILE__, __LINE__);
    // Matches differ in length, and End may have moved the cursor to the end of a longer one.
    if (Con_State.cursor > String_Length(Con_State.input))
        Con_State.cursor = String_Length(Con_State.input);
}

/* ---------------------------------------------------------------------- */
/* keys */

int Con_KeyEvent(int buttonType, int modifiers, int key, int unicode, int pressed)
{
    // The length before this key changes anything; the cases below use it only while the text is
    // still untouched.
    size_t length = String_Length(Con_State.input);
    int ctrl = (modifiers & KMOD_CTRL) != 0;

    if (!pressed || !Con_State.initialised)
        return 1;
    if (buttonType == SYSTEM_BUTTON_MOUSE) {
        if (key == CON_MOUSE_WHEELUP)
            Con_Scroll(CON_SCROLLSTEP);
        else if (key == CON_MOUSE_WHEELDOWN)
            Con_Scroll(-CON_SCROLLSTEP);
        return 1;
    }
    if (buttonType != SYSTEM_BUTTON_KEY)
        return 1;

    switch (key) {
    case CON_KEY_BACKSPACE:
        if (!Con_State.cursor)
            break;
        // The cursor steps back first, so dropping a completion takes the character before it as
        // well. Without a completion just that character is deleted.
        Con_State.cursor--;
        if (!Con_DropCompletion())
            String_Delete(&Con_State.input, Con_State.zone, Con_State.cursor, 1);
        break;
    case CON_KEY_TAB:
        if (ctrl) {
            Con_InsertText("    ");
            break;
        }
        // Must rise before Con_Complete runs, which tells the stages of completion apart by this
        // number.
        Con_State.tabCount++;
        Con_Complete();
        break;
    case CON_KEY_RETURN:
        if (ctrl)
            Con_InsertText("\n");
        else
            Con_Submit();
        break;
    case CON_KEY_ESCAPE:
        Con_Cmd_ToggleConsole(NULL);
        break;
    case CON_KEY_DELETE:
        // With a completion pending, Delete removes all of it and nothing more.
        if (!Con_DropCompletion() && Con_State.cursor < length)
            String_Delete(&Con_State.input, Con_State.zone, Con_State.cursor, 1);
        break;
    case CON_KEY_UP:
        Con_BrowseHistory(-1);
        break;
    case CON_KEY_DOWN:
        Con_BrowseHistory(1);
        break;
    case CON_KEY_RIGHT:
        if (Con_State.cursor < length)
            Con_State.cursor++;
        break;
    case CON_KEY_LEFT:
        if (Con_State.cursor > 0)
            Con_State.cursor--;
        break;
    case CON_KEY_HOME:
        Con_State.cursor = 0;
        break;
    case CON_KEY_END:
        Con_State.cursor = length;
        break;
    case CON_KEY_PAGEUP:
        Con_Scroll(CON_SCROLLSTEP);
        break;
    case CON_KEY_PAGEDOWN:
        Con_Scroll(-CON_SCROLLSTEP);
        break;
    default:
        // The input holds one byte per character, so codes above 255 are ignored, as is 0, which a
        // key without a character yields.
        if (unicode >= 1 && unicode <= 255) {
            char text[2] = {(char)unicode, 0};
            Con_InsertText(text);
        }
        break;
    }
    return 1;
}

void Con_Cmd_ToggleConsole(void *data)
{
    (void)data;
    Con_State.open = !Con_State.open;
    // The repeat setting applies to the whole program, so it is switched along with the console:
    // after 500 ms a held key repeats every 30 ms, and a delay of 0 turns repeating off.
    if (Con_State.open)
        SDL_EnableKeyRepeat(500, 30);
    else
        SDL_EnableKeyRepeat(0, 0);
}

void Con_RunPending(void)
{
    char *line;

    if (!Con_State.pending || !*Con_State.pending) {
        String_Free(&Con_State.pending);
        return;
    }
    /* The line may submit another one while it runs: take it off first. */
    line = Con_State.pending;
    // With the field null, a line submitted meanwhile gets a string of its own, and the text being
    // run stays intact until it is freed below.
    Con_State.pending = NULL;
    Shell_ExecuteText("console", line);
    Mem_Free(line, __FILE__, __LINE__);
}

/* ---------------------------------------------------------------------- */
/* commands */

static void Con_ClearLines(void)
{
    int i;

    for (i = 0; i < CON_LINES; i++)
        String_Free(&Con_State.lines[i]);
    // The next line goes to slot 1 again, as after Con_Init. The stamps and the scroll position
    // are kept.
    Con_State.newest = 0;
}

static void Con_Cmd_Clear(void *data)
{
    (void)data;
    Con_ClearLines();
}

/* echo joins its arguments with blanks and ends the line; print joins them with nothing. */
static void Con_PrintArgs(const char *separator, const char *ending)
{
    char *text = NULL;
    int count = Shell_GetArgCount();
    int i;

    // Argument 0 is the command's own name. "echo a b" yields "a b" and a line end; "print a b"
    // yields "ab", which stays staged until later text ends the line.
    for (i = 1; i < count; i++) {
        if (i > 1)
            String_Append(&text, Mem_GlobalClump, separator);
        String_Append(&text, Mem_GlobalClump, Shell_GetArg(i));
    }
    // The text is passed as an argument, not as the format, so a percent sign in it is printed as
    // it stands.
    Con_Printf("%s%s", text ? text : "", ending);
    String_Free(&text);
}

static void Con_Cmd_Echo(void *data)
{
    (void)data;
    Con_PrintArgs(" ", "\n");
}

static void Con_Cmd_Print(void *data)
{
    (void)data;
    Con_PrintArgs("", "");
}

/* Every stored line, oldest first, each with its line end. */
static void Con_Cmd_Condump(void *data)
{
    size_t length = 0;
    char *text;
    char *p;
    int i;

    (void)data;
    // Begins just behind the newest slot, which is the oldest, and reaches the newest itself at i
    // = CON_LINES. With newest 5 the order is 6, 7, ... 4095, 0, ... 5. The copying loop must skip
    // the same empty slots, or the size would be wrong.
    for (i = 1; i <= CON_LINES; i++) {
        const char *line = Con_State.lines[(Con_State.newest + i) % CON_LINES];
        if (line)
            length += strlen(line) + 1;
    }
    text = (char *)Mem_Alloc(Con_State.zone, length + 1, __FILE__, __LINE__);
    p = text;
    for (i = 1; i <= CON_LINES; i++) {
        const char *line = Con_State.lines[(Con_State.newest + i) % CON_LINES];
        if (!line)
            continue;
        size_t n = strlen(line);
        memcpy(p, line, n);
        p[n] = '\n';
        p += n + 1;
    }
    File_WriteFile(Shell_GetArg(1), text, length);
    Mem_Free(text, __FILE__, __LINE__);
}

static const Shell_CommandRecord Con_Commands[] = {
    {"clear", "Clear the console.", "Usage: clear", "", Con_Cmd_Clear, NULL, 0},
    {"toggleconsole", "Toggle the console.", "Usage: toggleconsole", "", Con_Cmd_ToggleConsole, NULL, 0},
    {"echo", "Echo to the console.", "Usage: echo <string> [...]", "s[S", Con_Cmd_Echo, NULL, 0},
    {"print", "Print a message to the console.", "Usage: print <string> [...]", "s[S", Con_Cmd_Print, NULL, 0},
    {"condump", "Dump the console history to a file.", "Usage: condump <filename>", "s", Con_Cmd_Condump, NULL, 0},
};

/* ---------------------------------------------------------------------- */
/* life cycle */

void Con_Init(void)
{
    size_t i;

    if (Con_State.initialised)
        return;
    memset(&Con_State, 0, sizeof(Con_State));
    Con_State.initialised = 1;
    Con_State.lineCount = CON_LINES;
    Con_State.historySize = CON_HISTORY;
    Con_State.zone = Mem_CreateZone("Console", NULL, 0, 0, __FILE__, __LINE__);
    // Nothing here clears the arrays, while their users take a null entry as empty, so Mem_Alloc
    // has to deliver zeroed memory.
    Con_State.lines = (char **)Mem_Alloc(Con_State.zone, sizeof(char *) * CON_LINES, __FILE__, __LINE__);
    Con_State.times = (double *)Mem_Alloc(Con_State.zone, sizeof(double) * CON_LINES, __FILE__, __LINE__);
    Con_State.history = (char **)Mem_Alloc(Con_State.zone, sizeof(char *) * CON_HISTORY, __FILE__, __LINE__);

    for (i = 0; i < sizeof(Con_Commands) / sizeof(Con_Commands[0]); i++)
        Shell_RegisterRecord(&Con_Commands[i]);
    // Cvar_Register only returns NULL before Cvar_Init has run, so the cvar system must be up by
    // now for these two to exist.
    Cvar_Register("con_notify", "32", "Number of notifications to show at a time.", CVAR_ENGINE | CVAR_KEEPDEFAULT);
    Cvar_Register("con_notifytime", "10", "How many seconds notifications should be shown.",
                  CVAR_ENGINE | CVAR_KEEPDEFAULT);
}

void Con_Shutdown(void)
{
    int i;

    if (!Con_State.initialised)
        return;
    // The strings go first, while the arrays that lead to them still exist, then the arrays, and
    // last the zone they came from.
    Con_ClearLines();
    for (i = 0; i < CON_HISTORY; i++)
        String_Free(&Con_State.history[i]);
    String_Free(&Con_State.input);
    String_Free(&Con_State.pending);
    Con_FreeMatches();
    Mem_Free(Con_State.lines, __FILE__, __LINE__);
    Mem_Free(Con_State.times, __FILE__, __LINE__);
    Mem_Free(Con_State.history, __FILE__, __LINE__);
    Mem_FreeZone(Con_State.zone);
    // This also clears initialised, so later printing only echoes and Con_Init may run again.
    memset(&Con_State, 0, sizeof(Con_State));
}
