/*
 * console.h -- the program's text output: Con_Printf splits text into lines
 * and echoes them to standard output.
 * Depends on: system, nmemory.
 */
#ifndef CONSOLE_H
#define CONSOLE_H

void Con_Init(void);
void Con_Shutdown(void);
void Con_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

#endif
