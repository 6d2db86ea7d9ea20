/*
 * shell.cpp -- shell symbols and command records: the symbol tables with
 * their registration and removal, parameter-type strings, and the shell's
 * start-up, own cvars and shutdown.
 *
 * Parameter-type string: one letter per parameter slot, at most 15 slots:
 *     s string   b script (a block)   n symbol   v value (a number)
 *     S B N V    that type for every remaining slot; reading ends there
 *     [          the parameters before it are required, the rest optional
 * Other characters are skipped. A null string means no checking at all.
 * Depends on: nmemory, nstring, hash, console, cvar.
 */
#include "shell.h"

#include <string.h>

#include "console.h"
#include "crc.h"
#include "cvar.h"
#include "nstring.h"
#include "shell_local.h"

// Keeps the shell's symbols in hash tables, one root table plus any number of local ones, and runs
// the shell's start-up and shutdown. Registration checks the name, copies the record's texts,
// parses its parameter string and inserts the symbol; Shell_Table_FreeSymbol undoes that when a
// symbol leaves its table. Both keep two shared values in Shell_State current: a generation number
// that outdates earlier lookups, and per-slot counts of names in local tables. Shell_Init builds
// the zones and the root table, which Shell_InitCommands then fills with cvars and commands.
#define SHELL_SCRIPT_CLUMP 32768

Shell_StateBlock Shell_State;

static size_t Shell_LocalNameSlot(const char *name, size_t length)
{
    // The mask works as a modulo only while SHELL_LOCALNAMES is a power of two. Registration and
    // removal must compute the same slot, or the counts drift. Different names can share a slot,
    // so a count above zero doesn't prove that a given name is local, while zero proves it isn't.
    return CRC16_Block(name, length) & (SHELL_LOCALNAMES - 1);
}

/* ---------------------------------------------------------------------- */
/* names and parameter types */

int Shell_IsSymbolName(const char *text)
{
    const unsigned char *p = (const unsigned char *)text;

    if (!p || !*p)
        return 0;
    for (; *p; p++) {
        // Rejects spaces, control characters and bytes above 127: "a b" fails at the space (32),
        // "str==" passes.
        if (*p < 33 || *p > 127)
            return 0;
        // The characters the language uses for blocks, calls, statements and strings can't be part
        // of a name.
        if (strchr("{}();\"", *p))
            return 0;
    }
    return 1;
}

Shell_ValueType Shell_ParamTypeFromLetter(char letter)
{
    // Both cases of a letter give the same type; the repeat meaning of capitals is handled by
    // Shell_ParseParamTypes.
    switch (letter) {
    case 's':
    case 'S':
        return SHELL_TYPE_STRING;
    case 'b':
    case 'B':
        return SHELL_TYPE_SCRIPT;
    case 'n':
    case 'N':
        return SHELL_TYPE_SYMBOL;
    case 'v':
    case 'V':
        return SHELL_TYPE_VALUE;
    default:
        return SHELL_TYPE_VOID;
    }
}

void Shell_ParseParamTypes(Shell_Symbol *symbol, const char *text)
{
    // Stands for "no bracket seen"; the last line of the method then lowers it to the number of
    // slots, making every parameter required.
    int minimum = SHELL_MAXPARAMS;
    int slot = 0;
    const char *p;

    // Tells "no parameters" from "no checking": an empty string still gets here and gives a
    // minimum and maximum of 0.
    symbol->hasSpec = 1;
    for (p = text; *p && slot < SHELL_MAXPARAMS; p++) {
        if (strchr("sbnv", *p)) {
            symbol->paramTypes[slot++] = Shell_ParamTypeFromLetter(*p);
        } else if (strchr("SBNV", *p)) {
            // Filling every remaining slot also ends the outer loop. For "vv[V" the two v take
            // slots 0 and 1, the bracket sets the minimum to 2, and V fills slots 2 to 14, giving
            // 2 to 15 parameters. "[s" gives 0 to 1.
            while (slot < SHELL_MAXPARAMS)
                symbol->paramTypes[slot++] = Shell_ParamTypeFromLetter(*p);
        } else if (*p == '[') {
            minimum = slot;
        }
    }
    symbol->maxParams = slot;
    symbol->minParams = minimum < slot ? minimum : slot;
}

/* ---------------------------------------------------------------------- */
/* tables */

void Shell_Table_FreeSymbol(Hash_Table *table, Hash_Entry *entry)
{
    // The cast holds because entry is the first member of Shell_Symbol. This is the free callback
    // of every table made by Shell_Table_New.
    Shell_Symbol *symbol = (Shell_Symbol *)entry;

    // Balances the increment in Shell_Table_Register. It must precede freeing the key, since the
    // slot is computed from the name.
    if (table != Shell_State.root)
        Shell_State.localNames[Shell_LocalNameSlot(symbol->entry.key, symbol->entry.keyLength)]--;
    Shell_State.symbolGeneration++;
    // The owner's data goes first, while the symbol is still whole; freeData is set only when the
    // symbol was registered with data.
    if (symbol->freeData)
        symbol->freeData(symbol->data);
    Mem_Free((void *)symbol->entry.key, __FILE__, __LINE__);
    String_Free(&symbol->description);
    String_Free(&symbol->usage);
    Mem_Free(symbol, __FILE__, __LINE__);
}

