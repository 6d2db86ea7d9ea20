/*
 * shell_lang.cpp -- the shell script language: lexer and interpreter.
 *
 * A text is a list of statements separated by ';' (a line end is only a
 * blank). A statement is a list of items; item 0 names what to call. An item
 * in parentheses is evaluated first and replaced by its value; a brace block
 * is unparsed text passed on as it is. Tokens:
 *     word      up to the next blank, special character or end
 *     number    [sign] digits [. digits], followed by a blank, special or end
 *     "string"  backslash escapes \" \' \\ \n \r \t; other escapes stay as written
 *     {block}   everything up to the matching brace, comments and strings kept
 *     special   { } ( ) ; "
 *     // and block comments, where a token could start
 * No tree is built: statements are read and run in one pass over the tokens
 * of the text's lexed form (shell_code.cpp), and a block's tokens are read
 * again every time it runs. Errors and the control words travel as signals
 * that end every running statement list up to the script that started them.
 * Depends on: shell (symbol tables, lexed forms, numbers), nmemory, nstring,
 * console, cvar, crc.
 */
#include "shell_lang.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "crc.h"
#include "cvar.h"
#include "nstring.h"
#include "shell.h"
#include "shell_local.h"
#include "system.h"

/* ---------------------------------------------------------------------- */
/* values */

static Mem_Zone *Shell_Zone(void)
{
    // Falls back to the global zone while Shell_State.zone is null, so values and token buffers
    // can be made without the shell's own zone.
    return Shell_State.zone ? Shell_State.zone : Mem_GlobalZone;
}

// The value must own its text, since the text is freed here. A value that borrows its text, like
// the one Shell_Item_ToString builds around an item, must not be passed in.
void Shell_Value_Clear(Shell_Value *value)
{
    String_Free(&value->text);
    value->type = SHELL_TYPE_VOID;
}

// The table is indexed by the enum, so its order has to follow Shell_ValueType. The unsigned cast
// turns a negative type into a huge number, so one comparison rejects both ends: -1 gives
// "unknown".
const char *Shell_TypeName(Shell_ValueType type)
{
    static const char *const names[] = {"void", "string", "script", "symbol", "value"};

    if ((unsigned)type < sizeof(names) / sizeof(names[0]))
        return names[type];
    return "unknown";
}

// Same scheme as Shell_TypeName: the order of the names must follow Shell_Signal, and values
// outside the table give "unknown!".
const char *Shell_SignalName(Shell_Signal signal)
{
    static const char *const names[] = {"none", "error", "loop break", "script", "return"};

    if ((unsigned)signal < sizeof(names) / sizeof(names[0]))
        return names[signal];
    return "unknown!";
}

// The returned string belongs to the caller, who frees it with String_Free. It is NULL for a void
// value or an empty symbol unless verbose is set, so plain callers test it before use. Verbose
// text is meant for dumps and error messages: a string hi comes out as "hi" with its quotes, plain
// as hi without them.
char *Shell_Value_ToString(const Shell_Value *value, int verbose)
{
    const char *text = value->text ? value->text : "";
    Mem_Zone *zone = Shell_Zone();
    char *out = NULL;

    switch (value->type) {
    case SHELL_TYPE_VOID:
        if (verbose)
            String_Set(&out, zone, "(void)", __FILE__, __LINE__);
        return out;
    case SHELL_TYPE_STRING:
        if (verbose)
            return String_Format(zone, "\"%s\"", text);
        String_Set(&out, zone, text, __FILE__, __LINE__);
        return out;
    case SHELL_TYPE_SCRIPT:
        if (!verbose && !*text) {
            String_Set(&out, zone, "empty script", __FILE__, __LINE__);
            return out;
        }
        return String_Format(zone, "{%s}", text);
    case SHELL_TYPE_SYMBOL:
        if (!*text) {
            if (verbose)
                String_Set(&out, zone, "'null symbol'", __FILE__, __LINE__);
            return out;
        }
        String_Set(&out, zone, text, __FILE__, __LINE__);
        return out;
    case SHELL_TYPE_VALUE:
        String_Set(&out, zone, text, __FILE__, __LINE__);
        return out;
    default:
        Con_Printf("^3Shell: Unknown return type!\n");
        String_Set(&out, zone, "(unknown)", __FILE__, __LINE__);
        return out;
    }
}

// Tells whether a text may stand for a number where a value is wanted. "-2.5" passes, "1.2.3"
// fails at its second point, and "-.5" fails because a sign must be followed directly by a digit.
// The rule is not the lexer's: ".5" passes here, while Shell_Lexer_NumberLength rejects it and the
// lexer makes it a word.
int Shell_IsNumberText(const char *text)
{
    const char *p = text;
    int points = 0;

    if (!p || !*p)
        return 0;
    if (*p == '+' || *p == '-') {
        if (p[1] < '0' || p[1] > '9')
            return 0;
        p++;
    }
    for (; *p; p++) {
        if (*p == '.') {
            if (++points > 1)
                return 0;
        } else if (*p < '0' || *p > '9') {
            return 0;
        }
    }
    return 1;
}

/* ---------------------------------------------------------------------- */
/* lexer */

static inline int Shell_IsBlank(char c)
{
    /* Bytes 128 to 255 are negative as signed characters: blanks too. */
    return c && (signed char)c <= 32;
}

// These characters end a word or number even without a blank before them, so a"b" reads as a word
// and then a string.
static inline int Shell_IsSpecial(char c)
{
    return c == '{' || c == '}' || c == '(' || c == ')' || c == ';' || c == '"';
}

static inline int Shell_IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/* One character; a run of line ends counts LF, CR LF and lone CR as one line each. */
static void Shell_Lexer_Advance(Shell_Lexer *lexer)
{
    const char *p = lexer->cursor;

    // A whole run of line ends goes in one call, so callers must not assume the cursor moved by
    // one byte. For CR LF CR LF the loop takes two bytes twice and adds two lines.
    if (*p == '\n' || *p == '\r') {
        while (*p == '\n' || *p == '\r') {
            if (*p == '\n')
                p++;
            else if (p[1] == '\n')
                p += 2;
            else
                p++;
            lexer->line++;
        }
    } else if (*p) {
        // At the terminator nothing moves, so repeated calls cannot carry the cursor past the end
        // of the text.
        p++;
    }
    lexer->cursor = p;
}

