/*
 * The view renderer: window layout, slopes, the stable distance sort and
 * the list helpers on a headless world.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "cvar.h"
#include "g_client.h"
#include "g_view.h"
#include "g_world.h"
#include "shell.h"
#include "test_support.h"
#include "test_world.h"

namespace {

class ViewTest : public ::testing::Test {
protected:
    G_EntityClass *box = nullptr;

    void SetUp() override
    {
        Test_GameUp();
        box = Test_DefineClass("box", "null");
    }
    void TearDown() override { Test_GameDown(); }

    /* A player in slot with an entity whose eye stands at (x, 0, 0). */
    G_Entity *AddPlayer(int slot, double x)
    {
        const Vec3d mins = {-1, -1, -1}, maxs = {1, 1, 1};
        G_Entity *e = Test_SpawnBox(box, x, 0, 0, mins, maxs);
        Mat4_SetTranslate(&e->eyetransform, x, 0, 0);
        G_World.players[slot].inuse = 1;
        G_World.players[slot].entity = e;
        return e;
    }
};

struct Rect {
    unsigned int x, y, w, h;
    bool operator==(const Rect &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::ostream &operator<<(std::ostream &out, const Rect &r)
{
    return out << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}

TEST_F(ViewTest, LayoutAt800x600)
{
    G_ViewSlot slots[G_VIEW_MAXVIEWS];
    struct Case {
        int others;
        std::vector<Rect> expected; /* the main view and the first and last strip views */
    } cases[] = {
        {0, {{0, 0, 800, 600}}},
        {1, {{0, 0, 800, 525}, {0, 525, 100, 75}, {0, 525, 100, 75}}},
        {8, {{0, 0, 800, 525}, {0, 525, 100, 75}, {700, 525, 100, 75}}},
        {10, {{0, 0, 800, 540}, {0, 540, 80, 60}, {720, 540, 80, 60}}},
        /* 63 others fill the 64 views; a 64th is left out. */
        {64, {{0, 0, 800, 591}, {0, 591, 12, 9}, {744, 591, 12, 9}}},
    };
    for (const Case &c : cases) {
        memset(G_World.players, 0, sizeof(G_World.players));
        G_ClientGlobals.maxclients = 80;
        G_ClientGlobals.playerindex = 3;
        AddPlayer(3, 7);
        for (int i = 0, slot = 0; i < c.others; slot++)
            if (slot != 3)
                AddPlayer(slot, 100 + i++);
        uint32_t count = G_View_LayoutViews(slots, 800, 600);
        std::vector<Rect> got = {{slots[0].x, slots[0].y, slots[0].width, slots[0].height}};
        if (count > 1) {
            got.push_back({slots[1].x, slots[1].y, slots[1].width, slots[1].height});
            got.push_back({slots[count - 1].x, slots[count - 1].y, slots[count - 1].width, slots[count - 1].height});
        }
        EXPECT_EQ(got, c.expected) << c.others << " others";
        EXPECT_EQ(count, std::min(c.others + 1, G_VIEW_MAXVIEWS)) << c.others << " others";
        /* The local player's eye is view 0's camera wherever its slot lies; the others follow in slot order. */
        EXPECT_EQ(MAT4(&slots[0].camera, 0, 3), 7);
        if (count > 1) {
            EXPECT_EQ(MAT4(&slots[1].camera, 0, 3), 100);
        }
    }
}

TEST_F(ViewTest, LayoutWithoutALocalEntityKeepsTheIdentityCamera)
{
    G_ViewSlot slots[G_VIEW_MAXVIEWS];
    Mat4 identity;
    Mat4_SetIdentity(&identity);
    G_ClientGlobals.maxclients = 4;
    G_ClientGlobals.playerindex = 0;
    G_World.players[0].inuse = 1; /* a local player without an entity */
    AddPlayer(2, 50);
    G_World.players[3].inuse = 1;
    EXPECT_EQ(G_View_LayoutViews(slots, 800, 600), 2u);
    EXPECT_EQ(memcmp(&slots[0].camera, &identity, sizeof(identity)), 0);
    EXPECT_EQ(MAT4(&slots[1].camera, 0, 3), 50);
    /* Players beyond the server's client count are not looked at. */
    G_ClientGlobals.maxclients = 2;
    EXPECT_EQ(G_View_LayoutViews(slots, 800, 600), 1u);
}

TEST_F(ViewTest, SlopesFollowFovAndAspect)
{
    struct Case {
        const char *fov;
        unsigned int w, h;
        double slopex, slopey;
    } cases[] = {
        {"90", 800, 600, 1.0, 0.75},
        {"90", 800, 400, 1.5, 0.75},
        {"60", 800, 600, tan(M_PI / 6) * 4 / 3 * 0.75, tan(M_PI / 6) * 0.75},
    };
    for (const Case &c : cases) {
        Cvar_Set("fov", c.fov);
        G_View_SetSlopes(c.w, c.h);
        EXPECT_NEAR(G_View_Lists.slopex, c.slopex, 1e-12) << c.fov;
        EXPECT_NEAR(G_View_Lists.slopey, c.slopey, 1e-12) << c.fov;
        EXPECT_NEAR(G_View_Lists.inverseslopex * c.slopex, 1, 1e-12) << c.fov;
    }
    Cvar_Set("g_farclip", "512");
    G_View_SetSlopes(4, 3);
    EXPECT_EQ(G_View_Lists.range, 512);
}

TEST_F(ViewTest, SkyCvarsAreReadAndTheSunDirectionNormalised)
{
    Cvar_Set("sv_ambientcolor", "0.1 0.2 0.3");
    Cvar_Set("sv_sundir", "0 3 4");
    G_View_ReadSkyCvars();
    EXPECT_FLOAT_EQ(G_View_Sky.ambient[2], 0.3f);
    EXPECT_FLOAT_EQ(G_View_Sky.sundir[1], 0.6f);
    EXPECT_FLOAT_EQ(G_View_Sky.sundir[2], 0.8f);
    Cvar_Set("sv_sundir", "0 0 0");
    G_View_ReadSkyCvars();
    EXPECT_EQ(G_View_Sky.sundir[0] + G_View_Sky.sundir[1] + G_View_Sky.sundir[2], 0.0f);
}

class ViewSortTest : public ::testing::Test {
protected:
    std::vector<G_EntityBatchNode> nodes;

    /* Nodes at these distances along +X from the origin, listed in this order. */
    void List(const std::vector<double> &distances)
    {
        nodes.assign(distances.size(), G_EntityBatchNode());
        memset(&G_View_Lists, 0, sizeof(G_View_Lists));
        for (size_t i = 0; i < distances.size(); i++) {
            nodes[i].center[0] = distances[i];
            nodes[i].batch = (uint32_t)i;
            G_View_Lists.nodes[i] = &nodes[i];
        }
        G_View_Lists.numnodes = (uint32_t)distances.size();
    }
    std::vector<uint32_t> Sorted()
    {
        G_View_SortNodesByDistance();
        std::vector<uint32_t> order;
        for (uint32_t i = 0; i < G_View_Lists.numnodes; i++)
            order.push_back(G_View_Lists.sorted[i]->batch);
        return order;
    }
};

TEST_F(ViewSortTest, BucketsUpToTheFarthestNodeNearFirstAndStable)
{
    struct Case {
        std::vector<double> distances;
        std::vector<uint32_t> order;
    } cases[] = {
        {{}, {}},
        {{100, 20, 10}, {2, 1, 0}},
        /* One bucket is 100 / 16384 wide: these two share one and keep list order. */
        {{10.0031, 100, 10.0001}, {0, 2, 1}},
        {{5, 5, 5}, {0, 1, 2}},
        /* All at the camera: every node in bucket 0, list order kept. */
        {{0, 0, 0}, {0, 1, 2}},
        {{50, -30, 50, 0}, {3, 1, 0, 2}},
    };
    for (const Case &c : cases) {
        List(c.distances);
        EXPECT_EQ(Sorted(), c.order);
    }
    /* 10 and 20 units of 100 fall in buckets 1638 and 3276: one bucket below each is nearer still. */
    List({20, 10, 100, 100.0 * 3276 / 16384 - 1e-9, 100.0 * 1638 / 16384 - 1e-9});
    EXPECT_EQ(Sorted(), (std::vector<uint32_t>{4, 1, 3, 0, 2}));
}

TEST_F(ViewSortTest, SortedIsStableBesideAReferenceSort)
{
    std::vector<double> distances;
    srand(7);
    for (int i = 0; i < G_VIEW_MAXNODES; i++)
        distances.push_back((double)(rand() % 2000) / 2);
    List(distances);
    std::vector<uint32_t> order = Sorted();
    /* Buckets here are narrower than the half-unit steps, so order equals a stable sort by distance. */
    std::vector<uint32_t> reference(distances.size());
    for (size_t i = 0; i < reference.size(); i++)
        reference[i] = (uint32_t)i;
    std::stable_sort(reference.begin(), reference.end(),
                     [&](uint32_t a, uint32_t b) { return distances[a] < distances[b]; });
    EXPECT_EQ(order, reference);
}

TEST_F(ViewTest, FilterByFlagAndFirstMarked)
{
    const Vec3d mins = {-1, -1, -1}, maxs = {1, 1, 1};
    G_EntityClass *light = Test_DefineClass("lamp", "light");
    uint32_t in[4], out[4];
    in[0] = G_Entity_GetIndex(Test_SpawnBox(box, 0, 0, 0, mins, maxs));
    in[1] = G_Entity_GetIndex(Test_SpawnBox(light, 0, 0, 0, mins, maxs));
    in[2] = G_Entity_GetIndex(Test_SpawnBox(box, 0, 0, 0, mins, maxs));
    in[3] = G_Entity_GetIndex(Test_SpawnBox(light, 0, 0, 0, mins, maxs));
    EXPECT_EQ(G_View_FilterByFlag(G_ENTITYFLAG_LIGHT, 4, in, out), 2u);
    EXPECT_EQ(out[0], in[1]);
    EXPECT_EQ(out[1], in[3]);
    EXPECT_EQ(G_View_FilterByFlag(0, 4, in, out), 0u);

    unsigned char marks[G_MAX_ENTITIES] = {0};
    uint32_t list[3] = {in[0], in[2], in[3]};
    EXPECT_EQ(G_View_FirstMarked(3, list, marks), 0);
    EXPECT_EQ(list[0], in[0]);
    marks[in[2]] = 1;
    marks[in[3]] = 1;
    EXPECT_EQ(G_View_FirstMarked(3, list, marks), 1);
    EXPECT_EQ(list[0], in[2]);
}

} // namespace

/* ---------------------------------------------------------------------- */
/* The passes, on the tests' recording GL table in an 800 x 600 window. */

#include "g_editor.h"
#include "nfile.h"
#include "r_drawmode.h"
#include "resource.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "system.h"
#include "test_gl.h"

namespace {

/* A cube of side 2 around its origin, one batch. */
const char *const kBoxObj = "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                            "f 1 2 3\nf 1 3 4\nf 5 8 7\nf 5 7 6\nf 1 5 6\nf 1 6 2\nf 2 6 7\nf 2 7 3\n"
                            "f 3 7 8\nf 3 8 4\nf 4 8 5\nf 4 5 1\n";

class ViewPassTest : public ViewTest {
protected:
    G_EntityClass *thing = nullptr, *lamp = nullptr;
    Mat4 camera;
    std::unique_ptr<TestGameFolders> folders;
    int box = 0;