void Shell_Table_New(Hash_Table **table)
{
    *table = Hash_New(SHELL_TABLE_BITS, Shell_State.zone, NULL, NULL, Shell_Table_FreeSymbol);
}

Shell_Symbol *Shell_Table_FindN(Hash_Table *table, const char *name, size_t length)
{
    Hash_Entry key;

    if (!table || !name)
        return NULL;
    // A temporary key on the stack borrows the name for the length of the search only; nothing is
    // allocated.
    key.key = name;
    key.keyLength = length;
    key.next = NULL;
    return (Shell_Symbol *)Hash_Find(table, &key);
}

Shell_Symbol *Shell_Table_FindHashed(Hash_Table *table, const char *name, size_t length, uint16_t hash)
{
    // For callers that already have the hash. It must be the CRC-16 of exactly these length bytes,
    // or the wrong chain is searched and an existing symbol is missed. The table must not be null.
    Hash_Entry *entry;

    /* Shell tables hash with the default CRC-16 into 1024 buckets: the bucket is its low bits. */
    for (entry = table->buckets[hash & ((1u << SHELL_TABLE_BITS) - 1)]; entry; entry = entry->next)
        if (entry->keyLength == length && !memcmp(entry->key, name, length))
            return (Shell_Symbol *)entry;
    return NULL;
}

Shell_Symbol *Shell_Table_Find(Hash_Table *table, const char *name)
{
    return name ? Shell_Table_FindN(table, name, strlen(name)) : NULL;
}

int Shell_Table_Exists(Hash_Table *table, const char *name)
{
    return Shell_Table_Find(table, name) != NULL;
}

int Shell_Table_Register(Hash_Table *table, const Shell_CommandRecord *record, void *data)
{
    Shell_Symbol *symbol;
    char *name = NULL;

    if (!table || !record || !record->name)
        return 0;
    // A duplicate is refused rather than replaced; the old symbol must be unregistered first.
    if (Shell_Table_Exists(table, record->name)) {
        Con_Printf("^1Shell symbol ^7%s^1 exists already!\n", record->name);
        return 0;
    }
    if (!Shell_IsSymbolName(record->name)) {
        Con_Printf("^7%s^1 is not a symbol name!\n", record->name);
        return 0;
    }
    // Relies on zeroed memory: with null paramTypes nothing below sets hasSpec, and 0 there means
    // no checking.
    symbol = (Shell_Symbol *)Mem_Alloc(Shell_State.zone, sizeof(Shell_Symbol), __FILE__, __LINE__);
    // The table keys on this copy, so the caller's record and its strings may be temporary.
    String_Set(&name, Shell_State.zone, record->name, __FILE__, __LINE__);
    symbol->entry.key = name;
    symbol->entry.keyLength = strlen(name);
    symbol->data = data;
    symbol->freeData = data ? record->freeData : NULL;
    symbol->handler = record->handler;
    symbol->userDefined = record->userDefined;
    String_Set(&symbol->description, Shell_State.zone, record->description, __FILE__, __LINE__);
    String_Set(&symbol->usage, Shell_State.zone, record->usage, __FILE__, __LINE__);
    if (record->paramTypes)
        Shell_ParseParamTypes(symbol, record->paramTypes);
    // Counted for local tables only; Shell_Table_FreeSymbol applies the same test on removal.
    if (table != Shell_State.root)
        Shell_State.localNames[Shell_LocalNameSlot(name, symbol->entry.keyLength)]++;
    // A new name can change what a lookup finds, for instance turn an earlier miss into a hit, so
    // results remembered under the old number no longer count.
    Shell_State.symbolGeneration++;
    Hash_Insert(table, &symbol->entry);
    return 1;
}

int Shell_Table_Unregister(Hash_Table *table, const char *name)
{
    Shell_Symbol *symbol = Shell_Table_Find(table, name);

    if (!symbol)
        return 0;
    return Hash_Remove(table, &symbol->entry);
}

/* ---------------------------------------------------------------------- */
/* the root table */

int Shell_RegisterSymbol(const Shell_CommandRecord *record, void *data)
{
    return Shell_Table_Register(Shell_State.root, record, data);
}

int Shell_RegisterRecord(const Shell_CommandRecord *record)
{
    return Shell_RegisterSymbol(record, NULL);
}

void Shell_RegisterRecords(const Shell_CommandRecord *records, size_t count)
{
    size_t i;

    // Return values are ignored, so a refused record doesn't keep the rest of the table from being
    // registered.
    for (i = 0; i < count; i++)
        Shell_RegisterRecord(&records[i]);
}

int Shell_UnregisterSymbol(const char *name)
{
    return Shell_Table_Unregister(Shell_State.root, name);
}

