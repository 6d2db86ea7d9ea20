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
 * No tree is built: statements are read and run in one pass, and a block's
 * text is read again every time it runs. Errors and the control words
 * travel as signals that end every running statement list up to the script
 * that started them.
 * Depends on: shell (symbol tables), nmemory, nstring, console, cvar.
 */
#include "shell_lang.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "nstring.h"
#include "shell.h"
#include "shell_local.h"
#include "system.h"

/* Item texts longer than this go to zone "Shell": they would not fit a clump. */
#define SHELL_SCRIPT_ITEMMAX (32768 - 64)

/* ---------------------------------------------------------------------- */
/* values */

static Mem_Zone *Shell_Zone(void)
{
    return Shell_State.zone ? Shell_State.zone : Mem_GlobalZone;
}

void Shell_Value_Clear(Shell_Value *value)
{
    String_Free(&value->text);
    value->type = SHELL_TYPE_VOID;
}

static void Shell_Value_Set(Shell_Value *value, Mem_Zone *zone, Shell_ValueType type, const char *text)
{
    char *copy = NULL;

    String_Set(&copy, zone, text, __FILE__, __LINE__);
    String_Free(&value->text);
    value->type = type;
    value->text = copy;
}

/* Moves from's text into to, leaving from a fresh void. */
static void Shell_Value_Move(Shell_Value *to, Shell_Value *from)
{
    String_Free(&to->text);
    *to = *from;
    from->type = SHELL_TYPE_VOID;
    from->text = NULL;
}

const char *Shell_TypeName(Shell_ValueType type)
{
    static const char *const names[] = {"void", "string", "script", "symbol", "value"};

    if ((unsigned)type < sizeof(names) / sizeof(names[0]))
        return names[type];
    return "unknown";
}

const char *Shell_SignalName(Shell_Signal signal)
{
    static const char *const names[] = {"none", "error", "loop break", "script", "return"};

    if ((unsigned)signal < sizeof(names) / sizeof(names[0]))
        return names[signal];
    return "unknown!";
}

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
        p++;
    }
    lexer->cursor = p;
}

void Shell_Lexer_SkipBlanks(Shell_Lexer *lexer)
{
    for (;;) {
        while (Shell_IsBlank(*lexer->cursor))
            Shell_Lexer_Advance(lexer);
        if (lexer->cursor[0] == '/' && lexer->cursor[1] == '/') {
            while (*lexer->cursor && *lexer->cursor != '\n' && *lexer->cursor != '\r')
                lexer->cursor++;
            continue;
        }
        if (lexer->cursor[0] == '/' && lexer->cursor[1] == '*') {
            lexer->cursor += 2;
            while (*lexer->cursor && !(lexer->cursor[0] == '*' && lexer->cursor[1] == '/'))
                Shell_Lexer_Advance(lexer);
            if (*lexer->cursor)
                lexer->cursor += 2;
            continue;
        }
        return;
    }
}

void Shell_Lexer_Init(Shell_Lexer *lexer, const char *text, void *link)
{
    memset(lexer, 0, sizeof(*lexer));
    lexer->link = link;
    lexer->textStart = text ? text : "";
    lexer->cursor = lexer->textStart;
    lexer->line = 1;
}

void Shell_Lexer_Free(Shell_Lexer *lexer)
{
    String_Free(&lexer->tokenText);
    lexer->tokenLength = 0;
    lexer->tokenCapacity = 0;
}

/* Makes room for length bytes and a terminator in the token buffer. */
static char *Shell_Lexer_Reserve(Shell_Lexer *lexer, size_t length)
{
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
        if (*lexer->cursor == '\\' && lexer->cursor[1])
            Shell_Lexer_Advance(lexer);
        Shell_Lexer_Advance(lexer);
    }
    if (*lexer->cursor != '"')
        return 0;
    lexer->cursor++;
    return 1;
}

static void Shell_Lexer_ReadString(Shell_Lexer *lexer)
{
    const char *start = lexer->cursor + 1;
    const char *end;
    char *out;
    size_t i;
    size_t n = 0;
    size_t length;

    end = Shell_Lexer_SkipString(lexer) ? lexer->cursor - 1 : lexer->cursor;
    length = (size_t)(end - start);
    out = Shell_Lexer_Reserve(lexer, length);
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
            if (mapped) {
                out[n++] = mapped;
                i++;
                continue;
            }
        }
        out[n++] = c;
    }
    out[n] = 0;
    lexer->tokenLength = n;
    lexer->tokenKind = SHELL_TOKEN_STRING;
}

