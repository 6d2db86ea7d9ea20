/*
 * fs_rw_ops.cpp -- SDL streams of the file-system groups. Each keeps its own
 * state block (in the global zone) in the stream's user-data slot.
 */
#include "fs_rw_ops.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "nmemory.h"
#include "system.h"

// Builds SDL streams on top of other SDL streams. FS_RWops_New fills in the four operations and
// attaches a state block, which each operation fetches again from the stream it is called on. The
// wrapping stream forwards its calls and hands its inner stream to a hook on close; the range
// stream keeps its own position and repositions the inner stream before reading. Both close
// functions free the state block first and the stream last. FS_RWops_Printf works on any SDL
// stream and keeps no state.
typedef struct FS_RWops_WrapState {
    SDL_RWops *inner;
    FS_RWops_CloseHook hook;
    void *hookData;
} FS_RWops_WrapState;

// Seek and read keep position between 0 and length. It counts from start, so start + length has to
// fit in an int.
typedef struct FS_RWops_RangeState {
    SDL_RWops *inner;
    int start;
    int length;
    int position;
    int closeInner;
} FS_RWops_RangeState;

/* A stream with the given operations and a zeroed state block of size bytes. */
static SDL_RWops *FS_RWops_New(int(SDLCALL *seek)(SDL_RWops *, int, int), int(SDLCALL *read)(SDL_RWops *, void *, int, int),
                               int(SDLCALL *write)(SDL_RWops *, const void *, int, int),
                               int(SDLCALL *close)(SDL_RWops *), size_t size)
{
    SDL_RWops *stream = SDL_AllocRW();

    if (!stream)
        return NULL;
    stream->seek = seek;
    stream->read = read;
    stream->write = write;
    stream->close = close;
    stream->hidden.unknown.data1 = Mem_Alloc(Mem_GlobalZone, size, __FILE__, __LINE__);
    return stream;
}

/* ---------------------------------------------------------------------- */
/* forwarding stream */

static FS_RWops_WrapState *FS_RWops_WrapOf(SDL_RWops *context)
{
    return (FS_RWops_WrapState *)context->hidden.unknown.data1;
}

static int SDLCALL FS_RWops_WrapSeek(SDL_RWops *context, int offset, int whence)
{
    SDL_RWops *inner = FS_RWops_WrapOf(context)->inner;
    return SDL_RWseek(inner, offset, whence);
}

static int SDLCALL FS_RWops_WrapRead(SDL_RWops *context, void *ptr, int size, int maxnum)
{
    SDL_RWops *inner = FS_RWops_WrapOf(context)->inner;
    return SDL_RWread(inner, ptr, size, maxnum);
}

static int SDLCALL FS_RWops_WrapWrite(SDL_RWops *context, const void *ptr, int size, int num)
{
    SDL_RWops *inner = FS_RWops_WrapOf(context)->inner;
    return SDL_RWwrite(inner, ptr, size, num);
}

// A hook takes over the inner stream, which is then not closed here. It returns nothing, so a
// close with a hook reports 0 in any case.
static int SDLCALL FS_RWops_WrapClose(SDL_RWops *context)
{
    FS_RWops_WrapState *state = FS_RWops_WrapOf(context);
    int result = 0;

    if (state->hook)
        state->hook(state->inner, state->hookData);
    else
        result = SDL_RWclose(state->inner);
    // Freed after the hook has run, because inner and hookData are read from it.
    Mem_Free(state, __FILE__, __LINE__);
    SDL_FreeRW(context);
    return result;
}

// On a NULL return the inner stream has not been closed, so the caller still has to deal with it.
SDL_RWops *FS_RWops_Wrap(SDL_RWops *inner, FS_RWops_CloseHook hook, void *hookData)
{
    SDL_RWops *stream;
    FS_RWops_WrapState *state;

    if (!inner)
        return NULL;
    stream = FS_RWops_New(FS_RWops_WrapSeek, FS_RWops_WrapRead, FS_RWops_WrapWrite, FS_RWops_WrapClose,
                          sizeof(FS_RWops_WrapState));
    if (!stream)
        return NULL;
    state = FS_RWops_WrapOf(stream);
    state->inner = inner;
    state->hook = hook;
    state->hookData = hookData;
    return stream;
}

/* ---------------------------------------------------------------------- */
/* read-only byte range */

static FS_RWops_RangeState *FS_RWops_RangeOf(SDL_RWops *context)
{
    return (FS_RWops_RangeState *)context->hidden.unknown.data1;
}

