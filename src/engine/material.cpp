/*
 * material.cpp -- materials by name. Registration only: the material's
 * definition file and its textures are not read yet.
 */
#include "material.h"

#include "resource.h"

int Material_Register(const char *name, int loadNow)
{
    (void)loadNow;
    return Resource_Register(RESOURCE_TYPE_MATERIAL, name, 0, 0, 0, 0);
}
