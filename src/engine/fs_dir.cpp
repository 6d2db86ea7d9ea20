/*
 * fs_dir.cpp -- directory groups.
 *
 * A scan lists the folder tree (at most 33 levels, links to folders not
 * followed) and indexes every file whose name holds a '.'. Each entry
 * remembers the scan that last saw it, so a rescan can drop the files that
 * vanished and replace the ones whose size or write time changed.
 */
#include "fs_dir.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "fs_dir_posix.h"
#include "fs_rw_ops.h"
#include "nstring.h"

// Mounts a disk folder as an FS_Group and handles its rescans, reads and writes. FS_Dir_NewGroup
// expands the path, picks a callback table and runs the first scan, in which FS_Dir_ScanDir and
// FS_Dir_ScanItem call each other through FS_Posix_ListDir, one level per folder. The group's
// scanCount and the copy in each file's record are the state that scanning, adding and removing
// share. A write takes two steps: FS_Dir_Open_New opens a temporary file and sets the request's
// stream, and FS_Dir_Commit then closes that stream and renames the file into place.
static void FS_Dir_Destroy(FS_Group *group);
static void FS_Dir_FreeEntryData(FS_File *entry);
static int FS_Dir_Open_New(FS_Group *group, FS_WriteRequest *request);
static void FS_Dir_Commit(FS_Group *group, FS_WriteRequest *request);

static const FS_GroupCallbacks fs_dir_callbacks = {
    FS_Dir_Open_New,
    FS_Dir_Commit,
    FS_Dir_Destroy,
    FS_Dir_FreeEntryData,
};

// The two null slots are the ones that open and commit new files, so a read-only group offers
// neither.
static const FS_GroupCallbacks fs_dir_callbacksReadOnly = {
    NULL,
    NULL,
    FS_Dir_Destroy,
    FS_Dir_FreeEntryData,
};

typedef struct FS_Dir_ScanContext {
    FS_Group *group;
    FS_Dir_GroupData *data;
    // Null while the root itself is listed, which keeps a leading "/" out of the names of
    // top-level files.
    const char *relative;
    int depth;
} FS_Dir_ScanContext;

int FS_Dir_IsDirGroup(const FS_Group *group)
{
    // The address of the callback table serves as the type tag, so group->data may be cast to
    // FS_Dir_GroupData only after this test succeeds.
    return group && (group->callbacks == &fs_dir_callbacks || group->callbacks == &fs_dir_callbacksReadOnly);
}

char *FS_Dir_ExpandPath(const char *path)
{
    char *out = NULL;

    if (!path)
        path = "";
    if (path[0] == '~' && path[1] == '/') {
        static const char *const names[] = {"APPDATA", "USERPROFILE", "WINDIR"};
        const char *home = NULL;
        size_t i;

        // The first variable that is set and not empty wins; HOME counts only when none of the
        // three does.
        for (i = 0; i < sizeof(names) / sizeof(names[0]) && !home; i++) {
            home = getenv(names[i]);
            if (home && !*home)
                home = NULL;
        }
        if (!home)
            home = FS_Posix_HomeFolder();
        String_Set(&out, FS_Zone(), home ? home : "", __FILE__, __LINE__);
        // path + 1 keeps the slash: "~/games" with the home "/home/u" gives "/home/u/games". In
        // the next branch "~data" becomes "data".
        String_Append(&out, FS_Zone(), path + 1);
    } else if (path[0] == '~') {
        String_Set(&out, FS_Zone(), path + 1, __FILE__, __LINE__);
    } else {
        String_Set(&out, FS_Zone(), path, __FILE__, __LINE__);
    }
    return out;
}

/* root + "/" + relative + suffix, with no second '/' after a root that ends in one. */
static char *FS_Dir_PathOf(Mem_Zone *zone, const FS_Dir_GroupData *data, const char *relative, const char *suffix)
{
    size_t rootLength = strlen(data->rootPath);
    // The root "/srv/game" with "a.cfg" gives "/srv/game/a.cfg", and the root "/" gives "/a.cfg".
    const char *separator = rootLength && data->rootPath[rootLength - 1] == '/' ? "" : "/";

    return String_Format(zone, "%s%s%s%s", data->rootPath, separator, relative, suffix);
}

/* ---------------------------------------------------------------------- */
/* entries */

static void FS_Dir_FreeEntryData(FS_File *entry)
{
    FS_Dir_FileData *data = (FS_Dir_FileData *)entry->data;

    if (!data)
        return;
    Mem_Free(data->fullPath, __FILE__, __LINE__);
    Mem_Free(data, __FILE__, __LINE__);
    entry->data = NULL;
}