static int SDLCALL FS_RWops_RangeSeek(SDL_RWops *context, int offset, int whence)
{
    FS_RWops_RangeState *state = FS_RWops_RangeOf(context);
    // Wider than int, so that adding offset to position cannot overflow before the range check.
    long long target;

    if (whence == RW_SEEK_SET)
        target = offset;
    else if (whence == RW_SEEK_CUR)
        target = (long long)state->position + offset;
    else if (whence == RW_SEEK_END)
        target = (long long)state->length + offset;
    else
        return -1;
    // The end itself is a valid position. With length 100, RW_SEEK_END and -10 give 90, while +1
    // gives 101 and fails. A failed seek leaves the position as it was.
    if (target < 0 || target > state->length)
        return -1;
    state->position = (int)target;
    return state->position;
}

static int SDLCALL FS_RWops_RangeRead(SDL_RWops *context, void *ptr, int size, int maxnum)
{
    FS_RWops_RangeState *state = FS_RWops_RangeOf(context);
    int left = state->length - state->position;
    int count;
    int got;

    if (size <= 0 || maxnum <= 0)
        return 0;
    // Whole items only: with 6 bytes left, size 4 and maxnum 3, 6 / 4 allows one item. The 2 bytes
    // then left over give a count of 0, which reads as the end.
    count = left / size < maxnum ? left / size : maxnum;
    if (!count)
        return 0;
    // Repeated for each read, because other users of the inner stream, such as a second range on
    // it, may have moved it.
    if (SDL_RWseek(state->inner, state->start + state->position, RW_SEEK_SET) < 0)
        return -1;
    got = SDL_RWread(state->inner, ptr, size, count);
    // got counts items, so it is scaled to bytes. An error or an empty read leaves the position
    // alone.
    if (got > 0)
        state->position += got * size;
    return got;
}

static int SDLCALL FS_RWops_RangeWrite(SDL_RWops *context, const void *ptr, int size, int num)
{
    (void)context;
    (void)ptr;
    (void)size;
    (void)num;
    SDL_SetError("FS_RWops_SubRange: read-only stream");
    return -1;
}

static int SDLCALL FS_RWops_RangeClose(SDL_RWops *context)
{
    FS_RWops_RangeState *state = FS_RWops_RangeOf(context);
    int result = 0;

    if (state->closeInner)
        result = SDL_RWclose(state->inner);
    Mem_Free(state, __FILE__, __LINE__);
    SDL_FreeRW(context);
    return result;
}

// The range is not compared with the inner stream's size. On a NULL return inner stays open, even
// with closeInner set. The position starts at 0 through the zeroed state block.
SDL_RWops *FS_RWops_SubRange(SDL_RWops *inner, int start, int length, int closeInner)
{
    SDL_RWops *stream;
    FS_RWops_RangeState *state;

    if (!inner || start < 0 || length < 0)
        return NULL;
    stream = FS_RWops_New(FS_RWops_RangeSeek, FS_RWops_RangeRead, FS_RWops_RangeWrite, FS_RWops_RangeClose,
                          sizeof(FS_RWops_RangeState));
    if (!stream)
        return NULL;
    state = FS_RWops_RangeOf(stream);
    state->inner = inner;
    state->start = start;
    state->length = length;
    state->closeInner = closeInner;
    return stream;
}

/* ---------------------------------------------------------------------- */

int FS_RWops_Printf(SDL_RWops *stream, const char *format, ...)
{
    char local[1024];
    char *text = local;
    va_list args;
    int length;
    int written;

    va_start(args, format);
    length = vsnprintf(local, sizeof(local), format, args);
    va_end(args);
    if (length < 0)
        return -1;
    // length excludes the terminator: 1023 characters still fit the local buffer, while 1024 need
    // the allocated one.
    if (length >= (int)sizeof(local)) {
        text = (char *)Mem_Alloc(Mem_GlobalZone, (size_t)length + 1, __FILE__, __LINE__);
        // The first formatting pass used up args, so the list has to be started again.
        va_start(args, format);
        System_vsnprintf(text, (size_t)length + 1, format, args);
        va_end(args);
    }
    // An item size of 1 makes the write's result a byte count that can be compared with length.
    // Empty text skips the write and returns 0.
    written = length ? SDL_RWwrite(stream, text, 1, length) : 0;
    if (text != local)
        Mem_Free(text, __FILE__, __LINE__);
    return written == length ? length : -1;
}
