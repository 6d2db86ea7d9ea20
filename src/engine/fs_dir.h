/*
 * fs_dir.h -- directory groups: a folder tree on disk mounted as a
 * file-system group, scanned once into the group's table and rescanned on
 * demand (added, changed and removed files).
 * Depends on: fs_main, fs_dir_posix, fs_rw_ops, nmemory, nstring, console.
 */
#ifndef FS_DIR_H
#define FS_DIR_H

#include <stdint.h>

#include "fs_main.h"

#define FS_DIR_MAXDEPTH 32

typedef struct FS_Dir_GroupData {
    char *rootPath; /* the mount path with a leading "~" expanded */
    uint32_t scanCount;
} FS_Dir_GroupData;

typedef struct FS_Dir_FileData {
    char *fullPath;
    uint32_t scanCount;
    int64_t writeTime; /* nanoseconds */
} FS_Dir_FileData;

/* Mounts path as a new group (not linked into the top-level list); null when the root cannot be listed. */
FS_Group *FS_Dir_NewGroup(const char *path, FS_Group *parent, const char *name, int flags);

/* 1 when the group is a directory group. */
int FS_Dir_IsDirGroup(const FS_Group *group);

/* Scans one folder (relative to the root, or the root for null) at the given depth. */
int FS_Dir_ScanDir(FS_Group *group, FS_Dir_GroupData *data, const char *relative, int depth);

/* Scans from the root and drops the entries of files that have gone. Other groups: nothing. */
void FS_Dir_Rescan(FS_Group *group);

SDL_RWops *FS_Dir_OpenFile(FS_File *entry, int mode);

/* A leading "~/" becomes the user's folder; "~" before anything else is dropped. New string in the FS zone. */
char *FS_Dir_ExpandPath(const char *path);

#endif
