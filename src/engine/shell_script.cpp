/*
 * shell_script.cpp -- the words by which scripts make their own symbols and
 * run script files: var, true, false, alias, func, exec and subscript.
 *
 * A variable is a local symbol holding one typed value; naming it reads
 * it, naming it with one argument writes it. A script function (alias: a
 * root symbol, func: a local one) holds its body text and runs it as a
 * block with parameters in a frame below its caller's, so it sees the
 * caller's locals. exec runs a file as a script of its own (own signals,
 * locals and block depth); subscript runs it as a block of the running
 * script. File names go through the file layer, which refuses absolute
 * names and ".." components.
 * Depends on: shell (symbols, handler API), nmemory, nstring, nfile.
 */
#include <string.h>

#include "nfile.h"
#include "nstring.h"
#include "shell.h"
#include "shell_local.h"

/*
 * A function's body is shared by its symbol and every call running it: a
 * body that redefines or removes its own function keeps running from the
 * text it started with, which goes when the last user lets it go. The
 * body holds the lexed form of its text from its first call on.
 */
typedef struct Shell_AliasBody {
    int users;
    char *text;
    Shell_Code *code;
} Shell_AliasBody;

/* A variable's value; its text block is reused by later writes that fit. */
typedef struct Shell_Variable {
    Shell_ValueType type;
    char *text; /* null while void */
    size_t length;
    size_t capacity;
    int hasNumber; /* number is the atof of text */
    int pending;   /* a number whose text is "%f" of narrowed, not made yet (text unused) */
    float narrowed;
    double number;
} Shell_Variable;

/* ---------------------------------------------------------------------- */
/* variables */

/* The value takes the item's type and text. */
static void Shell_Var_Write(Shell_Variable *value, const Shell_Item *item)
{
    if (item->pending) {
        value->type = SHELL_TYPE_VALUE;
        value->pending = 1;
        value->narrowed = item->narrowed;
        value->hasNumber = 1;
        value->number = item->number;
        value->length = 0;
        return;
    }
    value->pending = 0;
    if (item->length >= value->capacity) {
        size_t capacity = item->length < 32 ? 32 : item->length + 1;
        if (value->text)
            Mem_Free(value->text, __FILE__, __LINE__);
        value->text = (char *)Mem_Alloc(Shell_State.builtinZone, capacity, __FILE__, __LINE__);
        value->capacity = capacity;
    }
    memcpy(value->text, item->text, item->length + 1);
    value->length = item->length;
    value->type = item->type;
    value->hasNumber = item->hasNumber;
    value->number = item->hasNumber ? item->number : 0;
}

static void Shell_Var_Call(void *data)
{
    Shell_Variable *value = (Shell_Variable *)data;
    Shell_Frame *frame = Shell_State.context->frame;

    if (frame->statement->count > 1)
        Shell_Var_Write(value, frame->statement->args[1]);
    if (value->pending) {
        Shell_Result_SetPending(frame->result, value->narrowed, value->number);
        return;
    }
    Shell_Result_SetNumber(frame->result, value->type, value->text ? value->text : "", value->length,
                           value->hasNumber ? &value->number : NULL);
}

static void Shell_Var_Free(void *data)
{
    Shell_Variable *value = (Shell_Variable *)data;

    if (value->text)
        Mem_Free(value->text, __FILE__, __LINE__);
    Mem_Free(value, __FILE__, __LINE__);
}

static void Shell_Cmd_Var(void *data)
{
    Shell_CommandRecord record = {
        Shell_GetArg(1),
        "Local shell variable",
        "Usage: varName [<newValue>]\nsets it the new value (if one is passed) and returns the value of the var",
        "[s",
        Shell_Var_Call,
        Shell_Var_Free,
        1,
    };
    Shell_Variable *value =
        (Shell_Variable *)Mem_Alloc(Shell_State.builtinZone, sizeof(Shell_Variable), __FILE__, __LINE__);

    (void)data;
    if (Shell_GetArgCount() > 2)
        Shell_Var_Write(value, Shell_Arg(2));
    if (!Shell_RegisterLocalSymbol(&record, value)) {
        Shell_Error("^3Couldn't declare the local variable ^7%s^3\n", Shell_GetArg(1));
        Shell_Var_Free(value);
    }
}

static void Shell_Cmd_True(void *data)
{
    (void)data;
    Shell_SetResultBool(1);
}

static void Shell_Cmd_False(void *data)
{
    (void)data;
    Shell_SetResultBool(0);
}

/* ---------------------------------------------------------------------- */
/* script functions */