// Loops until neither a blank nor a comment is left, since each may follow the other. On return
// the cursor is at the first character of a token or at the terminator.
void Shell_Lexer_SkipBlanks(Shell_Lexer *lexer)
{
    for (;;) {
        while (Shell_IsBlank(*lexer->cursor))
            Shell_Lexer_Advance(lexer);
        if (lexer->cursor[0] == '/' && lexer->cursor[1] == '/') {
            // Stops in front of the line end instead of taking it, so that the blank loop above
            // passes it through Shell_Lexer_Advance and the line is counted.
            while (*lexer->cursor && *lexer->cursor != '\n' && *lexer->cursor != '\r')
                lexer->cursor++;
            continue;
        }
        if (lexer->cursor[0] == '/' && lexer->cursor[1] == '*') {
            lexer->cursor += 2;
            while (*lexer->cursor && !(lexer->cursor[0] == '*' && lexer->cursor[1] == '/'))
                Shell_Lexer_Advance(lexer);
            // A comment that is not closed ends at the terminator, and stepping two bytes on from
            // there would leave the text.
            if (*lexer->cursor)
                lexer->cursor += 2;
            continue;
        }
        return;
    }
}

// The lexer borrows the text, which must stay in place as long as the lexer or a span made from it
// is used. The memset also forgets the token buffer, so a lexer that has one goes through
// Shell_Lexer_Free before it is set up again. A null text reads as an empty one.
void Shell_Lexer_Init(Shell_Lexer *lexer, const char *text, void *link)
{
    memset(lexer, 0, sizeof(*lexer));
    lexer->link = link;
    lexer->textStart = text ? text : "";
    lexer->cursor = lexer->textStart;
    lexer->line = 1;
}

// Frees the token buffer, which Shell_Lexer_NextToken fills. Shell_Lexer_Scan allocates nothing,
// so a lexer used through Scan alone has nothing to release.
void Shell_Lexer_Free(Shell_Lexer *lexer)
{
    String_Free(&lexer->tokenText);
    lexer->tokenLength = 0;
    lexer->tokenCapacity = 0;
}

/* Makes room for length bytes and a terminator in the token buffer. */
static char *Shell_Lexer_Reserve(Shell_Lexer *lexer, size_t length)
{
    // The old content is dropped, not carried over, when the buffer grows. A text of 63 bytes
    // still fits the minimum block of 64; one of 64 bytes needs 65 and gets a new block.
    if (!lexer->tokenText || lexer->tokenCapacity < length + 1) {
        size_t capacity = length + 1 < 64 ? 64 : length + 1;
        String_Free(&lexer->tokenText);
        lexer->tokenText = (char *)Mem_Alloc(Shell_Zone(), capacity, __FILE__, __LINE__);
        lexer->tokenCapacity = capacity;
    }
    return lexer->tokenText;
}

static void Shell_Lexer_SetToken(Shell_Lexer *lexer, Shell_TokenKind kind, const char *text, size_t length)
{
    // Reserving may free the previous buffer, so text must not point into the token buffer itself.
    char *out = Shell_Lexer_Reserve(lexer, length);

    memcpy(out, text, length);
    out[length] = 0;
    lexer->tokenLength = length;
    lexer->tokenKind = kind;
}

/* From an opening quote to past the closing one (1) or to the end of text (0). */
static int Shell_Lexer_SkipString(Shell_Lexer *lexer)
{
    lexer->cursor++;
    while (*lexer->cursor && *lexer->cursor != '"') {
        // A backslash takes the next character with it, so \" does not close the string. A
        // backslash that is the last byte of the text has no partner and is passed alone, which
        // keeps the cursor from stepping over the terminator.
        if (*lexer->cursor == '\\' && lexer->cursor[1])
            Shell_Lexer_Advance(lexer);
        Shell_Lexer_Advance(lexer);
    }
    if (*lexer->cursor != '"')
        return 0;
    lexer->cursor++;
    return 1;
}

// Needs length + 1 bytes at out: an escape shrinks from two bytes to one and the rest is copied
// one to one, so the result cannot outgrow the source. For a\tb the four source bytes become
// three, and 3 is returned, without the terminator.
size_t Shell_Lexer_DecodeString(const char *start, size_t length, char *out)
{
    size_t i;
    size_t n = 0;

    for (i = 0; i < length; i++) {
        char c = start[i];
        if (c == '\\' && i + 1 < length) {
            char mapped = 0;
            switch (start[i + 1]) {
            case '"': mapped = '"'; break;
            case '\'': mapped = '\''; break;
            case '\\': mapped = '\\'; break;
            case 'n': mapped = '\n'; break;
            case 'r': mapped = '\r'; break;
            case 't': mapped = '\t'; break;
            default: break;
            }
            // Zero means that no known escape follows. The backslash is then copied as an ordinary
            // character and the next round copies what comes after it, so \q stays two bytes.
            if (mapped) {
                out[n++] = mapped;
                i++;
                continue;
            }
        }
        out[n++] = c;
    }
    out[n] = 0;
    return n;
}

/* The content of a string token, from its opening quote; escapes are left to the caller. */
static void Shell_Lexer_ScanString(Shell_Lexer *lexer, Shell_TokenSpan *span)
{
    const char *start = lexer->cursor + 1;
    // With a closing quote the cursor is one past it, so the content ends one byte earlier.
    // Without one the string runs to the end of the text and raises no error.
    const char *end = Shell_Lexer_SkipString(lexer) ? lexer->cursor - 1 : lexer->cursor;

    span->kind = SHELL_TOKEN_STRING;
    span->start = start;
    span->length = (size_t)(end - start);
}

// Finds the matching brace by counting depth, passing over comments and strings whole so that
// braces inside them do not count. In {a "}" {b}} the depth goes 1, 2, 1, 0 and the quoted brace
// is ignored. The span keeps the inner text raw, comments and escapes included, because it is
// lexed again when the block gets its own form.
static void Shell_Lexer_ScanBlock(Shell_Lexer *lexer, Shell_TokenSpan *span)
{
    const char *start = lexer->cursor + 1;
    const char *end = NULL;
    int depth = 1;

    lexer->cursor++;
    while (*lexer->cursor) {
        char c = *lexer->cursor;
        /* Only a blank or a '/' can start what SkipBlanks skips. */
        if (Shell_IsBlank(c) || c == '/') {
            Shell_Lexer_SkipBlanks(lexer);
            // Skipping may have moved the cursor, so the character is read again. A '/' that
            // starts no comment is still there and is passed by the last branch; a zero means that
            // the text ended.
            c = *lexer->cursor;
        }
        if (!c)
            break;
        if (c == '"') {
            Shell_Lexer_SkipString(lexer);
        } else if (c == '{') {
            depth++;
            lexer->cursor++;
        } else if (c == '}') {
            if (--depth == 0) {
                // The span stops before the closing brace, while the cursor goes past it so that
                // the next scan starts after the block.
                end = lexer->cursor;
                lexer->cursor++;
                break;
            }
            lexer->cursor++;
        } else {
            Shell_Lexer_Advance(lexer);
        }
    }
    // A block that is not closed takes everything up to the end of the text, without an error
    // here.
    if (!end)
        end = lexer->cursor;
    span->kind = SHELL_TOKEN_BLOCK;
    span->start = start;
    span->length = (size_t)(end - start);
}

