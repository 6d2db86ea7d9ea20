/*
 * fs_main.cpp -- file-system groups: the group tree, the file tables, name
 * lookup, the group write path and the listing commands.
 *
 * Entries, their names and their backend data live in the clump zone; the
 * 65536-bucket tables (512 KiB each) and the group records live in the
 * normal zone, since a table does not fit in a clump.
 */
#include "fs_main.h"

#include <ctype.h>
#include <string.h>

#include "console.h"
#include "fs_dir.h"
#include "fs_rw_ops.h"
#include "nfile.h"
#include "nstring.h"
#include "shell.h"

// Keeps mounted groups of files in a tree and resolves names against them. Adding and finding a
// file both turn its name into the same normalised key, which indexes the hash table of a group. A
// lookup walks the top-level list in fs_state and descends into child groups until one table
// matches. For writing, a group's writeOpen callback supplies a stream, which is wrapped so that
// closing it leads back to FS_CloseWrite. FS_Init has to run before groups are made, and
// FS_Shutdown removes the groups before the zones that hold them.
#define FS_CLUMPSIZE 0x8000

static struct {
    Mem_Zone *zone;
    Mem_Zone *clump;
    FS_Group *groups;
    // Grows with each linked group and is not wound back on removal, so an index is not reused
    // while the system is up.
    int nextIndex;
} fs_state;

static int FS_IsSeparator(char c)
{
    return c == '/' || c == '\\' || c == ':';
}

// "C:\Games//A.txt" becomes "c/games/a.txt". A trailing separator survives as one '/', so "maps/"
// and "maps" are different keys. NULL is read as empty text.
static char *FS_NormalizeInto(Mem_Zone *zone, const char *text)
{
    size_t length = 0;
    char *out;
    const char *s;

    if (!text)
        text = "";
    while (FS_IsSeparator(*text))
        text++;
    // Each character yields at most one output character, so the length of the remaining text plus
    // a terminator is enough.
    out = (char *)Mem_Alloc(zone, strlen(text) + 1, __FILE__, __LINE__);
    for (s = text; *s; s++) {
        if (FS_IsSeparator(*s)) {
            if (length && out[length - 1] == '/')
                continue;
            out[length++] = '/';
        } else {
            // tolower is undefined for negative values other than EOF, so a signed char has to
            // pass through unsigned char.
            out[length++] = (char)tolower((unsigned char)*s);
        }
    }
    out[length] = 0;
    return out;
}

char *FS_NormalizePath(const char *text)
{
    return FS_NormalizeInto(fs_state.zone, text);
}

Mem_Zone *FS_Zone(void)
{
    return fs_state.zone;
}

Mem_Zone *FS_ClumpZone(void)
{
    return fs_state.clump;
}

FS_Group *FS_FirstGroup(void)
{
    return fs_state.groups;
}

/* ---------------------------------------------------------------------- */
/* entries */

static void FS_FreeFileEntry(Hash_Table *table, Hash_Entry *head)
{
    // Runs as the table's free callback, after the entry has been unlinked. The cast works because
    // head is the first member of FS_File.
    FS_File *entry = (FS_File *)head;

    (void)table;
    if (entry->subGroup) {
        // The pointer is cleared first, so code reached from the removal does not find a group
        // that is being torn down.
        FS_Group *sub = entry->subGroup;
        entry->subGroup = NULL;
        FS_RemoveGroup(sub);
    }
    // Has to run before the key and entry are released, and needs entry->group to be alive still.
    if (entry->group && entry->group->callbacks && entry->group->callbacks->freeEntryData)
        entry->group->callbacks->freeEntryData(entry);
    Mem_Free((void *)entry->head.key, __FILE__, __LINE__);
    Mem_Free(entry, __FILE__, __LINE__);
}

// Expects a normalised key. The length counts the terminator as in FS_AddFile; hash and comparison
// both cover it, so another count would miss the stored entries.
static FS_File *FS_FindKey(FS_Group *group, const char *key)
{
    Hash_Entry pair;

    pair.key = key;
    pair.keyLength = strlen(key) + 1;
    pair.next = NULL;
    return (FS_File *)Hash_Find(group->files, &pair);
}

FS_File *FS_FindInGroup(FS_Group *group, const char *name)
{
    char *key;
    FS_File *entry;

    if (!group || !fs_state.zone)
        return NULL;
    key = FS_NormalizePath(name);
    entry = FS_FindKey(group, key);
    Mem_Free(key, __FILE__, __LINE__);
    return entry;
}