static void Shell_Lexer_ReadBlock(Shell_Lexer *lexer)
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
                end = lexer->cursor;
                lexer->cursor++;
                break;
            }
            lexer->cursor++;
        } else {
            Shell_Lexer_Advance(lexer);
        }
    }
    if (!end)
        end = lexer->cursor;
    Shell_Lexer_SetToken(lexer, SHELL_TOKEN_BLOCK, start, (size_t)(end - start));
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
    if (*q && !Shell_IsBlank(*q) && !Shell_IsSpecial(*q))
        return 0;
    return (size_t)(q - p);
}

void Shell_Lexer_NextToken(Shell_Lexer *lexer)
{
    const char *p;
    size_t length;

    Shell_Lexer_SkipBlanks(lexer);
    p = lexer->cursor;
    switch (*p) {
    case 0:
        Shell_Lexer_SetToken(lexer, SHELL_TOKEN_END, "", 0);
        return;
    case '{':
        Shell_Lexer_ReadBlock(lexer);
        return;
    case '"':
        Shell_Lexer_ReadString(lexer);
        return;
    case '}':
    case '(':
    case ')':
    case ';':
        lexer->cursor++;
        Shell_Lexer_SetToken(lexer, SHELL_TOKEN_SPECIAL, p, 1);
        return;
    default:
        break;
    }
    length = Shell_Lexer_NumberLength(p);
    if (length) {
        lexer->cursor += length;
        Shell_Lexer_SetToken(lexer, SHELL_TOKEN_NUMBER, p, length);
        return;
    }
    while (*lexer->cursor && !Shell_IsBlank(*lexer->cursor) && !Shell_IsSpecial(*lexer->cursor))
        lexer->cursor++;
    Shell_Lexer_SetToken(lexer, SHELL_TOKEN_WORD, p, (size_t)(lexer->cursor - p));
}

/* ---------------------------------------------------------------------- */
/* interpreter state */

static inline Shell_Context *Shell_Ctx(void)
{
    return Shell_State.context;
}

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
    return Shell_Ctx()->blockDepth >= Shell_CvarInt(Shell_State.maxStackDepth, 64) ||
           Shell_State.totalDepth >= SHELL_MAXTOTALDEPTH;
}

