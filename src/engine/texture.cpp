/*
 * texture.cpp -- stand-in: no texture is registered, every index binds GL
 * name 0.
 */
#include "texture.h"

int Texture_Register(const char *name, int loadNow, int flags, double bumpScale)
{
    (void)name;
    (void)loadNow;
    (void)flags;
    (void)bumpScale;
    return 0;
}

unsigned int Texture_GetTexNum(int index)
{
    (void)index;
    return 0;
}
