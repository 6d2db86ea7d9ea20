/*
 * g_view.h -- the game's view renderer: one frame of the client's window.
 *
 * The window is laid out into a main view for the local player and a strip
 * of small views for the other players along its bottom edge. Each view
 * finds the entities it may see and their render nodes, sorts the nodes
 * near to far and draws the passes in a fixed order: sun cascades, the
 * ambient pass, one additive pass per light with stencil shadow volumes,
 * the unlit and transparent passes, the editor's grid and highlights,
 * particle effects and, in the main view only, the debug overlays. The HUD
 * follows. Every list is a fixed array, rebuilt for each view.
 * Depends on: g_world (entities, the view query), g_client (players, view
 * transform), g_editor (sets), g_hud, particle, model (culling, posed
 * vertices), texture, the renderer (r_main, r_view, r_state, r_drawmode,
 * r_debug), cvar, system (window).
 */
#ifndef G_VIEW_H
#define G_VIEW_H

#include <stdint.h>

#include "g_entity.h"
#include "matrix.h"
#include "model.h"

struct G_EditorSet;
struct R_View;

#define G_VIEW_MAXVIEWS 64
#define G_VIEW_MAXNODES 9216
#define G_VIEW_MAXLIGHTS 4096
#define G_VIEW_BATCHINDICES 1024
#define G_VIEW_SORTBUCKETS 16384
/* The narrowest strip: views of the other players are at most a eighth of the window wide. */
#define G_VIEW_MINCOLUMNS 8

/* One view of a frame: its camera and its rectangle in window pixels from the top-left corner. */
typedef struct G_ViewSlot {
    Mat4 camera;
    unsigned int x;
    unsigned int y;
    unsigned int width;
    unsigned int height;
} G_ViewSlot;

/* Ambient and sun from the level's cvars; the sun direction is unit length unless zero. */
typedef struct G_ViewSky {
    float ambient[3];
    float suncolor[3];
    float sundir[3];
} G_ViewSky;

/* Sun casters are drawn four times a view: their runs are kept, with what R_SetEntity takes of each entity. */
#define G_VIEW_MAXCASTERBATCHES (4 * G_VIEW_MAXNODES)
#define G_VIEW_MAXCASTERRUNS (G_MAX_ENTITIES + G_VIEW_MAXCASTERBATCHES / G_VIEW_BATCHINDICES)

typedef struct G_ViewCasterRun {
    Mat4 transform;
    const Mat4 *pose;
    uint32_t index;
    int32_t version;
    float radius;
    uint32_t model;
    uint32_t first; /* in the batch indices of the runs */
    uint32_t count;
} G_ViewCasterRun;

/* The lists of the view being drawn. */
typedef struct G_ViewLists {
    Vec3d origin;
    Vec3d forward;
    Vec3d left;
    Vec3d up;
    double fov;
    double slopex;
    double slopey;
    double inverseslopex;
    double inverseslopey;
    double range;
    /* left, right, top, bottom; no near or far plane: the range tests bound distance */
    Cull_Plane frustumplanes[4];
    Cull_PlaneList frustum;
    uint32_t numvisible;
    uint32_t visible[G_MAX_ENTITIES];
    unsigned char seen[G_MAX_ENTITIES];
    uint32_t numnodes;
    G_EntityBatchNode *nodes[G_VIEW_MAXNODES];
    G_EntityBatchNode *sorted[G_VIEW_MAXNODES];
    uint32_t numlights;
    G_Entity *lights[G_VIEW_MAXLIGHTS];
    uint32_t numlit;
    uint32_t lit[G_MAX_ENTITIES];
    int sortlinks[G_VIEW_MAXNODES];
    int sortheads[G_VIEW_SORTBUCKETS];
    double distances[G_VIEW_MAXNODES];
    unsigned int tilesize;
    /* The sun casters' runs as cascade 0 of this view drew them; not kept when they did not fit. */
    uint32_t viewnumber; /* counts G_View_Setup calls */
    uint32_t casterview; /* viewnumber the runs were built in; 0 none */
    uint32_t numcasterruns;
    uint32_t numcasterbatches;
    G_ViewCasterRun casterruns[G_VIEW_MAXCASTERRUNS];
    unsigned int casterbatches[G_VIEW_MAXCASTERBATCHES];
    /* Frustum tests of this view by entity, for its first 32 nodes: bit k known, bit k outside. */
    uint32_t frustumview[G_MAX_ENTITIES];
    uint32_t frustumknown[G_MAX_ENTITIES];
    uint32_t frustumoutside[G_MAX_ENTITIES];
} G_ViewLists;

