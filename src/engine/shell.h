/*
 * shell.h -- the shell's symbols: command records, parameter-type strings,
 * the case-sensitive symbol tables and the shell's start-up and shutdown.
 *
 * Every console command, cvar, script variable and script function is a
 * symbol. Modules declare commands as static Shell_CommandRecord tables and
 * register them at start-up. The language itself (lexer, interpreter and the
 * handler API) is declared in shell_lang.h, included here.
 * Depends on: nmemory, nstring, hash, console, cvar.
 */
#ifndef SHELL_H
#define SHELL_H

#include <stdint.h>

#include "hash.h"
#include "shell_lang.h"

#define SHELL_MAXPARAMS 15 /* parameter slots of a symbol (the command word not counted) */

typedef void (*Shell_Handler)(void *data);
typedef void (*Shell_FreeData)(void *data);

typedef struct Shell_CommandRecord {
    const char *name;
    const char *description; /* null is stored as "" */
    const char *usage;       /* null is stored as "" */
    const char *paramTypes;  /* null: no checking; "": no parameters */
    Shell_Handler handler;
    Shell_FreeData freeData; /* kept only when registered with data */
    int32_t userDefined;     /* 1 for the symbols scripts make */
} Shell_CommandRecord;

typedef struct Shell_Symbol {
    Hash_Entry entry; /* name (zone "Shell"), length, chain link */
    char *description;
    char *usage;
    Shell_Handler handler;
    Shell_FreeData freeData;
    void *data;
    int32_t userDefined;
    int hasSpec;
    int minParams;
    int maxParams;
    Shell_ValueType paramTypes[SHELL_MAXPARAMS];
} Shell_Symbol;

/* Root table. */
int Shell_RegisterSymbol(const Shell_CommandRecord *record, void *data);
int Shell_RegisterRecord(const Shell_CommandRecord *record);
/* Registers count records of a static table in order (null data). */
void Shell_RegisterRecords(const Shell_CommandRecord *records, size_t count);
int Shell_UnregisterSymbol(const char *name);
int Shell_RemoveUserSymbol(const char *name);
Shell_Symbol *Shell_FindSymbol(const char *name);
int Shell_SymbolExists(const char *name);
/* Name-sorted list of all root symbols in Mem_GlobalClump; free with Hash_FreeList. */
Hash_ListNode *Shell_ListSymbols(void);
const char *Shell_GetSymbolDescription(const char *name);
const char *Shell_GetSymbolUsage(const char *name);

/* Any table (the root table and the frames' local tables). */
void Shell_Table_New(Hash_Table **table);
Shell_Symbol *Shell_Table_Find(Hash_Table *table, const char *name);
/* The same with a name of known length (not necessarily terminated). */
Shell_Symbol *Shell_Table_FindN(Hash_Table *table, const char *name, size_t length);
int Shell_Table_Exists(Hash_Table *table, const char *name);
int Shell_Table_Register(Hash_Table *table, const Shell_CommandRecord *record, void *data);
int Shell_Table_Unregister(Hash_Table *table, const char *name);
void Shell_Table_FreeSymbol(Hash_Table *table, Hash_Entry *entry);

int Shell_IsSymbolName(const char *text);
void Shell_ParseParamTypes(Shell_Symbol *symbol, const char *text);
Shell_ValueType Shell_ParamTypeFromLetter(char letter);

/* Life cycle: Shell_Init before Cvar_Init, Shell_InitCommands after it. */
void Shell_Init(void);
void Shell_InitCommands(void);
void Shell_Shutdown(void);

/*
 * The built-in words (arithmetic, comparisons, control flow, signals,
 * strings, variables, functions, exec); zone keeps the values they own.
 * Called by Shell_InitCommands with the zone "Shell".
 */
void Shell_RegisterBuiltins(Mem_Zone *zone);

/* The zone "Shell" (null while the shell is down). */
Mem_Zone *Shell_GetZone(void);

#endif
