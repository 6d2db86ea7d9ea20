/*
 * parse.cpp -- the typed field-table parser.
 *
 * Input is shell-lexer text: a flat run of entries, each a field name (a
 * word) and its value tokens. A nested structure (type 12) reads entries of
 * its subtable until a word the subtable does not know, which the level
 * above reads again; a one-sub-field row (type 14) reads exactly one entry.
 * A token of the wrong kind is consumed and reported, and the field keeps
 * what it had.
 */
#include "parse.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "material.h"
#include "nstring.h"
#include "resource.h"
#include "system.h"
#include "texture.h"

/* Where the lexer stood, to read a token again. */
typedef struct Parse_Mark {
    const char *cursor;
    int line;
} Parse_Mark;

static Parse_Mark Parse_Remember(const Shell_Lexer *lexer)
{
    Parse_Mark mark = {lexer->cursor, lexer->line};
    return mark;
}

// Moves the read position back but leaves tokenKind and tokenText as they are: they still describe
// the later token, so a caller must call Shell_Lexer_NextToken again before looking at them.
static void Parse_PutBack(Shell_Lexer *lexer, Parse_Mark mark)
{
    lexer->cursor = mark.cursor;
    lexer->line = mark.line;
}

// For the %s of an error message: a null token text prints as nothing instead of reaching the
// format call as a null pointer.
static const char *Parse_TokenText(const Shell_Lexer *lexer)
{
    return lexer->tokenText ? lexer->tokenText : "";
}

static float Parse_ToFloat(const char *text)
{
    return (float)System_strtod(text, NULL);
}

/* atol, with values beyond 32 bits held at the nearest end. */
static int32_t Parse_ToInt(const char *text)
{
    // Base 10, and reading stops at the first character that is not a digit: "3.7" gives 3 and
    // "0x10" gives 0.
    long value = strtol(text, NULL, 10);

    // Where long has 64 bits, 5000000000 arrives here whole and becomes 2147483647; a plain cast
    // would keep just its low 32 bits. Where long has 32 bits, strtol itself stops at the ends and
    // neither test is met.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return (int32_t)value;
}

static const Parse_FieldDef *Parse_FindRow(const Parse_FieldDef *table, const char *name)
{
    // The first matching row wins, so a later row of the same name is not reached. A null table
    // matches nothing, which makes any word unknown.
    for (; table && table->name; table++)
        if (!String_CompareNoCase(table->name, name))
            return table;
    return NULL;
}

static void *Parse_At(void *data, size_t offset)
{
    // A null structure gives a null field whatever the offset. Without this test, offset 8 on null
    // data would give address 8, and the null tests of the store functions would let it through.
    return data ? (void *)((unsigned char *)data + offset) : NULL;
}

// Rows give bare byte offsets, so the value is copied as bytes, with no demand on the field's
// alignment or declared type. A null field drops the value, which lets a parse without data still
// consume its tokens.
static void Parse_StoreFloat(void *field, float value)
{
    if (field)
        memcpy(field, &value, sizeof(value));
}

static void Parse_StoreInt(void *field, int32_t value)
{
    if (field)
        memcpy(field, &value, sizeof(value));
}

static void Parse_ReadFloat(Shell_Lexer *lexer, const char *fileName, const Parse_FieldDef *row, void *field)
{
    Shell_Lexer_NextToken(lexer);
    // The token is already consumed here, so returning leaves the lexer behind the bad value and
    // the field untouched.
    if (lexer->tokenKind != SHELL_TOKEN_NUMBER) {
        Con_Printf("^3%s:%i: Error: floating point value expected for field ^7%s\n", fileName, lexer->line,
                   row->name);
        return;
    }
    Parse_StoreFloat(field, Parse_ToFloat(lexer->tokenText));
}