/* Length of a number at p, or 0 when the text there is no number token. */
static size_t Shell_Lexer_NumberLength(const char *p)
{
    const char *q = p;

    if (*q == '+' || *q == '-')
        q++;
    if (!Shell_IsDigit(*q))
        return 0;
    while (Shell_IsDigit(*q))
        q++;
    if (*q == '.') {
        q++;
        while (Shell_IsDigit(*q))
            q++;
    }
    // It is all or nothing: "-12.5;" gives 5, but "12ab" gives 0 and is then read whole as one
    // word instead of a number followed by a word. A trailing point is accepted, so "5." gives 2.
    if (*q && !Shell_IsBlank(*q) && !Shell_IsSpecial(*q))
        return 0;
    return (size_t)(q - p);
}

// Describes the next token as a span of the lexer's own text; nothing is copied or decoded. Spans
// of strings and blocks leave out their delimiters. An opening brace starts a block token, so it
// is not reported as a special one, whereas a stray closing brace is.
void Shell_Lexer_Scan(Shell_Lexer *lexer, Shell_TokenSpan *span)
{
    const char *p;
    size_t length;

    Shell_Lexer_SkipBlanks(lexer);
    // Taken after the blanks and before the token is read, so a block or string that spans several
    // lines carries the line on which it starts.
    span->line = lexer->line;
    p = lexer->cursor;
    span->start = p;
    switch (*p) {
    case 0:
        // The cursor stays on the terminator, so scanning again gives the end token again.
        span->kind = SHELL_TOKEN_END;
        span->length = 0;
        return;
    case '{':
        Shell_Lexer_ScanBlock(lexer, span);
        return;
    case '"':
        Shell_Lexer_ScanString(lexer, span);
        return;
    case '}':
    case '(':
    case ')':
    case ';':
        lexer->cursor++;
        span->kind = SHELL_TOKEN_SPECIAL;
        span->length = 1;
        return;
    default:
        break;
    }
    length = Shell_Lexer_NumberLength(p);
    if (length) {
        lexer->cursor += length;
        span->kind = SHELL_TOKEN_NUMBER;
        span->length = length;
        return;
    }
    // The first character is neither blank, special nor the terminator, since the cases above took
    // those. A word therefore has at least one byte and each scan that is not at the end moves
    // forward.
    while (*lexer->cursor && !Shell_IsBlank(*lexer->cursor) && !Shell_IsSpecial(*lexer->cursor))
        lexer->cursor++;
    span->kind = SHELL_TOKEN_WORD;
    span->length = (size_t)(lexer->cursor - p);
}

void Shell_Lexer_NextToken(Shell_Lexer *lexer)
{
    Shell_TokenSpan span;

    Shell_Lexer_Scan(lexer, &span);
    if (span.kind == SHELL_TOKEN_STRING) {
        // Room for the raw length is enough because decoding does not lengthen a string. The
        // length stored is the decoded one.
        lexer->tokenLength = Shell_Lexer_DecodeString(span.start, span.length, Shell_Lexer_Reserve(lexer, span.length));
        lexer->tokenKind = SHELL_TOKEN_STRING;
        return;
    }
    Shell_Lexer_SetToken(lexer, span.kind, span.start, span.length);
}

/* ---------------------------------------------------------------------- */
/* interpreter state */

static inline Shell_Context *Shell_Ctx(void)
{
    // Null when no script is running. Shell_BlockDepthReached uses the result without a test, so
    // it may be called from running code alone.
    return Shell_State.context;
}

// The fallback applies while the cvar pointer is null, so limits and dump settings have a value
// even then.
static int Shell_CvarInt(const Cvar_Value *value, int fallback)
{
    return value ? value->intvalue : fallback;
}

static int Shell_SignalPending(void)
{
    return Shell_State.context && Shell_State.context->signal != SHELL_SIGNAL_NONE;
}

static int Shell_ErrorPending(void)
{
    return Shell_State.context && Shell_State.context->signal == SHELL_SIGNAL_ERROR;
}

/* Depth check of blocks and parentheses; the total bound keeps the C stack safe. */
static int Shell_BlockDepthReached(void)
{
    // The first limit is per script, the second counts nested scripts together. A script starts at
    // blockDepth 1 and a block is refused once the depth equals the limit, so the fallback of 64
    // allows 63 blocks and parentheses inside one another.
    return Shell_Ctx()->blockDepth >= Shell_CvarInt(Shell_State.maxStackDepth, 64) ||
           Shell_State.totalDepth >= SHELL_MAXTOTALDEPTH;
}

/* ---------------------------------------------------------------------- */
/* frame results */

/* A value whose short texts go to room of the caller's (capacity bytes at room). */
static void Shell_Result_InitIn(Shell_Result *result, char *room, size_t capacity)
{
    result->type = SHELL_TYPE_VOID;
    result->hasText = 0;
    result->hasNumber = 0;
    result->pending = 0;
    result->number = 0;
    result->length = 0;
    result->text = room;
    result->block = NULL;
    result->capacity = capacity;
    room[0] = 0;
}

// The text pointer refers to space inside the result itself. Assigning one result to another would
// leave the copy pointing into the original, so values are passed on with Shell_SetResultFrom
// instead.
void Shell_Result_Init(Shell_Result *result)
{
    Shell_Result_InitIn(result, result->space, sizeof(result->space));
}

void Shell_Result_Free(Shell_Result *result)
{
    if (result->block)
        Mem_Free(result->block, __FILE__, __LINE__);
    // Setting the result up again leaves it void and ready for use, now with its own space as the
    // room.
    Shell_Result_Init(result);
}

/* Void with no text; the room stays for the next value. */
static void Shell_Result_Reset(Shell_Result *result)
{
    result->type = SHELL_TYPE_VOID;
    result->hasText = 0;
    result->hasNumber = 0;
    result->pending = 0;
    result->length = 0;
    result->text[0] = 0;
}

int Shell_Result_Grow(Shell_Result *result, const char *text, size_t length)
{
    char *block;

    if (length > SHELL_MAXVALUE) {
        Shell_Result_Reset(result);
        Shell_Error("^3A text of ^7%lu^3 bytes is too long for a value (at most ^7%lu^3)!\n", (unsigned long)length,
                    (unsigned long)SHELL_MAXVALUE);
        return 0;
    }
    block = (char *)Mem_Alloc(Shell_Zone(), length + 1, __FILE__, __LINE__);
    memcpy(block, text, length);
    if (result->block)
        Mem_Free(result->block, __FILE__, __LINE__);
    result->block = block;
    result->text = block;
    result->capacity = length + 1;
    return 1;
}

void Shell_Result_Set(Shell_Result *result, Shell_ValueType type, const char *text, size_t length)
{
    Shell_Result_SetNumber(result, type, text, length, NULL);
}

void Shell_Result_MakeText(Shell_Result *result)
{
    char text[64];
    double value;
    size_t length;

    if (!result->pending)
        return;
    length = Shell_FormatFloat(text, result->narrowed, &value);
    Shell_Result_SetNumber(result, SHELL_TYPE_VALUE, text, length, &value);
}