int Shell_RemoveUserSymbol(const char *name)
{
    Shell_Symbol *symbol = Shell_FindSymbol(name);

    // Scripts can remove only what scripts made; a symbol registered with userDefined 0 stays.
    if (!symbol || !symbol->userDefined)
        return 0;
    return Hash_Remove(Shell_State.root, &symbol->entry);
}

Shell_Symbol *Shell_FindSymbol(const char *name)
{
    return Shell_Table_Find(Shell_State.root, name);
}

int Shell_SymbolExists(const char *name)
{
    return Shell_FindSymbol(name) != NULL;
}

Hash_ListNode *Shell_ListSymbols(void)
{
    if (!Shell_State.root)
        return NULL;
    return Hash_SortedList(Mem_GlobalClump, Shell_State.root);
}

const char *Shell_GetSymbolDescription(const char *name)
{
    Shell_Symbol *symbol = Shell_FindSymbol(name);

    // An empty string means the symbol exists without a description; the fixed text means there is
    // no such symbol.
    return symbol ? (symbol->description ? symbol->description : "") : "no description available";
}

const char *Shell_GetSymbolUsage(const char *name)
{
    Shell_Symbol *symbol = Shell_FindSymbol(name);

    return symbol ? (symbol->usage ? symbol->usage : "") : "no help available";
}

Mem_Zone *Shell_GetZone(void)
{
    return Shell_State.zone;
}

/* ---------------------------------------------------------------------- */
/* life cycle */

void Shell_Init(void)
{
    if (Shell_State.initialised) {
        Con_Printf("^1Shell has already been initialized!\n");
        return;
    }
    memset(&Shell_State, 0, sizeof(Shell_State));
    Shell_State.initialised = 1;
    Shell_State.symbolGeneration = 1; /* new tokens hold 0: nothing found yet */
    Shell_State.zone = Mem_CreateZone("Shell", NULL, 0, 0, __FILE__, __LINE__);
    Shell_State.scriptZone = Mem_CreateZone("Script", Shell_State.zone, SHELL_SCRIPT_CLUMP, MEM_ZONE_CLUMP,
                                            __FILE__, __LINE__);
    // Comes after the zone is created, because the table is allocated from it.
    Shell_Table_New(&Shell_State.root);
}

typedef struct Shell_CvarRecord {
    const char *name;
    const char *defaultText;
    float minimum;
    float maximum;
    const char *description;
} Shell_CvarRecord;

// Row order matters: Shell_InitCommands pairs each row with a Shell_State pointer by index.
static const Shell_CvarRecord Shell_Cvars[] = {
    {"shell_maxscriptdepth", "2", 1, 1024, "Size of the script stack"},
    {"shell_maxstackdepth", "64", 1, 1024, "Size of the script code block stack"},
    {"shell_forceinteractive", "0", 0, 1,
     "Make every shell symbol react as if it was a root statement (i.e. user output)."},
    {"shell_dumplevel", "1", 0, 2, "0 - never dump a statement 1 - dump on error 2 - dump always"},
};

/* The shell keeps its cvars' value pointers; they must not outlive the cvars. */
static int Shell_CvarGone(void *user, const char *name, const Cvar_Value *value, int reason)
{
    (void)name;
    (void)value;
    (void)reason;
    *(Cvar_Value **)user = NULL;
    return 1;
}

void Shell_InitCommands(void)
{
    // Must have one pointer per row of Shell_Cvars, in the same order; index 1, for example, ties
    // shell_maxstackdepth to maxStackDepth.
    Cvar_Value **slots[] = {&Shell_State.maxScriptDepth, &Shell_State.maxStackDepth,
                            &Shell_State.forceInteractive, &Shell_State.dumpLevel};
    size_t i;

    for (i = 0; i < sizeof(Shell_Cvars) / sizeof(Shell_Cvars[0]); i++) {
        const Shell_CvarRecord *c = &Shell_Cvars[i];
        *slots[i] = Cvar_Register(c->name, c->defaultText, c->description, CVAR_ENGINE | CVAR_KEEPDEFAULT);
        Cvar_SetLimits(c->name, c->minimum, c->maximum);
        // The callback is given the address of the pointer inside Shell_State, which is static and
        // so outlives any cvar.
        if (*slots[i])
            Cvar_AddCallback(c->name, Shell_CvarGone, slots[i], CVAR_REASON_DELETED);
    }
    Shell_RegisterParamCommands();
    Shell_RegisterBuiltins(Shell_State.zone);
}

void Shell_Shutdown(void)
{
    if (!Shell_State.initialised) {
        Con_Printf("^1Tried to quit uninitialized Shell system!\n");
        return;
    }
    // Runs while root is still set and the zone still exists. Shell_Table_FreeSymbol compares its
    // table with root to tell local symbols apart, and it frees names and texts that live in the
    // zone.
    Hash_Free(Shell_State.root);
    Shell_State.root = NULL;
    Mem_FreeZone(Shell_State.zone);
    // Leaves initialised at 0, so Shell_Init can start the shell again.
    memset(&Shell_State, 0, sizeof(Shell_State));
}
