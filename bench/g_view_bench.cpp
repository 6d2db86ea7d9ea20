/*
 * The view's near-to-far node sort: the bucket sort over 16384 distance
 * buckets beside std::sort of the same nodes by the same distances, both
 * from node centres to a full list of sorted node pointers. And the CPU
 * side of one main view: a full pool of 4096 entities, 64 of them shadowed
 * lights, the others with 9216 render nodes in all, every one in view; GL
 * is a table of no-op entry points, so the figure is the view's and the
 * renderer's own work. Two scenes: a spread level (entities and lights
 * scattered through the view out to 200 units, each light reaching a few
 * dozen entities) and a packed block (a stack of boxes 180 x 35 x 24 units
 * that every light of radius 25 reaches by the hundred).
 */
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_noopgl.h"
#include "bench_support.h"
#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_commands.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_main.h"
#include "g_view.h"
#include "g_world.h"
#include "model.h"
#include "nfile.h"
#include "nmemory.h"
#include "nstring.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "resource.h"
#include "shell.h"
#include "system.h"
#include "test_gl.h"

namespace {

std::vector<G_EntityBatchNode> sortNodes;

/* A full node list scattered through a 2000-unit cube around the camera at the origin. */
void ListScatteredNodes(void)
{
    srand(11);
    sortNodes.assign(G_VIEW_MAXNODES, G_EntityBatchNode());
    memset(&G_View_Lists, 0, sizeof(G_View_Lists));
    for (int i = 0; i < G_VIEW_MAXNODES; i++) {
        for (int k = 0; k < 3; k++)
            sortNodes[i].center[k] = (double)rand() / RAND_MAX * 2000 - 1000;
        G_View_Lists.nodes[i] = &sortNodes[i];
    }
    G_View_Lists.numnodes = G_VIEW_MAXNODES;
}

void BM_SortNodes_Buckets(benchmark::State &state)
{
    ListScatteredNodes();
    for (auto _ : state) {
        G_View_SortNodesByDistance();
        benchmark::DoNotOptimize(G_View_Lists.sorted[0]);
    }
    state.SetItemsProcessed(state.iterations() * G_VIEW_MAXNODES);
}
BENCHMARK(BM_SortNodes_Buckets);

void BM_SortNodes_StdSort(benchmark::State &state)
{
    static std::pair<double, G_EntityBatchNode *> keyed[G_VIEW_MAXNODES];
    G_ViewLists *v = &G_View_Lists;

    ListScatteredNodes();
    for (auto _ : state) {
        for (uint32_t i = 0; i < v->numnodes; i++)
            keyed[i] = {sqrt(Vec3d_DistanceSquared(v->origin, v->nodes[i]->center)), v->nodes[i]};
        std::sort(keyed, keyed + v->numnodes,
                  [](const std::pair<double, G_EntityBatchNode *> &a, const std::pair<double, G_EntityBatchNode *> &b) {
                      return a.first < b.first;
                  });
        for (uint32_t i = 0; i < v->numnodes; i++)
            v->sorted[i] = keyed[i].second;
        benchmark::DoNotOptimize(v->sorted[0]);
    }
    state.SetItemsProcessed(state.iterations() * G_VIEW_MAXNODES);
}
BENCHMARK(BM_SortNodes_StdSort);

/* The game's settings and world, and the renderer as R_Init leaves it on the no-op table with every capability. */
struct ViewScene {
    explicit ViewScene(bool packed)
    {
        Mem_Init();
        Shell_Init();
        Cvar_Init();
        Shell_InitCommands();
        Con_Init();
        WriteModels();
        File_Init();
        File_SetBaseDirs(folder.c_str(), folder.c_str());
        File_AddGameDir("base/");
        Resource_Init();
        memset(&G_Globals, 0, sizeof(G_Globals));
        memset(&G_ClientGlobals, 0, sizeof(G_ClientGlobals));
        G_ClientGlobals.zone = Mem_CreateZone("Client", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
        G_Globals.worldZone = Mem_CreateZone("World (shared)", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
        G_Commands_Init();
        R_RegisterCvars();
        G_Motion_SetIdentity(&G_IdentityMotion);
        G_World_Init();
        memset(&G_EntityClasses, 0, sizeof(G_EntityClasses));
        G_EntityClasses.count = 1;
        G_EntityClasses.classes[0].codeclass = &G_CodeClasses[0];

        /* The renderer's own start on the tests' GL table, then every entry point a no-op. */
        System_State.width = 1024;
        System_State.height = 768;
        TestGL_SetRecording(false);
        TestGL_BindTable();
        R_Init();
        for (int i = 0; i < DYNGL_NUMENTRYPOINTS; i++)
            DynGL_EntryPoints[i].active = Bench_NoopGL[i];
        R_State.checkErrors = 0;
        const int models[2] = {Model_Register("models/box2.obj", 1), Model_Register("models/box3.obj", 1)};
        G_EntityClass *thing = Class("thing", "model");
        G_EntityClass *lamp = Class("lamp", "light");
        const Vec3d mins = {-0.5, -0.5, -0.5}, maxs = {0.5, 0.5, 0.5};
        uint32_t nodes = 0;
        srand(13);
        for (int i = 0; i < 64; i++) {
            Vec3d at;
            Place(packed, at);
            G_EntityMotion motion = G_IdentityMotion;
            Mat4_SetFromOriginAnglesScale(&motion.transform, at[0], at[1], at[2], 0, 0, 0, 25);
            G_Entity *light = G_Entity_New(NULL, lamp, &motion);
            light->shadow = 1;
            light->lightcolor[0] = light->lightcolor[1] = light->lightcolor[2] = 1;
            G_Entity_Spawn(light);
        }
        /* 4032 boxes inside the camera's 4:3 frustum at fov 90, with 9216 nodes: 2 or 3 each. */
        for (int i = 0; G_World.numentities < G_MAX_ENTITIES; i++) {
            Vec3d at;
            if (packed)
                Vec3d_Set(at, 20 + (i % 36) * 5.0, ((i / 36) % 14 - 6.5) * 2.5, ((i / 504) - 3.5) * 3.0);
            else
                Place(false, at);
            G_EntityMotion motion = G_IdentityMotion;
            Mat4_SetTranslate(&motion.transform, at[0], at[1], at[2]);
            G_Entity *e = G_Entity_New(NULL, thing, &motion);
            G_Entity_SetCollisionBox(e, mins, maxs);
            G_Entity_Spawn(e);
            int count = nodes + 3 <= G_VIEW_MAXNODES - 2 * (G_MAX_ENTITIES - G_World.numentities) ? 3 : 2;
            G_Entity_SetModel(e, (uint32_t)models[count - 2]);
            nodes += (uint32_t)count;
        }
        nodeCount = nodes;
        Mat4_SetIdentity(&camera);
    }
    ~ViewScene()
    {
        G_World_Clear();
        memset(&G_EntityClasses, 0, sizeof(G_EntityClasses));
        R_Shutdown();
        DynGL_UnloadLibrary();
        Mem_FreeZone(G_Globals.worldZone);
        Mem_FreeZone(G_ClientGlobals.zone);
        Resource_Shutdown();
        File_Shutdown();
        for (const char *name : {"/base/models/box2.obj", "/base/models/box3.obj"})
            remove((folder + name).c_str());
        rmdir((folder + "/base/models").c_str());
        rmdir((folder + "/base").c_str());
        rmdir(folder.c_str());
        Con_Shutdown();
        Cvar_Shutdown();
        Shell_Shutdown();
        Mem_Shutdown();
    }
    G_EntityClass *Class(const char *codename, const char *codeclass) { return Bench_DefineClass(codename, codeclass); }
    static double Uniform(double lo, double hi) { return lo + (hi - lo) * rand() / (double)RAND_MAX; }
    /* A point in view: in the packed block, or anywhere from 20 to 200 units ahead. */
    static void Place(bool packed, Vec3d at)
    {
        if (packed) {
            Vec3d_Set(at, Uniform(30, 170), Uniform(-20, 20), Uniform(-15, 15));
            return;
        }
        double d = Uniform(20, 200);
        Vec3d_Set(at, d, Uniform(-0.9, 0.9) * d, Uniform(-0.65, 0.65) * d);
    }

    /* Boxes of side 1 whose faces fall into two or three materials: one render node per material. */
    void WriteModels()
    {
        char path[] = "/tmp/brasmok-view-bench-XXXXXX";
        folder = mkdtemp(path) ? path : "/tmp";
        mkdir((folder + "/base").c_str(), 0700);
        mkdir((folder + "/base/models").c_str(), 0700);
        static const char *const corners = "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
                                           "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n";
        static const char *const faces[6] = {"f 1 2 3\nf 1 3 4\n", "f 5 8 7\nf 5 7 6\n", "f 1 5 6\nf 1 6 2\n",
                                             "f 2 6 7\nf 2 7 3\n", "f 3 7 8\nf 3 8 4\n", "f 4 8 5\nf 4 5 1\n"};
        for (int materials = 2; materials <= 3; materials++) {
            std::string obj = corners;
            for (int f = 0; f < 6; f++) {
                obj += "usemtl m" + std::to_string(f * materials / 6) + "\n";
                obj += faces[f];
            }
            FILE *file = fopen((folder + "/base/models/box" + std::to_string(materials) + ".obj").c_str(), "w");
            if (file) {
                fputs(obj.c_str(), file);
                fclose(file);
            }
        }
    }

    Mat4 camera;
    uint32_t nodeCount = 0;
    std::string folder;
};

void BM_ViewRender_4096Entities(benchmark::State &state)
{
    std::unique_ptr<ViewScene> scene;
    Bench_Quietly([&] {
        scene.reset(new ViewScene(state.range(0) != 0));
        /* The first view builds the shadow volumes the cache then keeps. */
        G_View_Render(&scene->camera, 0, 0, 1024, 768, 1, 0);
    });
    for (auto _ : state)
        G_View_Render(&scene->camera, 0, 0, 1024, 768, 1, 0);
    state.counters["entities"] = G_World.numentities;
    state.counters["nodes"] = G_View_Lists.numnodes;
    state.counters["lights"] = G_View_Lists.numlights;
    state.counters["litPerLight"] = (double)G_View_Lists.numlit;
    Bench_Quietly([&] { scene.reset(); });
}
BENCHMARK(BM_ViewRender_4096Entities)->ArgName("packed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