static void Parse_ReadConstant(Shell_Lexer *lexer, const char *fileName, const Parse_FieldDef *row, void *field)
{
    const Parse_Constant *constant;

    Shell_Lexer_NextToken(lexer);
    if (lexer->tokenKind == SHELL_TOKEN_WORD) {
        // The loop ends in one of three ways: at a match, at the entry with the null name, or at
        // once when the row has no list. That is why the test after it looks at both the pointer
        // and the name.
        for (constant = row->constants; constant && constant->name; constant++)
            if (!String_CompareNoCase(constant->name, lexer->tokenText))
                break;
        if (!constant || !constant->name) {
            Con_Printf("^3%s: %i: Error: Unknown constant ^7%s^3 for field ^7%s\n", fileName, lexer->line,
                       lexer->tokenText, row->name);
            return;
        }
        // The row's type picks the member of the constant, so a list used by both kinds of row
        // needs floatValue and intValue both filled in.
        if (row->type == PARSE_FIELD_FLOATCONST)
            Parse_StoreFloat(field, constant->floatValue);
        else
            Parse_StoreInt(field, constant->intValue);
        return;
    }
    if (lexer->tokenKind == SHELL_TOKEN_NUMBER) {
        if (row->type == PARSE_FIELD_FLOATCONST)
            Parse_StoreFloat(field, Parse_ToFloat(lexer->tokenText));
        else
            Parse_StoreInt(field, Parse_ToInt(lexer->tokenText));
        return;
    }
    Con_Printf("^3%s: %i: Error: Constant or integer value expected for field ^7%s\n", fileName, lexer->line,
               row->name);
}

static void Parse_ReadFlags(Shell_Lexer *lexer, const char *fileName, const Parse_FieldDef *row, void *field)
{
    int32_t value = 0;

    // Starts from what the field holds, since flags are added and not replaced. With 1 in the
    // field, a name worth 2 and then | 4, the result is 1 | 2 | 4 = 7. Without data the start is 0
    // and the result is dropped at the end.
    if (field)
        memcpy(&value, field, sizeof(value));
    for (;;) {
        Parse_Mark mark;

        Shell_Lexer_NextToken(lexer);
        if (lexer->tokenKind == SHELL_TOKEN_WORD) {
            const Parse_FlagName *flag;
            for (flag = row->flagNames; flag && flag->name; flag++)
                if (!String_CompareNoCase(flag->name, lexer->tokenText))
                    break;
            if (flag && flag->name)
                value |= flag->value;
            else
                Con_Printf("^3%s: %i: Error: Unknown flag ^7%s^3 for field ^7%s\n", fileName, lexer->line,
                           lexer->tokenText, row->name);
        } else if (lexer->tokenKind == SHELL_TOKEN_NUMBER) {
            value |= Parse_ToInt(lexer->tokenText);
        } else {
            Con_Printf("^3%s: %i: Error: Flagname or integer value expected for field ^7%s\n", fileName, lexer->line,
                       row->name);
        }
        // Looks one token ahead for the joining word. Anything else belongs to the next entry, so
        // the mark is taken before reading it and put back after; without that the next field's
        // name would be lost.
        mark = Parse_Remember(lexer);
        Shell_Lexer_NextToken(lexer);
        if (lexer->tokenKind != SHELL_TOKEN_WORD || strcmp(lexer->tokenText, "|") != 0) {
            Parse_PutBack(lexer, mark);
            break;
        }
    }
    // Reached after errors too: the flags that were understood are stored, while unknown names and
    // wrong tokens add nothing.
    Parse_StoreInt(field, value);
}

