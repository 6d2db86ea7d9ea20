/*
 * nstring.cpp -- zone-owned strings and key/value pairs.
 *
 * StringPairs data: pairs back to back as key '\0' value '\0'; keys are
 * unique and compared with case.
 */
#include "nstring.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

/* Replaces *string by length bytes of text (not necessarily terminated). */
static size_t String_Replace(char **string, Mem_Zone *zone, const char *text, size_t length, const char *file,
                             int line)
{
    // One byte more than length is requested for the terminator, so a length of 0 still yields a
    // one-byte block holding "" rather than NULL.
    char *fresh = (char *)Mem_Alloc(Mem_ZoneFor(zone, length + 1), length + 1, file, line);

    // The copy comes before the old block is freed, so text may point into *string itself, as when
    // a string is cut down to a part of itself.
    memcpy(fresh, text, length);
    fresh[length] = 0;
    if (*string)
        Mem_Free(*string, __FILE__, __LINE__);
    *string = fresh;
    return length;
}

/* Builds head + middle + tail in a fresh block of the zone. */
static size_t String_Splice(char **string, Mem_Zone *zone, const char *head, size_t headLength, const char *middle,
                            size_t middleLength, const char *tail, size_t tailLength)
{
    size_t length = headLength + middleLength + tailLength;
    char *fresh;

    // An empty result is stored as NULL, not as a one-byte "". Deleting the whole string therefore
    // leaves *string NULL, while String_Set with "" leaves an allocated empty string;
    // String_Length gives 0 for both.
    if (!length) {
        String_Free(string);
        return 0;
    }
    fresh = (char *)Mem_Alloc(Mem_ZoneFor(zone, length + 1), length + 1, __FILE__, __LINE__);
    // Callers pass head and tail as pointers into the current *string, so the three pieces must be
    // copied before that block is released below.
    memcpy(fresh, head, headLength);
    memcpy(fresh + headLength, middle, middleLength);
    memcpy(fresh + headLength + middleLength, tail, tailLength);
    fresh[length] = 0;
    if (*string)
        Mem_Free(*string, __FILE__, __LINE__);
    *string = fresh;
    return length;
}

// The block has length + 1 bytes and belongs to the caller. No terminator is written here, so the
// caller has to fill the text and end it.
char *String_Alloc(Mem_Zone *zone, size_t length)
{
    if (!length)
        return NULL;
    return (char *)Mem_Alloc(Mem_ZoneFor(zone, length + 1), length + 1, __FILE__, __LINE__);
}

void String_Free(char **string)
{
    if (*string)
        Mem_Free(*string, __FILE__, __LINE__);
    *string = NULL;
}

// NULL text is treated as "". The file and line of the caller are passed on, so the allocation is
// recorded under the caller's position.
size_t String_Set(char **string, Mem_Zone *zone, const char *text, const char *file, int line)
{
    if (!text)
        text = "";
    return String_Replace(string, zone, text, strlen(text), file, line);
}

int String_SetChar(char **string, Mem_Zone *zone, char character, const char *file, int line)
{
    // The address of the parameter serves as a text without a terminator, which works because
    // String_Replace copies by length. A zero character gives length 0 and so an empty string.
    return (int)String_Replace(string, zone, &character, character ? 1 : 0, file, line);
}

size_t String_SetSub(char **string, Mem_Zone *zone, const char *text, size_t start, size_t count, const char *file,
                     int line)
{
    size_t length = String_Length(text);

    // With nothing to take, the destination stays as it was and its present length is returned; it
    // is not emptied.
    if (!length || start >= length)
        return String_Length(*string);
    // Comparing with length - start avoids the overflow that start + count could have, and start <
    // length is already known here. A huge count thus means "to the end": "abcdef" with start 4
    // gives "ef".
    if (count > length - start)
        count = length - start;
    return String_Replace(string, zone, text + start, count, file, line);
}

