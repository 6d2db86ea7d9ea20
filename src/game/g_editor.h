/*
 * g_editor.h -- the level editor's state as the view and the HUD read it:
 * the placement grid, the cursor, and the two sets (what the cursor
 * touches and what is selected) of entities, weighted triangles and
 * painted vertices.
 *
 * Nothing fills the sets yet: they stay empty and the grid hidden until
 * the editor's frame update and tools arrive.
 * Depends on: matrix.
 */
#ifndef G_EDITOR_H
#define G_EDITOR_H

#include <stdint.h>

#include "matrix.h"

/* Weights of a face record, in this order. */
#define G_EDITOR_WEIGHT_VERTEX0 0
#define G_EDITOR_WEIGHT_EDGE01 3
#define G_EDITOR_WEIGHT_FACE 6
#define G_EDITOR_FACEWEIGHTS 7

/* A triangle of an entity's model with soft-selection weights in 0..1. */
typedef struct G_EditorFace {
    uint32_t entity;
    uint32_t triangle;
    float weights[G_EDITOR_FACEWEIGHTS]; /* vertex 0, 1, 2, edge 0-1, 1-2, 2-0, face */
} G_EditorFace;

/* Paint weights of an entity's model vertices, one byte per vertex. */
typedef struct G_EditorPaint {
    uint32_t entity;
    uint32_t weightcapacity;
    uint32_t weightlength; /* one past the last non-zero weight */
    unsigned char *weights;
} G_EditorPaint;

typedef struct G_EditorSet {
    uint32_t entitycapacity;
    uint32_t entitycount;
    uint32_t *entities;
    uint32_t facecapacity;
    uint32_t facecount;
    G_EditorFace *faces;
    uint32_t paintcapacity;
    uint32_t paintcount;
    G_EditorPaint *paints;
} G_EditorSet;

typedef struct G_EditorState {
    int gridvisible;
    Vec3d gridnormal;
    double griddist;
    double gridscale;
    Mat4 gridtransform;
    Vec3d cursorposition;
    double cursorradius;
    double cursorexponent;
    double cursorstrength;
    double selectionscale[3]; /* shown by the HUD; nothing sets it */
    G_EditorSet cursor;
    G_EditorSet selection;
} G_EditorState;

extern G_EditorState G_Editor;

#endif