static char *Shell_ItemText(const char *text, size_t length)
{
    Mem_Zone *zone = length < SHELL_SCRIPT_ITEMMAX && Shell_State.scriptZone ? Shell_State.scriptZone : Shell_Zone();
    char *copy = (char *)Mem_Alloc(zone, length + 1, __FILE__, __LINE__);

    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

static void Shell_Statement_Reset(Shell_Statement *statement, int line)
{
    statement->dumped = 0;
    statement->line = line;
    statement->count = 0;
}

static void Shell_Statement_FreeItems(Shell_Statement *statement)
{
    int i;

    for (i = 0; i < statement->count; i++)
        Shell_Value_Clear(&statement->items[i]);
    statement->count = 0;
}

static void Shell_Frame_Begin(Shell_Frame *frame, Shell_Statement *statement, const char *name,
                              Shell_FrameKind kind)
{
    Shell_Context *ctx = Shell_Ctx();

    frame->parent = ctx->frame;
    frame->name = name;
    frame->kind = kind;
    frame->locals = NULL;
    frame->result.type = SHELL_TYPE_VOID;
    frame->result.text = NULL;
    frame->statement = statement;
    memset(statement, 0, sizeof(*statement));
    ctx->frame = frame;
}

static void Shell_Frame_End(Shell_Frame *frame)
{
    Shell_Context *ctx = Shell_Ctx();

    if (frame->locals) {
        Hash_Table *locals = frame->locals;
        frame->locals = NULL;
        Hash_Free(locals);
    }
    Shell_Statement_FreeItems(frame->statement);
    Shell_Value_Clear(&frame->result);
    ctx->frame = frame->parent;
}

/* ---------------------------------------------------------------------- */
/* dumps */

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
        char *verbose = Shell_Value_ToString(&statement->items[i], 1);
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

static void Shell_RunStatementList(void);

/* Runs text as a block in a new frame; on success *out takes the block's value (zone "Shell"). */
static void Shell_RunBlock(const char *name, Shell_FrameKind kind, const char *text, Shell_Value *out)
{
    Shell_Context *ctx = Shell_Ctx();
    Shell_Lexer lexer;
    Shell_Lexer *saved;
    Shell_Frame frame;
    Shell_Statement statement;
    Shell_Value value = {SHELL_TYPE_VOID, NULL};

    if (Shell_BlockDepthReached()) {
        Shell_Error("^3Max script depth reached! ^7%s^3 couldn't be executed!\n", name);
        return;
    }
    ctx->blockDepth++;
    Shell_State.totalDepth++;
    saved = ctx->lexer;
    Shell_Lexer_Init(&lexer, text, saved);
    ctx->lexer = &lexer;
    Shell_Frame_Begin(&frame, &statement, name, kind);

    Shell_RunStatementList();
    if (!Shell_ErrorPending()) {
        if (lexer.tokenKind == SHELL_TOKEN_END || Shell_SignalPending())
            Shell_Value_Move(&value, &frame.result);
        else
            Shell_Error("^3End of block expected!\n");
    }

    Shell_Frame_End(&frame);
    Shell_Lexer_Free(&lexer);
    ctx->lexer = saved;
    if (!Shell_ErrorPending())
        Shell_Value_Move(out, &value);
    else
        Shell_Value_Clear(&value);
    ctx->blockDepth--;
    Shell_State.totalDepth--;
}

/* The lexer is just past a '('; the item takes the parenthesis' value. */
static void Shell_EvalParen(Shell_Value *item)
{
    Shell_Context *ctx = Shell_Ctx();
    Shell_Frame frame;
    Shell_Statement statement;
    Shell_Value value = {SHELL_TYPE_VOID, NULL};

    if (Shell_BlockDepthReached()) {
        Shell_Error("^3Max script depth reached! Block couldn't be executed!\n");
        return;
    }
    ctx->blockDepth++;
    Shell_State.totalDepth++;
    Shell_Frame_Begin(&frame, &statement, "item eval", SHELL_FRAME_PAREN);

    Shell_RunStatementList();
    if (!Shell_ErrorPending()) {
        Shell_Lexer *lexer = ctx->lexer;
        if ((lexer->tokenKind == SHELL_TOKEN_SPECIAL && lexer->tokenText[0] == ')') || Shell_SignalPending())
            Shell_Value_Move(&value, &frame.result);
        else
            Shell_Error("^7)^3 expected!\n");
    }

    Shell_Frame_End(&frame);
    if (!Shell_ErrorPending()) {
        item->type = value.type;
        item->text = Shell_ItemText(value.text ? value.text : "", String_Length(value.text));
    }
    Shell_Value_Clear(&value);
    ctx->blockDepth--;
    Shell_State.totalDepth--;
}

/* Symbols: the current frame's locals, each enclosing frame's outward, then the root. */
static Shell_Symbol *Shell_Lookup(const char *name, size_t length)
{
    Shell_Frame *frame;
    Shell_Symbol *symbol;

    for (frame = Shell_Ctx()->frame; frame; frame = frame->parent)
        if (frame->locals && (symbol = Shell_Table_FindN(frame->locals, name, length)) != NULL)
            return symbol;
    return Shell_Table_FindN(Shell_State.root, name, length);
}

static int Shell_CheckArgs(const Shell_Symbol *symbol, const Shell_Statement *statement)
{
    int n = statement->count - 1;
    int i;

    if (!symbol->hasSpec)
        return 1;
    if (n < symbol->minParams || n > symbol->maxParams) {
        Shell_Error("^3invalid parameter count ^7%i^3 (valid range from ^7%i^3 to ^7%i^3)!\n", n,
                    symbol->minParams, symbol->maxParams);
        return 0;
    }
    for (i = 1; i <= n; i++) {
        const Shell_Value *item = &statement->items[i];
        Shell_ValueType slot = symbol->paramTypes[i - 1];
        if (item->type == slot || slot == SHELL_TYPE_STRING ||
            (item->type == SHELL_TYPE_STRING && slot == SHELL_TYPE_VALUE && Shell_IsNumberText(item->text)))
            continue;
        char *verbose = Shell_Value_ToString(item, 1);
        Shell_Error("^3Can not convert ^7%s^3 (parameter ^7%i^3) to ^7%s^3!\n", verbose, i, Shell_TypeName(slot));
        String_Free(&verbose);
        return 0;
    }
    return 1;
}

static void Shell_ExecuteStatement(Shell_Statement *statement)
{
    Shell_Frame *frame = Shell_Ctx()->frame;
    Shell_Value *word = &statement->items[0];

    if (!statement->count || Shell_SignalPending())
        return;
    if (Shell_CvarInt(Shell_State.dumpLevel, 1) == 2)
        Shell_Dump(statement);
    Shell_Value_Clear(&frame->result);

    if (word->type == SHELL_TYPE_SYMBOL) {
        Shell_Symbol *symbol = Shell_Lookup(word->text, String_Length(word->text));
        if (!symbol) {
            Shell_Error("^7%s^3 not found\n", word->text);
            return;
        }
        if (!Shell_CheckArgs(symbol, statement)) {
            Con_Printf("%s\n", symbol->usage ? symbol->usage : "");
            return;
        }
        if (symbol->handler)
            symbol->handler(symbol->data);
        return;
    }
    if (word->type == SHELL_TYPE_SCRIPT) {
        Shell_RunBlock("item #1", SHELL_FRAME_PARAMS, word->text, &frame->result);
        return;
    }
    char *verbose = Shell_Value_ToString(word, 1);
    Shell_Error("^3Can not call a ^7%s^3 (maybe use {} instead!)\n", verbose);
    String_Free(&verbose);
}

static void Shell_RunStatement(void)
{
    Shell_Context *ctx = Shell_Ctx();
    Shell_Lexer *lexer = ctx->lexer;
    Shell_Statement *statement = ctx->frame->statement;

    Shell_Lexer_SkipBlanks(lexer);
    Shell_Statement_Reset(statement, lexer->line);
    while (!Shell_SignalPending()) {
        Shell_Lexer_NextToken(lexer);
        if (lexer->tokenKind == SHELL_TOKEN_END)
            break;
        if (lexer->tokenKind == SHELL_TOKEN_SPECIAL && lexer->tokenText[0] != '(')
            break;
        if (statement->count >= SHELL_MAXITEMS) {
            Shell_Error("^3Too many items in one statement (at most ^7%i^3)!\n", SHELL_MAXITEMS);
            break;
        }
        Shell_Value *item = &statement->items[statement->count++];
        item->type = SHELL_TYPE_VOID;
        item->text = NULL;
        if (lexer->tokenKind == SHELL_TOKEN_SPECIAL) {
            Shell_EvalParen(item);
            if (!item->text)
                item->text = Shell_ItemText("", 0);
            continue;
        }
        item->type = (Shell_ValueType)lexer->tokenKind;
        item->text = Shell_ItemText(lexer->tokenText, lexer->tokenLength);
    }
    Shell_ExecuteStatement(statement);
    Shell_Statement_FreeItems(statement);
}

static void Shell_RunStatementList(void)
{
    Shell_Lexer *lexer = Shell_Ctx()->lexer;

    do {
        Shell_RunStatement();
    } while (lexer->tokenKind == SHELL_TOKEN_SPECIAL && lexer->tokenText[0] == ';' && !Shell_SignalPending());
}

int Shell_ExecuteScript(const char *name, const char *text, Shell_Value *result)
{
    Shell_Context context;
    Shell_Lexer lexer;
    Shell_Frame frame;
    Shell_Statement statement;
    int failed;

    if (!Shell_State.initialised)
        return 0;
    if (!name)
        name = "";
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
    Shell_Lexer_Init(&lexer, text, NULL);
    context.lexer = &lexer;
    Shell_State.context = &context;
    Shell_Frame_Begin(&frame, &statement, name, SHELL_FRAME_PLAIN);

    Shell_RunStatementList();
    if (!Shell_ErrorPending()) {
        if (lexer.tokenKind == SHELL_TOKEN_END || Shell_SignalPending()) {
            if (result)
                Shell_Value_Move(result, &frame.result);
        } else {
            Shell_Error("^3End of block expected!\n");
        }
    }
    if (context.signal != SHELL_SIGNAL_NONE)
        Con_Printf("^3Signal thrown: ^7%s\n", Shell_SignalName(context.signal));

    Shell_Frame_End(&frame);
    Shell_Lexer_Free(&lexer);
    failed = context.signal == SHELL_SIGNAL_ERROR;
    Shell_State.context = context.parent;
    Shell_State.scriptDepth--;
    Shell_State.totalDepth--;
    return !failed;
}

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

    return ctx && ctx->frame ? ctx->frame->statement : NULL;
}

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
    return statement->items[i].text ? statement->items[i].text : "";
}

