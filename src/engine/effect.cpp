/*
 * effect.cpp -- the effect placeholder resource type.
 */
#include "effect.h"

#include "nmemory.h"
#include "resource.h"

int Effect_Register(const char *name, int loadNow)
{
    int handle = Resource_Register(RESOURCE_TYPE_EFFECT, name, 0, 0, 0, 0);

    if (handle && loadNow)
        Effect_Get(handle);
    return handle;
}

void *Effect_Get(int handle)
{
    Resource_Entry *entry = Resource_Get(RESOURCE_TYPE_EFFECT, handle, 1);

    if (!entry)
        return NULL;
    if (!entry->zone)
        Effect_Load(handle);
    return entry->data;
}

void Effect_Load(int handle)
{
    Resource_Entry *entry = Resource_BeginLoad(RESOURCE_TYPE_EFFECT, handle, Effect_UnloadCallback);

    if (entry)
        entry->data = Mem_Alloc(entry->zone, 4, __FILE__, __LINE__);
}

void Effect_UnloadCallback(struct Resource_Entry *entry)
{
    (void)entry;
}