extern G_ViewLists G_View_Lists;
extern G_ViewSky G_View_Sky;

/*
 * One frame, called by the platform's frame end before the console and the
 * buffer swap: opens a window when none is open, then the views and the HUD
 * between R_BeginFrame (at the world time, against which the console ages
 * its notify lines) and R_EndFrame.
 */
void G_View_DrawFrame(void);

/* From sv_ambientcolor, sv_suncolor and sv_sundir (normalised unless zero). */
void G_View_ReadSkyCvars(void);

/*
 * The views of this frame for a window of width x height: view 0 for the
 * local player (identity camera without a local entity), then one per other
 * player with an entity, at most G_VIEW_MAXVIEWS in all. Returns the count.
 */
uint32_t G_View_LayoutViews(G_ViewSlot *slots, unsigned int width, unsigned int height);

/* Field of view from fov, slopes and their inverses for a viewport, range from g_farclip. */
void G_View_SetSlopes(unsigned int width, unsigned int height);
/* The view's projection and fog made ready, and its camera vectors and frustum in the lists. */
void G_View_Setup(struct R_View *view, const Mat4 *camera, unsigned int x, unsigned int y, unsigned int width,
                  unsigned int height);
/*
 * Lights among the listed entities sharing a bit with mask go to lights;
 * the others give their render nodes within range of origin and not outside
 * the frustum. Beyond the limits entries are dropped.
 */
void G_View_CollectRenderNodes(uint32_t mask, const Vec3d origin, double range, uint32_t count, const uint32_t *list,
                               uint32_t maxnodes, G_EntityBatchNode **nodes, uint32_t *nodecount, uint32_t maxlights,
                               G_Entity **lights, uint32_t *lightcount);

/* Stable: equal buckets keep list order; near first. */
void G_View_SortNodesByDistance(void);

/*
 * Node passes. Each draws runs of one entity's batch indices, a run ending
 * at an owner change and at G_VIEW_BATCHINDICES indices.
 */
/* Cascade 0 walks the world; the others of the same view draw the runs it kept. */
void G_View_DrawSunShadowCasters(int cascade);
void G_View_DrawShadowVolumes(const G_Entity *light, const Vec3d origin, double radius, uint32_t count,
                              const uint32_t *list);
void G_View_DrawLitEntities(const G_Entity *light, const Vec3d origin, double radius, uint32_t count,
                            const uint32_t *list);
/* Nodes whose owner's (flags & mask) == value: near to far, far to near, or their boxes. */
void G_View_DrawNodes(uint32_t mask, uint32_t value, uint32_t count, G_EntityBatchNode *const *sorted);
void G_View_DrawTransparentNodes(uint32_t mask, uint32_t value, uint32_t count, G_EntityBatchNode *const *sorted);
void G_View_DrawNodeBoxes(uint32_t mask, uint32_t value, uint32_t count, G_EntityBatchNode *const *sorted);
/* An editor set's entities, faces, edges, corners and painted triangles, blending base to highlight by weight. */
void G_View_DrawEditorSelection(const struct G_EditorSet *set, float baseR, float baseG, float baseB, float highR,
                                float highG, float highB);

/* The sun cascades' unit axes: d along the sunlight, l and u across it; never degenerate. */
void G_View_SunBasis(const float sundir[3], Vec3d l, Vec3d u, Vec3d d);
/* The passes of one view, its rectangle from the window's top-left corner. */
void G_View_Render(const Mat4 *camera, unsigned int x, unsigned int y, unsigned int width, unsigned int height,
                   int isMainView, int darkSide);
/* The layout's views, view 0's camera kept as the client's view transform; views without pixels skipped. */
void G_View_DrawAllViews(void);

/* The indices of list whose entity's flags share a bit with mask, in order; the count. */
uint32_t G_View_FilterByFlag(uint32_t mask, uint32_t count, const uint32_t *in, uint32_t *out);
/* Moves the first index whose mark is set to the list's front and returns 1; 0 when none is marked. */
int G_View_FirstMarked(uint32_t count, uint32_t *list, const unsigned char *marks);

#endif
