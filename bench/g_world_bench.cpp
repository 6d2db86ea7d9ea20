/*
 * The world's cost per simulation step, against the 1/60 s tick: a full pool
 * of 4096 entities (an arena and 4091 boxes that fall, slide, climb and
 * push against each other), each moved by the sliding move as the moving
 * classes' thinks do, then G_World_Frame; and a battle: 32 infantry running
 * in circles, jumping and firing rockets on a floor among 1000 projectiles
 * in flight and 8 gravity spheres, all moved by their own thinks in
 * G_World_Frame. And the cost of one swept trace
 * against a batch of 1060 triangle brushes, for a point and for a box, over
 * the plain list and through an index over the batch.
 */
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench_support.h"
#include "collision.h"
#include "console.h"
#include "cvar.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_main.h"
#include "g_server.h"
#include "g_world.h"
#include "nmemory.h"
#include "nstring.h"
#include "shell.h"

namespace {

const double kStep = 1.0 / 60.0;

struct Engine {
    Engine()
    {
        Mem_Init();
        Shell_Init();
        Cvar_Init();
        Con_Init();
        memset(&G_Globals, 0, sizeof(G_Globals));
        G_Globals.worldZone = Mem_CreateZone("World (shared)", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
        G_Motion_SetIdentity(&G_IdentityMotion);
        G_World_Init();
        memset(&G_EntityClasses, 0, sizeof(G_EntityClasses));
        G_EntityClasses.count = 1;
        G_EntityClasses.classes[0].codeclass = &G_CodeClasses[0];
    }
    ~Engine()
    {
        G_World_Clear();
        memset(&G_EntityClasses, 0, sizeof(G_EntityClasses));
        Mem_FreeZone(G_Globals.worldZone);
        Con_Shutdown();
        Cvar_Shutdown();
        Shell_Shutdown();
        Mem_Shutdown();
    }
    G_EntityClass *Class(const char *codename, const char *codeclass) { return Bench_DefineClass(codename, codeclass); }
};

// Needs a free entity slot: the new entity is used without a check, so callers must keep to the
// pool's limit.
G_Entity *Spawn(G_EntityClass *eclass, double x, double y, double z, const Vec3d mins, const Vec3d maxs)
{
    G_EntityMotion motion = G_IdentityMotion;
    Mat4_SetTranslate(&motion.transform, x, y, z);
    G_Entity *e = G_Entity_New(NULL, eclass, &motion);
    G_Entity_SetCollisionBox(e, mins, maxs);
    G_Entity_Spawn(e);
    return e;
}

double Uniform(double lo, double hi)
{
    // rand() gives 0 to RAND_MAX, both included, so lo and hi can both come out. The product is
    // computed in double and does not overflow an int.
    return lo + (hi - lo) * rand() / (double)RAND_MAX;
}

void BM_WorldFrame4096(benchmark::State &state)
{
    Engine engine;
    G_EntityClass *wall = engine.Class("wall", "model");
    G_EntityClass *body = engine.Class("body", "vehicle_apc");
    const double half = 70;
    struct {
        double x0, y0, z0, x1, y1, z1;
    } arena[] = {
        {-half, -half, -2, half, half, 0},          {-half - 2, -half, -2, -half, half, 10},
        {half, -half, -2, half + 2, half, 10},      {-half, -half - 2, -2, half, -half, 10},
        {-half, half, -2, half, half + 2, 10},
    };
    for (auto &a : arena) {
        Vec3d mins = {a.x0, a.y0, a.z0}, maxs = {a.x1, a.y1, a.z1};
        // The arena boxes hold world coordinates, so their entities stay at the origin.
        Spawn(wall, 0, 0, 0, mins, maxs);
    }
    std::vector<G_Entity *> movers;
    // A fixed seed gives the same starting crowd on every run with the same C library.
    srand(5);
    Vec3d mins = {-0.25, -0.25, -0.25}, maxs = {0.25, 0.25, 0.25};
    while (G_World.numentities < G_MAX_ENTITIES) {
        int i = (int)movers.size();
        // Movers start 64 to a row, 2 units apart, from -64: mover 65 is at (-62, -62). The boxes
        // are 0.5 wide, so they do not overlap at first, and at a height of 0.5 or more they start
        // clear of the floor.
        G_Entity *e = Spawn(body, -64 + (i % 64) * 2.0, -64 + (i / 64) * 2.0, Uniform(0.5, 3), mins, maxs);
        Vec3d_Set(e->motion.velocity, Uniform(-4, 4), Uniform(-4, 4), 0);
        Vec3d_Copy(e->motion.gravity, G_World.gravity);
        movers.push_back(e);
    }
    // The warm-up and the timed loop share this step, and nothing is reset between iterations, so
    // each one goes on from the crowd the last one left.
    auto step = [&]() {
        G_World_Frame(kStep);
        for (G_Entity *e : movers)
            G_Entity_SlideMove(e, kStep, G_TRACEMASK_STEP, G_TRACEMASK_ALL, 0.3, 0, 1);
    };
    for (int i = 0; i < 60; i++) /* let them land and start to crowd */
        step();
    for (auto _ : state)
        step();
    state.counters["entities"] = (double)G_World.numentities;
    state.counters["movers"] = (double)movers.size();
}
BENCHMARK(BM_WorldFrame4096)->Unit(benchmark::kMillisecond)->MinTime(3);

/* An infantry class of the battle: every animation lasts len seconds. */
void SetInfantry(G_EntityClass *c, G_EntityClass *playerclass, double len)
{
    c->health = 100;
    c->speed = 6;
    c->stepheight = 0.4;
    c->jumpvelocity = 4.5;
    c->gravity = 1;
    c->fuelmax = 100;
    c->jetpackfuel = 100;
    c->playerclass = playerclass;
    String_Set(&c->playerclassname, G_Globals.worldZone, playerclass->codename, __FILE__, __LINE__);
    for (auto &a : c->animations) {
        a.length = len;
        a.invlength = 1 / len;
    }
}

void BM_WorldFrameInfantry(benchmark::State &state)
{
    const int kInfantry = 32, kProjectiles = 1000, kSpheres = 8;
    const double kRing = 20, kPi = 3.14159265358979323846;
    Engine engine;
    G_EntityClass *wall = engine.Class("floor", "model");
    G_EntityClass *player = engine.Class("player", "infantry");
    G_EntityClass *armed = engine.Class("player_launcher", "infantry");
    G_EntityClass *launcher = engine.Class("launcher", "item");
    G_EntityClass *rocket = engine.Class("rocket", "projectile");
    G_EntityClass *blast = engine.Class("rocket_explosion", "explosion");
    G_EntityClass *spinner = engine.Class("spinner", "projectile");
    G_EntityClass *sphere = engine.Class("gravitysphere", "gravitysphere");
    SetInfantry(player, player, 0.3);
    SetInfantry(armed, player, 0.3);
    String_Set(&player->items[0].classname, G_Globals.worldZone, "launcher", __FILE__, __LINE__);
    launcher->holdable = 1;
    launcher->carriers[0] = armed;
    launcher->weapons[0].max = 1e9;
    armed->weapons[0].projectileclass = rocket;
    armed->weapons[0].shots = 1;
    rocket->speed = 20;
    rocket->lifetime = 1;
    rocket->explosionclass = blast;
    blast->lifetime = 0.5;
    blast->damageradius = 2;
    blast->damage[1] = 10;
    spinner->lifetime = 1e9;

    memset(&G_ServerState, 0, sizeof(G_ServerState));
    G_ServerState.active = 1;
    G_ServerState.maxplayers = kInfantry;
    Vec3d mins = {-70, -70, -2}, maxs = {70, 70, 0};
    Spawn(wall, 0, 0, 0, mins, maxs);
    srand(7);
    /* Bodies on a ring, facing along it; they aim 60 degrees up so their rockets fly over everyone. */
    std::vector<G_Entity *> bodies;
    for (int i = 0; i < kInfantry; i++) {
        double angle = 2 * kPi * i / kInfantry;
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetTranslate(&motion.transform, kRing * cos(angle), kRing * sin(angle), 0.005);
        G_Entity *e = G_Entity_New(NULL, player, &motion);
        e->playerindex = i;
        e->viewangles[0] = -60;
        e->viewangles[1] = angle * 180 / kPi + 90;
        G_ServerState.players[i].inuse = 1;
        G_ServerState.players[i].buttons = 0x02 | 0x20 | 0x80; /* forward, jump, fire */
        G_World.players[i].entity = e;
        G_Entity_Spawn(e);
        bodies.push_back(e);
    }
    /* Projectiles circling the world's origin above the bodies' heads (spin turns them about it). */
    for (int i = 0; i < kProjectiles; i++) {
        double angle = Uniform(0, 2 * kPi), r = Uniform(5, 60);
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetTranslate(&motion.transform, r * cos(angle), r * sin(angle), Uniform(4, 12));
        Vec3d_Set(motion.spinaxis, 0, 0, 1);
        motion.spinrate = Uniform(20, 60) * (i % 2 ? 1 : -1);
        G_Entity_Spawn(G_Entity_New(NULL, spinner, &motion));
    }
    for (int i = 0; i < kSpheres; i++) {
        double angle = 2 * kPi * i / kSpheres;
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetFromOriginAnglesScale(&motion.transform, 40 * cos(angle), 40 * sin(angle), 6, 0, 0, 0, 10);
        G_Entity *e = G_Entity_New(NULL, sphere, &motion);
        e->gravitystrength = 20;
        G_Entity_Spawn(e);
    }
    /* Bodies without a model fire from the eye and say so for every shot: kept out of the report. */
    fflush(stdout);
    int savedStdout = dup(1), devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    close(devnull);
    /* A turn per step that runs each body round the ring at its speed. */
    const double turn = 6 / kRing * kStep * 180 / kPi;
    auto step = [&]() {
        for (int i = 0; i < kInfantry; i++)
            G_ServerState.players[i].yawchange += turn;
        G_World_Frame(kStep);
    };
    for (int i = 0; i < 120; i++) /* rockets and explosions reach their steady number */
        step();
    double seconds = 0;
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        step();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    int projectiles = 0, explosions = 0, alive = 0;
    for (uint32_t i = 0; i < G_World.numentities; i++) {
        projectiles += G_World.entities[i].eclass == spinner || G_World.entities[i].eclass == rocket;
        explosions += G_World.entities[i].eclass == blast;
    }
    for (G_Entity *e : bodies)
        alive += e->eclass && e->health > 0;
    fflush(stdout);
    dup2(savedStdout, 1);
    close(savedStdout);
    state.counters["tick_share"] = state.iterations() ? seconds / state.iterations() / kStep : 0;
    state.counters["projectiles"] = projectiles;
    state.counters["explosions"] = explosions;
    state.counters["infantry_alive"] = alive;
    memset(&G_ServerState, 0, sizeof(G_ServerState));
}
BENCHMARK(BM_WorldFrameInfantry)->Unit(benchmark::kMillisecond)->MinTime(3);

/* A 53 x 10 quad grid of gentle hills: 1060 triangles. */
struct Terrain {
    std::vector<float> positions;
    std::vector<uint32_t> elements;
    Collision_Brush *brushes = nullptr;
    uint32_t count = 0;
    Terrain()
    {
        const int nx = 53, ny = 10;
        for (int y = 0; y <= ny; y++)
            for (int x = 0; x <= nx; x++) {
                positions.push_back((float)x);
                positions.push_back((float)y);
                // Heights run from 0 to 1.2 in steps of 0.3. At (20, 4), (140 + 12) % 5 is 2, so
                // the height is 0.6.
                positions.push_back((float)(0.3 * ((x * 7 + y * 3) % 5)));
            }
        for (int y = 0; y < ny; y++)
            for (int x = 0; x < nx; x++) {
                // a and b are on row y, c and d on the next. The quad at (20, 4) has corners 236,
                // 237, 290 and 291 and is cut along a-d. Under (20.3, 4.6) lies triangle a, d, c
                // with heights 0.6, 0.6 and 0, which gives 0.6 - 0.6 * 0.6 + 0.3 * 0.6 = 0.42.
                // Changing the heights or the diagonal moves the ground that the short traces aim
                // at.
                uint32_t a = y * (nx + 1) + x, b = a + 1, c = a + nx + 1, d = c + 1;
                uint32_t quad[6] = {a, b, d, a, d, c};
                elements.insert(elements.end(), quad, quad + 6);
            }
        count = (uint32_t)elements.size() / 3;
        brushes = Collision_AllocTriangleBrushes(Mem_GlobalZone, count);
        Collision_BuildTriangleBrushes(brushes, count, elements.data(), positions.data(), NULL);
    }
    ~Terrain() { Collision_FreeTriangleBrushes(brushes, count); }
};

/* Storage for a moving brush. */
struct Shape {
    Collision_Brush brush;
    Vec3d points[8];
    Collision_Plane planes[6];
    Collision_Plane edgedirs[6];
};

void MakeBox(Shape *s, const Vec3d center, double h)
{
    Vec3d mins = {center[0] - h, center[1] - h, center[2] - h}, maxs = {center[0] + h, center[1] + h, center[2] + h};
    Collision_Brush_BuildBox(&s->brush, s->points, s->planes, s->edgedirs, mins, maxs);
}

/*
 * range(0): 0 a point, 1 a box of half-size 0.25. range(1): 0 a short step
 * down onto the ground (what a walking entity traces), 1 a long sweep
 * across the whole batch.
 */
/* indexed: through an index over the batch (Collision_Trace_BrushIndex) instead of the plain list. */
void TraceTriangleBatch(benchmark::State &state, int indexed)
{
    // The inner block ends before Mem_Shutdown so that Terrain's destructor can still free its
    // brushes.
    Mem_Init();
    {
        Terrain terrain;
        Collision_BrushIndex *index = indexed ? Collision_BrushIndex_Build(Mem_GlobalZone, terrain.brushes, terrain.count)
                                              : nullptr;
        Mat4 identity;
        Mat4_SetIdentity(&identity);
        Shape start, end;
        const int box = (int)state.range(0), longSweep = (int)state.range(1);
        /* The ground under (20.3, 4.6) is at 0.42. */
        Vec3d from = {20.3, 4.6, box ? 1.0 : 0.6}, to = {20.3, 4.6, box ? 0.5 : 0.3};
        // The sweep starts and ends one unit outside the grid in x and stays in the row of quads
        // between y = 5 and 6. It sinks from 2.5 to 0.2, so a point is above the highest hills, at
        // 1.2, until about x = 30.
        if (longSweep) {
            Vec3d_Set(from, -1, 5.2, 2.5);
            Vec3d_Set(to, 54, 5.2, 0.2);
        }
        if (box) {
            MakeBox(&start, from, 0.25);
            MakeBox(&end, to, 0.25);
        } else {
            MakeBox(&start, from, 0);
            MakeBox(&end, to, 0);
            // A box of size 0 has eight equal corners, so one point stands for it, and its planes
            // and edge directions are dropped.
            start.brush.numpoints = end.brush.numpoints = 1;
            start.brush.numplanes = end.brush.numplanes = 0;
            start.brush.numedgedirs = end.brush.numedgedirs = 0;
        }
        Collision_Trace trace;
        for (auto _ : state) {
            Collision_Trace_begin(&trace, &identity, &identity, &start.brush, &end.brush, 0.03125);
            // The plain list gets the same array as start and end, because the terrain does not
            // move.
            if (indexed)
                Collision_Trace_BrushIndex(&trace, index);
            else
                Collision_Trace_Brushes(&trace, terrain.count, terrain.brushes, terrain.brushes);
            Collision_Trace_end(&trace);
            benchmark::DoNotOptimize(&trace);
            benchmark::ClobberMemory();
        }
        // The plain and indexed runs trace the same start and end, so their fractions should
        // match. The short step of a point goes from 0.6 down to 0.3 and meets the ground at 0.42,
        // so its fraction should be near 0.6.
        state.counters["fraction"] = trace.fraction;
        state.counters["triangles"] = terrain.count;
        Collision_BrushIndex_Free(index);
    }
    Mem_Shutdown();
}
void BM_TraceTriangleBatch(benchmark::State &state)
{
    TraceTriangleBatch(state, 0);
}
BENCHMARK(BM_TraceTriangleBatch)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_TraceTriangleBatchIndexed(benchmark::State &state)
{
    TraceTriangleBatch(state, 1);
}
BENCHMARK(BM_TraceTriangleBatchIndexed)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