/* ---------------------------------------------------------------------- */
/* statements and frames */

static void Shell_Statement_FreeItems(Shell_Statement *statement)
{
    int i;

    for (i = 0; i < statement->owned; i++)
        Mem_Free(statement->blocks[i], __FILE__, __LINE__);
    statement->owned = 0;
    statement->count = 0;
    statement->spaceUsed = 0;
}

/* The frame's value goes to result, which its starter owns; it begins void. */
static void Shell_Frame_Begin(Shell_Context *ctx, Shell_Frame *frame, Shell_Statement *statement, const char *name,
                              Shell_FrameKind kind, Shell_Result *result)
{
    frame->parent = ctx->frame;
    frame->name = name;
    frame->kind = kind;
    frame->locals = NULL;
    /* Its starter has made result void; its first statement sets the statement up. */
    frame->result = result;
    frame->statement = statement;
    ctx->frame = frame;
}

static void Shell_Frame_End(Shell_Context *ctx, Shell_Frame *frame)
{
    if (frame->locals) {
        // The frame is still in the chain at this point, so the table is unhooked before it is
        // freed; a symbol lookup made meanwhile would otherwise walk into it.
        Hash_Table *locals = frame->locals;
        frame->locals = NULL;
        Hash_Free(locals);
    }
    if (frame->statement->owned)
        Shell_Statement_FreeItems(frame->statement);
    ctx->frame = frame->parent;
}

/*
 * Makes a pending item's text, in the statement's room when it fits there,
 * else in a block the item owns; texts handed out before stay where they are.
 */
static const char *Shell_Item_Text(Shell_Statement *statement, Shell_Item *item)
{
    char text[64];
    double value;
    size_t length;
    char *out;

    if (!item->pending)
        return item->text;
    length = Shell_FormatFloat(text, item->narrowed, &value);
    /* The room's last byte stays free, as a parenthesis' value leaves it. */
    if (statement->spaceUsed + length + 1 < sizeof(statement->space)) {
        out = statement->space + statement->spaceUsed;
        statement->spaceUsed += length + 1;
    } else {
        out = (char *)Mem_Alloc(Shell_Zone(), length + 1, __FILE__, __LINE__);
        statement->blocks[statement->owned++] = out;
    }
    memcpy(out, text, length + 1);
    item->text = out;
    item->length = length;
    item->pending = 0;
    return out;
}

/* ---------------------------------------------------------------------- */
/* dumps */

static char *Shell_Item_ToString(Shell_Statement *statement, Shell_Item *item, int verbose)
{
    Shell_Value value = {item->type, (char *)Shell_Item_Text(statement, item)};

    return Shell_Value_ToString(&value, verbose);
}

static void Shell_Dump(Shell_Statement *statement)
{
    Shell_Context *ctx = Shell_Ctx();
    Shell_Frame *frame;
    char *trace;
    char *items = NULL;
    int i;

    if (!ctx || !ctx->frame || !statement || statement->dumped)
        return;
    statement->dumped = 1;
    frame = ctx->frame;
    trace = String_Format(Shell_Zone(), "%s(%i)", frame->name, frame->statement->line);
    for (Shell_Frame *outer = frame->parent; outer; outer = outer->parent) {
        const char *format;
        switch (outer->kind) {
        case SHELL_FRAME_PLAIN: format = "%s(%i)->%s"; break;
        case SHELL_FRAME_PAREN: format = "(%s(%i))->%s"; break;
        case SHELL_FRAME_PARAMS: format = "{%s(%i)}->%s"; break;
        default: format = "!%s(%i)->%s"; break;
        }
        char *wrapped = String_Format(Shell_Zone(), format, outer->name, outer->statement->line, trace);
        String_Free(&trace);
        trace = wrapped;
    }
    for (i = 0; i < statement->count; i++) {
        char *verbose = Shell_Item_ToString(statement, statement->args[i], 1);
        if (i)
            String_Append(&items, Shell_Zone(), " ");
        String_Append(&items, Shell_Zone(), verbose);
        String_Free(&verbose);
    }
    if (statement->count)
        Con_Printf("%s: %s\n", trace, items ? items : "");
    else
        Con_Printf("%s\n", trace);
    String_Free(&items);
    String_Free(&trace);
}

/* ---------------------------------------------------------------------- */
/* running */

static void Shell_RunList(Shell_Context *ctx, Shell_Code *code, int list);
static void Shell_ExecuteStatement(Shell_Context *ctx, Shell_Statement *statement, Shell_PlanStatement *planned);

/*
 * The form of an item's text, in use until Shell_Code_Release: the item
 * token's own form, else the form the item names, else one from the cache.
 */
static Shell_Code *Shell_Item_Code(const Shell_Item *source)
{
    if (source->token)
        return Shell_Code_Use(source->code, source->token);
    if (source->code) {
        source->code->users++;
        return source->code;
    }
    return Shell_Code_ForText(source->text, source->length);
}

/*
 * Runs a form as a block in a new frame whose value is out: what a failed
 * block leaves there is no value (callers drop it).
 */
static inline void Shell_RunBlock(Shell_Context *ctx, const char *name, Shell_FrameKind kind, Shell_Code *code,
                                  Shell_Result *out)
{
    Shell_Frame frame;
    Shell_Statement statement;

    if (Shell_BlockDepthReached()) {
        Shell_Error("^3Max script depth reached! ^7%s^3 couldn't be executed!\n", name);
        return;
    }
    ctx->blockDepth++;
    Shell_State.totalDepth++;
    Shell_Frame_Begin(ctx, &frame, &statement, name, kind, out);

    Shell_RunList(ctx, code, 0);
    if (ctx->signal == SHELL_SIGNAL_NONE && code->plan.lists[0].stop != 0)
        Shell_Error("^3End of block expected!\n");

    Shell_Frame_End(ctx, &frame);
    ctx->blockDepth--;
    Shell_State.totalDepth--;
}

/*
 * Runs the parenthesis list of code into item, the outer statement's item
 * being read: on success the item takes its value, made in the statement's
 * room (or, when long, in a block the item then owns).
 */