    void SetUp() override
    {
        ViewTest::SetUp();
        folders.reset(new TestGameFolders());
        File_Init();
        File_SetBaseDirs(folders->work.c_str(), "~/.brasmok/");
        File_AddGameDir("base/");
        Resource_Init();
        memset(&System_State, 0, sizeof(System_State));
        System_State.width = 800;
        System_State.height = 600;
        TestGL_Reset();
        ASSERT_TRUE(TestGL_BindTable());
        R_Init();
        ASSERT_EQ(R_State.initialised, 1);
        thing = Test_DefineClass("thing", "null");
        lamp = Test_DefineClass("lamp", "light");
        Cvar_Set("sv_sundir", "0 0 1");
        G_View_ReadSkyCvars();
        /* At the origin, looking along +X. */
        Mat4_SetIdentity(&camera);
        ASSERT_EQ(Test_WriteFile(folders->base + "models/box.obj", kBoxObj), 1);
        box = Model_Register("models/box.obj", 1);
        ASSERT_NE(Model_Get(box), nullptr);
    }
    void TearDown() override
    {
        G_World_Clear();
        R_Shutdown();
        DynGL_UnloadLibrary();
        TestGL_Reset();
        memset(&System_State, 0, sizeof(System_State));
        Resource_Shutdown();
        File_Shutdown();
        folders.reset();
        ViewTest::TearDown();
    }

