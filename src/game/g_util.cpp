/*
 * g_util.cpp -- info strings and the command-line splitter.
 *
 * Info string format: optional leading text (a command word such as
 * "clientconnect") that is not part of the pairs, then pairs written as
 * '\' key '\' value, for example
 *     clientconnect\name\Player\rate\2500\challenge\
 * Keys and values hold no backslash; a value may be empty.
 */
#include "g_util.h"

#include <string.h>
#include <strings.h>

#include "console.h"
#include "nstring.h"

/*
 * Finds the pair of key: 1 with its value's bounds, 0 when the pairs end
 * first, -1 when an element does not start with a backslash.
 */
static int G_InfoString_FindPair(const char *text, const char *key, int ignoreCase, const char **valueStart,
                                 const char **valueEnd)
{
    size_t keyLength = strlen(key);
    const char *s = strchr(text, '\\');

    if (!s)
        return 0;
    while (*s) {
        const char *keyStart = s + 1;
        const char *keyEnd = strchr(keyStart, '\\');
        const char *end;

        if (*s != '\\' || !keyEnd)
            return -1;
        end = strchr(keyEnd + 1, '\\');
        if (!end)
            end = keyEnd + 1 + strlen(keyEnd + 1);
        if ((size_t)(keyEnd - keyStart) == keyLength &&
            !(ignoreCase ? strncasecmp(keyStart, key, keyLength) : strncmp(keyStart, key, keyLength))) {
            *valueStart = keyEnd + 1;
            *valueEnd = end;
            return 1;
        }
        s = end;
    }
    return 0;
}

int G_InfoString_Get(const char *text, const char *key, int outputSize, char *output)
{
    const char *valueStart = NULL;
    const char *valueEnd = NULL;
    size_t length;
    int found;

    if (outputSize > 0)
        output[0] = 0;
    found = G_InfoString_FindPair(text ? text : "", key ? key : "", 0, &valueStart, &valueEnd);
    if (found < 0) {
        Con_Printf("G_InfoString_Get: infostring improperly terminated\n");
        return G_INFOSTRING_MALFORMED;
    }
    if (!found)
        return G_INFOSTRING_ABSENT;
    if (outputSize <= 0)
        return 0;
    length = (size_t)(valueEnd - valueStart);
    if (length > (size_t)outputSize - 1)
        length = (size_t)outputSize - 1;
    memcpy(output, valueStart, length);
    output[length] = 0;
    return (int)length;
}

void G_InfoString_Set(char **text, Mem_Zone *zone, const char *key, const char *value)
{
    const char *valueStart = NULL;
    const char *valueEnd = NULL;
    char *pair;
    int found = 0;

    if (!key)
        key = "";
    if (!value)
        value = "";
    Con_Printf("G_InfoString_Set %s %s %s\n", *text ? *text : "", key, value);
    /* A backslash in either would change what the pairs are. */
    if (strchr(key, '\\') || strchr(value, '\\')) {
        Con_Printf("G_InfoString_Set: keys and values may not hold a backslash\n");
        return;
    }
    if (*text)
        found = G_InfoString_FindPair(*text, key, 1, &valueStart, &valueEnd);
    if (found < 0) {
        Con_Printf("G_InfoString_Set: infostring improperly terminated\n");
        return;
    }
    if (found) {
        size_t position = (size_t)(valueStart - *text);
        String_Delete(text, zone, position, (size_t)(valueEnd - valueStart));
        String_Insert(text, zone, position, value);
        return;
    }
    pair = String_Format(zone, "\\%s\\%s", key, value);
    String_Append(text, zone, pair);
    String_Free(&pair);
}

int G_InfoString_CopyValue(const char *text, int outputSize, char *output)
{
    int length = 0;

    if (outputSize <= 0)
        return 0;
    for (; text && *text && length < outputSize - 1; text++)
        if (*text != '\\')
            output[length++] = *text;
    output[length] = 0;
    return length;
}

int G_Util_SplitTokens(const char *line, char *rows, int maxTokens, int rowSize)
{
    const signed char *s = (const signed char *)(line ? line : "");
    int count = 0;

    if (rowSize <= 0)
        return 0;
    for (;;) {
        char *row;
        int length = 0;
        int quoted = 0;

        /* Separators: every byte that reads at most 32 as a signed char (bytes 128..255 too). */
        while (*s && *s <= 32)
            s++;
        if (!*s || count >= maxTokens)
            break;
        row = rows + (size_t)count * (size_t)rowSize;
        if (*s == '"') {
            quoted = 1;
            s++;
        }
        while (*s) {
            char c = (char)*s;
            if (quoted ? c == '"' : *s <= 32)
                break;
            if (c == '\\') {
                s++;
                if (!*s)
                    break;
                c = *s == 'n' ? '\n' : (char)*s;
            }
            if (length < rowSize - 1)
                row[length++] = c;
            s++;
        }
        row[length] = 0;
        if (quoted && *s == '"')
            s++;
        count++;
    }
    return count;
}
