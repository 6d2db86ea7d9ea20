/*
 * util.cpp -- the text tokenizer.
 *
 * Token rules: white space and // and non-nesting block comments separate
 * tokens; a digit, '+' or '-' starts a number (integer part, optional
 * fraction, optional d/D/e/E exponent); '"' starts a string running to the
 * next '"'; ( ) { } ; are one-character names; anything else starts a name
 * that runs to white space, punctuation or the end. CR LF, CR and LF each
 * end one line. Every byte value is data: only the end of the buffer ends it.
 */
#include "util.h"

#include <string.h>

#include "nmemory.h"
#include "nstring.h"

#define UTIL_PARSEC_END (-1)
/*
 * Exponents beyond this saturate every non-zero double to infinity or zero
 * (about 632 steps of 10 lie between the smallest and the largest double).
 */
#define UTIL_PARSEC_MAXEXPONENT 1000
/* Token texts up to this size go to the global clump; longer ones to the global zone. */
#define UTIL_PARSEC_CLUMPTEXT 0x10000

static int Util_ParseC_Peek(const Util_ParseC *state, size_t ahead)
{
    if ((size_t)(state->end - state->cursor) <= ahead)
        return UTIL_PARSEC_END;
    return state->cursor[ahead];
}

static int Util_ParseC_IsSpace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static int Util_ParseC_IsPunctuation(int c)
{
    return c == '(' || c == ')' || c == '{' || c == '}' || c == ';';
}

static int Util_ParseC_IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

/* Skips one byte, counting line ends. */
static void Util_ParseC_Advance(Util_ParseC *state)
{
    int c = Util_ParseC_Peek(state, 0);

    if (c == UTIL_PARSEC_END)
        return;
    if (c == '\r' && Util_ParseC_Peek(state, 1) == '\n') {
        state->line++;
        state->cursor += 2;
        return;
    }
    if (c == '\r' || c == '\n')
        state->line++;
    state->cursor++;
}

static void Util_ParseC_FreeText(Util_ParseC *state)
{
    String_Free(&state->token);
}

static char *Util_ParseC_NewText(size_t length)
{
    Mem_Zone *zone = length < UTIL_PARSEC_CLUMPTEXT ? Mem_GlobalClump : Mem_GlobalZone;

    return (char *)Mem_Alloc(zone, length + 1, __FILE__, __LINE__);
}

static void Util_ParseC_SkipSpaceAndComments(Util_ParseC *state)
{
    for (;;) {
        int c = Util_ParseC_Peek(state, 0);

        if (Util_ParseC_IsSpace(c)) {
            Util_ParseC_Advance(state);
        } else if (c == '/' && Util_ParseC_Peek(state, 1) == '/') {
            while ((c = Util_ParseC_Peek(state, 0)) != UTIL_PARSEC_END && c != '\r' && c != '\n')
                state->cursor++;
            Util_ParseC_Advance(state);
        } else if (c == '/' && Util_ParseC_Peek(state, 1) == '*') {
            state->cursor += 2;
            while ((c = Util_ParseC_Peek(state, 0)) != UTIL_PARSEC_END) {
                if (c == '*' && Util_ParseC_Peek(state, 1) == '/') {
                    state->cursor += 2;
                    break;
                }
                Util_ParseC_Advance(state);
            }
        } else {
            return;
        }
    }
}

static void Util_ParseC_ReadNumber(Util_ParseC *state)
{
    double value = 0;
    int negative = 0;
    int c = Util_ParseC_Peek(state, 0);

    state->tokenType = UTIL_PARSEC_TOKENTYPE_NUMBER;
    if (c == '-' || c == '+') {
        negative = c == '-';
        state->cursor++;
    }
    while (Util_ParseC_IsDigit(c = Util_ParseC_Peek(state, 0))) {
        value = value * 10 + (c - '0');
        state->cursor++;
    }
    if (c == '.') {
        double factor = 0.1;
        state->cursor++;
        while (Util_ParseC_IsDigit(c = Util_ParseC_Peek(state, 0))) {
            value = value + factor * (c - '0');
            factor = factor / 10;
            state->cursor++;
        }
    }
    if (negative)
        value = -value;
    if (c == 'd' || c == 'D' || c == 'e' || c == 'E') {
        int exponent = 0;
        int negativeExponent = 0;
        int i;

        state->cursor++;
        c = Util_ParseC_Peek(state, 0);
        if (c == '-' || c == '+') {
            negativeExponent = c == '-';
            state->cursor++;
        }
        while (Util_ParseC_IsDigit(c = Util_ParseC_Peek(state, 0))) {
            if (exponent < UTIL_PARSEC_MAXEXPONENT)
                exponent = exponent * 10 + (c - '0');
            state->cursor++;
        }
        if (exponent > UTIL_PARSEC_MAXEXPONENT)
            exponent = UTIL_PARSEC_MAXEXPONENT;
        for (i = 0; i < exponent; i++) {
            if (negativeExponent)
                value /= 10;
            else
                value *= 10;
        }
    }
    state->number = value;
}