static void Shell_EvalParen(Shell_Context *ctx, Shell_Code *code, int list, Shell_Statement *outer, Shell_Item *item)
{
    Shell_Frame frame;
    Shell_Statement statement;
    Shell_Result value;
    int ok = 0;

    /* A parenthesis the plan did not read lies too deep for this check to pass. */
    if (list < 0 || Shell_BlockDepthReached()) {
        Shell_Error("^3Max script depth reached! Block couldn't be executed!\n");
        return;
    }
    ctx->blockDepth++;
    Shell_State.totalDepth++;
    /*
     * The room's last byte stays free: a value fills at most capacity - 1
     * bytes and its terminator, so spaceUsed stays below the room's size and
     * the next parenthesis always has a byte for its "".
     */
    Shell_Result_InitIn(&value, outer->space + outer->spaceUsed, sizeof(outer->space) - 1 - outer->spaceUsed);
    Shell_Frame_Begin(ctx, &frame, &statement, "item eval", SHELL_FRAME_PAREN, &value);

    Shell_RunList(ctx, code, list);
    if (ctx->signal != SHELL_SIGNAL_ERROR) {
        if (code->plan.lists[list].stop == ')' || ctx->signal != SHELL_SIGNAL_NONE)
            ok = 1;
        else
            Shell_Error("^7)^3 expected!\n");
    }

    Shell_Frame_End(ctx, &frame);
    if (ok && value.pending) {
        item->type = SHELL_TYPE_VALUE;
        item->pending = 1;
        item->narrowed = value.narrowed;
        item->text = NULL;
        item->length = 0;
        item->hasNumber = 1;
        item->number = value.number;
        if (value.block)
            Mem_Free(value.block, __FILE__, __LINE__);
    } else if (ok) {
        item->type = value.type;
        item->text = value.text;
        item->length = value.length;
        item->hasNumber = value.hasNumber;
        item->number = value.number;
        if (value.block) {
            outer->blocks[outer->owned++] = value.block;
        } else if (value.length) {
            outer->spaceUsed += value.length + 1;
        } else {
            /* An empty value takes none of the room: the next one may write there. */
            item->text = "";
        }
    } else if (value.block) {
        Mem_Free(value.block, __FILE__, __LINE__);
    }
    ctx->blockDepth--;
    Shell_State.totalDepth--;
}

/* Symbols: the current frame's locals, each enclosing frame's outward, then the root. */
static Shell_Symbol *Shell_FindWord(Shell_Context *ctx, const Shell_Item *word, uint16_t hash)
{
    Shell_Frame *frame;
    Shell_Symbol *symbol;

    // The counter for the low bits of the hash spares walking the frames when no local name can
    // match. It must therefore be nonzero while a local with such a hash exists, or that local
    // would not be found. Enclosing frames are those that started this one, so a block sees the
    // locals of whoever runs it, and a local hides a root symbol of the same name.
    if (Shell_State.localNames[hash & (SHELL_LOCALNAMES - 1)])
        for (frame = ctx->frame; frame; frame = frame->parent)
            if (frame->locals &&
                (symbol = Shell_Table_FindHashed(frame->locals, word->text, word->length, hash)) != NULL)
                return symbol;
    return Shell_Table_FindHashed(Shell_State.root, word->text, word->length, hash);
}

/*
 * A word token keeps what it found. The frames of a context form one chain
 * from the current frame to the script's top frame, so while no symbol
 * came or went (the generation is the same) a lookup in the same context
 * gives the same answer.
 */
static Shell_Symbol *Shell_Lookup(Shell_Context *ctx, const Shell_Item *word)
{
    Shell_Token *token = word->token;
    Shell_Symbol *symbol;

    if (!token)
        return Shell_FindWord(ctx, word, CRC16_Block(word->text, word->length));
    if (token->u.word.generation == Shell_State.symbolGeneration && token->u.word.context == ctx)
        return token->u.word.symbol;
    if (!token->u.word.generation)
        token->hash = CRC16_Block(word->text, word->length);
    symbol = Shell_FindWord(ctx, word, token->hash);
    token->u.word.symbol = symbol;
    token->u.word.generation = Shell_State.symbolGeneration;
    token->u.word.context = ctx;
    return symbol;
}

/* Argument i against the symbol's slot for it; raises the conversion error when it does not fit. */
static int Shell_CheckArgSlow(const Shell_Symbol *symbol, Shell_Statement *statement, int i)
{
    Shell_Item *item = statement->args[i];
    Shell_ValueType slot = symbol->paramTypes[i - 1];

    if (item->type == SHELL_TYPE_STRING && slot == SHELL_TYPE_VALUE && Shell_IsNumberText(item->text))
        return 1;
    char *verbose = Shell_Item_ToString(statement, item, 1);
    Shell_Error("^3Can not convert ^7%s^3 (parameter ^7%i^3) to ^7%s^3!\n", verbose, i, Shell_TypeName(slot));
    String_Free(&verbose);
    return 0;
}

static inline int Shell_CheckArg(const Shell_Symbol *symbol, Shell_Statement *statement, int i)
{
    Shell_ValueType type = statement->args[i]->type;
    Shell_ValueType slot = symbol->paramTypes[i - 1];

    return type == slot || slot == SHELL_TYPE_STRING || Shell_CheckArgSlow(symbol, statement, i);
}

/* The parentheses' values of a planned statement whose token items and count passed the symbol's check. */
static inline int Shell_CheckParens(const Shell_Symbol *symbol, Shell_Statement *statement,
                                    const Shell_PlanStatement *planned)
{
    unsigned parens = planned->parens >> 1;
    int i;

    for (i = 1; parens; parens >>= 1, i++)
        if ((parens & 1) && !Shell_CheckArg(symbol, statement, i))
            return 0;
    return 1;
}

/*
 * The count and the items' types against the symbol's spec. A statement
 * of a plan remembers the symbol whose check passed: while that symbol
 * lives (the generation is the same) its count and token items pass again,
 * and only the parentheses' values are checked.
 */
static int Shell_CheckSpec(const Shell_Symbol *symbol, Shell_Statement *statement, const Shell_PlanStatement *planned)
{
    int n = statement->count - 1;
    int i;

    if (!symbol->hasSpec)
        return 1;
    if (planned && planned->checked == symbol && planned->checkedGeneration == Shell_State.symbolGeneration)
        return Shell_CheckParens(symbol, statement, planned);
    if (n < symbol->minParams || n > symbol->maxParams) {
        Shell_Error("^3invalid parameter count ^7%i^3 (valid range from ^7%i^3 to ^7%i^3)!\n", n,
                    symbol->minParams, symbol->maxParams);
        return 0;
    }
    for (i = 1; i <= n; i++)
        if (!Shell_CheckArg(symbol, statement, i))
            return 0;
    return 1;
}

/* Shell_CheckSpec; a pass is kept in the plan, with the lookup's context when the word is a token. */
static int Shell_CheckArgs(Shell_Context *ctx, const Shell_Symbol *symbol, Shell_Statement *statement,
                           Shell_PlanStatement *planned)
{
    if (!Shell_CheckSpec(symbol, statement, planned))
        return 0;
    if (planned) {
        planned->checked = symbol;
        planned->checkedGeneration = Shell_State.symbolGeneration;
        planned->checkedContext = planned->parens & 1 ? NULL : ctx;
    }
    return 1;
}