// The returned entry belongs to the group's table. With mountPath "/" the name "Maps/A.bsp" is
// joined to "//Maps/A.bsp" and normalises to "maps/a.bsp"; with "base/sub" the key is
// "base/sub/maps/a.bsp".
FS_File *FS_AddFile(FS_Group *group, const char *relativeName, uint64_t size, FS_OpenFunc open, void *data,
                    int flag)
{
    FS_File *entry;
    FS_File *old;
    char *key;

    if (group->mountPath) {
        char *joined = String_Format(fs_state.zone, "%s/%s", group->mountPath, relativeName ? relativeName : "");
        key = FS_NormalizeInto(fs_state.clump, joined);
        String_Free(&joined);
    } else {
        key = FS_NormalizeInto(fs_state.clump, relativeName);
    }
    /* One entry per name: a second file of the same name replaces the first. */
    old = FS_FindKey(group, key);
    // Frees the old entry together with its sub-group, so pointers to it are dead from here. The
    // new key is already built, so relativeName may even point into the old key.
    if (old)
        Hash_Remove(group->files, &old->head);
    // subGroup is not set below but is read when the entry is freed, so this relies on Mem_Alloc
    // returning zeroed memory.
    entry = (FS_File *)Mem_Alloc(fs_state.clump, sizeof(FS_File), __FILE__, __LINE__);
    entry->head.key = key;
    entry->head.keyLength = strlen(key) + 1;
    entry->size = size;
    entry->open = open;
    entry->data = data;
    entry->group = group;
    entry->flag = flag;
    Hash_Insert(group->files, &entry->head);
    return entry;
}

void FS_RemoveFile(FS_File *entry)
{
    if (entry && entry->group)
        Hash_Remove(entry->group->files, &entry->head);
}

/* ---------------------------------------------------------------------- */
/* groups */

FS_Group *FS_NewGroup(FS_Group *parent, const char *name)
{
    // The caller fills in flags, callbacks and data. A child is linked into its parent at once,
    // but a top-level group stays out of lookups until FS_LinkGroup.
    FS_Group *group = (FS_Group *)Mem_Alloc(fs_state.zone, sizeof(FS_Group), __FILE__, __LINE__);

    if (parent) {
        char *joined = String_Format(fs_state.zone, "%s/%s", parent->name, name ? name : "");
        group->name = FS_NormalizePath(joined);
        String_Free(&joined);
        String_Set(&group->mountPath, fs_state.zone, group->name, __FILE__, __LINE__);
        group->parent = parent;
        group->next = parent->child;
        if (parent->child)
            parent->child->prev = group;
        parent->child = group;
    } else {
        group->name = FS_NormalizePath(name);
        String_Set(&group->mountPath, fs_state.zone, "/", __FILE__, __LINE__);
    }
    group->files = Hash_New(FS_GROUP_TABLEBITS, fs_state.zone, NULL, NULL, FS_FreeFileEntry);
    return group;
}

// Linking at the head makes the newest group the first one searched, so its files hide files of
// the same name in older groups.
void FS_LinkGroup(FS_Group *group)
{
    group->index = fs_state.nextIndex++;
    group->prev = NULL;
    group->next = fs_state.groups;
    if (fs_state.groups)
        fs_state.groups->prev = group;
    fs_state.groups = group;
}

void FS_RemoveGroup(FS_Group *group)
{
    if (!group)
        return;
    // Without a prev the group is first in its list, so the head to move is the parent's child or,
    // at top level, fs_state.groups. A group that was never linked matches none of these.
    if (group->prev)
        group->prev->next = group->next;
    else if (group->parent)
        group->parent->child = group->next;
    else if (fs_state.groups == group)
        fs_state.groups = group->next;
    if (group->next)
        group->next->prev = group->prev;
    group->prev = group->next = NULL;

    // Has to precede the destroy callback and the release of the group, because entry cleanup
    // reaches the callbacks through entry->group. Sub-groups removed on the way unlink themselves
    // from group->child.
    Hash_Free(group->files);
    group->files = NULL;
    // A child still present was not held by an entry's subGroup. The recursive call advances
    // group->child, which ends the loop.
    while (group->child) {
        Con_Printf("ERROR!  Group '%s' survived!\n", group->child->name);
        FS_RemoveGroup(group->child);
    }
    if (group->callbacks && group->callbacks->destroy)
        group->callbacks->destroy(group);
    String_Free(&group->name);
    String_Free(&group->mountPath);
    Mem_Free(group, __FILE__, __LINE__);
}

