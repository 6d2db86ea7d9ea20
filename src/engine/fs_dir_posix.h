/*
 * fs_dir_posix.h -- the platform's side of the file layer and the directory
 * groups on POSIX systems: directory listing (opendir/lstat), opening
 * regular files only, directory creation and the home folder.
 * Depends on: nothing of the engine.
 */
#ifndef FS_DIR_POSIX_H
#define FS_DIR_POSIX_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

typedef struct FS_Posix_Item {
    const char *name;  /* the item's own name, without its folder */
    int isDirectory;   /* a real folder; links to folders are not reported */
    int isFile;        /* a regular file, directly or through a link */
    uint64_t size;
    int64_t writeTime; /* last modification, nanoseconds since the epoch */
} FS_Posix_Item;

typedef void (*FS_Posix_ListFunc)(void *context, const FS_Posix_Item *item);

/*
 * Calls func for every folder and regular file in path ("." and ".." and
 * other kinds of item are left out). On failure the system's error text is
 * copied into error and 0 is returned.
 */
int FS_Posix_ListDir(const char *path, FS_Posix_ListFunc func, void *context, char *error, size_t errorSize);

/* Opens path for binary reading when it is a regular file; never blocks on a FIFO. */
FILE *FS_Posix_OpenRegularFile(const char *path);

/* Creates one folder; 1 when it was made. */
int FS_Posix_MakeDir(const char *path);

/* $HOME when set and not empty, else null. */
const char *FS_Posix_HomeFolder(void);

#endif
