/*
 * shell_local.h -- the shell's internals shared by the symbol tables
 * (shell.cpp), the interpreter (shell_lang.cpp), the lexed forms of texts
 * (shell_code.cpp), the number texts (shell_number.cpp) and the built-in
 * commands: tokens, values, statements, frames, contexts and the shell's
 * state block.
 */
#ifndef SHELL_LOCAL_H
#define SHELL_LOCAL_H

#include <stdint.h>
#include <string.h>

#include "cvar.h"
#include "shell.h"

#define SHELL_MAXITEMS 16 /* the command word and 15 arguments */

/*
 * Nesting of frames over all running scripts together. Each level costs
 * C stack; the two depth cvars alone would allow a million levels.
 */
#define SHELL_MAXTOTALDEPTH 1024

#define SHELL_TABLE_BITS 10 /* buckets of every symbol table: 1024 */
/*
 * Symbols of local tables counted by the low bits of their names' CRC-16: a
 * name whose count is 0 is in no local table, and lookups go to the root.
 */
#define SHELL_LOCALNAMES 1024

/* ---------------------------------------------------------------------- */
/* lexed texts */

/* One token as the lexer found it; strings still carry their escapes. */
typedef struct Shell_TokenSpan {
    Shell_TokenKind kind;
    int line; /* the lexer's line after the blanks before the token */
    const char *start;
    size_t length;
} Shell_TokenSpan;

/* Skips blanks and comments and finds the next token without making its text. */
void Shell_Lexer_Scan(Shell_Lexer *lexer, Shell_TokenSpan *span);
/* Decodes a string token's escapes into out (length + 1 bytes); returns the decoded length. */
size_t Shell_Lexer_DecodeString(const char *start, size_t length, char *out);

struct Shell_Code;
struct Shell_Context;
struct Shell_Token;

/*
 * Items and results may keep the number their text reads as (its atof) beside
 * the text, so the arithmetic that printed it need not read it back. A
 * number a built-in gave may even have no text yet (pending): its text is
 * "%f" of the float narrowed, made where someone reads it, which a loop
 * that only counts never does.
 */

/* A statement item: the text of a token (borrowed from its form) or of a parenthesis' value. */
typedef struct Shell_Item {
    Shell_ValueType type;
    float narrowed;   /* pending: the float whose "%f" is the text */
    const char *text; /* never null once the item is read, unless pending */
    size_t length;
    double number;
    struct Shell_Token *token; /* the token read, or null */
    struct Shell_Code *code; /* the form holding token; without a token, null or the form of text */
    uint8_t pending;    /* a value whose text is not made yet: text is null, length 0 */
    uint8_t hasNumber;
} Shell_Item;

/*
 * A token a statement reads as an item: the item, and what runs keep of
 * it. A word keeps its last lookup; any other token the lexed form of its
 * own text, made when it first runs as a block (a word run as a block is
 * lexed each time).
 */
typedef struct Shell_Token {
    Shell_Item item; /* the token as read; item.token is the token, item.code its form */
    union {
        struct Shell_Code *sub;
        struct {
            Shell_Symbol *symbol; /* what the last lookup found (or null), in context, at generation */
            uint64_t generation;
            struct Shell_Context *context;
        } word;
    } u;
    uint32_t offset; /* of the text in the form's pool */
    uint16_t hash;   /* words: CRC-16 of the text, the symbol tables' hash, once generation is not 0 */
} Shell_Token;

/*
 * The statements of a lexed form: what reading its tokens item by item
 * finds, for every statement list (the text, and each parenthesis inside
 * it). A statement's slots name its items: a token (its index), or a
 * parenthesis (SHELL_SLOT_PAREN of its list), whose value is made each run.
 * How a list ends is known as well: reading past where a statement or list
 * stops here only happens with a signal pending, which ends it.
 */
