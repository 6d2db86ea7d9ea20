/*
 * cvar.h -- configuration variables. Each cvar is also a shell command of
 * its own name: typed alone it shows itself, typed with values it sets
 * itself. A value keeps its text and up to four numbers parsed from it.
 * Depends on: nmemory, nstring, hash, shell, console.
 */
#ifndef CVAR_H
#define CVAR_H

#include <stdint.h>

#include "hash.h"

#define CVAR_MAXVALUES 4

#define CVAR_USER 0x01
#define CVAR_GAMECODE 0x02
#define CVAR_ENGINE 0x04
#define CVAR_ARCHIVE 0x08
#define CVAR_LATCH 0x10
#define CVAR_LATCHPENDING 0x20
#define CVAR_KEEPDEFAULT 0x40
#define CVAR_DUMMY 0x80

/* Callback reasons (also the bits of a callback's mask). */
#define CVAR_REASON_VALIDATE 1
#define CVAR_REASON_CHANGED 2
#define CVAR_REASON_LATCH 4
#define CVAR_REASON_DELETED 8

typedef struct Cvar_Value {
    char *string; /* zone "Cvars" */
    uint64_t stringLength;
    int32_t intvalue; /* the first number truncated toward zero, saturated */
    int32_t count;    /* numbers parsed, 0 to 4 */
    double values[CVAR_MAXVALUES];
} Cvar_Value;

typedef int (*Cvar_Callback)(void *user, const char *name, const Cvar_Value *value, int reason);

typedef struct Cvar_CallbackNode {
    Cvar_Callback callback;
    void *user;
    int mask;
    struct Cvar_CallbackNode *next;
} Cvar_CallbackNode;

typedef struct Cvar {
    Hash_Entry entry;
    Cvar_Value defaultValue;
    Cvar_Value current;
    Cvar_Value latched;
    uint32_t flags;
    Cvar_CallbackNode *callbacks;
} Cvar;

typedef struct Cvar_Limits {
    Cvar_Value minimum;
    Cvar_Value maximum;
} Cvar_Limits;

void Cvar_Init(void);
void Cvar_Shutdown(void);

Cvar_Value *Cvar_Register(const char *name, const char *defaultText, const char *description, uint32_t flags);
Cvar *Cvar_Find(const char *name);
/* An unknown name warns and gives a shared all-zero value: read it, never write it. */
const Cvar_Value *Cvar_GetValue(const char *name);
const Cvar_Value *Cvar_GetDefault(const char *name);
const Cvar_Value *Cvar_GetLatch(const char *name);
int Cvar_Set(const char *name, const char *text);
void Cvar_SetOrCreate(const char *name, const char *text);
int Cvar_ApplyLatch(const char *name);
int Cvar_AddCallback(const char *name, Cvar_Callback callback, void *user, int mask);
void Cvar_SetLimits(const char *name, float minimum, float maximum);
void Cvar_SetLimitsN(const char *name, int count, const float *minima, const float *maxima);
void Cvar_PrintInfo(const char *name);
/* Name-sorted list of all cvars in Mem_GlobalClump; free with Hash_FreeList. */
Hash_ListNode *Cvar_SortedList(void);

/* Parses text into value (the text copied into zone); the value's old text is freed. */
void Cvar_ParseValue(Cvar_Value *value, Mem_Zone *zone, const char *text);

#endif
