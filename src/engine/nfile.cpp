/*
 * nfile.cpp -- the file layer.
 *
 * Search order for a name: each search path, newest first (the user copy of
 * the game folder, then the installed one), then the file-system groups,
 * which find names in any case and with either separator. Writes go to the
 * write directory through a temporary file that is renamed over the old one,
 * so a failed write never leaves a cut file behind.
 */
#include "nfile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "console.h"
#include "fs_dir_posix.h"
#include "fs_main.h"
#include "nmemory.h"
#include "nstring.h"

// Turns relative file names into full paths and reads, checks and writes the files behind them.
// File_Init must run first, since it creates the zone that holds the strings and the search list.
// File_SetBaseDirs and then File_AddGameDir fill that list and choose the write directory in the
// shared file_state. A load checks the name, tries the search paths from the head of the list and
// falls back to the groups, while a write goes to the one write directory. The path helpers at the
// end work on text alone and share just the zone.
typedef struct File_SearchPath {
    char *directory;
    struct File_SearchPath *next;
} File_SearchPath;

static struct {
    Mem_Zone *zone;
    // baseDir and userDir come from File_NormalizeDir and so end in '/'. They hold the same text
    // when no user folder was given.
    char *baseDir;
    char *userDir;
    // Set by the latest File_AddGameDir call. It is NULL before the first one, and File_WriteFile
    // then refuses to write.
    char *writeDir;
    File_SearchPath *searchPaths;
} file_state;

/* ---------------------------------------------------------------------- */
/* names */

static int File_IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