#define SHELL_SLOT_PAREN(list) (-2 - (list))
#define SHELL_PLAN_DEEP (-1) /* a parenthesis nested deeper than any run can reach: its depth check fails */
#define SHELL_PLAN_DEAD 'x'  /* where a list stops after a statement that raises an error in every run */

typedef struct Shell_PlanStatement {
    int line;  /* of the token the statement starts at */
    int first; /* its first slot */
    int count; /* items read, unless a signal stops the reading */
    int next;  /* the list's next statement, or -1 */
    uint16_t parens;  /* bit i: item i is a parenthesis */
    uint8_t overflow; /* a 17th item follows: the reading fails there */
    uint8_t more;     /* ends at ';': the list goes on */
    /*
     * The items that are tokens, and the count, passed this symbol's check at
     * that generation; when item 0 is a token, its lookup in checkedContext
     * found the symbol as well.
     */
    const Shell_Symbol *checked;
    uint64_t checkedGeneration;
    const struct Shell_Context *checkedContext;
} Shell_PlanStatement;

typedef struct Shell_PlanList {
    int first; /* statement */
    char stop; /* the token its last statement stops at: 0 the end of the text, ')' or '}', or SHELL_PLAN_DEAD */
} Shell_PlanList;

typedef struct Shell_Plan {
    Shell_PlanStatement *statements;
    Shell_PlanList *lists; /* list 0 is the whole text */
    int32_t *slots;
} Shell_Plan;

/*
 * The lexed form of a text: its item tokens and statements. Running a text
 * reads these instead of lexing it again; the lexer is pure, so they are
 * the same. Forms that fit a block of the zone "Script" are kept (in the
 * cache, or under the token of the form that holds their text) until
 * dropped; larger ones live in the zone "Shell" for one run.
 */
typedef struct Shell_Code {
    uint64_t hash; /* of the source text */
    size_t textLength;
    int users;     /* runs in progress */
    int kept;      /* held by the cache or by a holder's token, which frees it */
    int lasting;   /* held by the cache, or by a holder that is */
    int small;     /* in the zone "Script" */
    int tokenCount;
    Shell_Token *tokens;
    Shell_Plan plan;
    char *pool;    /* token texts */
    char *text;    /* the source text (kept forms only) */
} Shell_Code;

/* The form of text, lexed or from the cache; in use until Shell_Code_Release. */
Shell_Code *Shell_Code_ForText(const char *text, size_t length);
/* The form of a token's text, kept under the token where the holder allows it. */
Shell_Code *Shell_Code_ForToken(Shell_Code *holder, Shell_Token *token);
void Shell_Code_Free(Shell_Code *code);

/* Shell_Code_ForToken where the token's form is made already. */
static inline Shell_Code *Shell_Code_Use(Shell_Code *holder, Shell_Token *token)
{
    if (token->item.type == SHELL_TYPE_SYMBOL || !token->u.sub)
        return Shell_Code_ForToken(holder, token);
    token->u.sub->users++;
    return token->u.sub;
}

static inline void Shell_Code_Release(Shell_Code *code)
{
    if (--code->users == 0 && !code->kept)
        Shell_Code_Free(code);
}

#define SHELL_CODECACHE 128 /* kept forms of texts run without a token: lines, binds, bodies */

/* ---------------------------------------------------------------------- */
/* statements, frames and contexts */

#define SHELL_STATEMENT_SPACE 128 /* room for short parenthesis values in the statement */

typedef struct Shell_Statement {
    int dumped;
    int line;
    int count;
    int owned; /* blocks holding item texts, freed with the items */
    char *blocks[SHELL_MAXITEMS];
    Shell_Item *args[SHELL_MAXITEMS]; /* the items: a plan's token items, or values in items */
    Shell_Item items[SHELL_MAXITEMS]; /* item i's room when it is a parenthesis' value */
    size_t spaceUsed;
    char space[SHELL_STATEMENT_SPACE];
} Shell_Statement;

#define SHELL_RESULT_SPACE 48