size_t String_Append(char **string, Mem_Zone *zone, const char *text)
{
    size_t length = String_Length(*string);
    size_t add = String_Length(text);

    if (!add)
        return length;
    // A NULL string is replaced by "" so that memcpy gets a valid pointer even for zero bytes.
    // text may be *string itself, since the old block is freed only after copying.
    return String_Splice(string, zone, *string ? *string : "", length, text, add, "", 0);
}

size_t String_Insert(char **string, Mem_Zone *zone, size_t position, const char *text)
{
    return String_InsertSub(string, zone, position, text, 0, String_Length(text));
}

size_t String_InsertSub(char **string, Mem_Zone *zone, size_t position, const char *text, size_t start,
                        size_t count)
{
    size_t length = String_Length(*string);
    size_t textLength = String_Length(text);

    if (!textLength || !count || start >= textLength)
        return length;
    if (count > textLength - start)
        count = textLength - start;
    // An empty or NULL string has no head or tail to keep, so position is ignored and the inserted
    // part becomes the whole string.
    if (!length)
        return String_Replace(string, zone, text + start, count, __FILE__, __LINE__);
    if (position > length)
        position = length;
    // Position splits the old text in two. Inserting "XY" at 2 into "abcd" joins "ab", "XY" and
    // "cd" and returns 6.
    return String_Splice(string, zone, *string, position, text + start, count, *string + position,
                         length - position);
}

size_t String_InsertChar(char **string, Mem_Zone *zone, size_t position, char character)
{
    size_t length = String_Length(*string);

    if (!character)
        return length;
    if (position > length)
        position = length;
    return String_Splice(string, zone, *string ? *string : "", position, &character, 1,
                         *string ? *string + position : "", length - position);
}

size_t String_Delete(char **string, Mem_Zone *zone, size_t position, size_t count)
{
    size_t length = String_Length(*string);

    if (!length || !count || position >= length)
        return length;
    if (count > length - position)
        count = length - position;
    // Only the parts around the gap are joined. For "abcdef" with position 2 and count 3, the head
    // is "ab", the tail starts at 5 and the result is "abf".
    return String_Splice(string, zone, *string, position, "", 0, *string + position + count,
                         length - position - count);
}

size_t String_Length(const char *text)
{
    return text ? strlen(text) : 0;
}

int String_Compare(const char *a, const char *b)
{
    return strcmp(a ? a : "", b ? b : "");
}

int String_CompareNoCase(const char *a, const char *b)
{
    return strcasecmp(a ? a : "", b ? b : "");
}

int String_CompareN(const char *a, const char *b, size_t n)
{
    return strncmp(a ? a : "", b ? b : "", n);
}

int String_CompareNNoCase(const char *a, const char *b, size_t n)
{
    return strncasecmp(a ? a : "", b ? b : "", n);
}

int String_EndsWith(const char *text, const char *ending)
{
    size_t length = String_Length(text);
    size_t endLength = String_Length(ending);

    // An empty ending counts as no match. The length test also keeps the subtraction below from
    // wrapping around.
    if (!endLength || endLength > length)
        return 0;
    return !strcmp(text + length - endLength, ending);
}

void String_ToLower(char *text)
{
    if (!text)
        return;
    // The cast is needed because tolower is undefined for negative values other than EOF, which a
    // signed char gives for bytes above 127.
    for (; *text; text++)
        *text = (char)tolower((unsigned char)*text);
}

size_t String_CountChar(const char *text, char character)
{
    size_t count = 0;

    if (!text)
        return 0;
    for (; *text; text++)
        if (*text == character)
            count++;
    return count;
}

