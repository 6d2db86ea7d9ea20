/*
 * fs_rw_ops.h -- SDL read/write streams built by the file-system groups:
 * a forwarding stream with a close hook, a read-only window over a byte
 * range of another stream, and formatted writing to a stream.
 * Depends on: SDL 1.2 (SDL_RWops), nmemory.
 */
#ifndef FS_RW_OPS_H
#define FS_RW_OPS_H

#include <SDL_rwops.h>

/* Runs instead of closing the inner stream when a wrapping stream closes. */
typedef void (*FS_RWops_CloseHook)(SDL_RWops *inner, void *hookData);

/*
 * A stream whose seek, read and write go to inner. Closing it runs the hook
 * with inner and hookData when there is one, else closes inner; then it
 * frees itself.
 */
SDL_RWops *FS_RWops_Wrap(SDL_RWops *inner, FS_RWops_CloseHook hook, void *hookData);

/*
 * A read-only stream over length bytes of inner from offset start; its
 * positions count from start and reads stop at the range's end. Closing it
 * closes inner when closeInner is set.
 */
SDL_RWops *FS_RWops_SubRange(SDL_RWops *inner, int start, int length, int closeInner);

/* Formats and writes to a stream; the number of bytes written, or -1. */
int FS_RWops_Printf(SDL_RWops *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));

#endif
