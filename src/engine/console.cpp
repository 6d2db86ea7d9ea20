/*
 * console.cpp -- console output. Until the line ring and the input line
 * exist, printing echoes to standard output only.
 */
#include "console.h"

#include <stdarg.h>

#include "system.h"

void Con_Init(void)
{
}

void Con_Shutdown(void)
{
}

void Con_Printf(const char *format, ...)
{
    char text[16384];
    va_list args;

    va_start(args, format);
    System_vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    System_Printf("%s", text);
}