static void Shell_AliasBody_Release(Shell_AliasBody *body)
{
    if (--body->users > 0)
        return;
    if (body->code)
        Shell_Code_Release(body->code);
    String_Free(&body->text);
    Mem_Free(body, __FILE__, __LINE__);
}

static void Shell_Alias_Free(void *data)
{
    Shell_AliasBody_Release((Shell_AliasBody *)data);
}

static void Shell_Alias_Call(void *data)
{
    Shell_AliasBody *body = (Shell_AliasBody *)data;

    body->users++;
    if (!body->code)
        body->code = Shell_Code_ForText(body->text, strlen(body->text));
    /* The body's frame sets the call's value itself. */
    Shell_RunCode(Shell_Call()->args[0]->text, 1, body->code, Shell_CallResult());
    Shell_AliasBody_Release(body);
    Shell_CatchSignal(SHELL_SIGNAL_RETURN);
}

/* alias and func: the command word tells a root function from a local one. */
static void Shell_Cmd_Alias(void *data)
{
    const char *name = Shell_GetArg(1);
    Shell_CommandRecord record = {
        name,
        "Local shell function",
        Shell_GetArgCount() > 4 ? Shell_GetArg(4) : "No help available.",
        Shell_GetArg(2),
        Shell_Alias_Call,
        Shell_Alias_Free,
        1,
    };
    Shell_AliasBody *body =
        (Shell_AliasBody *)Mem_Alloc(Shell_State.builtinZone, sizeof(Shell_AliasBody), __FILE__, __LINE__);
    int ok;

    (void)data;
    body->users = 1;
    String_Set(&body->text, Shell_State.builtinZone, Shell_GetArg(3), __FILE__, __LINE__);
    if (strcmp(Shell_GetArg(0), "alias") == 0) {
        Shell_RemoveUserSymbol(name);
        ok = Shell_RegisterSymbol(&record, body);
    } else {
        ok = Shell_RegisterLocalSymbol(&record, body);
    }
    if (!ok) {
        Shell_Error("^3Couldn't declare alias ^7%s\n", name);
        Shell_AliasBody_Release(body);
    }
}

/* ---------------------------------------------------------------------- */
/* script files */

/* The file's text (free it with Mem_Free), or null after the not-found error. */
static char *Shell_LoadScript(const char *name)
{
    size_t size = 0;
    char *text = (char *)File_LoadFile(name, &size);

    if (!text)
        Shell_Error("^3Script ^7%s^3 not found!\n", name);
    return text;
}

static void Shell_Cmd_Exec(void *data)
{
    const char *name = Shell_GetArg(1);
    char *text = Shell_LoadScript(name);
    int ok;

    (void)data;
    if (!text)
        return;
    ok = Shell_ExecuteText(name, text);
    Mem_Free(text, __FILE__, __LINE__);
    Shell_SetResultBool(ok);
}

static void Shell_Cmd_Subscript(void *data)
{
    const char *name = Shell_GetArg(1);
    char *text = Shell_LoadScript(name);
    char *result = NULL;

    (void)data;
    if (!text)
        return;
    Shell_ExecuteBlockText(name, 0, text, Shell_State.builtinZone, &result);
    Mem_Free(text, __FILE__, __LINE__);
    Shell_SetResult(SHELL_TYPE_STRING, result);
    String_Free(&result);
}

/* ---------------------------------------------------------------------- */
/* registration */

static const Shell_CommandRecord Shell_ScriptRecords[] = {
    {"var", "Declare a local shell variable.", "Usage: var <varName> [<initValue]", "s[s", Shell_Cmd_Var, NULL, 0},
    {"true", "Returns not false.", "Usage: true", "", Shell_Cmd_True, NULL, 0},
    {"false", "Returns 0.", "Usage: false", "", Shell_Cmd_False, NULL, 0},
    {"alias", "Declare a global alias.",
     "Usage: alias <aliasName> <paramTypeString> <functionBlock> [<helpText>]", "ssb[s", Shell_Cmd_Alias, NULL, 0},
    {"func", "Declare a local alias.", "Usage: func <aliasName> <paramTypeString> <functionBlock> [<helpText>]",
     "ssb[s", Shell_Cmd_Alias, NULL, 0},
    {"exec", "Execute a script", "Usage: exec <script>\n returns true or false depending on execution success", "s",
     Shell_Cmd_Exec, NULL, 0},
    {"subscript", "Run a script as subscript (like a sub block)",
     "Usage: subscript <script>\n returns what the script returns", "s", Shell_Cmd_Subscript, NULL, 0},
};

void Shell_RegisterScriptCommands(void)
{
    Shell_RegisterRecords(Shell_ScriptRecords, sizeof(Shell_ScriptRecords) / sizeof(Shell_ScriptRecords[0]));
}
