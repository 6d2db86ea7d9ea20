/*
 * nstring.h -- zone-owned strings, null-safe comparisons, key/value pairs.
 *
 * A zone string is a pointer to a terminated text in a zone block, or null;
 * null reads as "" everywhere. Functions that change a string take its
 * address and a zone; the result lives in the zone passed.
 * Depends on: nmemory.
 */
#ifndef NSTRING_H
#define NSTRING_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "nmemory.h"

/* used and capacity count bytes, not pairs, and data may be null while both are 0. The zone isn't
   remembered, so calls that may allocate take it again. */
typedef struct StringPairs {
    uint64_t used;
    uint64_t capacity;
    char *data;
} StringPairs;

char *String_Alloc(Mem_Zone *zone, size_t length);
void String_Free(char **string);
/* file and line are passed on to the allocation, so the block is charged to the caller's position.
   The return value is the new length. */
size_t String_Set(char **string, Mem_Zone *zone, const char *text, const char *file, int line);
int String_SetChar(char **string, Mem_Zone *zone, char character, const char *file, int line);
size_t String_SetSub(char **string, Mem_Zone *zone, const char *text, size_t start, size_t count,
                     const char *file, int line);
size_t String_Append(char **string, Mem_Zone *zone, const char *text);
size_t String_Insert(char **string, Mem_Zone *zone, size_t position, const char *text);
size_t String_InsertSub(char **string, Mem_Zone *zone, size_t position, const char *text, size_t start,
                        size_t count);
size_t String_InsertChar(char **string, Mem_Zone *zone, size_t position, char character);
/* Returns the length after the deletion; a position at or past the end changes nothing. */
size_t String_Delete(char **string, Mem_Zone *zone, size_t position, size_t count);

size_t String_Length(const char *text);
int String_Compare(const char *a, const char *b);
int String_CompareNoCase(const char *a, const char *b);
int String_CompareN(const char *a, const char *b, size_t n);
int String_CompareNNoCase(const char *a, const char *b, size_t n);
int String_EndsWith(const char *text, const char *ending);
void String_ToLower(char *text);
size_t String_CountChar(const char *text, char character);

/* Returns a new string that the caller must free, or null for an empty result, a formatting error
   or a text over 0xFFFFF characters. */
char *String_VFormat(Mem_Zone *zone, const char *format, va_list args);
char *String_Format(Mem_Zone *zone, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Overwrites the fields without freeing, so call StringPairs_Free first on pairs that already hold
   data. StringPairs_Copy treats its destination the same way. */
void StringPairs_Init(StringPairs *pairs, Mem_Zone *zone, size_t capacity);
void StringPairs_Free(StringPairs *pairs);
void StringPairs_Clear(StringPairs *pairs);
void StringPairs_Copy(StringPairs *destination, Mem_Zone *zone, const StringPairs *source);
void StringPairs_Set(StringPairs *pairs, Mem_Zone *zone, const char *key, const char *value);
/* The result points into the pairs' own block, so use or copy it before the next StringPairs_Set
   or StringPairs_Free. */
const char *StringPairs_Get(const StringPairs *pairs, const char *key);
/* Returns 0 once n is past the last pair, leaving key and value untouched; either may be null. */
int StringPairs_GetIndex(const StringPairs *pairs, size_t n, const char **key, const char **value);

int String_ToInt(const char *text);
double String_ToDouble(const char *text);
int String_ToDoubles(const char *text, double *output, int n);
int String_ToFloats(const char *text, float *output, int n);

#endif