static void Parse_ReadString(Shell_Lexer *lexer, const char *fileName, const Parse_FieldDef *row, void *field)
{
    char *copy;

    Shell_Lexer_NextToken(lexer);
    if (lexer->tokenKind != SHELL_TOKEN_STRING && lexer->tokenKind != SHELL_TOKEN_WORD) {
        Con_Printf("^3%s:%i: Error: String expected\n", fileName, lexer->line);
        return;
    }
    // Tested after the token was read and checked, so a parse without data reports the same errors
    // and stays in step with the text.
    if (!field)
        return;
    /* The previous string stays where it was: the row's zone owns it. */
    copy = (char *)Mem_Alloc(row->stringZone ? row->stringZone : Mem_GlobalClump, lexer->tokenLength + 1, __FILE__,
                             __LINE__);
    // Copied by length and ended by hand; the allocation has one byte more than the token for that
    // zero. The field then receives the pointer to the copy, not the characters.
    memcpy(copy, lexer->tokenText, lexer->tokenLength);
    copy[lexer->tokenLength] = 0;
    memcpy(field, &copy, sizeof(copy));
}

static void Parse_ReadResource(Shell_Lexer *lexer, const char *fileName, const Parse_FieldDef *row, void *data)
{
    int32_t handle;

    Shell_Lexer_NextToken(lexer);
    if (lexer->tokenKind != SHELL_TOKEN_STRING && lexer->tokenKind != SHELL_TOKEN_WORD) {
        Con_Printf("^3%s:%i: Error: string expected for field ^7%s\n", fileName, lexer->line, row->name);
        return;
    }
    if (row->resourceType == RESOURCE_TYPE_TEXTURE) {
        int flags = row->resourceFlags;
        double intensity = 0;
        char *name;

        if (row->extra)
            flags = Material_TextureFlags(flags, ((const Material *)row->extra)->flags);
        /* The name outlives the token: a bump intensity may follow. */
        name = (char *)Mem_Alloc(Mem_GlobalClump, lexer->tokenLength + 1, __FILE__, __LINE__);
        memcpy(name, lexer->tokenText, lexer->tokenLength);
        name[lexer->tokenLength] = 0;
        // The flags after the material's adjustment decide whether a number has to follow the
        // name. If something else follows, that token is used up, the error is reported and the
        // texture is registered with intensity 0.
        if (flags & TEXTUREFLAG_HEIGHTMAP) {
            Shell_Lexer_NextToken(lexer);
            if (lexer->tokenKind == SHELL_TOKEN_NUMBER)
                intensity = System_strtod(lexer->tokenText, NULL);
            else
                Con_Printf("^3%s:%i: Error: Bumpintensity expected after texture file.\n", fileName, lexer->line);
        }
        // data decides whether the texture is registered, but the handle is written relative to
        // the row's extra pointer. With a null extra the texture is still registered and its
        // handle is not stored.
        if (data) {
            handle = Texture_Register(name, 1, flags, intensity);
            Parse_StoreInt(Parse_At(row->extra, row->offset), handle);
        }
        // The copy served this one call; both paths, with data and without, come through here so
        // that it is freed.
        Mem_Free(name, __FILE__, __LINE__);
        return;
    }
    if (!data)
        return;
    handle = Resource_Register(row->resourceType, lexer->tokenText, row->resourceFlags, 0, 0, 0);
    Parse_StoreInt(Parse_At(data, row->offset), handle);
}