Shell_ValueType Shell_GetArgType(int i)
{
    Shell_Statement *statement = Shell_CurrentStatement();

    if (!statement || i < 0 || i >= statement->count)
        return SHELL_TYPE_VOID;
    return statement->items[i].type;
}

float Shell_GetArgFloat(int i)
{
    const char *text = Shell_GetArg(i);

    return text ? (float)System_strtod(text, NULL) : 0.0f;
}

void Shell_SetResult(Shell_ValueType type, const char *text)
{
    Shell_Context *ctx = Shell_Ctx();

    if (ctx && ctx->frame)
        Shell_Value_Set(&ctx->frame->result, Shell_Zone(), type, text);
}

void Shell_SetResultFloat(double x)
{
    char text[64];

    System_snprintf(text, sizeof(text), "%f", (double)(float)x);
    Shell_SetResult(SHELL_TYPE_VALUE, text);
}

void Shell_SetResultBool(int b)
{
    Shell_SetResult(SHELL_TYPE_VALUE, b ? "1" : "0");
}

void Shell_Error(const char *format, ...)
{
    char message[16384];
    va_list args;
    Shell_Context *ctx = Shell_Ctx();

    va_start(args, format);
    System_vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    if (ctx && Shell_CvarInt(Shell_State.dumpLevel, 1) != 0)
        Shell_Dump(Shell_CurrentStatement());
    Con_Printf("^1Error: %s\n", message);
    if (ctx)
        ctx->signal = SHELL_SIGNAL_ERROR;
}