static void FS_Dir_AddFile(FS_Group *group, FS_Dir_GroupData *groupData, const char *relative, uint64_t size,
                           int64_t writeTime)
{
    // The record and its path belong to the entry from here on and are released by
    // FS_Dir_FreeEntryData.
    FS_Dir_FileData *data = (FS_Dir_FileData *)Mem_Alloc(FS_ClumpZone(), sizeof(*data), __FILE__, __LINE__);

    data->fullPath = FS_Dir_PathOf(FS_ClumpZone(), groupData, relative, "");
    data->scanCount = groupData->scanCount;
    data->writeTime = writeTime;
    FS_AddFile(group, relative, size, FS_Dir_OpenFile, data, 0);
}

static void FS_Dir_ScanItem(void *context, const FS_Posix_Item *item)
{
    FS_Dir_ScanContext *scan = (FS_Dir_ScanContext *)context;
    FS_Dir_FileData *data;
    char *relative;
    FS_File *entry;

    if (scan->relative)
        relative = String_Format(FS_Zone(), "%s/%s", scan->relative, item->name);
    else
        relative = String_Format(FS_Zone(), "%s", item->name);
    if (!relative)
        return;

    if (item->isDirectory) {
        // The result is ignored, so a subfolder that cannot be listed does not fail the scan. Its
        // files keep their old stamp, and a rescan then drops them.
        FS_Dir_ScanDir(scan->group, scan->data, relative, scan->depth + 1);
    } else if (item->isFile && strchr(item->name, '.')) {
        /* The disk keeps the name's case (the full path needs it); the table key is normalised. */
        entry = FS_FindInGroup(scan->group, relative);
        data = entry ? (FS_Dir_FileData *)entry->data : NULL;
        // An unchanged file only gets the new stamp and keeps its entry; a new or changed one gets
        // a fresh record, which FS_Dir_AddFile stamps.
        if (data && entry->size == item->size && data->writeTime == item->writeTime)
            data->scanCount = scan->data->scanCount;
        else
            FS_Dir_AddFile(scan->group, scan->data, relative, item->size, item->writeTime);
    }
    String_Free(&relative);
}

int FS_Dir_ScanDir(FS_Group *group, FS_Dir_GroupData *data, const char *relative, int depth)
{
    FS_Dir_ScanContext scan;
    char error[256];
    char *folder;
    int ok;

    // Depths 0 to 32 are listed. A deeper folder is skipped but still counts as success.
    if (depth > FS_DIR_MAXDEPTH)
        return 1;
    if (relative)
        folder = FS_Dir_PathOf(FS_Zone(), data, relative, "");
    else
        folder = String_Format(FS_Zone(), "%s", data->rootPath);
    scan.group = group;
    scan.data = data;
    scan.relative = relative;
    scan.depth = depth;
    error[0] = 0;
    /* The count rises before the items are visited, so they are stamped with this scan. */
    if (depth == 0)
        data->scanCount++;
    ok = FS_Posix_ListDir(folder, FS_Dir_ScanItem, &scan, error, sizeof(error));
    if (!ok) {
        // Undoes the increment when the root fails: with files stamped 4, the count goes 4, 5, 4,
        // so the existing entries still match the group.
        if (depth == 0)
            data->scanCount--;
        Con_Printf("FS_Dir_ScanDir: Unable to open \"%s\". (%s)\n", folder, error);
    }
    String_Free(&folder);
    return ok;
}

static void FS_Dir_RemoveUnseen(FS_Group *group, FS_Dir_GroupData *data)
{
    Hash_Table *table = group->files;
    uint32_t i;

    for (i = 0; i < table->bucketCount; i++) {
        Hash_Entry *head = table->buckets[i];
        while (head) {
            // Read before the removal, since head may be gone after it.
            Hash_Entry *next = head->next;
            FS_Dir_FileData *fileData = (FS_Dir_FileData *)((FS_File *)head)->data;
            if (!fileData || fileData->scanCount != data->scanCount)
                Hash_Remove(table, head);
            head = next;
        }
    }
}

void FS_Dir_Rescan(FS_Group *group)
{
    FS_Dir_GroupData *data;

    if (!FS_Dir_IsDirGroup(group))
        return;
    data = (FS_Dir_GroupData *)group->data;
    // Removal runs only after the root was listed; otherwise an unreachable folder would empty the
    // whole group.
    if (FS_Dir_ScanDir(group, data, NULL, 0))
        FS_Dir_RemoveUnseen(group, data);
}

/* ---------------------------------------------------------------------- */
/* the group */