// Formats into a new block owned by the zone. The result is NULL for a NULL format, a formatting
// error, an empty result or a text above 0xFFFFF bytes, so callers must expect NULL even where ""
// might seem natural.
char *String_VFormat(Mem_Zone *zone, const char *format, va_list args)
{
    char local[4096];
    char *result = NULL;
    va_list copy;
    int length;

    if (!format)
        return NULL;
    // vsnprintf uses up its argument list, and a long text needs a second pass, so each pass works
    // on its own copy of args.
    va_copy(copy, args);
    length = vsnprintf(local, sizeof(local), format, copy);
    va_end(copy);
    if (length <= 0)
        return NULL;
    // vsnprintf returns the length without the terminator, so 4095 still fits the local buffer and
    // 4096 goes on to the larger one.
    if (length < (int)sizeof(local)) {
        String_Replace(&result, zone, local, (size_t)length, __FILE__, __LINE__);
        return result;
    }
    if (length > 0xFFFFF)
        return NULL;
    // The scratch block holds the longest accepted text plus its terminator. It is only temporary:
    // the result is copied to a block of its exact size in the caller's zone, and the scratch is
    // freed on both outcomes below.
    char *scratch = (char *)Mem_Alloc(Mem_GlobalZone, 0x100001, __FILE__, __LINE__);
    va_copy(copy, args);
    length = vsnprintf(scratch, 0x100001, format, copy);
    va_end(copy);
    if (length > 0 && length <= 0xFFFFF)
        String_Replace(&result, zone, scratch, (size_t)length, __FILE__, __LINE__);
    Mem_Free(scratch, __FILE__, __LINE__);
    return result;
}

char *String_Format(Mem_Zone *zone, const char *format, ...)
{
    va_list args;
    char *result;

    va_start(args, format);
    result = String_VFormat(zone, format, args);
    va_end(args);
    return result;
}

/* ---------------------------------------------------------------------- */

void StringPairs_Init(StringPairs *pairs, Mem_Zone *zone, size_t capacity)
{
    pairs->used = 0;
    pairs->capacity = 0;
    pairs->data = NULL;
    if (capacity) {
        pairs->data = (char *)Mem_Alloc(zone, capacity, __FILE__, __LINE__);
        pairs->capacity = capacity;
    }
}

void StringPairs_Free(StringPairs *pairs)
{
    if (pairs->data)
        Mem_Free(pairs->data, __FILE__, __LINE__);
    pairs->data = NULL;
    pairs->used = 0;
    pairs->capacity = 0;
}

// Only the fill mark is reset; the block and its capacity stay for the next pairs.
void StringPairs_Clear(StringPairs *pairs)
{
    pairs->used = 0;
}

// The destination is initialised from scratch and its earlier block is not freed, so it must not
// own one on entry. The new block is exactly as large as the used data; an empty source gives no
// block.
void StringPairs_Copy(StringPairs *destination, Mem_Zone *zone, const StringPairs *source)
{
    StringPairs_Init(destination, zone, (size_t)source->used);
    if (source->used) {
        memcpy(destination->data, source->data, (size_t)source->used);
        destination->used = source->used;
    }
}

void StringPairs_Set(StringPairs *pairs, Mem_Zone *zone, const char *key, const char *value)
{
    size_t keyLength = String_Length(key);
    size_t valueLength;
    uint64_t need;
    uint64_t offset;

    if (!keyLength)
        return;
    if (!value)
        value = "";
    valueLength = strlen(value);

    // This is the room for appending a new pair with its two terminators. Replacing a value needs
    // no more than that, so one check before the search covers both cases.
    need = pairs->used + keyLength + valueLength + 2;
    if (pairs->capacity < need) {
        // Capacity starts at 128 or more and doubles until it suffices: from 128, a need of 300
        // leads to 256 and then 512.
        uint64_t capacity = pairs->capacity < 128 ? 128 : pairs->capacity;
        while (capacity < need)
            capacity *= 2;
        Mem_Realloc(zone, (void **)&pairs->data, (size_t)capacity, __FILE__, __LINE__);
        pairs->capacity = capacity;
    }

    for (offset = 0; offset < pairs->used;) {
        char *k = pairs->data + offset;
        size_t kl = strlen(k);
        char *v = k + kl + 1;
        size_t vl = strlen(v);
        uint64_t next = offset + kl + vl + 2;

        // The lengths are compared first, so memcmp stays within both keys and a key that is only
        // a prefix of another does not match.
        if (kl == keyLength && !memcmp(k, key, keyLength)) {
            char *rest = pairs->data + next;
            size_t restLength = (size_t)(pairs->used - next);
            if (valueLength) {
                // The following pairs must move before the value is written, or a longer value
                // would overwrite them. With a=1 and b=2 (8 bytes), setting a to "xyz" moves the
                // last 4 bytes from offset 4 to 6, and used becomes 10.
                memmove(v + valueLength + 1, rest, restLength);
                memcpy(v, value, valueLength + 1);
                pairs->used = pairs->used - vl + valueLength;
            } else {
                // An empty value removes the existing pair: the rest slides down over its key, and
                // used shrinks by both texts and their terminators.
                memmove(k, rest, restLength);
                pairs->used -= kl + vl + 2;
            }
            return;
        }
        offset = next;
    }
    memcpy(pairs->data + pairs->used, key, keyLength + 1);
    memcpy(pairs->data + pairs->used + keyLength + 1, value, valueLength + 1);
    pairs->used += keyLength + valueLength + 2;
}

