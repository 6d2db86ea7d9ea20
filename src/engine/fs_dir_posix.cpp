/*
 * fs_dir_posix.cpp -- directory listing and file opening for POSIX systems.
 *
 * Links to folders are never followed, so a link loop or a link out of the
 * game folder cannot pull foreign trees into a group; links to regular files
 * count as the files they name.
 */
#include "fs_dir_posix.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "system.h"

static int64_t FS_Posix_WriteTime(const struct stat *st)
{
    return (int64_t)st->st_mtim.tv_sec * 1000000000 + (int64_t)st->st_mtim.tv_nsec;
}

int FS_Posix_ListDir(const char *path, FS_Posix_ListFunc func, void *context, char *error, size_t errorSize)
{
    DIR *dir = opendir(path);
    struct dirent *d;
    size_t pathLength = strlen(path);
    char *full;

    if (!dir) {
        System_snprintf(error, errorSize, "%s", strerror(errno));
        return 0;
    }
    full = (char *)malloc(pathLength + 2 + 256);
    if (!full) {
        closedir(dir);
        System_snprintf(error, errorSize, "%s", strerror(ENOMEM));
        return 0;
    }
    while ((d = readdir(dir)) != NULL) {
        struct stat st;
        FS_Posix_Item item;
        size_t nameLength = strlen(d->d_name);

        if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, ".."))
            continue;
        if (nameLength > 255)
            continue;
        memcpy(full, path, pathLength);
        full[pathLength] = '/';
        memcpy(full + pathLength + 1, d->d_name, nameLength + 1);
        if (lstat(full, &st) < 0)
            continue;
        memset(&item, 0, sizeof(item));
        item.name = d->d_name;
        if (S_ISLNK(st.st_mode)) {
            if (stat(full, &st) < 0 || !S_ISREG(st.st_mode))
                continue;
        }
        if (S_ISDIR(st.st_mode)) {
            item.isDirectory = 1;
        } else if (S_ISREG(st.st_mode)) {
            item.isFile = 1;
            item.size = (uint64_t)st.st_size;
        } else {
            continue;
        }
        item.writeTime = FS_Posix_WriteTime(&st);
        func(context, &item);
    }
    free(full);
    closedir(dir);
    return 1;
}

FILE *FS_Posix_OpenRegularFile(const char *path)
{
    struct stat st;
    FILE *file;
    int fd;

    /* Non-blocking, so that opening a FIFO cannot stall the program. */
    fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return NULL;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file = fdopen(fd, "rb");
    if (!file)
        close(fd);
    return file;
}

int FS_Posix_MakeDir(const char *path)
{
    return mkdir(path, 0777) == 0;
}

const char *FS_Posix_HomeFolder(void)
{
    const char *home = getenv("HOME");

    return home && *home ? home : NULL;
}
