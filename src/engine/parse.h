/*
 * parse.h -- the typed field-table parser: reads entries, each a name and
 * its value, from a shell lexer into a plain structure, driven by a static
 * table of Parse_FieldDef rows (value type and byte offset per name).
 * Every problem is reported with the file name and line and parsing goes on.
 * Depends on: shell_lang (lexer), nmemory, console, resource, texture and
 * material (texture rows).
 */
#ifndef PARSE_H
#define PARSE_H

#include <stddef.h>
#include <stdint.h>

#include "nmemory.h"
#include "shell_lang.h"

/* Field types; the values 3, 5, 10, 13 and 15 are not used. */
#define PARSE_FIELD_RESOURCE 1   /* one word or string: a resource registered by name, its handle stored */
#define PARSE_FIELD_FLOAT 2      /* one number: a float */
#define PARSE_FIELD_FLOAT3 4     /* three numbers: three floats */
#define PARSE_FIELD_INT 6        /* one number: a 32-bit integer */
#define PARSE_FIELD_FLOATCONST 7 /* a constant's name or a number: a float */
#define PARSE_FIELD_INTCONST 8   /* a constant's name or a number: an integer */
#define PARSE_FIELD_STRING 9     /* one word or string: a pointer to a copy in the row's zone */
#define PARSE_FIELD_FLAGS 11     /* flag names or numbers joined by the word |, ORed in */
#define PARSE_FIELD_STRUCT 12    /* entries of the subtable, as many as follow */
#define PARSE_FIELD_SUBFIELD 14  /* exactly one entry of the subtable */
#define PARSE_FIELD_CALLBACK 16  /* whatever the callback reads */

struct Parse_FieldDef;

/* Reads its own tokens; may replace the data and the table the current Parse_Fields call goes on with. */
typedef void (*Parse_FieldCallback)(Shell_Lexer *lexer, const char *fileName, void **data,
                                    const struct Parse_FieldDef **table);

typedef struct Parse_FlagName {
    const char *name; /* null ends the list */
    int32_t value;
} Parse_FlagName;

typedef struct Parse_Constant {
    const char *name; /* null ends the list */
    float floatValue;
    int32_t intValue;
} Parse_Constant;

/* One row of a field table; a row with a null name ends the table. */
typedef struct Parse_FieldDef {
    const char *name; /* matched case-insensitively */
    int32_t type;
    size_t offset; /* of the field in the structure being filled */
    const struct Parse_FieldDef *subtable;
    Parse_FieldCallback callback;
    int32_t resourceType;  /* type 1: a Resource_Type */
    int32_t resourceFlags; /* type 1: registration flags */
    void *extra;           /* type 1 textures: where handles go, and whose material flags adjust the texture flags */
    Mem_Zone *stringZone;  /* type 9: null means Mem_GlobalClump */
    const Parse_FlagName *flagNames;
    const Parse_Constant *constants;
} Parse_FieldDef;

/*
 * Reads entries into data until the end of the text; below the top level
 * (depth > 0) until a name the table does not know, which is put back; at
 * a negative depth exactly one entry. Data may be null: values are read and
 * checked, nothing is stored.
 */
void Parse_Fields(Shell_Lexer *lexer, const char *fileName, void *data, const Parse_FieldDef *table, int depth);
/* Sets the extra pointer of every type-1 row of table (not of its subtables). */
void Parse_SetResourceExtra(Parse_FieldDef *table, void *extra);

#endif