/* Decodes one string byte at the cursor into *out; 0 at the closing quote or the end. */
static int Util_ParseC_StringByte(Util_ParseC *state, char *out, int *count)
{
    int c = Util_ParseC_Peek(state, 0);

    if (c == UTIL_PARSEC_END || c == '"')
        return 0;
    if (c == '\\' && state->escapes) {
        int next = Util_ParseC_Peek(state, 1);
        char decoded = 0;

        switch (next) {
        case '"': decoded = '"'; break;
        case '\'': decoded = '\''; break;
        case '\\': decoded = '\\'; break;
        case 'n': decoded = '\n'; break;
        case 'r': decoded = '\r'; break;
        case 't': decoded = '\t'; break;
        default: break;
        }
        if (decoded) {
            out[0] = decoded;
            *count = 1;
            state->cursor += 2;
            return 1;
        }
        /* An unknown escape keeps both bytes: the backslash now, the next byte on the next call. */
    }
    out[0] = (char)c;
    *count = 1;
    Util_ParseC_Advance(state);
    if (c == '\r' && state->cursor > state->start && state->cursor[-1] == '\n') {
        out[1] = '\n';
        *count = 2;
    }
    return 1;
}

static void Util_ParseC_ReadString(Util_ParseC *state)
{
    const unsigned char *first;
    int firstLine;
    size_t length = 0;
    char bytes[2];
    int count;
    char *text;

    state->tokenType = UTIL_PARSEC_TOKENTYPE_STRING;
    state->cursor++;
    first = state->cursor;
    firstLine = state->line;
    /* Measure, then decode again into a block of the right size. */
    while (Util_ParseC_StringByte(state, bytes, &count))
        length += (size_t)count;
    state->cursor = first;
    state->line = firstLine;
    text = Util_ParseC_NewText(length);
    length = 0;
    while (Util_ParseC_StringByte(state, bytes, &count)) {
        memcpy(text + length, bytes, (size_t)count);
        length += (size_t)count;
    }
    text[length] = 0;
    state->token = text;
    if (Util_ParseC_Peek(state, 0) == '"')
        state->cursor++;
}

static void Util_ParseC_ReadName(Util_ParseC *state)
{
    const unsigned char *first = state->cursor;
    size_t length;
    int c;

    state->tokenType = UTIL_PARSEC_TOKENTYPE_NAME;
    if (Util_ParseC_IsPunctuation(Util_ParseC_Peek(state, 0))) {
        state->cursor++;
    } else {
        while ((c = Util_ParseC_Peek(state, 0)) != UTIL_PARSEC_END && !Util_ParseC_IsSpace(c) &&
               !Util_ParseC_IsPunctuation(c))
            state->cursor++;
    }
    length = (size_t)(state->cursor - first);
    state->token = Util_ParseC_NewText(length);
    memcpy(state->token, first, length);
    state->token[length] = 0;
}

void Util_ParseC_Next(Util_ParseC *state)
{
    int c;

    Util_ParseC_FreeText(state);
    state->tokenType = UTIL_PARSEC_TOKENTYPE_EOF;
    state->number = 0;
    Util_ParseC_SkipSpaceAndComments(state);
    state->tokenLine = state->line;
    c = Util_ParseC_Peek(state, 0);
    if (c == UTIL_PARSEC_END)
        return;
    if (Util_ParseC_IsDigit(c) || c == '+' || c == '-')
        Util_ParseC_ReadNumber(state);
    else if (c == '"')
        Util_ParseC_ReadString(state);
    else
        Util_ParseC_ReadName(state);
}

void Util_ParseC_Begin(Util_ParseC *state, const void *data, size_t length, int escapes)
{
    memset(state, 0, sizeof(*state));
    state->start = (const unsigned char *)data;
    state->end = state->start + (data ? length : 0);
    state->cursor = state->start;
    state->escapes = escapes;
    state->line = 1;
    state->tokenLine = 1;
    Util_ParseC_Next(state);
}

void Util_ParseC_End(Util_ParseC *state)
{
    Util_ParseC_FreeText(state);
    state->tokenType = UTIL_PARSEC_TOKENTYPE_EOF;
}
