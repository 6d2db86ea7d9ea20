/*
 * g_util.h -- info strings: backslash-separated key/value pairs carried by
 * the connectionless handshake and server queries, and kept by the server
 * as each player's userinfo; and a command-line splitter.
 * Depends on: nmemory, nstring, console.
 */
#ifndef G_UTIL_H
#define G_UTIL_H

#include <stddef.h>

#include "nmemory.h"

#define G_INFOSTRING_ABSENT (-1)
#define G_INFOSTRING_MALFORMED (-2)

/* The value of key (case-sensitive) in output; its length, -1 when absent, -2 when malformed. */
int G_InfoString_Get(const char *text, const char *key, int outputSize, char *output);

/* Sets or adds key (matched without case) in the zone string *text. */
void G_InfoString_Set(char **text, Mem_Zone *zone, const char *key, const char *value);

/* Copies text for use as a value: backslashes dropped, at most outputSize - 1 characters; the length. */
int G_InfoString_CopyValue(const char *text, int outputSize, char *output);

/* Splits line into at most maxTokens rows of rowSize bytes each (rows laid end to end); the count. */
int G_Util_SplitTokens(const char *line, char *rows, int maxTokens, int rowSize);

#endif
