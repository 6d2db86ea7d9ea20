/*
 * video.cpp -- the video placeholder resource type.
 */
#include "video.h"

#include "nmemory.h"
#include "resource.h"

int Video_Register(const char *name, int loadNow, int flags)
{
    int handle = Resource_Register(RESOURCE_TYPE_VIDEO, name, flags, 0, 0, 0);

    if (handle && loadNow)
        Video_Get(handle);
    return handle;
}

void *Video_Get(int handle)
{
    Resource_Entry *entry = Resource_Get(RESOURCE_TYPE_VIDEO, handle, 1);

    if (!entry)
        return NULL;
    if (!entry->zone)
        Video_Load(handle);
    return entry->data;
}

void Video_Load(int handle)
{
    Resource_Entry *entry = Resource_BeginLoad(RESOURCE_TYPE_VIDEO, handle, Video_UnloadCallback);

    if (entry)
        entry->data = Mem_Alloc(entry->zone, 4, __FILE__, __LINE__);
}

void Video_UnloadCallback(struct Resource_Entry *entry)
{
    (void)entry;
}
