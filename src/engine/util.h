/*
 * util.h -- the text tokenizer of the data-file readers (MD5 meshes and
 * animations, level entity files): names and punctuation, quoted strings
 * and numbers, each with the line on which it starts; and the console tools
 * that write model files for levels (util_tools.cpp): terrain tiles from a
 * height map, model conversion, sky boxes.
 * Depends on: nmemory, nstring; the tools also on shell, texture, material,
 * model and nfile.
 */
#ifndef UTIL_H
#define UTIL_H

#include <stddef.h>

#define UTIL_PARSEC_TOKENTYPE_EOF 0
#define UTIL_PARSEC_TOKENTYPE_NAME 1
#define UTIL_PARSEC_TOKENTYPE_STRING 2
#define UTIL_PARSEC_TOKENTYPE_NUMBER 3

typedef struct Util_ParseC {
    const unsigned char *start;
    const unsigned char *end; /* one past the last byte; the data need not be terminated */
    int tokenType;
    int escapes;              /* decode backslash escapes in quoted strings */
    char *token;              /* text of a name or string token, else null */
    double number;            /* value of a number token */
    int tokenLine;            /* line on which the current token starts */
    int line;                 /* line at the cursor, from 1 */
    const unsigned char *cursor;
} Util_ParseC;

void Util_ParseC_Begin(Util_ParseC *state, const void *data, size_t length, int escapes);
void Util_ParseC_Next(Util_ParseC *state);
void Util_ParseC_End(Util_ParseC *state);

struct Shell_CommandRecord;

/* The console tools: registered after the resource cache has started; nothing to take down. */
void Util_Init(void);
void Util_Shutdown(void);
void Util_RegisterCommand(const struct Shell_CommandRecord *record);
/* util_maketerrain, util_convertmodel and util_makeskybox. */
void Util_Cmd_MakeTerrain(void *data);
void Util_Cmd_ConvertModel(void *data);
void Util_Cmd_MakeSkybox(void *data);

#endif
