/* texture.cpp -- texture registration (the loader is still to come). */
#include "texture.h"

#include "resource.h"

int Texture_Register(const char *name, int loadNow, int flags, float bumpScale)
{
    (void)loadNow;
    return Resource_Register(RESOURCE_TYPE_TEXTURE, name, flags, bumpScale, 0, 0);
}

unsigned int Texture_GetTexNum(int index)
{
    (void)index;
    return 0;
}
