/*
 * shell_lang.h -- the shell script language: the lexer, the interpreter
 * that runs script text, and the handler API every command uses to read
 * its arguments, set its result and raise errors and signals.
 * Depends on: shell (symbols), nmemory, nstring, console, cvar.
 */
#ifndef SHELL_LANG_H
#define SHELL_LANG_H

#include <stddef.h>

#include "nmemory.h"

struct Shell_CommandRecord;
struct Shell_Frame;

/* The type of every statement item and command result. */
typedef enum Shell_ValueType {
    SHELL_TYPE_VOID = 0,
    SHELL_TYPE_STRING = 1,
    SHELL_TYPE_SCRIPT = 2, /* the text of a brace block */
    SHELL_TYPE_SYMBOL = 3, /* a word */
    SHELL_TYPE_VALUE = 4   /* a number as text */
} Shell_ValueType;

typedef enum Shell_Signal {
    SHELL_SIGNAL_NONE = 0,
    SHELL_SIGNAL_ERROR = 1,
    SHELL_SIGNAL_BREAK = 2,
    SHELL_SIGNAL_SCRIPT = 3,
    SHELL_SIGNAL_RETURN = 4
} Shell_Signal;

/* A typed text: statement items, frame results, script values. */
typedef struct Shell_Value {
    Shell_ValueType type;
    char *text; /* zone string; null for a fresh void value */
} Shell_Value;

/* Frees a value's text; the value becomes a fresh void. */
void Shell_Value_Clear(Shell_Value *value);
/*
 * Plain (verbose 0) or verbose text form, a new zone string in zone "Shell";
 * null where the plain form is none (void, an empty symbol).
 */
char *Shell_Value_ToString(const Shell_Value *value, int verbose);

/* ---------------------------------------------------------------------- */
/* lexer */

/* Token kinds 1 to 4 equal the value types string, script, symbol, value. */
typedef enum Shell_TokenKind {
    SHELL_TOKEN_END = 0,
    SHELL_TOKEN_STRING = 1,
    SHELL_TOKEN_BLOCK = 2,
    SHELL_TOKEN_WORD = 3,
    SHELL_TOKEN_NUMBER = 4,
    SHELL_TOKEN_SPECIAL = 5
} Shell_TokenKind;

typedef struct Shell_Lexer {
    void *link;            /* opaque, never read by the lexer */
    const char *textStart;
    int line;              /* line at the end of the current token, from 1 */
    Shell_TokenKind tokenKind;
    char *tokenText;       /* zone "Shell", owned by the lexer; null before the first token */
    const char *cursor;    /* next unread byte */
    size_t tokenLength;
    size_t tokenCapacity;  /* the token buffer is reused while it is large enough */
} Shell_Lexer;

void Shell_Lexer_Init(Shell_Lexer *lexer, const char *text, void *link);
void Shell_Lexer_NextToken(Shell_Lexer *lexer);
void Shell_Lexer_Free(Shell_Lexer *lexer);
/* Skips blanks and comments at the cursor (counting lines). */
void Shell_Lexer_SkipBlanks(Shell_Lexer *lexer);

/* ---------------------------------------------------------------------- */
/* running text */

/*
 * Runs text as a script under a source name ("console", "bind", "init",
 * "menu text use", "commandline", or a file name) and prints a non-empty
 * result. Returns 0 when the script ended with an error or was refused.
 */
int Shell_ExecuteText(const char *name, const char *text);
/* The same without printing; the script's value replaces *result (text in zone "Shell"). */
int Shell_ExecuteScript(const char *name, const char *text, Shell_Value *result);

/* ---------------------------------------------------------------------- */
/* handler API: valid while a handler runs, on the statement that called it */

int Shell_GetArgCount(void);                 /* the command word included */
const char *Shell_GetArg(int i);             /* null past the items */
Shell_ValueType Shell_GetArgType(int i);     /* void past the items */
float Shell_GetArgFloat(int i);              /* 0 past the items */
void Shell_SetResult(Shell_ValueType type, const char *text);
void Shell_SetResultFloat(double x);         /* "%f" of x narrowed to float */
void Shell_SetResultBool(int b);
void Shell_Error(const char *format, ...) __attribute__((format(printf, 1, 2)));
int Shell_IsInteractive(void);

/*
 * Runs item n as a block without parameters. *text is replaced (String_Set
 * rules: it must be null or a zone string) by the result text in zone, ""
 * when the block gave nothing or failed. Returns the result's type.
 */
Shell_ValueType Shell_ExecuteArg(int n, Mem_Zone *zone, char **text);
Shell_ValueType Shell_ExecuteBlockText(const char *name, int withParams, const char *text, Mem_Zone *zone,
                                       char **resultText);

void Shell_RaiseSignal(Shell_Signal signal);
int Shell_CatchSignal(Shell_Signal signal);
int Shell_CatchError(void);
int Shell_AnySignal(void);

int Shell_RegisterLocalSymbol(const struct Shell_CommandRecord *record, void *data);
struct Shell_Frame *Shell_FindParamFrame(void);

/* Names for messages. */
const char *Shell_TypeName(Shell_ValueType type);
const char *Shell_SignalName(Shell_Signal signal);
/* 1 when text is a number in the parameter check's sense (sign, digits, one point). */
int Shell_IsNumberText(const char *text);

#endif