void Parse_Fields(Shell_Lexer *lexer, const char *fileName, void *data, const Parse_FieldDef *table, int depth)
{
    for (;;) {
        // Taken before the name is read, so that putting it back makes the level above see the
        // same word again.
        Parse_Mark mark = Parse_Remember(lexer);
        const Parse_FieldDef *row;
        void *field;

        Shell_Lexer_NextToken(lexer);
        if (lexer->tokenKind == SHELL_TOKEN_END)
            return;
        if (lexer->tokenKind != SHELL_TOKEN_WORD) {
            if (lexer->tokenText && lexer->tokenText[0])
                Con_Printf("^3%s:%i Error: Unexpected token ^7%s\n", fileName, lexer->line, lexer->tokenText);
            else
                Con_Printf("^3%s:%i Error: Unexpected data.\n", fileName, lexer->line);
            // A single-entry read ends even when its entry was bad, or it would take entries that
            // belong to its caller.
            if (depth < 0)
                return;
            // Goes on with the next token, so the values left behind by an unknown field are
            // reported one by one until a word comes that the table knows.
            continue;
        }

        row = Parse_FindRow(table, lexer->tokenText);
        if (!row) {
            // A word unknown here ends the structure without a message, since it may be a field of
            // the level above. If level 2 and level 1 both give it back, level 0 finally reports
            // it and skips it.
            if (depth > 0) {
                Parse_PutBack(lexer, mark);
                return;
            }
            if (depth == 0) {
                Con_Printf("^3%s:%i: Error: Unknown field type: ^7%s\n", fileName, lexer->line, Parse_TokenText(lexer));
                continue;
            }
            Con_Printf("^3%s:%i: Error: Unknown subfield type: ^7%s\n", fileName, lexer->line, Parse_TokenText(lexer));
            return;
        }
        // The two excepted types can do without data: a callback may create it, and a single-entry
        // read gives this message itself for the entry it finds. After the warning the value is
        // still read, so the text stays in step.
        if (!data && row->type != PARSE_FIELD_SUBFIELD && row->type != PARSE_FIELD_CALLBACK)
            Con_Printf("^3%s:%i: (nil) data pointer, you probably defined data without creating it first\n", fileName,
                       lexer->line);

        field = Parse_At(data, row->offset);
        switch (row->type) {
        case PARSE_FIELD_RESOURCE:
            Parse_ReadResource(lexer, fileName, row, data);
            break;
        case PARSE_FIELD_FLOAT:
            Parse_ReadFloat(lexer, fileName, row, field);
            break;
        case PARSE_FIELD_FLOAT3:
            Parse_ReadFloat(lexer, fileName, row, field);
            // Each component is read and checked by itself: a bad second number leaves the old
            // second float, while the first and third are stored at byte offsets 0 and 8.
            Parse_ReadFloat(lexer, fileName, row, Parse_At(field, sizeof(float)));
            Parse_ReadFloat(lexer, fileName, row, Parse_At(field, 2 * sizeof(float)));
            break;
        case PARSE_FIELD_INT:
            Shell_Lexer_NextToken(lexer);
            if (lexer->tokenKind == SHELL_TOKEN_NUMBER)
                Parse_StoreInt(field, Parse_ToInt(lexer->tokenText));
            else
                Con_Printf("^3%s:%i: Error: integer value expected for field ^7%s\n", fileName, lexer->line,
                           row->name);
            break;
        case PARSE_FIELD_FLOATCONST:
        case PARSE_FIELD_INTCONST:
            Parse_ReadConstant(lexer, fileName, row, field);
            break;
        case PARSE_FIELD_STRING:
            Parse_ReadString(lexer, fileName, row, field);
            break;
        case PARSE_FIELD_FLAGS:
            Parse_ReadFlags(lexer, fileName, row, field);
            break;
        case PARSE_FIELD_STRUCT:
            Parse_Fields(lexer, fileName, field, row->subtable, depth + 1);
            break;
        case PARSE_FIELD_SUBFIELD:
            Parse_Fields(lexer, fileName, field, row->subtable, -1);
            break;
        case PARSE_FIELD_CALLBACK:
            // Gets the addresses of this call's own data and table, so what it puts there holds
            // for the entries that follow in this loop and ends with it; the calling level keeps
            // its own.
            if (row->callback)
                row->callback(lexer, fileName, &data, &table);
            break;
        default:
            Con_Printf("^3%s:%i: Engine error, invalid field type %i\n", fileName, lexer->line, row->type);
            break;
        }
        // The single entry has been read, whatever its type.
        if (depth < 0)
            return;
    }
}

void Parse_SetResourceExtra(Parse_FieldDef *table, void *extra)
{
    // The pointer is written into the table itself, so it must be set before the parse that needs
    // it and stays for later parses with the same table.
    for (; table && table->name; table++)
        if (table->type == PARSE_FIELD_RESOURCE)
            table->extra = extra;
}
