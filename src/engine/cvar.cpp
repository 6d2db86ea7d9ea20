/*
 * cvar.cpp -- configuration variables.
 *
 * Cvars live in zone "Cvars" and in a hash table (1024 buckets, CRC-16);
 * each is also a shell symbol of its name whose data is the cvar and whose
 * freeData destroys it. Removing the symbol therefore removes the cvar, and
 * freeing the table removes every symbol. A value keeps its text and up to
 * four numbers converted one after the other from its start.
 * Depends on: nmemory, nstring, hash, shell, console, system.
 */
#include "cvar.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "nstring.h"
#include "shell.h"
#include "system.h"

// Keeps named text values with the numbers parsed from them, lets callbacks veto or follow
// changes, and makes each value a shell command. Cvar_Register creates the record, its shell
// symbol and its table entry; Cvar_Set parses into a temporary, asks the validators, swaps the
// value in and notifies listeners. For a latched cvar the new value waits in current until
// Cvar_ApplyLatch copies it to latched. Removal can start at the symbol or at the table, and both
// ways end in Cvar_Destroy. Cvar_Init must run before the rest.
#define CVAR_TABLE_BITS 10

// The cvar must stay the first member, and the hash entry the first in the cvar: pointers to
// entry, cvar and record are cast into one another.
typedef struct Cvar_Record {
    Cvar cvar;
    int inTable; /* cleared once the cvar has left the table */
} Cvar_Record;

static struct {
    int initialised;
    Hash_Table *table;
    Mem_Zone *zone;
} Cvar_State;

/* What an unregistered name reads as; callers only read it. */
static const Cvar_Value Cvar_ZeroValue = {NULL, 0, 0, 0, {0, 0, 0, 0}};

/* ---------------------------------------------------------------------- */
/* values */

static int32_t Cvar_Saturate(double v)
{
    // Only nan differs from itself. The range tests come before the cast, which is undefined for
    // values that do not fit: 3e9 becomes INT32_MAX, and -2.7 is cut to -2.
    if (v != v)
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return (int32_t)v;
}

// The value must be zeroed or hold a valid string beforehand. Afterwards it is all zero and can be
// filled again or freed once more.
static void Cvar_FreeValue(Cvar_Value *value)
{
    String_Free(&value->string);
    memset(value, 0, sizeof(*value));
}

void Cvar_ParseValue(Cvar_Value *value, Mem_Zone *zone, const char *text)
{
    const char *p;
    int i;

    // The old string goes first, so text must not point into this same value.
    Cvar_FreeValue(value);
    String_Set(&value->string, zone, text, __FILE__, __LINE__);
    value->stringLength = strlen(value->string);
    p = value->string;
    for (i = 0; i < CVAR_MAXVALUES; i++) {
        char *end = NULL;
        double v = System_strtod(p, &end);
        // No progress means that no number starts here, which ends the list. "1 2.5 x" gives count
        // 2 with 1 and 2.5, and intvalue 1; text that does not begin with a number gives count 0
        // and intvalue 0.
        if (end == p)
            break;
        value->values[i] = v;
        value->count++;
        p = end;
    }
    value->intvalue = value->count ? Cvar_Saturate(value->values[0]) : 0;
}

static void Cvar_CopyValue(Cvar_Value *to, const Cvar_Value *from)
{
    Cvar_FreeValue(to);
    *to = *from;
    // The assignment copied the pointer too. Without this reset String_Set would treat the
    // source's string as the old one of the target, and both values would share it.
    to->string = NULL;
    String_Set(&to->string, Cvar_State.zone, from->string, __FILE__, __LINE__);
}

/* ---------------------------------------------------------------------- */
/* records */

Cvar *Cvar_Find(const char *name)
{
    if (!Cvar_State.initialised) {
        Con_Printf("^1The Cvar system has not been initialized!\n");
        return NULL;
    }
    if (!name)
        return NULL;
    return (Cvar *)Hash_FindKey(Cvar_State.table, name);
}

static int Cvar_RunCallbacks(Cvar *cvar, const Cvar_Value *value, int reason)
{
    // Only a validator can stop the walk, and the first refusal decides. For the other reasons the
    // results are ignored and each callback whose mask fits is run, the latest added first.
    for (Cvar_CallbackNode *node = cvar->callbacks; node; node = node->next)
        if ((node->mask & reason) && !node->callback(node->user, cvar->entry.key, value, reason) &&
            reason == CVAR_REASON_VALIDATE)
            return 0;
    return 1;
}

