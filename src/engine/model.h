/*
 * model.h -- models, resources of type 1: the finished mesh a renderer
 * entity draws.
 *
 * For now only the lookup the renderer's entities make, which finds no
 * model; the model module proper replaces this.
 * Depends on: nothing yet.
 */
#ifndef MODEL_H
#define MODEL_H

typedef struct Model Model;

/* The model of a resource index, loading it on first use; null when there is none. */
Model *Model_Get(int index);

#endif