int File_IsSafePath(const char *name)
{
    const char *s;

    if (!name || !*name)
        return 0;
    if (File_IsSeparator(name[0]))
        return 0;
    // Refuses "C:\x" and also "C:x", which names a file relative to a drive's current folder.
    if (((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')) && name[1] == ':')
        return 0;
    // Walks the name one component at a time, with both separators ending a component.
    for (s = name; *s;) {
        const char *end = s;
        while (*end && !File_IsSeparator(*end))
            end++;
        // The length test makes this an exact match, so "a..b" and "..." pass while "a/.." is
        // caught in its last component as well.
        if (end - s == 2 && s[0] == '.' && s[1] == '.')
            return 0;
        s = *end ? end + 1 : end;
    }
    return 1;
}

static void File_Refuse(const char *caller, const char *name)
{
    Con_Printf("^6%s: refusing the file name ^7%s^6 (absolute or with a .. component)\n", caller, name);
}

/* directory + name in a new block of the zone, with '\' turned into '/'. */
static char *File_FullPath(const char *directory, const char *name)
{
    // No separator is put between the parts, so the directory must already end in one or the two
    // names run together. Just the name part has its backslashes turned; the directory is copied
    // as it is. The caller frees the block with Mem_Free.
    size_t dirLength = strlen(directory);
    size_t nameLength = strlen(name);
    char *path = (char *)Mem_Alloc(file_state.zone, dirLength + nameLength + 1, __FILE__, __LINE__);
    char *s;

    memcpy(path, directory, dirLength);
    memcpy(path + dirLength, name, nameLength + 1);
    for (s = path + dirLength; *s; s++)
        if (*s == '\\')
            *s = '/';
    return path;
}

/* ---------------------------------------------------------------------- */
/* set-up */

int File_Init(void)
{
    memset(&file_state, 0, sizeof(file_state));
    // With no parent given, the zone hangs below Mem_GlobalZone, so Mem_Init has to run before
    // this.
    file_state.zone = Mem_CreateZone("File system", NULL, 0, 0, __FILE__, __LINE__);
    FS_Init();
    return 1;
}

int File_Shutdown(void)
{
    FS_Shutdown();
    // Freeing the zone also frees blocks that File_LoadFile read from a search path and nobody
    // released. Blocks loaded from the groups live in Mem_GlobalZone and outlast this call.
    if (file_state.zone)
        Mem_FreeZone(file_state.zone);
    memset(&file_state, 0, sizeof(file_state));
    return 1;
}

void File_Rescan(void)
{
    FS_Rescan();
}

// Gives a folder name ending in exactly one added '/', with a leading "~/" replaced by the home
// folder. Returns NULL for empty text, before File_Init, or when no home folder is found;
// File_SetBaseDirs has a fallback for each of its two folders.
char *File_NormalizeDir(const char *text)
{
    char *out = NULL;
    size_t length;

    if (!text || !*text || !file_state.zone)
        return NULL;
    length = strlen(text);
    // Trailing separators go first, so "games//" and "games" both end up as "games/".
    while (length && File_IsSeparator(text[length - 1]))
        length--;
    if (length >= 2 && text[0] == '~' && text[1] == '/') {
        const char *home = getenv("APPDATA");
        if (!home || !*home)
            home = FS_Posix_HomeFolder();
        if (!home)
            return NULL;
        String_Set(&out, file_state.zone, home, __FILE__, __LINE__);
        // Copies from index 1 to keep the slash after '~': for "~/x/" length is 3 by now, and the
        // two characters "/x" go behind the home folder.
        String_InsertSub(&out, file_state.zone, strlen(out), text, 1, length - 1);
    } else {
        String_SetSub(&out, file_state.zone, text, 0, length, __FILE__, __LINE__);
    }
    String_Append(&out, file_state.zone, "/");
    return out;
}

int File_SetBaseDirs(const char *base, const char *user)
{
    String_Free(&file_state.baseDir);
    String_Free(&file_state.userDir);
    file_state.baseDir = File_NormalizeDir(base);
    if (!file_state.baseDir)
        file_state.baseDir = File_NormalizeDir(".");
    // Must follow the base folder, because the fallback takes its text. Equal folders later tell
    // File_AddGameDir that one search path is enough.
    file_state.userDir = File_NormalizeDir(user);
    if (!file_state.userDir)
        String_Set(&file_state.userDir, file_state.zone, file_state.baseDir, __FILE__, __LINE__);
    return 1;
}

static void File_AddSearchPath(const char *directory)
{
    File_SearchPath *path = (File_SearchPath *)Mem_Alloc(file_state.zone, sizeof(File_SearchPath), __FILE__, __LINE__);

    // Mem_Alloc returns zeroed memory, so directory is NULL here and String_Set finds no stray
    // pointer.
    String_Set(&path->directory, file_state.zone, directory, __FILE__, __LINE__);
    // Each path goes in at the head, which is what makes the newest one win in the lookups.
    path->next = file_state.searchPaths;
    file_state.searchPaths = path;
}

// Adds one game folder, first below the base folder and then, if that differs, below the user
// folder. With base "/opt/g/", user "/home/u/g/" and subfolder "data/", lookups try
// "/home/u/g/data/" first, then "/opt/g/data/", and writes go to the former. The subfolder needs
// its closing separator, because names are appended to it directly. The result is that of mounting
// the base copy; the user copy is not mounted as a group.
int File_AddGameDir(const char *subfolder)
{
    int result;

    if (!file_state.baseDir)
        File_SetBaseDirs(".", NULL);
    String_Free(&file_state.writeDir);
    file_state.writeDir = String_Format(file_state.zone, "%s%s", file_state.baseDir, subfolder ? subfolder : "");
    result = FS_AddDirectory(file_state.writeDir, NULL, 0);
    File_AddSearchPath(file_state.writeDir);
    if (String_Compare(file_state.userDir, file_state.baseDir)) {
        String_Free(&file_state.writeDir);
        file_state.writeDir = String_Format(file_state.zone, "%s%s", file_state.userDir, subfolder ? subfolder : "");
        File_AddSearchPath(file_state.writeDir);
    }
    return result;
}

/* ---------------------------------------------------------------------- */
/* reading */

int File_DoesFileExist(const char *name)
{
    File_SearchPath *search;

    if (!name || !*name) {
        Con_Printf("^6File_DoesFileExist: attempted to check a NULL or empty filename\n");
        return 0;
    }
    if (!File_IsSafePath(name)) {
        File_Refuse("File_DoesFileExist", name);
        return 0;
    }
    // Opening the file is the test, and the first hit ends the search. The groups are not asked
    // here.
    for (search = file_state.searchPaths; search; search = search->next) {
        char *path = File_FullPath(search->directory, name);
        FILE *file = FS_Posix_OpenRegularFile(path);
        Mem_Free(path, __FILE__, __LINE__);
        if (file) {
            fclose(file);
            return 1;
        }
    }
    return 0;
}

/* The whole of an open file in a new block, or null when it could not be read whole. */
static void *File_ReadWhole(FILE *file, size_t *size)
{
    unsigned char *block;
    long length;

    // Measures by seeking to the end, then returns to the start for the read. A stream that cannot
    // seek or tell its position fails here.
    if (fseek(file, 0, SEEK_END) != 0 || (length = ftell(file)) < 0 || fseek(file, 0, SEEK_SET) != 0)
        return NULL;
    // The extra byte is the closing zero, already set because Mem_Alloc clears the block. It also
    // keeps an empty file from asking for 0 bytes, which Mem_Alloc treats as fatal.
    block = (unsigned char *)Mem_Alloc(file_state.zone, (size_t)length + 1, __FILE__, __LINE__);
    // Reads the file as one item, so a short read gives 0 and counts as failure. An empty file
    // skips the read, since fread returns 0 for it too.
    if (length && fread(block, (size_t)length, 1, file) != 1) {
        Mem_Free(block, __FILE__, __LINE__);
        return NULL;
    }
    *size = (size_t)length;
    return block;
}

static void *File_LoadFromGroups(const char *name, size_t *size)
{
    FS_File *entry = FS_FindFile(name);
    SDL_RWops *stream;
    unsigned char *block;
    size_t length;

    if (!entry || !entry->open)
        return NULL;
    stream = entry->open(entry, 0);
    if (!stream)
        return NULL;
    /* Opening measured the file again; SDL's streams count in int. */
    if (entry->size > 0x7FFFFFFE) {
        SDL_RWclose(stream);
        return NULL;
    }
    // At most 0x7FFFFFFE here, so the length still fits an int and leaves room for the closing
    // zero.
    length = (size_t)entry->size;
    // This block comes from the global zone, not the file zone. Mem_Free finds the owner from the
    // block itself, so callers release both kinds alike.
    block = (unsigned char *)Mem_Alloc(Mem_GlobalZone, length + 1, __FILE__, __LINE__);
    if (length && SDL_RWread(stream, block, (int)length, 1) != 1) {
        Mem_Free(block, __FILE__, __LINE__);
        SDL_RWclose(stream);
        return NULL;
    }
    SDL_RWclose(stream);
    *size = length;
    return block;
}

void *File_LoadFile(const char *name, size_t *size)
{
    File_SearchPath *search;
    size_t dummy = 0;

    if (!size)
        size = &dummy;
    *size = 0;
    if (!name || !*name) {
        Con_Printf("^6File_LoadFile: attempted to open a NULL or empty filename\n");
        return NULL;
    }
    if (!File_IsSafePath(name)) {
        File_Refuse("File_LoadFile", name);
        return NULL;
    }
    for (search = file_state.searchPaths; search; search = search->next) {
        char *path = File_FullPath(search->directory, name);
        FILE *file = FS_Posix_OpenRegularFile(path);
        void *block;

        Mem_Free(path, __FILE__, __LINE__);
        if (!file)
            continue;
        // A copy that opens but cannot be read whole does not end the search: the size is reset
        // and the next path is tried.
        block = File_ReadWhole(file, size);
        fclose(file);
        if (block)
            return block;
        *size = 0;
    }
    return File_LoadFromGroups(name, size);
}

/* ---------------------------------------------------------------------- */
/* writing */

static FILE *File_OpenForWriting(char *path, const char *temporary)
{
    // Tries to open first, so the folders are touched just when that fails. path must be writable
    // and restored on return, as the caller still needs it for the rename.
    FILE *file = fopen(temporary, "wb");
    char *s;

    if (file)
        return file;
    /* Create every folder along the path (errors ignored), then try once more. */
    for (s = path + 1; *s; s++) {
        if (*s != '/')
            continue;
        *s = 0;
        FS_Posix_MakeDir(path);
        *s = '/';
    }
    return fopen(temporary, "wb");
}

int File_WriteFile(const char *name, const void *data, size_t length)
{
    char *path;
    char *temporary;
    FILE *file;
    int ok;

    if (!name)
        name = "";
    // Data may be NULL when length is 0, which writes an empty file.
    if (!file_state.writeDir || !*name || (length && !data)) {
        Con_Printf("^3failed to write ^7%s\n", name);
        return 0;
    }
    if (!File_IsSafePath(name)) {
        File_Refuse("File_WriteFile", name);
        return 0;
    }
    path = File_FullPath(file_state.writeDir, name);
    // The temporary file sits in the same folder as its target, so the rename stays on one file
    // system and the folders made for one serve the other.
    temporary = String_Format(file_state.zone, "%s.tmp", path);
    file = File_OpenForWriting(path, temporary);
    if (!file) {
        Con_Printf("^3failed to write ^7%s\n", name);
        String_Free(&temporary);
        Mem_Free(path, __FILE__, __LINE__);
        return 0;
    }
    ok = !length || fwrite(data, length, 1, file) == 1;
    // Buffered bytes may reach the disk only at the close, so its result counts too, and it must
    // come before the rename.
    if (fclose(file) != 0)
        ok = 0;
    if (ok && rename(temporary, path) != 0)
        ok = 0;
    // Reached with the old file still in place, since the rename is the last step that can fail.
    if (!ok)
        remove(temporary);
    if (ok)
        Con_Printf("^3wrote ^7%s\n", name);
    else
        Con_Printf("^3write error when writing ^7%s\n", name);
    String_Free(&temporary);
    Mem_Free(path, __FILE__, __LINE__);
    return ok;
}

/* ---------------------------------------------------------------------- */
/* path helpers */

static int File_IsComponent(const char *start, size_t length, const char *word)
{
    return strlen(word) == length && !memcmp(start, word, length);
}

// Joins two paths, then folds doubled slashes and ".." components. "a/b" with "../c" becomes
// "a/b/../c" and then "a/c". A ".." at the very end stays, because the search wants a slash on
// both sides of it.
char *File_JoinPath(const char *a, const char *b)
{
    char *out = NULL;
    char *s;
    size_t position = 0;

    if (!a)
        a = "";
    if (!b)
        b = "";
    if (b[0] == '/') {
        /* b names a path from the top, not below a. */
        while (*b == '/')
            b++;
        String_Set(&out, file_state.zone, b, __FILE__, __LINE__);
    } else {
        if (*a && *b)
            out = String_Format(file_state.zone, "%s/%s", a, b);
        else
            String_Set(&out, file_state.zone, *a ? a : b, __FILE__, __LINE__);
        for (s = out; *s; s++)
            if (*s == '\\')
                *s = '/';
    }
    while ((s = strstr(out, "//")) != NULL)
        memmove(s, s + 1, strlen(s + 1) + 1);
    /*
     * "/../" removes the component before it. A ".." or "." before it, or
     * none, stays: the path never climbs above where it starts.
     */
    while ((s = strstr(out + position, "/../")) != NULL) {
        size_t index = (size_t)(s - out);
        size_t start = index;

        // Steps back to the start of the component before the match. In "a/b/../c" index is 3 and
        // start becomes 2, the position of "b".
        while (start && out[start - 1] != '/')
            start--;
        if (start == index || File_IsComponent(out + start, index - start, "..") ||
            File_IsComponent(out + start, index - start, ".")) {
            // Leaves this ".." in place and moves past its first slash; without that the same
            // match would be found forever.
            position = index + 1;
            continue;
        }
        // Moves the tail, with its closing zero, over the component and the four characters of
        // "/../".
        memmove(out + start, s + 4, strlen(s + 4) + 1);
        // Backs up onto the slash before the removed part, as it may begin the next match:
        // "a/b/../../c" turns into "a/../c" and then "c".
        position = start ? start - 1 : 0;
    }
    return out;
}

/* Length of the component at s: up to and including its separator, or to the end. */
static size_t File_ComponentLength(const char *s)
{
    size_t length = 0;

    // Gives 2 for "a/b" and 1 for "b". It is 0 just for an empty string, so loops that step by it
    // always move on.
    while (s[length] && !File_IsSeparator(s[length]))
        length++;
    if (s[length])
        length++;
    return length;
}

// Gives the way from directory to path: shared leading components are dropped, and each one left
// in directory becomes "../". From "a/b/" to "a/c/d.txt", "a/" is shared and "b/" is left, giving
// "../c/d.txt". Returns NULL when nothing remains on either side.
char *File_RelativePath(const char *directory, const char *path)
{
    char *out = NULL;
    size_t up = 0;
    size_t length;
    char *s;

    if (!directory)
        directory = "";
    if (!path)
        path = "";
    while (File_IsSeparator(*path))
        path++;
    while (*directory) {
        length = File_ComponentLength(directory);
        // A length beyond the end of path is no problem, because strncmp stops at the closing zero
        // and reports a difference.
        if (strncmp(directory, path, length))
            break;
        /* A last component without its separator must match a whole component of the path. */
        if (!File_IsSeparator(directory[length - 1]) && path[length] && !File_IsSeparator(path[length]))
            break;
        directory += length;
        path += length;
    }
    // Directory "a/b" has no closing slash, so "a/b/c" leaves "/c" behind, and the slash must go
    // to keep the result relative.
    if (File_IsSeparator(*path))
        path++;
    for (; *directory; directory += File_ComponentLength(directory))
        up++;
    if (!up && !*path)
        return NULL;
    String_Set(&out, file_state.zone, "", __FILE__, __LINE__);
    for (; up; up--)
        String_Append(&out, file_state.zone, "../");
    String_Append(&out, file_state.zone, path);
    for (s = out; *s; s++)
        if (*s == '\\')
            *s = '/';
    return out;
}

char *File_DirectoryOf(const char *path)
{
    char *out = NULL;
    char *slash;
    char *s;

    if (!path)
        return NULL;
    String_Set(&out, file_state.zone, path, __FILE__, __LINE__);
    for (s = out; *s; s++)
        if (*s == '\\')
            *s = '/';
    slash = strrchr(out, '/');
    // Keeps the slash, so "a/b.txt" gives "a/" and a file name can be appended directly. A bare
    // "b.txt" gives an empty string.
    if (slash)
        slash[1] = 0;
    else
        out[0] = 0;
    return out;
}