// Returns a pointer into the pairs' own block, or NULL if the key is absent. A later
// StringPairs_Set can move or overwrite that text, so copy it if it must last.
const char *StringPairs_Get(const StringPairs *pairs, const char *key)
{
    uint64_t offset;

    if (!key)
        return NULL;
    for (offset = 0; offset < pairs->used;) {
        const char *k = pairs->data + offset;
        size_t kl = strlen(k);
        const char *v = k + kl + 1;
        if (!strcmp(k, key))
            return v;
        offset += kl + strlen(v) + 2;
    }
    return NULL;
}

// Indexes count from 0 in storage order, and removing a pair shifts the later ones down by one.
// Returns 0 past the end and then leaves key and value untouched; either pointer may be NULL.
int StringPairs_GetIndex(const StringPairs *pairs, size_t n, const char **key, const char **value)
{
    uint64_t offset;
    size_t i = 0;

    for (offset = 0; offset < pairs->used; i++) {
        const char *k = pairs->data + offset;
        size_t kl = strlen(k);
        const char *v = k + kl + 1;
        if (i == n) {
            if (key)
                *key = k;
            if (value)
                *value = v;
            return 1;
        }
        offset += kl + strlen(v) + 2;
    }
    return 0;
}

/* ---------------------------------------------------------------------- */

static const char *String_SkipBlanks(const char *text)
{
    // Every byte from 1 to 32 counts as blank, control characters included. The unsigned cast
    // keeps bytes above 127 from looking negative and being skipped.
    while (*text && (unsigned char)*text < '!')
        text++;
    return text;
}

int String_ToInt(const char *text)
{
    if (!text)
        return 0;
    return atoi(String_SkipBlanks(text));
}

double String_ToDouble(const char *text)
{
    if (!text)
        return 0;
    return strtod(String_SkipBlanks(text), NULL);
}

/* Converts the next blank-separated token; 0 at the end of the text. */
static int String_NextNumber(const char **text, double *value)
{
    const char *p = String_SkipBlanks(*text);

    if (!*p)
        return 0;
    *value = strtod(p, NULL);
    // The step goes to the next blank, not to where strtod stopped, so each call moves forward
    // even on text that is no number. "1,5 abc 3" yields 1, 0 and 3.
    while (*p && (unsigned char)*p >= '!')
        p++;
    *text = p;
    return 1;
}

int String_ToDoubles(const char *text, double *output, int n)
{
    int count = 0;
    int i;

    // Outputs without a token stay 0: "1 2" with n = 3 gives 1, 2, 0 and returns 2.
    for (i = 0; i < n; i++)
        output[i] = 0;
    while (text && count < n && String_NextNumber(&text, &output[count]))
        count++;
    return count;
}

int String_ToFloats(const char *text, float *output, int n)
{
    double value = 0;
    int count = 0;
    int i;

    for (i = 0; i < n; i++)
        output[i] = 0;
    // String_NextNumber writes a double, so each number passes through value before it is narrowed
    // to float.
    while (text && count < n && String_NextNumber(&text, &value))
        output[count++] = (float)value;
    return count;
}