/* The freeData of the cvar's shell symbol. */
static void Cvar_Destroy(void *data)
{
    Cvar_Record *record = (Cvar_Record *)data;
    Cvar *cvar = &record->cvar;

    // The flag is cleared before the removal, so that Cvar_TableFree returns at once should the
    // table call it for this entry.
    if (record->inTable) {
        record->inTable = 0;
        Hash_Remove(Cvar_State.table, &cvar->entry);
    }
    // Listeners are told while name and value are still intact. Cvar_LimitCheck gives back its
    // limits at this point, so this must precede the freeing of the nodes.
    Cvar_RunCallbacks(cvar, &cvar->current, CVAR_REASON_DELETED);
    while (cvar->callbacks) {
        Cvar_CallbackNode *next = cvar->callbacks->next;
        Mem_Free(cvar->callbacks, __FILE__, __LINE__);
        cvar->callbacks = next;
    }
    Cvar_FreeValue(&cvar->defaultValue);
    Cvar_FreeValue(&cvar->current);
    Cvar_FreeValue(&cvar->latched);
    Mem_Free((void *)cvar->entry.key, __FILE__, __LINE__);
    Mem_Free(record, __FILE__, __LINE__);
}

/* The table's free callback: the cvar goes with its shell symbol. */
static void Cvar_TableFree(Hash_Table *table, Hash_Entry *entry)
{
    Cvar_Record *record = (Cvar_Record *)entry;

    (void)table;
    // A cleared flag means that Cvar_Destroy is already at work on this record.
    if (!record->inTable)
        return;
    record->inTable = 0;
    // Unregistering the symbol leads to Cvar_Destroy, which skips the table because the flag is
    // now clear. If the shell does not remove such a symbol, the record is destroyed directly.
    if (!Shell_UnregisterSymbol(record->cvar.entry.key))
        Cvar_Destroy(record);
}

/* ---------------------------------------------------------------------- */
/* commands */

static void Cvar_Cmd(void *data)
{
    Cvar *cvar = &((Cvar_Record *)data)->cvar;
    const char *name = cvar->entry.key;
    int count = Shell_GetArgCount();

    if (count > 1) {
        char *text = NULL;
        // The arguments are joined with single blanks, so typing the name followed by 1 2 3 sets
        // "1 2 3", which parses as three numbers.
        for (int i = 1; i < count; i++) {
            if (i > 1)
                String_Append(&text, Mem_GlobalClump, " ");
            String_Append(&text, Mem_GlobalClump, Shell_GetArg(i));
        }
        Cvar_Set(name, text ? text : "");
        String_Free(&text);
    }
    // Printed after the attempt to set, so a refused value shows up as the old one still in force.
    if (Shell_IsInteractive())
        Cvar_PrintInfo(name);
}

static void Cvar_Cmd_Get(void *data)
{
    const char *name = Shell_GetArg(1);
    Cvar *cvar = Cvar_Find(name);

    (void)data;
    if (!cvar) {
        Shell_Error("^3Cvar ^7%s^3 not found!\n", name);
        return;
    }
    // Gives the current text, even when a latched cvar has not taken it over yet.
    Shell_SetResult(SHELL_TYPE_STRING, cvar->current.string);
}

static const Shell_CommandRecord Cvar_GetRecord = {
    "get", "Get the value of a cvar", "Usage: get <cvarName>", "s", Cvar_Cmd_Get, NULL, 0};

/* ---------------------------------------------------------------------- */
/* life cycle */

void Cvar_Init(void)
{
    if (Cvar_State.initialised) {
        Con_Printf("^1The Cvar system has already been initialized!\n");
        return;
    }
    memset(&Cvar_State, 0, sizeof(Cvar_State));
    Cvar_State.initialised = 1;
    Cvar_State.zone = Mem_CreateZone("Cvars", NULL, 0, 0, __FILE__, __LINE__);
    Cvar_State.table = Hash_New(CVAR_TABLE_BITS, Cvar_State.zone, NULL, NULL, Cvar_TableFree);
    Shell_RegisterRecord(&Cvar_GetRecord);
}

