/*
 * The view renderer: window layout, slopes, the stable distance sort and
 * the list helpers on a headless world.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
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