void FS_RemoveGroupsByName(const char *name)
{
    FS_Group *group = fs_state.groups;

    while (group) {
        // Read first, because FS_RemoveGroup frees the group.
        FS_Group *next = group->next;
        if (!String_CompareNoCase(group->name, name))
            FS_RemoveGroup(group);
        group = next;
    }
}

int FS_AddDirectory(const char *path, const char *name, int flags)
{
    FS_Group *group;
    char *derived = NULL;

    if (!fs_state.zone || !path || !*path)
        return 0;
    if (!name) {
        /* The last component; for a path ending in '/', the one before it, with its slash. */
        size_t length = strlen(path);
        size_t end = length;
        size_t start;

        // Cuts a run of trailing slashes to one. For "a/b//" end goes from 5 to 4, start begins at
        // 3 and walks back to 2, and the derived name is "b/".
        while (end > 1 && (path[end - 1] == '/' || path[end - 1] == '\\') &&
               (path[end - 2] == '/' || path[end - 2] == '\\'))
            end--;
        start = end && (path[end - 1] == '/' || path[end - 1] == '\\') ? end - 1 : end;
        while (start && path[start - 1] != '/' && path[start - 1] != '\\')
            start--;
        String_SetSub(&derived, fs_state.zone, path, start, end - start, __FILE__, __LINE__);
        name = derived ? derived : path;
    }
    group = FS_Dir_NewGroup(path, NULL, name, flags);
    String_Free(&derived);
    if (!group)
        return 0;
    FS_LinkGroup(group);
    return 1;
}

// Searches the group's own table first, then the children depth-first, and stops at the first hit.
// The key must already be normalised.
static FS_File *FS_FindInTree(FS_Group *group, const char *key)
{
    FS_File *entry = FS_FindKey(group, key);
    FS_Group *child;

    for (child = group->child; !entry && child; child = child->next)
        entry = FS_FindInTree(child, key);
    return entry;
}

FS_File *FS_FindFile(const char *name)
{
    FS_Group *group;
    FS_File *entry = NULL;
    char *key;

    if (!fs_state.zone || !name)
        return NULL;
    key = FS_NormalizePath(name);
    for (group = fs_state.groups; group && !entry; group = group->next)
        entry = FS_FindInTree(group, key);
    Mem_Free(key, __FILE__, __LINE__);
    return entry;
}

void FS_Rescan(void)
{
    FS_Group *group;

    for (group = fs_state.groups; group; group = group->next)
        FS_Dir_Rescan(group);
}

/* ---------------------------------------------------------------------- */
/* writing through a group */

static void FS_FreeRequest(FS_WriteRequest *request)
{
    String_Free(&request->name);
    String_Free(&request->tempName);
    Mem_Free(request, __FILE__, __LINE__);
}

static void FS_CloseWriteHook(SDL_RWops *inner, void *hookData)
{
    (void)inner;
    FS_CloseWrite((FS_WriteRequest *)hookData);
}

// Offers the request to the groups, newest first, until one accepts. The returned stream then owns
// the request: closing it commits and frees it through FS_CloseWriteHook. The group has to stay
// alive until that close.
SDL_RWops *FS_OpenWrite(const char *name, int mode)
{
    FS_WriteRequest *request;
    FS_Group *group;

    if (!fs_state.zone || !name || !*name || !File_IsSafePath(name))
        return NULL;
    request = (FS_WriteRequest *)Mem_Alloc(fs_state.zone, sizeof(FS_WriteRequest), __FILE__, __LINE__);
    String_Set(&request->name, fs_state.zone, name, __FILE__, __LINE__);
    request->mode = mode | FS_MODE_WRITE;
    for (group = fs_state.groups; group; group = group->next) {
        if (!group->callbacks || !group->callbacks->writeOpen)
            continue;
        // A callback that accepts must have set request->stream, since it is wrapped or closed
        // next.
        if (group->callbacks->writeOpen(group, request)) {
            SDL_RWops *stream;
            request->group = group;
            stream = FS_RWops_Wrap(request->stream, FS_CloseWriteHook, request);
            if (stream)
                return stream;
            // Without a wrapper there is no close hook, so the raw stream is closed here, nothing
            // is committed and the request is freed below.
            SDL_RWclose(request->stream);
            break;
        }
    }
    FS_FreeRequest(request);
    return NULL;
}