void Cvar_Shutdown(void)
{
    if (!Cvar_State.initialised) {
        Con_Printf("^1The Cvar system has already been shut down!\n");
        return;
    }
    // The entries are freed through Cvar_TableFree, which still needs the zone and notifies the
    // callbacks, so the table goes before the zone.
    Hash_Free(Cvar_State.table);
    Cvar_State.table = NULL;
    Mem_FreeZone(Cvar_State.zone);
    memset(&Cvar_State, 0, sizeof(Cvar_State));
}

/* ---------------------------------------------------------------------- */
/* registration and access */

Cvar_Value *Cvar_Register(const char *name, const char *defaultText, const char *description, uint32_t flags)
{
    Shell_CommandRecord command = {name, description,
                                   "Usage: cvar [<values>...]\ntries to set the cvar to the new value if possible",
                                   "[S", Cvar_Cmd, Cvar_Destroy, 0};
    Cvar *existing = Cvar_Find(name);
    char *kept = NULL;
    Cvar_Record *record;
    Cvar *cvar;
    char *key = NULL;

    if (!Cvar_State.initialised || !name)
        return NULL;
    if (existing) {
        // A dummy comes from Cvar_SetOrCreate, for a name that was set before its owner registered
        // it. Any other cvar of that name is left as it is and the call fails.
        if (!(existing->flags & CVAR_DUMMY)) {
            Con_Printf("^1Cvar ^7%s^1 already exists!\n", name);
            return NULL;
        }
        // Unregistering destroys the old cvar together with its text, so the text is first saved
        // outside the cvar's own storage.
        String_Set(&kept, Mem_GlobalClump, existing->current.string, __FILE__, __LINE__);
        Shell_UnregisterSymbol(name);
    }

    // The record is not cleared here, yet Cvar_ParseValue frees the string it finds and the
    // callback list is read up to a null, so this memory has to arrive zeroed.
    record = (Cvar_Record *)Mem_Alloc(Cvar_State.zone, sizeof(Cvar_Record), __FILE__, __LINE__);
    // The symbol comes before key and table entry, so on failure just the bare record and the
    // saved text have to be given back.
    if (!Shell_RegisterSymbol(&command, record)) {
        Mem_Free(record, __FILE__, __LINE__);
        String_Free(&kept);
        return NULL;
    }
    cvar = &record->cvar;
    String_Set(&key, Cvar_State.zone, name, __FILE__, __LINE__);
    cvar->entry.key = key;
    cvar->entry.keyLength = strlen(key);
    cvar->flags = flags;
    Cvar_ParseValue(&cvar->current, Cvar_State.zone, defaultText);
    if (flags & CVAR_LATCH)
        Cvar_CopyValue(&cvar->latched, &cvar->current);
    if (flags & CVAR_KEEPDEFAULT)
        Cvar_CopyValue(&cvar->defaultValue, &cvar->current);
    Hash_Insert(Cvar_State.table, &cvar->entry);
    record->inTable = 1;

    // The earlier text is set on top of the default, before a caller can add limits, so those do
    // not check it. With CVAR_LATCH, default "1" and earlier text "5", current becomes 5 while
    // latched stays 1 and is marked pending.
    if (kept) {
        Cvar_Set(name, kept);
        String_Free(&kept);
    }
    // Later changes are written into the same place, so the caller may keep this pointer as long
    // as the cvar exists. For a latched cvar it shows a new value only once Cvar_ApplyLatch has
    // run.
    return (flags & CVAR_LATCH) ? &cvar->latched : &cvar->current;
}

const Cvar_Value *Cvar_GetValue(const char *name)
{
    Cvar *cvar = Cvar_Find(name);

    if (!cvar) {
        Con_Printf("^3Cvar_GetValue: no cvar named ^7%s\n", name ? name : "");
        // The caller gets a usable pointer even for an unknown name, but the string in it is null
        // and the count is 0.
        return &Cvar_ZeroValue;
    }
    return &cvar->current;
}

const Cvar_Value *Cvar_GetDefault(const char *name)
{
    Cvar *cvar = Cvar_Find(name);

    if (!cvar) {
        Con_Printf("^3Cvar_GetDefault: no cvar named ^7%s\n", name ? name : "");
        return &Cvar_ZeroValue;
    }
    // Filled only for cvars registered with CVAR_KEEPDEFAULT.
    return &cvar->defaultValue;
}

