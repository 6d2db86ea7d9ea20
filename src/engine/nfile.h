/*
 * nfile.h -- the file layer: relative names resolved against the search
 * paths (the user copy of the game folder first, then the installed one),
 * then the mounted file-system groups; writes into the write directory;
 * path helpers in the program's '/' form.
 * Depends on: nmemory, nstring, console, fs_main, fs_dir_posix.
 */
#ifndef NFILE_H
#define NFILE_H

#include <stddef.h>

int File_Init(void);
int File_Shutdown(void);
void File_Rescan(void);

int File_SetBaseDirs(const char *base, const char *user);
int File_AddGameDir(const char *subfolder);

/*
 * 1 when a name from outside (a script, a console line, a level file, the
 * network) may be used below the game folders: not empty, not absolute
 * (no leading '/' or '\', no drive letter) and without a ".." component.
 * Loading, checking and writing refuse every other name.
 */
int File_IsSafePath(const char *name);

int File_DoesFileExist(const char *name);
/* The whole file as a zone block of size + 1 bytes, the last one 0; free it with Mem_Free. */
void *File_LoadFile(const char *name, size_t *size);
int File_WriteFile(const char *name, const void *data, size_t length);

/* New strings in the file layer's zone; release them with String_Free. */
char *File_NormalizeDir(const char *text);
char *File_JoinPath(const char *a, const char *b);
char *File_RelativePath(const char *directory, const char *path);
char *File_DirectoryOf(const char *path);

#endif