int Shell_IsInteractive(void)
{
    Shell_Context *ctx = Shell_Ctx();

    if (Shell_CvarInt(Shell_State.forceInteractive, 0))
        return 1;
    return ctx && ctx->blockDepth == 1;
}

/* Runs a block for a handler and copies its value into zone. */
static Shell_ValueType Shell_RunBlockFor(const char *name, Shell_FrameKind kind, const char *text, Mem_Zone *zone,
                                         char **resultText)
{
    Shell_Value value = {SHELL_TYPE_VOID, NULL};
    Shell_ValueType type;

    if (Shell_Ctx() && !Shell_SignalPending())
        Shell_RunBlock(name, kind, text, &value);
    type = Shell_ErrorPending() ? SHELL_TYPE_VOID : value.type;
    if (resultText)
        String_Set(resultText, zone ? zone : Shell_Zone(), type == SHELL_TYPE_VOID ? "" : value.text,
                   __FILE__, __LINE__);
    Shell_Value_Clear(&value);
    return type;
}

Shell_ValueType Shell_ExecuteArg(int n, Mem_Zone *zone, char **text)
{
    char name[32];
    int count = Shell_GetArgCount();

    System_snprintf(name, sizeof(name), "item #%i", n + 1);
    if (n < 0 || n >= count) {
        Shell_Error("^3Only ^7%i^3 items available, shell function tried to acces ^7%s^3!\n", count, name);
        if (text)
            String_Set(text, zone ? zone : Shell_Zone(), "", __FILE__, __LINE__);
        return SHELL_TYPE_VOID;
    }
    return Shell_RunBlockFor(name, SHELL_FRAME_PLAIN, Shell_GetArg(n), zone, text);
}

Shell_ValueType Shell_ExecuteBlockText(const char *name, int withParams, const char *text, Mem_Zone *zone,
                                       char **resultText)
{
    return Shell_RunBlockFor(name ? name : "", withParams ? SHELL_FRAME_PARAMS : SHELL_FRAME_PLAIN, text, zone,
                             resultText);
}

void Shell_RaiseSignal(Shell_Signal signal)
{
    Shell_Context *ctx = Shell_Ctx();

    if (!ctx)
        return;
    if (ctx->signal != SHELL_SIGNAL_NONE) {
        Shell_Error("^3Can not send multiple signals (catch the current if you can!)\n");
        return;
    }
    ctx->signal = signal;
}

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

int Shell_RegisterLocalSymbol(const Shell_CommandRecord *record, void *data)
{
    Shell_Context *ctx = Shell_Ctx();

    if (!ctx || !ctx->frame)
        return 0;
    if (!ctx->frame->locals)
        Shell_Table_New(&ctx->frame->locals);
    return Shell_Table_Register(ctx->frame->locals, record, data);
}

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
    int n;

    (void)data;
    if (!call)
        return;
    n = atoi(Shell_GetArg(1));
    if ((unsigned)n >= (unsigned)call->count) {
        Shell_Error("^3param: bad param count ^7%i^3 >= ^7%i^3\n", n, call->count);
        return;
    }
    Shell_SetResult(call->items[n].type, call->items[n].text);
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