static void Shell_ExecuteStatement(Shell_Context *ctx, Shell_Statement *statement, Shell_PlanStatement *planned)
{
    Shell_Frame *frame = ctx->frame;
    Shell_Item *word = statement->args[0];

    if (!statement->count || ctx->signal != SHELL_SIGNAL_NONE)
        return;
    if (Shell_CvarInt(Shell_State.dumpLevel, 1) == 2)
        Shell_Dump(statement);
    Shell_Result_Reset(frame->result);

    /*
     * A planned statement whose word is a token and that passed its check in
     * this context while no symbol came or went would find and pass the same
     * again: only its parentheses' values are new.
     */
    if (planned && planned->checkedContext == ctx && planned->checkedGeneration == Shell_State.symbolGeneration) {
        const Shell_Symbol *symbol = planned->checked;
        if (symbol->hasSpec && !Shell_CheckParens(symbol, statement, planned)) {
            Con_Printf("%s\n", symbol->usage ? symbol->usage : "");
            return;
        }
        if (symbol->handler)
            symbol->handler(symbol->data);
        return;
    }
    if (word->type == SHELL_TYPE_SYMBOL) {
        Shell_Symbol *symbol = Shell_Lookup(ctx, word);
        if (!symbol) {
            Shell_Error("^7%s^3 not found\n", word->text);
            return;
        }
        if (!Shell_CheckArgs(ctx, symbol, statement, planned)) {
            Con_Printf("%s\n", symbol->usage ? symbol->usage : "");
            return;
        }
        if (symbol->handler)
            symbol->handler(symbol->data);
        return;
    }
    if (word->type == SHELL_TYPE_SCRIPT) {
        Shell_Code *code = Shell_Item_Code(word);
        Shell_RunBlock(ctx, "item #1", SHELL_FRAME_PARAMS, code, frame->result);
        Shell_Code_Release(code);
        return;
    }
    char *verbose = Shell_Item_ToString(statement, word, 1);
    Shell_Error("^3Can not call a ^7%s^3 (maybe use {} instead!)\n", verbose);
    String_Free(&verbose);
}

/*
 * Runs a statement list of the plan in the current frame: each statement's
 * items (the tokens' as planned, the parentheses' run now), then the
 * statement, until one does not end at ';' or a signal is pending.
 */
static void Shell_RunList(Shell_Context *ctx, Shell_Code *code, int list)
{
    Shell_Statement *statement = ctx->frame->statement;
    Shell_Token *tokens = code->tokens;
    Shell_PlanStatement *planned = &code->plan.statements[code->plan.lists[list].first];

    for (;;) {
        const int32_t *slots = &code->plan.slots[planned->first];
        int count = planned->count;
        int i;

        statement->dumped = 0;
        statement->line = planned->line;
        statement->owned = 0;
        statement->spaceUsed = 0;
        if (!planned->parens) {
            for (i = 0; i < count; i++)
                statement->args[i] = &tokens[slots[i]].item;
            statement->count = count;
        } else {
            for (i = 0; i < count; i++) {
                int32_t slot = slots[i];
                if (slot >= 0) {
                    statement->args[i] = &tokens[slot].item;
                    continue;
                }
                Shell_Item *item = &statement->items[i];
                item->type = SHELL_TYPE_VOID;
                item->pending = 0;
                item->text = "";
                item->length = 0;
                item->hasNumber = 0;
                item->token = NULL;
                item->code = NULL;
                statement->args[i] = item;
                /* The parenthesis' void item counts already: a depth error's dump shows it. */
                statement->count = i + 1;
                Shell_EvalParen(ctx, code, SHELL_SLOT_PAREN(slot), statement, item);
                if (ctx->signal != SHELL_SIGNAL_NONE)
                    break;
            }
            statement->count = i < count ? i + 1 : count;
        }
        if (planned->overflow && ctx->signal == SHELL_SIGNAL_NONE)
            Shell_Error("^3Too many items in one statement (at most ^7%i^3)!\n", SHELL_MAXITEMS);
        Shell_ExecuteStatement(ctx, statement, planned);
        Shell_Statement_FreeItems(statement);
        if (!planned->more || ctx->signal != SHELL_SIGNAL_NONE)
            return;
        planned = &code->plan.statements[planned->next];
    }
}

int Shell_ExecuteScript(const char *name, const char *text, Shell_Value *result)
{
    Shell_Context context;
    Shell_Frame frame;
    Shell_Statement statement;
    Shell_Result value;
    Shell_Code *code;
    int failed;

    if (!Shell_State.initialised)
        return 0;
    if (!name)
        name = "";
    if (!text)
        text = "";
    if (Shell_State.scriptDepth >= Shell_CvarInt(Shell_State.maxScriptDepth, 2) ||
        Shell_State.totalDepth >= SHELL_MAXTOTALDEPTH) {
        Con_Printf("^3Max script depth reached! ^7%s^1 couldn't be executed!\n", name);
        return 0;
    }
    Shell_State.scriptDepth++;
    Shell_State.totalDepth++;
    memset(&context, 0, sizeof(context));
    context.parent = Shell_State.context;
    context.blockDepth = 1;
    code = Shell_Code_ForText(text, strlen(text));
    Shell_State.context = &context;
    Shell_Result_Init(&value);
    Shell_Frame_Begin(&context, &frame, &statement, name, SHELL_FRAME_PLAIN, &value);

    Shell_RunList(&context, code, 0);
    if (!Shell_ErrorPending()) {
        if (code->plan.lists[0].stop == 0 || Shell_SignalPending()) {
            if (result) {
                char *copy = NULL;
                Shell_Result_MakeText(&value);
                if (value.hasText)
                    String_Set(&copy, Shell_Zone(), value.text, __FILE__, __LINE__);
                String_Free(&result->text);
                result->type = value.type;
                result->text = copy;
            }
        } else {
            Shell_Error("^3End of block expected!\n");
        }
    }
    if (context.signal != SHELL_SIGNAL_NONE)
        Con_Printf("^3Signal thrown: ^7%s\n", Shell_SignalName(context.signal));

    Shell_Frame_End(&context, &frame);
    Shell_Result_Free(&value);
    Shell_Code_Release(code);
    failed = context.signal == SHELL_SIGNAL_ERROR;
    Shell_State.context = context.parent;
    Shell_State.scriptDepth--;
    Shell_State.totalDepth--;
    return !failed;
}

// Runs a text and prints its value in plain form. A void value converts to NULL and an empty one
// to "", and neither prints a line.
int Shell_ExecuteText(const char *name, const char *text)
{
    Shell_Value value = {SHELL_TYPE_VOID, NULL};
    int ok = Shell_ExecuteScript(name, text, &value);

    if (ok) {
        char *plain = Shell_Value_ToString(&value, 0);
        if (plain && *plain)
            Con_Printf("%s\n", plain);
        String_Free(&plain);
    }
    Shell_Value_Clear(&value);
    return ok;
}

/* ---------------------------------------------------------------------- */
/* handler API */