/*
 * A frame's value. Short texts stay in its room (its own space, or room its
 * owner lends it), longer ones in a block of the zone "Shell" that is reused
 * until the value is freed. The text may point into the structure itself:
 * it is never copied as a whole.
 */
typedef struct Shell_Result {
    Shell_ValueType type;
    int hasText;   /* 0 after a reset: the text reads as none, not "" */
    int hasNumber;
    int pending;   /* a value whose text is not made yet (text "", length 0) */
    float narrowed;
    double number;
    size_t length;
    char *text;    /* space or block */
    char *block;
    size_t capacity;
    char space[SHELL_RESULT_SPACE];
} Shell_Result;

void Shell_Result_Init(Shell_Result *result);
void Shell_Result_Free(Shell_Result *result);
void Shell_Result_Set(Shell_Result *result, Shell_ValueType type, const char *text, size_t length);
/*
 * The longest text a value may hold. Joining words could otherwise double a
 * text until the heap runs out, which ends the program; past this they fail
 * with a script error instead.
 */
#define SHELL_MAXVALUE ((size_t)16 << 20)

/*
 * Puts a text that does not fit the value's room into a block of its own;
 * a text above SHELL_MAXVALUE raises an error and leaves the value void (0).
 */
int Shell_Result_Grow(Shell_Result *result, const char *text, size_t length);

/* Shell_Result_Set with the number the text reads as, or null when it is not known. */
static inline void Shell_Result_SetNumber(Shell_Result *result, Shell_ValueType type, const char *text, size_t length,
                                          const double *number)
{
    if (length >= result->capacity) {
        if (!Shell_Result_Grow(result, text, length))
            return;
    } else if (length <= 8 && (uintptr_t)result->text - (uintptr_t)text >= length) {
        /* Short texts, the most there are, without a library call (forward: no overlap ahead). */
        for (size_t i = 0; i < length; i++)
            result->text[i] = text[i];
    } else {
        memmove(result->text, text, length);
    }
    result->text[length] = 0;
    result->type = type;
    result->hasText = 1;
    result->pending = 0;
    result->length = length;
    result->hasNumber = number != NULL;
    if (number)
        result->number = *number;
}

/* A value whose text is "%f" of f, made when read; number is what that text reads as. */
static inline void Shell_Result_SetPending(Shell_Result *result, float f, double number)
{
    result->type = SHELL_TYPE_VALUE;
    result->hasText = 1;
    result->pending = 1;
    result->narrowed = f;
    result->hasNumber = 1;
    result->number = number;
    result->length = 0;
    result->text[0] = 0;
}

/* Makes a pending value's text. */
void Shell_Result_MakeText(Shell_Result *result);

typedef enum Shell_FrameKind {
    SHELL_FRAME_PLAIN = 0,  /* a script's top frame, or a block without parameters */
    SHELL_FRAME_PAREN = 1,  /* a parenthesis */
    SHELL_FRAME_PARAMS = 2  /* a block run with parameters */
} Shell_FrameKind;

typedef struct Shell_Frame {
    struct Shell_Frame *parent;
    const char *name; /* owned by whoever started the frame */
    Shell_FrameKind kind;
    Hash_Table *locals; /* created with the first local symbol */
    Shell_Result *result; /* owned by whoever started the frame */
    Shell_Statement *statement;
} Shell_Frame;

typedef struct Shell_Context {
    struct Shell_Context *parent;
    int blockDepth;
    Shell_Frame *frame;
    Shell_Signal signal;
} Shell_Context;