// With a commit callback the stream is left to that callback; otherwise it is closed here. The
// request is freed in both cases.
void FS_CloseWrite(FS_WriteRequest *request)
{
    if (!request)
        return;
    if (request->group && request->group->callbacks && request->group->callbacks->commit)
        request->group->callbacks->commit(request->group, request);
    else if (request->stream)
        SDL_RWclose(request->stream);
    FS_FreeRequest(request);
}

/* ---------------------------------------------------------------------- */
/* listing */

static void FS_PrintTreeBelow(FS_Group *group, int width)
{
    FS_Group *child;

    // The %*c pads one space to width columns, so nested groups are indented by 1, 3, 5 and so on.
    Con_Printf("%*c%s (%d files)\n", width, ' ', group->name, (int)group->files->count);
    for (child = group->child; child; child = child->next)
        FS_PrintTreeBelow(child, width + 2);
}

void FS_PrintTree(void)
{
    FS_Group *group;

    for (group = fs_state.groups; group; group = group->next)
        FS_PrintTreeBelow(group, 1);
}

void FS_PrintPathList(void)
{
    FS_Group *group;

    for (group = fs_state.groups; group; group = group->next)
        Con_Printf(" %s (%d files)\n", group->name, (int)group->files->count);
}

static void FS_PrintDumpBelow(FS_Group *group, int width)
{
    // NULL for an empty table, which the loop and Hash_FreeList both accept.
    Hash_ListNode *list = Hash_SortedList(fs_state.zone, group->files);
    Hash_ListNode *node;
    FS_Group *child;

    Con_Printf("%*c+%s (%d files)\n", width, ' ', group->name, (int)group->files->count);
    for (node = list; node; node = node->next) {
        FS_File *entry = (FS_File *)node->entry;
        Con_Printf("%*c%s (%lld)\n", width + 2, ' ', entry->head.key, (long long)entry->size);
    }
    Hash_FreeList(list);
    for (child = group->child; child; child = child->next)
        FS_PrintDumpBelow(child, width + 1);
}

void FS_PrintDump(void)
{
    FS_Group *group;

    for (group = fs_state.groups; group; group = group->next)
        FS_PrintDumpBelow(group, 1);
}

/* ---------------------------------------------------------------------- */
/* commands */

static void FS_Cmd_Tree(void *data)
{
    (void)data;
    FS_PrintTree();
}

static void FS_Cmd_PathList(void *data)
{
    (void)data;
    FS_PrintPathList();
}

static void FS_Cmd_Dump(void *data)
{
    (void)data;
    FS_PrintDump();
}

static void FS_Cmd_Rescan(void *data)
{
    (void)data;
    FS_Rescan();
}

// FS_Init and FS_Shutdown walk this table, so a new command needs just a new row.
static const Shell_CommandRecord FS_Commands[] = {
    {"fs_tree", "Prints a structured tree of the FS groups.", "Usage: fs_tree", "", FS_Cmd_Tree, NULL, 0},
    {"fs_pathlist", "List all registered paths.", "Usage: fs_pathlist", "", FS_Cmd_PathList, NULL, 0},
    {"fs_dump", "Dumps all paths inclusive their files.", "Usage: fs_dump", "", FS_Cmd_Dump, NULL, 0},
    {"fs_rescan", "Rescan all paths.", "Usage: fs_rescan", "", FS_Cmd_Rescan, NULL, 0},
};

/* ---------------------------------------------------------------------- */

void FS_Init(void)
{
    size_t i;

    memset(&fs_state, 0, sizeof(fs_state));
    fs_state.zone = Mem_CreateZone("Quillon's File system", NULL, 0, 0, __FILE__, __LINE__);
    fs_state.clump = Mem_CreateZone("clump", fs_state.zone, FS_CLUMPSIZE, MEM_ZONE_CLUMP, __FILE__, __LINE__);
    for (i = 0; i < sizeof(FS_Commands) / sizeof(FS_Commands[0]); i++)
        Shell_RegisterRecord(&FS_Commands[i]);
}

void FS_Shutdown(void)
{
    size_t i;

    if (!fs_state.zone)
        return;
    for (i = 0; i < sizeof(FS_Commands) / sizeof(FS_Commands[0]); i++)
        Shell_UnregisterSymbol(FS_Commands[i].name);
    // The head has neither prev nor parent, so each removal advances fs_state.groups and the loop
    // ends.
    while (fs_state.groups)
        FS_RemoveGroup(fs_state.groups);
    Mem_FreeZone(fs_state.zone);
    // The NULL zone makes later lookups, FS_OpenWrite and a second shutdown return early.
    memset(&fs_state, 0, sizeof(fs_state));
}