const Cvar_Value *Cvar_GetLatch(const char *name)
{
    Cvar *cvar = Cvar_Find(name);

    if (!cvar) {
        Con_Printf("Cvar_GetLatch: no cvar named %s\n", name ? name : "");
        return &Cvar_ZeroValue;
    }
    // A cvar without a latch has no separate value in force, so the current one is returned.
    return (cvar->flags & CVAR_LATCH) ? &cvar->latched : &cvar->current;
}

int Cvar_Set(const char *name, const char *text)
{
    Cvar *cvar = Cvar_Find(name);
    Cvar_Value value;

    if (!cvar) {
        Con_Printf("^1Cvar ^7%s^1 doesnt exist!\n", name ? name : "");
        return 0;
    }
    memset(&value, 0, sizeof(value));
    // Parsing into a temporary leaves the cvar untouched if a validator refuses, and lets text be
    // the cvar's own current string.
    Cvar_ParseValue(&value, Cvar_State.zone, text);
    if (!Cvar_RunCallbacks(cvar, &value, CVAR_REASON_VALIDATE)) {
        Cvar_FreeValue(&value);
        return 0;
    }
    Cvar_FreeValue(&cvar->current);
    // The string now belongs to the cvar, so the temporary must not be freed on this path.
    cvar->current = value;
    // Marked even if the text is the same as before; latched itself is not changed here.
    if (cvar->flags & CVAR_LATCH)
        cvar->flags |= CVAR_LATCHPENDING;
    Cvar_RunCallbacks(cvar, &cvar->current, CVAR_REASON_CHANGED);
    return 1;
}

void Cvar_SetOrCreate(const char *name, const char *text)
{
    // Asks the table directly, so before Cvar_Init only the look-up inside Cvar_Register prints a
    // complaint. The dummy it creates holds the text until a real registration takes it over.
    if (Cvar_State.initialised && name && Hash_FindKey(Cvar_State.table, name))
        Cvar_Set(name, text);
    else
        Cvar_Register(name, text, "Dummy", CVAR_DUMMY);
}

int Cvar_ApplyLatch(const char *name)
{
    Cvar *cvar = Cvar_Find(name);

    if (!cvar) {
        Con_Printf("^1Cvar ^7%s^1 not found!\n", name ? name : "");
        return 0;
    }
    if (!(cvar->flags & CVAR_LATCHPENDING))
        return 0;
    // Cleared before the callbacks run, so that a callback which sets the cvar again leaves its
    // new value pending.
    cvar->flags &= ~(uint32_t)CVAR_LATCHPENDING;
    Cvar_CopyValue(&cvar->latched, &cvar->current);
    Cvar_RunCallbacks(cvar, &cvar->latched, CVAR_REASON_LATCH);
    return 1;
}

int Cvar_AddCallback(const char *name, Cvar_Callback callback, void *user, int mask)
{
    Cvar *cvar = Cvar_Find(name);
    Cvar_CallbackNode *node;

    if (!cvar) {
        Con_Printf("^1Cvar ^7%s^1 not found!\n", name ? name : "");
        return 0;
    }
    node = (Cvar_CallbackNode *)Mem_Alloc(Cvar_State.zone, sizeof(Cvar_CallbackNode), __FILE__, __LINE__);
    node->callback = callback;
    node->user = user;
    node->mask = mask;
    // Added at the front without a check for duplicates: the same callback added twice runs twice.
    // The node is freed with the cvar; what user points to is left to the callback.
    node->next = cvar->callbacks;
    cvar->callbacks = node;
    return 1;
}

/* ---------------------------------------------------------------------- */
/* limits */

