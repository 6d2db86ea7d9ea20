/*
 * video.cpp -- the video placeholder resource type.
 */
#include "video.h"

#include "resource.h"

// Registers a video name as a resource and, on request, loads it at once through Resource_GetData,
// whose Video_Load argument installs a placeholder with an unload callback that does nothing.
int Video_Register(const char *name, int loadNow, int flags)
{
    int handle = Resource_Register(RESOURCE_TYPE_VIDEO, name, flags, 0, 0, 0);

    if (handle && loadNow)
        Video_Get(handle);
    return handle;
}

void *Video_Get(int handle)
{
    return Resource_GetData(RESOURCE_TYPE_VIDEO, handle, Video_Load);
}

void Video_Load(int handle)
{
    Resource_LoadPlaceholder(RESOURCE_TYPE_VIDEO, handle, Video_UnloadCallback);
}

void Video_UnloadCallback(struct Resource_Entry *entry)
{
    (void)entry;
}
