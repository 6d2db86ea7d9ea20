/*
 * shell_local.h -- the shell's internals shared by the symbol tables
 * (shell.cpp), the interpreter (shell_lang.cpp) and the built-in commands:
 * values, statements, frames, contexts and the shell's state block.
 */
#ifndef SHELL_LOCAL_H
#define SHELL_LOCAL_H

#include "cvar.h"
#include "shell.h"

#define SHELL_MAXITEMS 16 /* the command word and 15 arguments */

/*
 * Nesting of frames over all running scripts together. Each level costs
 * C stack; the two depth cvars alone would allow a million levels.
 */
#define SHELL_MAXTOTALDEPTH 1024

typedef struct Shell_Statement {
    int dumped;
    int line;
    int count;
    Shell_Value items[SHELL_MAXITEMS];
} Shell_Statement;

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
    Shell_Value result;
    Shell_Statement *statement;
} Shell_Frame;

typedef struct Shell_Context {
    struct Shell_Context *parent;
    int blockDepth;
    Shell_Lexer *lexer;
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
} Shell_StateBlock;

extern Shell_StateBlock Shell_State;

/* The statement of the frame that called the running handler. */
Shell_Statement *Shell_CurrentStatement(void);

/* paramcount and param: registered by Shell_InitCommands. */
void Shell_RegisterParamCommands(void);
/* var, true, false, alias, func, exec, subscript: registered by Shell_RegisterBuiltins. */
void Shell_RegisterScriptCommands(void);

#endif
