/*
 * fs_main.h -- file-system groups: mounted sources of files, each with an
 * index of its files under normalised names (lower case, '/' separators),
 * so lookups need no directory access and ignore case and separator style.
 * Depends on: nmemory, nstring, hash, console, SDL 1.2 (SDL_RWops).
 */
#ifndef FS_MAIN_H
#define FS_MAIN_H

#include <SDL_rwops.h>
#include <stdint.h>

#include "hash.h"
#include "nmemory.h"

#define FS_GROUP_READONLY 1

#define FS_MODE_WRITE 1
#define FS_MODE_TEXT 2

#define FS_GROUP_TABLEBITS 16

struct FS_Group;
struct FS_File;
struct FS_WriteRequest;

typedef SDL_RWops *(*FS_OpenFunc)(struct FS_File *entry, int mode);

typedef struct FS_GroupCallbacks {
    int (*writeOpen)(struct FS_Group *group, struct FS_WriteRequest *request);
    void (*commit)(struct FS_Group *group, struct FS_WriteRequest *request);
    void (*destroy)(struct FS_Group *group);
    void (*freeEntryData)(struct FS_File *entry);
} FS_GroupCallbacks;

typedef struct FS_Group {
    char *name;
    char *mountPath; /* "/" for a top-level group */
    Hash_Table *files;
    int index;
    int flags;
    const FS_GroupCallbacks *callbacks;
    void *data;
    struct FS_Group *parent;
    struct FS_Group *child;
    struct FS_Group *prev;
    struct FS_Group *next;
} FS_Group;

typedef struct FS_File {
    Hash_Entry head; /* normalised name; key length counts the terminator */
    uint64_t size;
    FS_OpenFunc open;
    void *data;
    FS_Group *group;
    FS_Group *subGroup;
    int flag;
} FS_File;

typedef struct FS_WriteRequest {
    char *name;
    char *tempName;
    int mode;
    SDL_RWops *stream;
    FS_Group *group;
} FS_WriteRequest;

void FS_Init(void);
void FS_Shutdown(void);

/* The zone of the groups and the clump zone of their entries. */
Mem_Zone *FS_Zone(void);
Mem_Zone *FS_ClumpZone(void);

int FS_AddDirectory(const char *path, const char *name, int flags);
FS_File *FS_FindFile(const char *name);
FS_Group *FS_NewGroup(FS_Group *parent, const char *name);
FS_File *FS_AddFile(FS_Group *group, const char *relativeName, uint64_t size, FS_OpenFunc open, void *data,
                    int flag);
/* Removes an entry from its group's table and frees it. */
void FS_RemoveFile(FS_File *entry);
void FS_RemoveGroup(FS_Group *group);
void FS_RemoveGroupsByName(const char *name);
/* Links a group at the head of the top-level list with the next index. */
void FS_LinkGroup(FS_Group *group);

/* Looks a name up in one group's own table (the name is normalised first). */
FS_File *FS_FindInGroup(FS_Group *group, const char *name);

/* Skips leading separators; runs of '/', '\' and ':' become one '/'; lower case. New string in the FS zone. */
char *FS_NormalizePath(const char *text);

/* Rescans every top-level group. */
void FS_Rescan(void);

/* The group write path: write to a temporary file, commit on close. */
SDL_RWops *FS_OpenWrite(const char *name, int mode);
void FS_CloseWrite(FS_WriteRequest *request);

/* The command handlers' output. */
void FS_PrintTree(void);
void FS_PrintPathList(void);
void FS_PrintDump(void);

/* The top-level group list, newest first. */
FS_Group *FS_FirstGroup(void);

#endif
