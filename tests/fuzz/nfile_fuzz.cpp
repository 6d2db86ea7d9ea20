/*
 * The file layer's path helpers on names from outside: the input is split
 * at its first 0 byte into two texts a and b. File_IsSafePath must agree
 * with a plain restatement of its rule, the joined path of two safe names
 * must be safe, and the normalisers must give texts of their form that
 * they leave alone when given again.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fs_main.h"
#include "fuzz_support.h"
#include "nstring.h"

static int Fuzz_IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

/* Not empty, not absolute (separator or drive letter first), no ".." component. */
static int Fuzz_SafeByRule(const char *name)
{
    size_t length = strlen(name);
    size_t start = 0;

    if (!length || Fuzz_IsSeparator(name[0]))
        return 0;
    if (length >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z'))
        return 0;
    for (size_t i = 0; i <= length; i++) {
        if (i < length && !Fuzz_IsSeparator(name[i]))
            continue;
        if (i - start == 2 && name[start] == '.' && name[start + 1] == '.')
            return 0;
        start = i + 1;
    }
    return 1;
}

static void Fuzz_CheckNormalized(const char *text)
{
    char *once = FS_NormalizePath(text);
    char *twice = NULL;

    if (!once)
        return;
    if (once[0] == '/' || strstr(once, "//") || strchr(once, '\\') || strchr(once, ':'))
        abort();
    for (const char *c = once; *c; c++)
        if (*c >= 'A' && *c <= 'Z')
            abort();
    twice = FS_NormalizePath(once);
    if (!twice || strcmp(once, twice))
        abort();
    String_Free(&twice);
    String_Free(&once);
}

static void Fuzz_CheckDir(const char *text)
{
    char *once = File_NormalizeDir(text);
    char *twice = NULL;

    if (!once)
        return;
    size_t length = strlen(once);
    if (!length || once[length - 1] != '/' || (length > 1 && Fuzz_IsSeparator(once[length - 2])))
        abort();
    twice = File_NormalizeDir(once);
    if (!twice || strcmp(once, twice))
        abort();
    String_Free(&twice);
    String_Free(&once);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    Fuzz_EngineUp();
    File_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *a = Fuzz_Text(data, size);
    size_t length = strlen(a);
    const char *b = length < size ? a + length + 1 : a + size;
    char *joined;
    char *relative;
    char *directory;

    if (File_IsSafePath(a) != Fuzz_SafeByRule(a) || File_IsSafePath(b) != Fuzz_SafeByRule(b))
        abort();

    joined = File_JoinPath(a, b);
    /* A b from the top ("/...") is taken as it stands, backslashes and all. */
    if (!joined || strstr(joined, "//") || (b[0] != '/' && strchr(joined, '\\')))
        abort();
    /* Two names that stay below a folder, joined, still do. */
    if (File_IsSafePath(a) && File_IsSafePath(b) && !File_IsSafePath(joined))
        abort();
    String_Free(&joined);

    Fuzz_CheckNormalized(a);
    Fuzz_CheckNormalized(b);
    Fuzz_CheckDir(a);

    relative = File_RelativePath(a, b);
    if (relative && strchr(relative, '\\'))
        abort();
    String_Free(&relative);

    directory = File_DirectoryOf(a);
    if (!directory)
        abort();
    size_t kept = strlen(directory);
    if (kept > length || (kept && directory[kept - 1] != '/'))
        abort();
    for (size_t i = 0; i < kept; i++)
        if (directory[i] != (a[i] == '\\' ? '/' : a[i]))
            abort();
    String_Free(&directory);
    free(a);
    return 0;
}