    /*
     * An entity of these flags at (x, y, z): with the box model and its one
     * render node, or (nodes >= 0) with that many nodes and no model, which
     * every pass walks but nothing draws.
     */
    G_Entity *Thing(uint32_t flags, double x, double y = 0, double z = 0, int nodes = -1)
    {
        const Vec3d mins = {-1, -1, -1}, maxs = {1, 1, 1};
        G_Entity *e = Test_SpawnBox(thing, x, y, z, mins, maxs);
        e->flags = flags;
        if (nodes < 0)
            G_Entity_SetModel(e, (uint32_t)box);
        for (int i = 0; i < nodes; i++)
            G_Entity_AddBatchNode(e, (uint32_t)i);
        G_World_LinkEntity(e);
        return e;
    }
    G_Entity *Lamp(double x, double radius, int shadow)
    {
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetFromOriginAnglesScale(&motion.transform, x, 0, 0, 0, 0, 0, radius);
        G_Entity *e = G_Entity_New(NULL, lamp, &motion);
        e->shadow = shadow;
        e->lightcolor[0] = e->lightcolor[1] = e->lightcolor[2] = 1;
        G_Entity_Spawn(e);
        return e;
    }
    unsigned int Batches(R_DrawMode mode) { return R_State.stats.drawModes[mode].batches; }
    void Render(int isMainView = 1)
    {
        memset(&R_State.stats, 0, sizeof(R_State.stats));
        TestGL_ClearCalls();
        G_View_Render(&camera, 0, 0, 800, 600, isMainView, 0);
    }
    /*
     * The x of each entity made current in the main view, in order: GL gets
     * the view x the entity as its modelview, so an entity at (x, 0, 0)
     * arrives as the main view's rotation with the translation (0, 0, -x).
     * Other loads (the identity entity, the cascade views) are left out.
     */
    std::vector<double> EntitiesMadeCurrent()
    {
        R_View main;
        double columns[16];
        R_View_SetPerspective(&main, 0, 0, 800, 600, &camera, 1, 0.75f, 0.05f, 1000);
        Mat4_ToDoubleArrayColumnMajor(&main.view, columns);
        std::vector<double> xs;
        for (const TestGLCall &c : TestGL_Calls()) {
            if (c.slot != DYNGL_SLOT_glLoadMatrixd || c.args.size() != 16)
                continue;
            bool rotation = true;
            for (int k = 0; k < 12; k++)
                rotation = rotation && fabs(c.args[k] - columns[k]) < 1e-9;
            if (!rotation || fabs(c.args[12]) > 1e-9 || fabs(c.args[13]) > 1e-9 || c.args[14] > -1e-9)
                continue;
            if (xs.empty() || xs.back() != -c.args[14])
                xs.push_back(-c.args[14]);
        }
        return xs;
    }
};

TEST_F(ViewPassTest, PassesDrawInOrderWithTheirFlagTests)
{
    Cvar_Set("g_fullbright", "0");
    Thing(G_ENTITYFLAG_AMBIENT, 10);
    Thing(G_ENTITYFLAG_UNLIT, 20);
    Thing(G_ENTITYFLAG_TRANSPARENT, 30);
    Thing(G_ENTITYFLAG_TRANSPARENT, 40);
    /* Cast into the sun cascades, but drawn by no pass of the view. */
    Thing(G_ENTITYFLAG_CASTSHADOWS | G_ENTITYFLAG_LIT, 50);
    Render();
    /*
     * The main view comes current with the cascades' last caster (50); then
     * ambient, unlit, and transparent far to near.
     */
    EXPECT_EQ(EntitiesMadeCurrent(), (std::vector<double>{50, 10, 20, 40, 30}));
    /* The caster once into each of the four cascades. */
    EXPECT_EQ(Batches(R_DRAWMODE_SUNSHADOWMAP), 4u);
    EXPECT_EQ(Batches(R_DRAWMODE_AMBIENT), 1u);
    EXPECT_EQ(Batches(R_DRAWMODE_GENERIC), 1u);
    EXPECT_EQ(Batches(R_DRAWMODE_TRANSPARENT), 2u);
    EXPECT_EQ(Batches(R_DRAWMODE_LIGHT) + Batches(R_DRAWMODE_LIGHT_STENCIL), 0u);
    EXPECT_EQ(G_View_Lists.numnodes, 4u);
    EXPECT_EQ(R_State.globalLighting.sunShadowMap, 1);
}

TEST_F(ViewPassTest, LightsDrawShadowVolumesAndLitNodes)
{
    const uint32_t caster = G_ENTITYFLAG_AMBIENT | G_ENTITYFLAG_CASTSHADOWS | G_ENTITYFLAG_LIT;
    Cvar_Set("g_fullbright", "0");
    Cvar_Set("g_shadows", "1");
    Thing(caster, 20);
    /* Behind the camera: outside the view. */
    Thing(caster, -20);
    struct Case {
        double lightX;
        int shadow;
        unsigned int volumes, lit;
    } cases[] = {
        /* Inside the view: only what the view sees throws shadows into it. */
        {40, 1, 1, 1},
        /* Behind the camera: the one behind it too. */
        {-40, 1, 2, 1},
        /* No shadow: the plain light mode. */
        {40, 0, 0, 1},
    };
    for (const Case &c : cases) {
        G_Entity *light = Lamp(c.lightX, 100, c.shadow);
        Render();
        EXPECT_EQ(Batches(R_DRAWMODE_SHADOWVOLUME), c.volumes) << c.lightX;
        EXPECT_EQ(Batches(c.shadow ? R_DRAWMODE_LIGHT_STENCIL : R_DRAWMODE_LIGHT), c.lit) << c.lightX;
        EXPECT_EQ(G_View_Lists.numlights, 1u);
        EXPECT_EQ(R_State.stats.clearStencil, c.shadow ? 1u : 0u);
        G_Entity_Remove(light);
    }
    /* Shadows off: lights draw without volumes. */
    Cvar_Set("g_shadows", "0");
    G_Entity *light = Lamp(40, 100, 1);
    Render();
    EXPECT_EQ(Batches(R_DRAWMODE_SHADOWVOLUME), 0u);
    EXPECT_EQ(Batches(R_DRAWMODE_LIGHT), 1u);
    G_Entity_Remove(light);
    /* Dark-side shadows choose the other volume mode. */
    Cvar_Set("g_shadows", "1");
    Lamp(40, 100, 1);
    memset(&R_State.stats, 0, sizeof(R_State.stats));
    G_View_Render(&camera, 0, 0, 800, 600, 1, 1);
    EXPECT_EQ(Batches(R_DRAWMODE_SHADOWVOLUME_DARKSIDE), 1u);
    EXPECT_EQ(Batches(R_DRAWMODE_SHADOWVOLUME), 0u);
}

TEST_F(ViewPassTest, FullbrightDrawsNoLightButStillTheCascades)
{
    Thing(G_ENTITYFLAG_AMBIENT | G_ENTITYFLAG_CASTSHADOWS | G_ENTITYFLAG_LIT, 20);
    Lamp(30, 100, 1);
    Cvar_Set("g_fullbright", "1");
    Render();
    EXPECT_EQ(Batches(R_DRAWMODE_SUNSHADOWMAP), 4u);
    EXPECT_EQ(Batches(R_DRAWMODE_AMBIENT), 1u);
    EXPECT_EQ(Batches(R_DRAWMODE_SHADOWVOLUME) + Batches(R_DRAWMODE_LIGHT_STENCIL), 0u);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(R_State.globalLighting.ambient[k], 1);
        EXPECT_EQ(R_State.globalLighting.sunDiffuse[k], 0);
    }
    EXPECT_EQ(R_State.globalLighting.sunDirection[2], 1);
}

TEST_F(ViewPassTest, OverlaysDrawInTheMainViewOnly)
{
    Cvar_Set("g_fullbright", "0");
    Cvar_Set("g_showtris", "1");
    Cvar_Set("g_showshadowvolumes", "1");
    Thing(G_ENTITYFLAG_AMBIENT | G_ENTITYFLAG_CASTSHADOWS | G_ENTITYFLAG_LIT, 20);
    Lamp(40, 100, 1);
    for (int isMain : {1, 0}) {
        Render(isMain);
        EXPECT_EQ(Batches(R_DRAWMODE_DEBUG), isMain ? 1u : 0u) << isMain;
        EXPECT_EQ(Batches(R_DRAWMODE_SHOWSHADOWVOLUME), isMain ? 1u : 0u) << isMain;
    }
    Cvar_Set("g_showtris", "0");
    Cvar_Set("g_showshadowvolumes", "0");
    Render();
    EXPECT_EQ(Batches(R_DRAWMODE_DEBUG) + Batches(R_DRAWMODE_SHOWSHADOWVOLUME), 0u);
}

TEST_F(ViewPassTest, RunsSplitAtOwnerChangesAndAt1024Indices)
{
    G_Entity *a = Thing(G_ENTITYFLAG_AMBIENT, 10, 0, 0, 2500);
    G_Entity *b = Thing(G_ENTITYFLAG_AMBIENT, 20, 0, 0, 2);
    struct Case {
        std::vector<G_Entity *> owners; /* one node each, in list order; a's first 2500 when a repeats */
        unsigned int runs;
    } cases[] = {
        {{a, a, b, a}, 3},
        {{a, b, b, b}, 2},
        {{}, 0},
    };
    std::vector<G_EntityBatchNode *> list;
    for (const Case &c : cases) {
        list.clear();
        G_EntityBatchNode *na = a->batchnodes, *nb = b->batchnodes;
        for (G_Entity *owner : c.owners) {
            if (owner == a) {
                list.push_back(na);
                na = na->next;
            } else {
                list.push_back(nb ? nb : b->batchnodes);
                nb = nb ? nb->next : nullptr;
            }
        }
        unsigned int before = R_State.stats.setEntity;
        G_View_DrawNodes(0, 0, (uint32_t)list.size(), list.data());
        EXPECT_EQ(R_State.stats.setEntity - before, c.runs);
    }
    /* 2500 indices of one entity: 1024, 1024 and 452. */
    list.clear();
    for (G_EntityBatchNode *n = a->batchnodes; n; n = n->next)
        list.push_back(n);
    ASSERT_EQ(list.size(), 2500u);
    unsigned int before = R_State.stats.setEntity;
    G_View_DrawNodes(0, 0, (uint32_t)list.size(), list.data());
    EXPECT_EQ(R_State.stats.setEntity - before, 3u);
    /* A mask the owner does not match draws nothing. */
    before = R_State.stats.setEntity;
    G_View_DrawNodes(G_ENTITYFLAG_UNLIT, G_ENTITYFLAG_UNLIT, (uint32_t)list.size(), list.data());
    EXPECT_EQ(R_State.stats.setEntity - before, 0u);
}

TEST_F(ViewPassTest, NodesAreCollectedByRangeFrustumAndLimits)
{
    Cvar_Set("g_farclip", "10");
    R_View view;
    G_View_Setup(&view, &camera, 0, 0, 800, 600);
    /* A node 14 away with radius 1.5 (the box's) overlaps range 10 only by the sum of the radii. */
    G_Entity *near = Thing(G_ENTITYFLAG_AMBIENT, 5);
    G_Entity *edge = Thing(G_ENTITYFLAG_AMBIENT, 11);
    G_Entity *far = Thing(G_ENTITYFLAG_AMBIENT, 12);
    G_Entity *behind = Thing(G_ENTITYFLAG_AMBIENT, -5);
    G_Entity *light = Lamp(3, 5, 0);
    G_Entity *other = Thing(G_ENTITYFLAG_UNLIT, 6);
    edge->batchnodes->radius = 1.5;
    far->batchnodes->radius = 0.5;
    uint32_t list[6] = {G_Entity_GetIndex(near), G_Entity_GetIndex(edge), G_Entity_GetIndex(far),
                        G_Entity_GetIndex(behind), G_Entity_GetIndex(light), G_Entity_GetIndex(other)};
    G_EntityBatchNode *nodes[8];
    G_Entity *lights[2];
    uint32_t nodecount = 99, lightcount = 99;
    G_View_CollectRenderNodes(G_ENTITYFLAG_AMBIENT | G_ENTITYFLAG_LIGHT, G_View_Lists.origin, 10, 6, list, 8, nodes,
                              &nodecount, 2, lights, &lightcount);
    ASSERT_EQ(nodecount, 2u);
    EXPECT_EQ(nodes[0]->owner, near);
    EXPECT_EQ(nodes[1]->owner, edge);
    ASSERT_EQ(lightcount, 1u);
    EXPECT_EQ(lights[0], light);
    /* Full lists drop the rest. */
    G_View_CollectRenderNodes(G_ENTITYFLAG_AMBIENT | G_ENTITYFLAG_LIGHT, G_View_Lists.origin, 10, 6, list, 1, nodes,
                              &nodecount, 0, lights, &lightcount);
    EXPECT_EQ(nodecount, 1u);
    EXPECT_EQ(lightcount, 0u);
}

TEST_F(ViewPassTest, TheFrustumBoundsTheViewBySlopes)
{
    Cvar_Set("fov", "90");
    R_View view;
    G_View_Setup(&view, &camera, 0, 0, 800, 600);
    /* 4:3 at fov 90: 45 degrees to each side, tan = 0.75 up and down. */
    struct Case {
        double x, y, z;
        bool inside;
    } cases[] = {
        {10, 0, 0, true},    {10, 9.9, 0, true},  {10, 10.1, 0, false}, {10, -10.1, 0, false},
        {10, 0, 7.4, true},  {10, 0, 7.6, false}, {10, 0, -7.6, false}, {-1, 0, 0, false},
    };
    for (const Case &c : cases) {
        const Vec3d p = {c.x, c.y, c.z};
        EXPECT_EQ(!Cull_SphereOutsidePlanes(&G_View_Lists.frustum, p, 0), c.inside) << c.x << " " << c.y << " " << c.z;
    }
    /* The view query takes the frustum: what is behind the camera is not listed. */
    Thing(G_ENTITYFLAG_AMBIENT, 10);
    Thing(G_ENTITYFLAG_AMBIENT, -10);
    Render();
    EXPECT_EQ(G_View_Lists.numvisible, 1u);
}

TEST(ViewSunBasis, NeverDegenerate)
{
    struct Case {
        float sun[3];
        double d[3];
    } cases[] = {
        {{0, 0, 1}, {0, 0, -1}},  {{1, 0, 0}, {-1, 0, 0}}, {{-1, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {0, 0, -1}},  {{0, 0.6f, 0.8f}, {0, -0.6, -0.8}},
    };
    for (const Case &c : cases) {
        Vec3d l, u, d;
        G_View_SunBasis(c.sun, l, u, d);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(d[k], c.d[k], 1e-6) << c.sun[0] << " " << c.sun[1] << " " << c.sun[2];
        /* Three unit axes at right angles: a cascade matrix that inverts. */
        EXPECT_NEAR(Vec3d_Length(l), 1, 1e-9);
        EXPECT_NEAR(Vec3d_Length(u), 1, 1e-9);
        EXPECT_NEAR(Vec3d_Dot(l, d), 0, 1e-9);
        EXPECT_NEAR(Vec3d_Dot(u, d), 0, 1e-9);
        EXPECT_NEAR(Vec3d_Dot(l, u), 0, 1e-9);
        Mat4 m, inverse;
        const Vec3d origin = {0, 0, 0};
        Mat4_FromVectors(&m, l, u, d, origin);
        EXPECT_EQ(Mat4_Invert(&inverse, &m), 1);
    }
}

TEST_F(ViewPassTest, AllViewsSkipViewsWithoutPixelsAndKeepTheMainCamera)
{
    G_Entity *me = AddPlayer(0, 3);
    AddPlayer(1, 9);
    G_ClientGlobals.maxclients = 2;
    G_ClientGlobals.playerindex = 0;
    Mat4_SetTranslate(&me->eyetransform, 1, 2, 3);
    memset(&R_State.stats, 0, sizeof(R_State.stats));
    G_View_DrawAllViews();
    /* Each view enters the ambient mode once. */
    EXPECT_EQ(R_State.stats.setGlobalLighting, 2u);
    EXPECT_EQ(MAT4(&G_ClientGlobals.world.viewtransform, 1, 3), 2);

    /* A window too narrow for the strip: the strip views have no width, only the main view draws. */
    System_State.width = 7;
    System_State.height = 5;
    memset(&R_State.stats, 0, sizeof(R_State.stats));
    G_View_DrawAllViews();
    EXPECT_EQ(R_State.stats.setGlobalLighting, 1u);
    System_State.width = 0;
    System_State.height = 0;
    memset(&R_State.stats, 0, sizeof(R_State.stats));
    G_View_DrawAllViews();
    EXPECT_EQ(R_State.stats.setGlobalLighting, 0u);
}

} // namespace

namespace {

/* The calls of the immediate-mode entry points, as text. */
std::vector<std::string> ImmediateCalls()
{
    return TestGL_CallTexts({DYNGL_SLOT_glBegin, DYNGL_SLOT_glColor4f, DYNGL_SLOT_glVertex3f, DYNGL_SLOT_glEnd});
}

TEST_F(ViewPassTest, EditorSetsDrawTheirFacesEdgesCornersAndPaintInWeightedColours)
{
    /* One triangle; OBJ's y and z trade places on reading. */
    ASSERT_EQ(Test_WriteFile(folders->base + "models/tri.obj", "v 0 0 0\nv 4 0 0\nv 0 0 2\nf 1 2 3\n"), 1);
    int model = Model_Register("models/tri.obj", 1);
    ASSERT_NE(Model_Get(model), nullptr);
    G_Entity *e = Thing(G_ENTITYFLAG_AMBIENT, 0, 0, 0, 0);
    G_Entity_SetModel(e, (uint32_t)model);
    const Model *m = Model_Get(model);
    ASSERT_EQ(m->numtriangles, 1u);

    G_EditorFace face = {G_Entity_GetIndex(e), 0, {0, 0.5f, 1, 0.25f, 0.5f, 0.75f, 1}};
    unsigned char weights[3] = {0, 255, 255};
    G_EditorPaint paint = {G_Entity_GetIndex(e), 3, 3, weights};
    G_EditorSet set;
    memset(&set, 0, sizeof(set));
    set.facecount = 1;
    set.faces = &face;
    set.paintcount = 1;
    set.paints = &paint;

    TestGL_ClearCalls();
    G_View_DrawEditorSelection(&set, 0, 0, 0, 1, 0.5f, 0);
    std::vector<std::string> calls = ImmediateCalls();
    auto vertex = [&](uint32_t corner) {
        const float *p = m->vertex3f + 3 * m->element3i[corner];
        char text[128];
        snprintf(text, sizeof(text), "glVertex3f(%g, %g, %g)", p[0], p[1], p[2]);
        return std::string(text);
    };
    auto colour = [](float w) {
        char text[128];
        snprintf(text, sizeof(text), "glColor4f(%g, %g, 0, 1)", w, 0.5f * w);
        return std::string(text);
    };
    /* The boxes' colour first, a quarter of the way to the highlight. */
    std::vector<std::string> expected = {"glColor4f(0.25, 0.125, 0, 1)", "glBegin(4)"};
    for (uint32_t k = 0; k < 3; k++) {
        expected.push_back(colour(1));
        expected.push_back(vertex(k));
    }
    expected.push_back("glEnd()");
    expected.push_back("glBegin(1)");
    for (uint32_t k = 0; k < 3; k++) {
        expected.push_back(colour(face.weights[3 + k]));
        expected.push_back(vertex(k));
        expected.push_back(vertex((k + 1) % 3));
    }
    expected.push_back("glEnd()");
    expected.push_back("glBegin(0)");
    for (uint32_t k = 0; k < 3; k++) {
        expected.push_back(colour(face.weights[k]));
        expected.push_back(vertex(k));
    }
    expected.push_back("glEnd()");
    /* The painted triangle: each corner by its weight / 255. */
    expected.push_back("glBegin(4)");
    for (uint32_t k = 0; k < 3; k++) {
        expected.push_back(colour(weights[m->element3i[k]] / 255.0f));
        expected.push_back(vertex(k));
    }
    expected.push_back("glEnd()");
    EXPECT_EQ(calls, expected);

    /* Records of entities without models, triangles past the model's end and paint without weight draw nothing. */
    G_Entity *bare = Thing(G_ENTITYFLAG_AMBIENT, 0, 0, 0, 0);
    G_EditorFace faces[2] = {{G_Entity_GetIndex(bare), 0, {1, 1, 1, 1, 1, 1, 1}}, {G_Entity_GetIndex(e), 1, {1}}};
    unsigned char none[3] = {0, 0, 0};
    G_EditorPaint empty[2] = {{G_Entity_GetIndex(e), 0, 0, NULL}, {G_Entity_GetIndex(e), 3, 0, none}};
    set.facecount = 2;
    set.faces = faces;
    set.paintcount = 2;
    set.paints = empty;
    TestGL_ClearCalls();
    G_View_DrawEditorSelection(&set, 0, 0, 0, 1, 1, 1);
    EXPECT_EQ(ImmediateCalls(), (std::vector<std::string>{"glColor4f(0.25, 0.25, 0.25, 1)"}));

    G_Entity_SetModel(e, 0);
}

} // namespace
