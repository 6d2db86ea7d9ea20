/*
 * g_editor.h -- the level editor built into the client: its frame update
 * (placement grid, cursor ray through the crosshair, cursor brush, material
 * preset), the tools of its four modes, the two editor sets, the setters
 * behind its console commands, and the state the view and the HUD read.
 *
 * The editor is active while the local player's entity belongs to a class
 * whose Editor column is set. Mode 0 shows the grid, mode 1 hovers, selects
 * and drags placeable entities, mode 2 soft-selects triangles, mode 3 paints
 * vertex weights and displaces the painted vertices. Moves and vertex edits
 * change the shared world and the loaded models in place; nothing is saved.
 * Depends on: matrix, cvar, shell, console, material, model, system, g_input
 * (the editor axes), g_client (local player), g_hud (the crosshair slot the
 * cursor ray passes through), g_world, g_entity, g_server.
 */
#ifndef G_EDITOR_H
#define G_EDITOR_H

#include <stdint.h>

#include "matrix.h"

#define G_EDITOR_PRESETS 10        /* presets 0..9 of each kind */
#define G_EDITOR_MATERIALNAME 1024 /* remembered material-preset name, terminator included */
#define G_EDITOR_MAXFOUND 4096     /* entities a tool considers at once */

/* Modes of editor_mode. */
#define G_EDITOR_MODE_WORLD 0
#define G_EDITOR_MODE_ENTITY 1
#define G_EDITOR_MODE_GEOMETRY 2
#define G_EDITOR_MODE_PAINT 3

/* Weights of a face record, in this order. */
#define G_EDITOR_WEIGHT_VERTEX0 0
#define G_EDITOR_WEIGHT_EDGE01 3
#define G_EDITOR_WEIGHT_FACE 6
#define G_EDITOR_FACEWEIGHTS 7

/* Displacement types of G_Editor_DisplaceVertices. */
#define G_EDITOR_DISPLACE_NONE 0
#define G_EDITOR_DISPLACE_GRIDNORMAL 1
#define G_EDITOR_DISPLACE_VERTEXNORMAL 2
#define G_EDITOR_DISPLACE_TOGRID 3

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

/* Arrays in the "World (shared)" zone; they keep their storage while the client lives. */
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
    int dragtrace;
    /* The grid: unit normal N, plane distance d, side S, up T, origin O, scale, G and its inverse. */
    Vec3d gridnormal;
    double griddist;
    Vec3d gridside;
    Vec3d gridup;
    Vec3d gridorigin;
    double gridscale;
    Mat4 gridtransform;
    Mat4 gridinverse;
    int gridusable; /* not degenerate this frame: snapping, drags and displacements may use it */
    /* The cursor ray through the crosshair. */
    Mat4 camera;
    double fov;
    double slopex;
    double slopey;
    double farclip;
    Vec3d raystart;
    Vec3d raydirection;
    Vec3d rayend;
    Vec3d gridpoint; /* where the ray meets the grid plane */
    Vec3d cursorposition;
    double cursorradius;
    double cursorexponent;
    double cursorstrength;
    Vec3d dragreference;
    G_EditorSet cursor;
    G_EditorSet selection;
    int panel; /* the settings panel is open: the mouse stays free */
    int mode;
    char materialname[G_EDITOR_MATERIALNAME];
    int material;
    double selectionscale[3]; /* shown by the HUD; nothing sets it */
} G_EditorState;

extern G_EditorState G_Editor;

/* Zeroes the state and registers the sixteen editor commands (in their registration order). */
void G_Editor_Init(void);
/* The world was cleared: the sets are emptied (keeping their arrays), the rest of the state zeroed. */
void G_Editor_ClearWorld(void);
/* Once per client frame, before the frame is drawn. */
void G_Editor_Frame(double frameSeconds);

/* Setters: each writes its cvar, then G_Editor_SettingsChanged. */
void G_Editor_SetMode(int n);
void G_Editor_SetGridPreset(int n);
void G_Editor_SetEntityPreset(int n);
void G_Editor_SetMaterialPreset(int n);
void G_Editor_SetCursorPreset(int n);
void G_Editor_ShowPanel(int flag);
/* Mode 0 the grid preset, 1 the entity preset, 2 and 3 the material preset; other modes nothing. */
void G_Editor_SetPreset(int mode, int n);
void G_Editor_SettingsChanged(void);
void G_Editor_ModeChanged(void);

/* Offered to the mapper's binds; they do nothing. */
void G_Editor_Delete(void);
void G_Editor_Cut(void);
void G_Editor_Copy(void);
void G_Editor_Paste(void);
void G_Editor_Undo(void);
void G_Editor_Redo(void);

/*
 * Sets. An entity is its pool index; an index whose slot is free never
 * enters a set, and the operations that walk a set drop such entries.
 */
void G_Editor_Selection_Clear(G_EditorSet *set);
void G_Editor_Selection_Add(G_EditorSet *set, uint32_t entity);
/* Later entries move down one place: the order is kept. */
void G_Editor_Selection_Remove(G_EditorSet *set, uint32_t entity);
/* Each weight becomes clamp(old + w, 0, 1); a record whose weights sum to <= 0 is taken out. */
void G_Editor_SoftSelection_AddWeights(G_EditorSet *set, uint32_t entity, uint32_t triangle,
                                       const float weights[G_EDITOR_FACEWEIGHTS], int searchExisting);
G_EditorPaint *G_Editor_Paint_GetEntity(G_EditorSet *set, uint32_t entity);
/* Adds trunc(weight x 255), saturating at 255; nothing for a vertex at or past capacity. */
void G_Editor_Paint_AddVertexWeight(G_EditorPaint *record, uint32_t capacity, uint32_t vertex, double weight);

/* Tools, around the cursor position with the cursor brush. */
void G_Editor_SoftSelectTriangles(G_EditorSet *set, int useFace, int useEdges, int useVertices, double sign);
void G_Editor_PaintVertices(G_EditorSet *set);
void G_Editor_TransformSelection(G_EditorSet *set, const Mat4 *m);
void G_Editor_DisplaceVertices(G_EditorSet *set, int type, double amount, int material);

#endif