Shell_Statement *Shell_CurrentStatement(void)
{
    Shell_Context *ctx = Shell_Ctx();

    // Inside a handler this is the statement that called it, as handlers run in the caller's
    // frame.
    return ctx && ctx->frame ? ctx->frame->statement : NULL;
}

// Item 0, the called name, is included, so a command with one argument sees 2.
int Shell_GetArgCount(void)
{
    Shell_Statement *statement = Shell_CurrentStatement();

    return statement ? statement->count : 0;
}

const char *Shell_GetArg(int i)
{
    Shell_Statement *statement = Shell_CurrentStatement();

    if (!statement || i < 0 || i >= statement->count)
        return NULL;
    return Shell_Item_Text(statement, statement->args[i]);
}

Shell_ValueType Shell_GetArgType(int i)
{
    Shell_Statement *statement = Shell_CurrentStatement();

    if (!statement || i < 0 || i >= statement->count)
        return SHELL_TYPE_VOID;
    return statement->args[i]->type;
}

double Shell_GetArgDouble(int i)
{
    Shell_Statement *statement = Shell_CurrentStatement();
    const Shell_Item *item;

    if (!statement || i < 0 || i >= statement->count)
        return 0;
    item = statement->args[i];
    return Shell_Item_Number(item);
}

float Shell_GetArgFloat(int i)
{
    return (float)Shell_GetArgDouble(i);
}

// Sets the value of the calling statement. A number that is already known can be passed along with
// its text; NULL means that none is given. Without a running script the call does nothing.
void Shell_SetResultText(Shell_ValueType type, const char *text, size_t length, const double *number)
{
    Shell_Context *ctx = Shell_Ctx();

    if (ctx && ctx->frame)
        Shell_Result_SetNumber(ctx->frame->result, type, text, length, number);
}

void Shell_SetResult(Shell_ValueType type, const char *text)
{
    if (!text)
        text = "";
    Shell_SetResultText(type, text, strlen(text), NULL);
}

void Shell_SetResultFrom(const Shell_Result *value)
{
    Shell_Context *ctx = Shell_Ctx();

    if (value->pending) {
        if (ctx && ctx->frame)
            Shell_Result_SetPending(ctx->frame->result, value->narrowed, value->number);
        return;
    }
    Shell_SetResultText(value->type, value->text, value->length, value->hasNumber ? &value->number : NULL);
}

void Shell_SetResultItem(const Shell_Item *item)
{
    Shell_Context *ctx = Shell_Ctx();

    if (item->pending) {
        if (ctx && ctx->frame)
            Shell_Result_SetPending(ctx->frame->result, item->narrowed, item->number);
        return;
    }
    Shell_SetResultText(item->type, item->text, item->length, item->hasNumber ? &item->number : NULL);
}

void Shell_SetResultFloat(double x)
{
    Shell_Context *ctx = Shell_Ctx();
    float f = (float)x;
    char text[64];
    double value;
    size_t length;

    if (Shell_FloatNumber(f, &value)) {
        if (ctx && ctx->frame)
            Shell_Result_SetPending(ctx->frame->result, f, value);
        return;
    }
    length = Shell_FormatFloat(text, x, &value);
    Shell_SetResultText(SHELL_TYPE_VALUE, text, length, &value);
}

void Shell_SetResultBool(int b)
{
    static const double values[2] = {0, 1};
    Shell_Context *ctx = Shell_Ctx();
    Shell_Result *result;

    if (!ctx || !ctx->frame)
        return;
    result = ctx->frame->result;
    if (result->capacity < 2) {
        Shell_Result_SetNumber(result, SHELL_TYPE_VALUE, b ? "1" : "0", 1, &values[b != 0]);
        return;
    }
    result->text[0] = b ? '1' : '0';
    result->text[1] = 0;
    result->type = SHELL_TYPE_VALUE;
    result->hasText = 1;
    result->pending = 0;
    result->length = 1;
    result->hasNumber = 1;
    result->number = values[b != 0];
}

void Shell_Error(const char *format, ...)
{
    char message[16384];
    va_list args;
    Shell_Context *ctx = Shell_Ctx();

    va_start(args, format);
    System_vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // The dump comes before the message, so the console shows where the error arose and then what
    // it was.
    if (ctx && Shell_CvarInt(Shell_State.dumpLevel, 1) != 0)
        Shell_Dump(Shell_CurrentStatement());
    Con_Printf("^1Error: %s\n", message);
    // Takes the place of a signal that is already pending, so an error wins over a loop break or
    // return. Outside a script the message is printed and nothing else happens.
    if (ctx)
        ctx->signal = SHELL_SIGNAL_ERROR;
}

int Shell_IsInteractive(void)
{
    Shell_Context *ctx = Shell_Ctx();

    if (Shell_CvarInt(Shell_State.forceInteractive, 0))
        return 1;
    // True for a statement directly in the script's text. The same command in a block or
    // parenthesis runs at depth 2 or more and counts as not interactive.
    return ctx && ctx->blockDepth == 1;
}

/* Runs a form for a handler: out takes its type and text, "" when it gave nothing or failed. */
static Shell_ValueType Shell_RunCodeFor(const char *name, Shell_FrameKind kind, Shell_Code *code, Shell_Result *out)
{
    Shell_Context *ctx = Shell_Ctx();
    Shell_ValueType type;

    Shell_Result_Reset(out);
    if (ctx && ctx->signal == SHELL_SIGNAL_NONE)
        Shell_RunBlock(ctx, name, kind, code, out);
    type = ctx && ctx->signal == SHELL_SIGNAL_ERROR ? SHELL_TYPE_VOID : out->type;
    if (type == SHELL_TYPE_VOID) {
        out->type = SHELL_TYPE_VOID;
        out->hasText = 1;
        out->hasNumber = 0;
        out->pending = 0;
        out->length = 0;
        out->text[0] = 0;
    }
    return type;
}

static Shell_ValueType Shell_RunItemFor(const char *name, Shell_FrameKind kind, const Shell_Item *source,
                                        Shell_Result *out)
{
    Shell_Code *code = Shell_Item_Code(source);
    Shell_ValueType type = Shell_RunCodeFor(name, kind, code, out);

    Shell_Code_Release(code);
    return type;
}

/* Frame names of blocks run from items: "item #%i" of the item's number + 1. */
static const char *const Shell_ItemNames[SHELL_MAXITEMS] = {
    "item #1", "item #2",  "item #3",  "item #4",  "item #5",  "item #6",  "item #7",  "item #8",
    "item #9", "item #10", "item #11", "item #12", "item #13", "item #14", "item #15", "item #16",
};

/* Item n of the running handler's statement, its text made; null after the error when there is none. */
static Shell_Item *Shell_ArgToRun(int n)
{
    Shell_Statement *statement = Shell_CurrentStatement();
    int count = statement ? statement->count : 0;

    if (n < 0 || n >= count) {
        char name[32];
        System_snprintf(name, sizeof(name), "item #%i", n + 1);
        Shell_Error("^3Only ^7%i^3 items available, shell function tried to acces ^7%s^3!\n", count, name);
        return NULL;
    }
    Shell_Item_Text(statement, statement->args[n]);
    return statement->args[n];
}

