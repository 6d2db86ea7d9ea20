/*
 * effect.cpp -- the effect placeholder resource type.
 */
#include "effect.h"

#include "resource.h"

// Registers effects by name and, when loadNow is set and the handle is not zero, fetches them at
// once through Effect_Get, which passes Effect_Load to Resource_GetData as the loader.
int Effect_Register(const char *name, int loadNow)
{
    int handle = Resource_Register(RESOURCE_TYPE_EFFECT, name, 0, 0, 0, 0);

    if (handle && loadNow)
        Effect_Get(handle);
    return handle;
}

void *Effect_Get(int handle)
{
    return Resource_GetData(RESOURCE_TYPE_EFFECT, handle, Effect_Load);
}

void Effect_Load(int handle)
{
    Resource_LoadPlaceholder(RESOURCE_TYPE_EFFECT, handle, Effect_UnloadCallback);
}

void Effect_UnloadCallback(struct Resource_Entry *entry)
{
    (void)entry;
}
