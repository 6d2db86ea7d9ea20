/*
 * The view renderer: window layout, slopes, the stable distance sort and
 * the list helpers on a headless world.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "cvar.h"
#include "g_client.h"
#include "g_editor.h"
#include "g_view.h"
#include "g_world.h"
#include "material.h"
#include "nfile.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_dyngl_local.h"
#include "r_main.h"
#include "resource.h"
#include "shell.h"
#include "system.h"
#include "test_gl.h"
#include "test_model.h"
#include "test_support.h"
#include "test_targa.h"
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

    std::unique_ptr<TestGameFolders> folders;

    /* A game folder under the file layer and the resource cache, and an 800 x 600 screen. */
    void FilesUp()
    {
        folders.reset(new TestGameFolders());
        File_Init();
        File_SetBaseDirs(folders->work.c_str(), "~/.brasmok/");
        File_AddGameDir("base/");
        Resource_Init();
        memset(&System_State, 0, sizeof(System_State));
        System_State.width = 800;
        System_State.height = 600;
    }
    void FilesDown()
    {
        memset(&System_State, 0, sizeof(System_State));
        Resource_Shutdown();
        File_Shutdown();
        folders.reset();
    }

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

namespace {

/* A cube of side 2 around its origin, one batch. */
const char *const kBoxObj = "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
                            "f 1 2 3\nf 1 3 4\nf 5 8 7\nf 5 7 6\nf 1 5 6\nf 1 6 2\nf 2 6 7\nf 2 7 3\n"
                            "f 3 7 8\nf 3 8 4\nf 4 8 5\nf 4 5 1\n";

class ViewPassTest : public ViewTest {
protected:
    G_EntityClass *thing = nullptr, *lamp = nullptr;
    Mat4 camera;
    int box = 0;

