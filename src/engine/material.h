/*
 * material.h -- materials: resources of type 4 that say how a model batch
 * is drawn. For now a material is its registered name only; nothing loads.
 * Depends on: resource.
 */
#ifndef MATERIAL_H
#define MATERIAL_H

/* A material index for a name (0 for an empty name or no cache); loadNow has no effect yet. */
int Material_Register(const char *name, int loadNow);

#endif