Shell_ValueType Shell_RunArg(int n, Shell_Result *out)
{
    Shell_Item *item = Shell_ArgToRun(n);

    if (!item) {
        Shell_Result_Set(out, SHELL_TYPE_VOID, "", 0);
        return SHELL_TYPE_VOID;
    }
    return Shell_RunItemFor(Shell_ItemNames[n], SHELL_FRAME_PLAIN, item, out);
}

Shell_Code *Shell_ArgCode(int n)
{
    Shell_Item *item = Shell_ArgToRun(n);

    return item ? Shell_Item_Code(item) : NULL;
}

Shell_ValueType Shell_RunArgCode(int n, Shell_Code *code, Shell_Result *out)
{
    return Shell_RunCodeFor(Shell_ItemNames[n], SHELL_FRAME_PLAIN, code, out);
}

Shell_ValueType Shell_ExecuteArg(int n, Mem_Zone *zone, char **text)
{
    Shell_Result out;
    Shell_ValueType type;

    Shell_Result_Init(&out);
    type = Shell_RunArg(n, &out);
    Shell_Result_MakeText(&out);
    if (text)
        String_Set(text, zone ? zone : Shell_Zone(), out.text, __FILE__, __LINE__);
    Shell_Result_Free(&out);
    return type;
}

Shell_ValueType Shell_RunBlockText(const char *name, int withParams, const char *text, Shell_Result *out)
{
    Shell_Item source;

    memset(&source, 0, sizeof(source));
    source.type = SHELL_TYPE_SCRIPT;
    source.text = text ? text : "";
    source.length = strlen(source.text);
    return Shell_RunItemFor(name ? name : "", withParams ? SHELL_FRAME_PARAMS : SHELL_FRAME_PLAIN, &source, out);
}

Shell_ValueType Shell_RunCode(const char *name, int withParams, Shell_Code *code, Shell_Result *out)
{
    return Shell_RunCodeFor(name ? name : "", withParams ? SHELL_FRAME_PARAMS : SHELL_FRAME_PLAIN, code, out);
}

Shell_ValueType Shell_ExecuteBlockText(const char *name, int withParams, const char *text, Mem_Zone *zone,
                                       char **resultText)
{
    Shell_Result out;
    Shell_ValueType type;

    Shell_Result_Init(&out);
    type = Shell_RunBlockText(name, withParams, text, &out);
    Shell_Result_MakeText(&out);
    if (resultText)
        String_Set(resultText, zone ? zone : Shell_Zone(), out.text, __FILE__, __LINE__);
    Shell_Result_Free(&out);
    return type;
}

void Shell_RaiseSignal(Shell_Signal signal)
{
    Shell_Context *ctx = Shell_Ctx();

    if (!ctx)
        return;
    // One signal can be pending at a time. Raising a second, whatever its kind, turns the pending
    // one into an error.
    if (ctx->signal != SHELL_SIGNAL_NONE) {
        Shell_Error("^3Can not send multiple signals (catch the current if you can!)\n");
        return;
    }
    ctx->signal = signal;
}

// Clears the pending signal if it is the one asked for and leaves others to travel on. Once a
// handler has caught it, the statement list that called the handler goes on with its next
// statement.
int Shell_CatchSignal(Shell_Signal signal)
{
    Shell_Context *ctx = Shell_Ctx();

    if (!ctx || ctx->signal != signal)
        return 0;
    ctx->signal = SHELL_SIGNAL_NONE;
    return 1;
}

int Shell_CatchError(void)
{
    return Shell_CatchSignal(SHELL_SIGNAL_ERROR);
}

int Shell_AnySignal(void)
{
    return Shell_SignalPending();
}

// The symbol lives in the frame of the calling statement and goes when that frame ends. Registered
// inside a parenthesis, it is gone after the ')'.
int Shell_RegisterLocalSymbol(const Shell_CommandRecord *record, void *data)
{
    Shell_Context *ctx = Shell_Ctx();

    if (!ctx || !ctx->frame)
        return 0;
    if (!ctx->frame->locals)
        Shell_Table_New(&ctx->frame->locals);
    return Shell_Table_Register(ctx->frame->locals, record, data);
}

// Walks outward past parentheses and plain blocks, so param also works in a loop body or a nested
// (param 1).
Shell_Frame *Shell_FindParamFrame(void)
{
    Shell_Context *ctx = Shell_Ctx();

    for (Shell_Frame *frame = ctx ? ctx->frame : NULL; frame; frame = frame->parent)
        if (frame->kind == SHELL_FRAME_PARAMS)
            return frame;
    return NULL;
}

/* ---------------------------------------------------------------------- */
/* paramcount and param: the calling statement of the nearest block with parameters */

static Shell_Statement *Shell_ParamStatement(void)
{
    Shell_Frame *frame = Shell_FindParamFrame();

    if (!frame || !frame->parent) {
        Shell_Error("^3param: no block that supports parameters found!\n");
        return NULL;
    }
    // The statement that started the block is still executing, so its items and their texts are
    // valid. When a handler ran the block with parameters, this is the statement that called the
    // handler, and the block sees the command's own arguments.
    return frame->parent->statement;
}

static void Shell_Cmd_ParamCount(void *data)
{
    Shell_Statement *call = Shell_ParamStatement();

    (void)data;
    if (call)
        Shell_SetResultFloat(call->count - 1);
}

static void Shell_Cmd_Param(void *data)
{
    Shell_Statement *call = Shell_ParamStatement();
    Shell_Statement *statement;
    int n;

    (void)data;
    if (!call)
        return;
    statement = Shell_CurrentStatement();
    n = Shell_ParseIntShort(Shell_Item_Text(statement, statement->args[1]));
    if ((unsigned)n >= (unsigned)call->count) {
        Shell_Error("^3param: bad param count ^7%i^3 >= ^7%i^3\n", n, call->count);
        return;
    }
    Shell_SetResultItem(call->args[n]);
}

static const Shell_CommandRecord Shell_ParamRecords[] = {
    {"paramcount", "Return number of call parameter for the param block.",
     "Usage: paramcount\n returns the n-th call parameter of the param block.\nExample: { asstr (paramcount) } "
     "Hello World\n returns 2",
     "", Shell_Cmd_ParamCount, NULL, 0},
    {"param", "Return the n-th call parameter of the param block.",
     "Usage: param <n>\nExample: { asstr (param 1) } \"Hello World\"\n returns the n-th call parameter of the "
     "param block.",
     "s", Shell_Cmd_Param, NULL, 0},
};

void Shell_RegisterParamCommands(void)
{
    Shell_RegisterRecords(Shell_ParamRecords, sizeof(Shell_ParamRecords) / sizeof(Shell_ParamRecords[0]));
}