    void SetUp() override
    {
        ViewTest::SetUp();
        FilesUp();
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
        FilesDown();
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

/*
 * Each light lists the entities the world's query lists, in its order, on a
 * tree split by hand: entities in every node and on a plane, one not
 * ambient, and a leaf whose small sphere keeps its entity from a light that
 * reaches the entity itself.
 */
TEST_F(ViewPassTest, EachLightListsWhatTheWorldsQueryLists)
{
    G_WorldNode *n = G_World.nodes;
    auto Split = [&](int i, double nx, double ny, double dist, int left, int right) {
        Vec3d_Set(n[i].planenormal, nx, ny, 0);
        n[i].planedist = dist;
        n[i].left = &n[left];
        n[i].right = &n[right];
    };
    auto Leaf = [&](int i, double x, double y, double radius) {
        Vec3d_Set(n[i].center, x, y, 0);
        n[i].radius = radius;
        n[i].entities.next = &n[i].entities;
        n[i].entities.prevnext = &n[i].entities.next;
    };
    /* 0 splits at y = 0 into 1 (y > 0) and 2; 2 at x = 20 into 3 (x > 20, a sphere of 0.5) and 4. */
    Leaf(1, 0, 0, 1000);
    Leaf(2, 0, 0, 1000);
    Leaf(3, 30, -5, 0.5);
    Leaf(4, 0, 0, 1000);
    Split(0, 0, 1, 0, 1, 2);
    Split(2, 1, 0, 20, 3, 4);
    Cvar_Set("g_fullbright", "0");
    Cvar_Set("g_shadows", "1");
    const double at[6][2] = {{20, 0}, {10, 5}, {12, 5}, {30, -5}, {10, -5}, {14, -3}};
    for (const auto &xy : at)
        Thing(G_ENTITYFLAG_AMBIENT | G_ENTITYFLAG_CASTSHADOWS | G_ENTITYFLAG_LIT, xy[0], xy[1]);
    Thing(G_ENTITYFLAG_UNLIT, 11, 4);
    ASSERT_NE(n[3].entities.next, &n[3].entities);

    struct Case {
        double x, y, radius;
        size_t atLeast;
    };
    std::vector<Case> cases = {
        {15, 0, 100, 6}, /* every ambient entity, root first, then 1, 3 and 4 */
        {30, -5, 3, 1},  /* meets leaf 3's sphere */
        {27, -5, 2, 0},  /* reaches the entity at (30, -5) but not leaf 3's sphere */
        {11, 4, 2, 1},
    };
    /* Then a crowd of boxes from 2 to 90 ahead, and lights of many sizes among them. */
    unsigned int seed = 7;
    auto Uniform = [&](double lo, double hi) {
        seed = seed * 1103515245u + 12345u;
        return lo + (hi - lo) * (double)(seed >> 8) / 16777216.0;
    };
    for (int i = 0; i < 400; i++)
        Thing(G_ENTITYFLAG_AMBIENT | G_ENTITYFLAG_LIT, Uniform(2, 90), Uniform(-40, 40), Uniform(-30, 30));
    for (int i = 0; i < 24; i++)
        cases.push_back({Uniform(5, 80), Uniform(-20, 20), Uniform(0.5, 30), 0});
    cases.push_back({40, 0, 1000, 400});
    for (const Case &c : cases) {
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetFromOriginAnglesScale(&motion.transform, c.x, c.y, 0, 0, 0, 0, c.radius);
        G_Entity *light = G_Entity_New(NULL, lamp, &motion);
        light->shadow = 1;
        light->lightcolor[0] = light->lightcolor[1] = light->lightcolor[2] = 1;
        G_Entity_Spawn(light);
        Render();
        ASSERT_EQ(G_View_Lists.numlights, 1u) << c.x;
        const Vec3d origin = {c.x, c.y, 0};
        uint32_t expected[G_MAX_ENTITIES];
        uint32_t count = G_World_FindEntitiesInView(G_ENTITYFLAG_AMBIENT, origin, c.radius, G_MAX_ENTITIES, expected,
                                                    NULL, NULL);
        EXPECT_EQ(std::vector<uint32_t>(G_View_Lists.lit, G_View_Lists.lit + G_View_Lists.numlit),
                  std::vector<uint32_t>(expected, expected + count))
            << c.x << ", " << c.y;
        EXPECT_GE(count, c.atLeast) << c.x << ", " << c.y;
        G_Entity_Remove(light);
    }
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

namespace {

/*
 * The GL stream of whole views, frame after frame, against the stream
 * written down in tests/data/g_view_frames.txt: any change in what the
 * passes send GL (calls, order, arguments, what a draw reads from its
 * arrays, and the frame counters) shows as the first line that differs.
 * Speed work on the view and the renderer must keep it; a change meant to
 * alter drawing rewrites the file with BRASMOK_WRITE_VIEW_FRAMES=1 and
 * shows the difference in review.
 *
 * Addresses of client memory differ between runs and builds: a pointer
 * argument is written as 0, as its value when it is a buffer offset
 * (below 2^24), else as "ptr"; a draw adds its vertex count and a hash of
 * the positions and texture coordinates it read.
 */
const char *const kFramesFile = BRASMOK_SOURCE_DIR "/tests/data/g_view_frames.txt";

uint64_t StreamHash(uint64_t hash, const void *data, size_t size)
{
    const unsigned char *bytes = (const unsigned char *)data;
    for (size_t i = 0; i < size; i++)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

/* The calls since the last clear as text lines, in the form described above. */
std::vector<std::string> StreamTexts()
{
    std::vector<const TestGLDraw *> draws(TestGL_Calls().size(), nullptr);
    for (const TestGLDraw &draw : TestGL_Draws())
        if (draw.call < draws.size())
            draws[draw.call] = &draw;
    std::vector<std::string> lines;
    for (size_t i = 0; i < TestGL_Calls().size(); i++) {
        const TestGLCall &call = TestGL_Calls()[i];
        std::string line = std::string(DynGL_SlotName(call.slot)) + "(";
        for (size_t k = 0; k < call.args.size(); k++) {
            char number[64];
            double v = call.args[k];
            if (k < 32 && (call.pointers >> k & 1u))
                snprintf(number, sizeof(number), v == 0 ? "0" : v < 16777216.0 ? "@%.0f" : "ptr", v);
            else
                snprintf(number, sizeof(number), "%.17g", v);
            line += (k ? ", " : "") + std::string(number);
        }
        line += ")";
        if (draws[i]) {
            uint64_t hash = 14695981039346656037ull;
            for (const TestGLVertex &v : draws[i]->vertices)
                hash = StreamHash(hash, &v, sizeof(v));
            char text[64];
            snprintf(text, sizeof(text), " = %zu #%016llx", draws[i]->vertices.size(), (unsigned long long)hash);
            line += text;
        }
        lines.push_back(line);
    }
    /* Immediate-mode blocks (boxes, axes) fold into one line each: their calls' count and hash. */
    std::vector<std::string> folded;
    for (size_t i = 0; i < lines.size(); i++) {
        folded.push_back(lines[i]);
        if (TestGL_Calls()[i].slot != DYNGL_SLOT_glBegin)
            continue;
        uint64_t hash = 14695981039346656037ull;
        size_t n = 0;
        for (; i + 1 < lines.size() && TestGL_Calls()[i + 1].slot != DYNGL_SLOT_glEnd; i++, n++)
            hash = StreamHash(hash, lines[i + 1].data(), lines[i + 1].size() + 1);
        char text[64];
        snprintf(text, sizeof(text), " {%zu calls #%016llx}", n, (unsigned long long)hash);
        folded.back() += text;
    }
    return folded;
}

std::string StreamStats()
{
    unsigned int counters[sizeof(R_FrameStats) / sizeof(unsigned int)];
    static_assert(sizeof(counters) == sizeof(R_FrameStats), "R_FrameStats holds unsigned ints only");
    memcpy(counters, &R_State.stats, sizeof(counters));
    std::string text = "stats";
    for (unsigned int c : counters)
        text += " " + std::to_string(c);
    return text;
}

class ViewStreamTest : public ViewTest {
protected:
    G_EntityClass *thing = nullptr, *lamp = nullptr;
    std::vector<std::string> lines;
    G_Entity *moved = nullptr, *movedLight = nullptr;

    void SetUp() override
    {
        ViewTest::SetUp();
        FilesUp();
        for (const char *image : {"engine/default.tga", "engine/default_norm.tga", "engine/default_gloss.tga",
                                  "engine/default_glow.tga", "engine/default_px.tga", "engine/default_nx.tga",
                                  "engine/default_py.tga", "engine/default_ny.tga", "engine/default_pz.tga",
                                  "engine/default_nz.tga", "engine/fogblend.tga", "white.tga", "vxfont.tga"})
            Put(image, Test_SolidTarga(255, 255, 255));
        for (const char *image : {"t/a.tga", "t/b.tga", "t/back.tga", "t/glow.tga", "t/splat.tga", "t/s1.tga"})
            Put(image, Test_SolidTarga(10, 20, 30));
        Put("m/plain.bkmaterial", "texture color t/a.tga\n");
        Put("m/shiny.bkmaterial", "texture color t/b.tga\nuniform SpecularColor 1 1 1\nuniform SpecularPower 8\n");
        Put("m/glow.bkmaterial", "texture color t/a.tga\ntexture glow t/glow.tga\nuniform GlowColor 1 0.5 0\n");
        Put("m/back.bkmaterial", "texture color t/a.tga\ntexture background t/back.tga\n");
        Put("m/splat.bkmaterial", "texture color t/a.tga\ntexture splatmap t/splat.tga\n"
                                  "texture splat_r_top_color t/s1.tga\nuniform Splatmap_Scale 4\n");
        Put("m/dark.bkmaterial", "texture color t/b.tga\nuniform DiffuseColor 0 0 0\nuniform SpecularColor 0 0 0\n");
        for (const char *shader : {"shaders/generic.vert", "shaders/generic.frag", "shaders/zfill.vert",
                                   "shaders/transparent.vert", "shaders/transparent.frag", "shaders/material.glsl"})
            Put(shader, "// compiled by no one\n");
        thing = Test_DefineClass("thing", "null");
        lamp = Test_DefineClass("lamp", "light");
        Cvar_Set("sv_sundir", "0.3 0.2 -1");
        Cvar_Set("sv_ambientcolor", "0.2 0.25 0.3");
        Cvar_Set("sv_suncolor", "0.9 0.8 0.7");
        G_View_ReadSkyCvars();
    }
    void TearDown() override
    {
        TestGL_Reset();
        FilesDown();
        ViewTest::TearDown();
    }
    void Put(const std::string &name, const std::string &contents)
    {
        ASSERT_EQ(Test_WriteFile(folders->base + name, contents), 1) << name;
    }

    G_Entity *Thing(uint32_t flags, int model, double x, double y, double z)
    {
        const Vec3d mins = {-1, -1, -1}, maxs = {1, 1, 1};
        G_Entity *e = Test_SpawnBox(thing, x, y, z, mins, maxs);
        e->flags = flags;
        G_Entity_SetModel(e, (uint32_t)model);
        return e;
    }
    G_Entity *Lamp(double x, double y, double z, double radius, int shadow, float scale)
    {
        G_EntityMotion motion = G_IdentityMotion;
        Mat4_SetFromOriginAnglesScale(&motion.transform, x, y, z, 0, 0, 0, radius);
        G_Entity *e = G_Entity_New(NULL, lamp, &motion);
        e->shadow = shadow;
        e->lightcolor[0] = 1;
        e->lightcolor[1] = 0.9f;
        e->lightcolor[2] = 0.8f;
        for (int k = 0; k < 3; k++) {
            e->ambientcolor[k] = 0.1f * scale;
            e->diffusecolor[k] = scale;
            e->specularcolor[k] = 0.5f * scale;
        }
        G_Entity_Spawn(e);
        return e;
    }

    /*
     * Every kind of node the passes tell apart: lit casters of several
     * materials, a skinned one, unlit and transparent ones, one behind the
     * camera, one lit but casting nothing, a wide one the frustum cuts, one
     * with more nodes than a run holds; lights in view and behind it, with
     * and without shadows.
     */
    void BuildScene()
    {
        const uint32_t caster = G_ENTITYFLAG_AMBIENT | G_ENTITYFLAG_CASTSHADOWS | G_ENTITYFLAG_LIT;
        int multi = Test_BoxModel("multi", {{0, 0, 0, 1, 1, 1, "m/plain"}, {0, 2, 0, 1, 1, 1, "m/shiny"},
                                          {0, 4, 0, 1, 1, 1, "m/glow"}, {0, 6, 0, 1, 1, 1, "m/shiny"}},
                                false);
        int skinned = Test_BoxModel("skinned", {{0, 0, 0, 1, 1, 1, "m/plain"}, {0, 2, 0, 1, 1, 1, "m/dark"}}, true);
        int glass = Test_BoxModel("glass", {{0, 0, 0, 1, 1, 1, "m/back"}, {0, 2, 0, 1, 1, 1, "m/plain"}}, false);
        int splat = Test_BoxModel("splat", {{0, 0, 0, 2, 2, 1, "m/splat"}, {0, 3, 0, 1, 1, 1, "m/dark"}}, false);
        std::vector<TestBox> row;
        for (int i = 0; i < 7; i++)
            row.push_back({0, -21.0f + 6 * i, 0, 1, 1, 1, i % 2 ? "m/shiny" : "m/plain"});
        int wide = Test_BoxModel("wide", row, false);

        moved = Thing(caster, multi, 10, -3, 0);
        G_Entity *posed = Thing(caster, skinned, 12, 2, 1);
        G_Entity_AllocPose(posed);
        ASSERT_EQ(posed->numposetransforms, 1u);
        Mat4_SetTranslate(&posed->pose[0], 0, 0, 0.5);
        Thing(G_ENTITYFLAG_UNLIT | G_ENTITYFLAG_CASTSHADOWS, multi, 15, -2, -2);
        Thing(G_ENTITYFLAG_TRANSPARENT, glass, 20, 0, 0);
        Thing(G_ENTITYFLAG_TRANSPARENT, glass, 26, 1, 0);
        Thing(caster, multi, -10, 0, 0);
        Thing(G_ENTITYFLAG_AMBIENT | G_ENTITYFLAG_LIT, splat, 18, 4, -2);
        Thing(caster, wide, 8, 0, -3);
        G_Entity *many = Thing(G_ENTITYFLAG_AMBIENT, 0, 30, 0, 0);
        for (int i = 0; i < G_VIEW_BATCHINDICES + 6; i++)
            G_Entity_AddBatchNode(many, (uint32_t)i);
        G_World_LinkEntity(many);

        movedLight = Lamp(14, 0, 3, 12, 1, 1);
        Lamp(-5, 0, 2, 20, 1, 0.5f);
        Lamp(22, 3, 0, 8, 0, 2);
        Lamp(9, -1, -2, 6, 1, 1);
    }

    /* One view's stream and counters under a heading. */
    void Record(const std::string &heading, const Mat4 &camera, unsigned int x, unsigned int y, unsigned int w,
                unsigned int h, int isMainView, int darkSide)
    {
        memset(&R_State.stats, 0, sizeof(R_State.stats));
        TestGL_ClearCalls();
        G_View_Render(&camera, x, y, w, h, isMainView, darkSide);
        lines.push_back("== " + heading);
        std::vector<std::string> calls = StreamTexts();
        lines.insert(lines.end(), calls.begin(), calls.end());
        lines.push_back(StreamStats());
    }
    void NextFrame(double time)
    {
        R_BeginFrame(time);
        TestGL_ClearCalls();
    }

    /*
     * Four frames of the main view and one strip view on the renderer as a
     * driver with these extensions starts it; the first with the overlays
     * and check points when asked.
     */
    void RecordFrames(const std::string &name, const std::string &extensions, bool overlays)
    {
        Mat4 main, other;
        Mat4_SetIdentity(&main);
        Mat4_SetFromOriginAnglesScale(&other, 0, -12, 2, 10, 60, 0, 1);

        TestGL_Reset();
        TestGL_Advertise(extensions);
        TestGL_BuildShaders(true);
        ASSERT_TRUE(TestGL_BindTable());
        R_Init();
        ASSERT_EQ(R_State.initialised, 1);
        BuildScene();

        Cvar_Set("g_fullbright", "0");
        Cvar_Set("g_shadows", "1");
        for (const char *overlay : {"g_showtris", "g_showboxes", "g_showpositions", "g_showshadowvolumes"})
            Cvar_Set(overlay, overlays ? "1" : "0");
        NextFrame(1);
        R_State.checkErrors = overlays;
        Record(name + (overlays ? ": first frame, main view with every overlay, check points on" : ": first frame"),
               main, 0, 0, 800, 500, 1, 0);
        Record(name + ": first frame, strip view", other, 0, 500, 100, 100, 0, 0);
        R_State.checkErrors = 0;
        for (const char *overlay : {"g_showtris", "g_showboxes", "g_showpositions", "g_showshadowvolumes"})
            Cvar_Set(overlay, "0");

        NextFrame(2);
        Record(name + ": second frame, volumes from the cache", main, 0, 0, 800, 500, 1, 0);

        NextFrame(3);
        Mat4_SetTranslate(&moved->motion.transform, 11, -3, 0.5);
        G_World_LinkEntity(moved);
        G_Entity_ChangeVersion(moved);
        Mat4_SetFromOriginAnglesScale(&movedLight->motion.transform, 14, 1, 3, 0, 0, 0, 12);
        G_World_LinkEntity(movedLight);
        G_Entity_ChangeVersion(movedLight);
        Record(name + ": third frame, an entity and a light moved, dark side", main, 0, 0, 800, 500, 1, 1);

        NextFrame(4);
        Cvar_Set("g_fullbright", "1");
        Record(name + ": fourth frame, fullbright", main, 0, 0, 800, 500, 1, 0);
        Cvar_Set("g_fullbright", "0");

        Test_WorldReset();
        thing = G_EntityClass_FindByCodeName("thing");
        lamp = G_EntityClass_FindByCodeName("lamp");
        R_Shutdown();
        DynGL_UnloadLibrary();
    }
};

/* Whole views on three drivers: every extension, stencil counted in two draws, and no fragment shaders. */
TEST_F(ViewStreamTest, ViewsSendGLTheStreamWrittenDown)
{
    const std::string all = TestGL_TableExtensions;
    auto without = [&](std::initializer_list<const char *> names) {
        std::string text = " " + all + " ";
        for (const char *name : names) {
            size_t at = text.find(" " + std::string(name) + " ");
            if (at != std::string::npos)
                text.erase(at, strlen(name) + 1);
        }
        return text.substr(1, text.size() - 2);
    };
    RecordFrames("every extension", all, true);
    RecordFrames("one-sided stencil", without({"GL_EXT_stencil_two_side", "GL_ATI_separate_stencil"}), false);
    RecordFrames("no fragment shaders", without({"GL_ARB_fragment_shader"}), false);

    if (getenv("BRASMOK_WRITE_VIEW_FRAMES")) {
        std::string text;
        for (const std::string &line : lines)
            text += line + "\n";
        ASSERT_EQ(Test_WriteFile(kFramesFile, text), 1) << kFramesFile;
        return;
    }
    std::vector<std::string> expected = Test_Lines(Test_ReadFile(kFramesFile));
    ASSERT_FALSE(expected.empty()) << "no stream in " << kFramesFile;
    size_t heading = 0, i = 0;
    for (; i < lines.size() && i < expected.size() && lines[i] == expected[i]; i++)
        if (!lines[i].compare(0, 3, "== "))
            heading = i;
    if (i == lines.size() && i == expected.size())
        return;
    ADD_FAILURE() << "the GL stream differs from " << kFramesFile << " at line " << i + 1 << ", in\n  "
                  << expected[heading] << "\nwritten: " << (i < expected.size() ? expected[i] : "(the end)")
                  << "\nsent:    " << (i < lines.size() ? lines[i] : "(the end)");
}

} // namespace