static void FS_Dir_Destroy(FS_Group *group)
{
    FS_Dir_GroupData *data = (FS_Dir_GroupData *)group->data;

    if (!data)
        return;
    String_Free(&data->rootPath);
    Mem_Free(data, __FILE__, __LINE__);
    group->data = NULL;
}

FS_Group *FS_Dir_NewGroup(const char *path, FS_Group *parent, const char *name, int flags)
{
    FS_Group *group = FS_NewGroup(parent, name);
    FS_Dir_GroupData *data = (FS_Dir_GroupData *)Mem_Alloc(FS_Zone(), sizeof(*data), __FILE__, __LINE__);

    group->data = data;
    // The parent's flags are inherited, so a group below a read-only parent is read-only too,
    // whatever flags says.
    group->flags = flags | (parent ? parent->flags : 0);
    group->callbacks = (group->flags & FS_GROUP_READONLY) ? &fs_dir_callbacksReadOnly : &fs_dir_callbacks;
    // Must come before the scan, which builds every path from rootPath.
    data->rootPath = FS_Dir_ExpandPath(path);
    if (!FS_Dir_ScanDir(group, data, NULL, 0)) {
        FS_RemoveGroup(group);
        return NULL;
    }
    return group;
}

/* ---------------------------------------------------------------------- */
/* streams */

SDL_RWops *FS_Dir_OpenFile(FS_File *entry, int mode)
{
    FS_Dir_FileData *data = (FS_Dir_FileData *)entry->data;
    SDL_RWops *stream;
    int size;

    if (!data)
        return NULL;
    if (mode & FS_MODE_WRITE) {
        if (entry->group->flags & FS_GROUP_READONLY) {
            Con_Printf("Refusing to open '%s' in write mode.\n", data->fullPath);
            return NULL;
        }
        stream = SDL_RWFromFile(data->fullPath, (mode & FS_MODE_TEXT) ? "w" : "wb");
    } else {
        /* Text and binary reads are the same here; only regular files open. */
        FILE *file = FS_Posix_OpenRegularFile(data->fullPath);
        stream = file ? SDL_RWFromFP(file, 1) : NULL;
        // The stream takes over the FILE only when it is created, so on failure the file is closed
        // here.
        if (file && !stream)
            fclose(file);
    }
    if (!stream)
        return NULL;
    // Refreshes the size recorded by the scan. Opening for writing has already truncated the file,
    // so its entry then shows 0; a failed seek leaves the old size.
    size = SDL_RWseek(stream, 0, RW_SEEK_END);
    SDL_RWseek(stream, 0, RW_SEEK_SET);
    if (size >= 0)
        entry->size = (uint64_t)size;
    return stream;
}

static int FS_Dir_Open_New(FS_Group *group, FS_WriteRequest *request)
{
    FS_Dir_GroupData *data = (FS_Dir_GroupData *)group->data;
    FILE *file;

    String_Free(&request->tempName);
    // The temporary file sits beside its target, "save/a.cfg" being written as "save/a.cfg.tmp"
    // under the root, so the later rename stays within one folder. fopen creates no folders, so a
    // missing one makes the open fail.
    request->tempName = FS_Dir_PathOf(FS_Zone(), data, request->name, ".tmp");
    file = fopen(request->tempName, (request->mode & FS_MODE_TEXT) ? "w" : "wb");
    if (!file) {
        Con_Printf("FS_Dir_Open_New: Unable to fdopen. %s\n", strerror(errno));
        return 0;
    }
    request->stream = SDL_RWFromFP(file, 1);
    if (!request->stream) {
        fclose(file);
        // The fopen above has already created the file on disk, so it is deleted as well as
        // closed.
        remove(request->tempName);
        return 0;
    }
    return 1;
}

static void FS_Dir_Commit(FS_Group *group, FS_WriteRequest *request)
{
    FS_Dir_GroupData *data = (FS_Dir_GroupData *)group->data;
    char *path = FS_Dir_PathOf(FS_Zone(), data, request->name, "");
    // Measured while the stream is still open. The close that follows flushes buffered data before
    // the file takes its final name.
    int size = SDL_RWseek(request->stream, 0, RW_SEEK_END);

    SDL_RWclose(request->stream);
    request->stream = NULL;
    // When the seek or the rename fails, the temporary file is deleted and a file already under
    // the final name stays as it was.
    if (size >= 0 && rename(request->tempName, path) == 0) {
        /* Replaces an entry of the same name; the next rescan reads its write time. */
        FS_Dir_AddFile(group, data, request->name, (uint64_t)size, 0);
    } else {
        remove(request->tempName);
    }
    String_Free(&path);
}