typedef struct Shell_StateBlock {
    int initialised;
    Hash_Table *root;
    int scriptDepth;
    int totalDepth; /* frames running over all contexts */
    Shell_Context *context;
    Mem_Zone *zone;       /* "Shell" */
    Mem_Zone *scriptZone; /* "Script": statement items */
    Cvar_Value *maxScriptDepth;
    Cvar_Value *maxStackDepth;
    Cvar_Value *forceInteractive;
    Cvar_Value *dumpLevel;
    Mem_Zone *builtinZone;
    Shell_Code *codeCache[SHELL_CODECACHE];
    uint32_t localNames[SHELL_LOCALNAMES];
    uint64_t symbolGeneration; /* from 1, raised whenever a symbol of any table comes or goes */
} Shell_StateBlock;

extern Shell_StateBlock Shell_State;

/* Shell_Table_FindN with the name's CRC-16, the hash of every shell table, known already. */
Shell_Symbol *Shell_Table_FindHashed(Hash_Table *table, const char *name, size_t length, uint16_t hash);

/* The statement of the frame that called the running handler. */
Shell_Statement *Shell_CurrentStatement(void);

/*
 * For the built-ins: Shell_ExecuteArg and Shell_ExecuteBlockText with the
 * value in out (its text "" when the block gave nothing or failed).
 */
Shell_ValueType Shell_RunArg(int n, Shell_Result *out);
Shell_ValueType Shell_RunBlockText(const char *name, int withParams, const char *text, Shell_Result *out);
/* The same for a text whose form the caller holds. */
Shell_ValueType Shell_RunCode(const char *name, int withParams, Shell_Code *code, Shell_Result *out);
/*
 * For a handler that runs an item many times: the form of item n's text
 * (null after Shell_RunArg's error when there is none), held until
 * Shell_Code_Release, and Shell_RunArg of item n from that form.
 */
Shell_Code *Shell_ArgCode(int n);
Shell_ValueType Shell_RunArgCode(int n, Shell_Code *code, Shell_Result *out);
/* Shell_SetResult from a value or an item (pending ones stay pending), or from a text of known length and its number (null: not known). */
void Shell_SetResultFrom(const Shell_Result *value);
void Shell_SetResultItem(const Shell_Item *item);
void Shell_SetResultText(Shell_ValueType type, const char *text, size_t length, const double *number);
/* The atof of item i's text, as Shell_GetArgFloat without the narrowing. */
double Shell_GetArgDouble(int i);

/*
 * Numbers: "%f" of x narrowed to a float, into out (64 bytes); returns the
 * length and sets *value to what the text reads as (Shell_ParseDouble of it).
 */
size_t Shell_FormatFloat(char *out, double x, double *value);
/* What the "%f" text of f reads as, without making it: 0 where that takes the text (huge, infinite, NaN). */
int Shell_FloatNumber(float f, double *value);
/* The standard atof and atoi (in the "C" locale), with exact fast paths for plain decimals. */
double Shell_ParseDouble(const char *text);
int Shell_ParseInt(const char *text);

/* Shell_ParseInt, a single digit (truth values, parameter numbers) read here. */
static inline int Shell_ParseIntShort(const char *text)
{
    if (text[0] >= '0' && text[0] <= '9' && !text[1])
        return text[0] - '0';
    return Shell_ParseInt(text);
}

/* The atof of an item's text: the kept number, or the text read. */
static inline double Shell_Item_Number(const Shell_Item *item)
{
    return item->hasNumber ? item->number : Shell_ParseDouble(item->text);
}

/* The statement whose handler runs, for handlers only. */
static inline const Shell_Statement *Shell_Call(void)
{
    return Shell_State.context->frame->statement;
}

/* The value its handler sets. */
static inline Shell_Result *Shell_CallResult(void)
{
    return Shell_State.context->frame->result;
}

/* Its item i (i below its count: the parameter check has passed). */
static inline const Shell_Item *Shell_Arg(int i)
{
    return Shell_Call()->args[i];
}

/* paramcount and param: registered by Shell_InitCommands. */
void Shell_RegisterParamCommands(void);
/* var, true, false, alias, func, exec, subscript: registered by Shell_RegisterBuiltins. */
void Shell_RegisterScriptCommands(void);

#endif
