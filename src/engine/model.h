/*
 * model.h -- models: the builder's and the finished model's record, and
 * model resources (type 1) loaded from OBJ and MD5 mesh files.
 * Until the loader lands, no model loads: Model_Get gives null.
 * Depends on: nmemory, resource.
 */
#ifndef MODEL_H
#define MODEL_H

#include "nmemory.h"

typedef struct Model {
    Mem_Zone *zone;
    int skeletal;
    int dirty;
    int version; /* raised by every geometry update; the shadow-volume cache compares it */
} Model;

/* The model of a resource index, loaded on first use; null for 0, a bad index or a failed load. */
Model *Model_Get(int index);

#endif