static int Cvar_LimitCheck(void *user, const char *name, const Cvar_Value *value, int reason)
{
    Cvar_Limits *limits = (Cvar_Limits *)user;
    int count = limits->minimum.count;
    int i;

    // The limits belong to this callback, and the cvar's end is the moment to free them.
    if (reason == CVAR_REASON_DELETED) {
        Mem_Free(limits, __FILE__, __LINE__);
        return 1;
    }
    if (reason != CVAR_REASON_VALIDATE)
        return 0;
    // The number of values must match exactly: "1 2" is refused where one value is expected, and
    // so is text without a number.
    if (value->count != count) {
        Con_Printf("^7%s^3 has the wrong number of values (^7%i^3, should be ^7%i^3).\n", name, value->count, count);
        return 0;
    }
    for (i = 0; i < count; i++) {
        double v = value->values[i];
        /* Written so that nan and infinities fail as well. */
        if (v >= limits->minimum.values[i] && v <= limits->maximum.values[i])
            continue;
        if (count == 1) {
            Con_Printf("^7%s^3 is limited to a minimum value of ^7%f^3 and a maximum value of ^7%f\n", name,
                       limits->minimum.values[0], limits->maximum.values[0]);
        } else {
            Con_Printf("^7%s^3 is limited to minimum values of^7", name);
            for (int k = 0; k < count; k++)
                Con_Printf(" %f", limits->minimum.values[k]);
            Con_Printf("^3, and maximum values of^7");
            for (int k = 0; k < count; k++)
                Con_Printf(" %f", limits->maximum.values[k]);
            Con_Printf("\n");
        }
        return 0;
    }
    return 1;
}

void Cvar_SetLimitsN(const char *name, int count, const float *minima, const float *maxima)
{
    Cvar_Limits *limits;
    int i;

    // The upper bound matches the size of the values arrays filled below; a count out of range is
    // ignored without a message.
    if (!Cvar_State.initialised || count < 1 || count > CVAR_MAXVALUES)
        return;
    limits = (Cvar_Limits *)Mem_Alloc(Cvar_State.zone, sizeof(Cvar_Limits), __FILE__, __LINE__);
    limits->minimum.count = count;
    limits->maximum.count = count;
    for (i = 0; i < count; i++) {
        limits->minimum.values[i] = (double)minima[i];
        limits->maximum.values[i] = (double)maxima[i];
    }
    // Once added, the limits are freed by Cvar_LimitCheck; if there is no such cvar they are still
    // owned here. The present value is not tested, only later ones, and a second call adds limits
    // that must hold as well.
    if (!Cvar_AddCallback(name, Cvar_LimitCheck, limits, CVAR_REASON_VALIDATE | CVAR_REASON_DELETED))
        Mem_Free(limits, __FILE__, __LINE__);
}

void Cvar_SetLimits(const char *name, float minimum, float maximum)
{
    // The two parameters serve as arrays of one element; their values are copied before the call
    // returns.
    Cvar_SetLimitsN(name, 1, &minimum, &maximum);
}

/* ---------------------------------------------------------------------- */
/* listing */

void Cvar_PrintInfo(const char *name)
{
    Cvar *cvar = Cvar_Find(name);

    if (!cvar) {
        Con_Printf("^1Cvar ^7%s^1 not found!\n", name ? name : "");
        return;
    }
    Con_Printf(" %s = '%s'\n", cvar->entry.key, cvar->current.string ? cvar->current.string : "");
    if (cvar->flags & CVAR_LATCH)
        Con_Printf(" latch   = '%s' (%s)\n", cvar->latched.string ? cvar->latched.string : "",
                   (cvar->flags & CVAR_LATCHPENDING) ? "pending" : "not pending");
    if (cvar->flags & CVAR_KEEPDEFAULT)
        Con_Printf(" default = '%s'\n", cvar->defaultValue.string ? cvar->defaultValue.string : "");
    // Names only the flags that have no line of their own above.
    Con_Printf("Other flags:%s%s%s%s%s", (cvar->flags & CVAR_ARCHIVE) ? " CVAR_ARCHIVE" : "",
               (cvar->flags & CVAR_USER) ? " CVAR_USER" : "", (cvar->flags & CVAR_GAMECODE) ? " CVAR_GAMECODE" : "",
               (cvar->flags & CVAR_ENGINE) ? " CVAR_ENGINE" : "", (cvar->flags & CVAR_DUMMY) ? " CVAR_DUMMY" : "");
    const char *description = Shell_GetSymbolDescription(cvar->entry.key);
    Con_Printf("\n%s\n", *description ? description : "no description available");
}

Hash_ListNode *Cvar_SortedList(void)
{
    if (!Cvar_State.initialised)
        return NULL;
    // The list is allocated from the global clump, not from the cvars' zone.
    return Hash_SortedList(Mem_GlobalClump, Cvar_State.table);
}
