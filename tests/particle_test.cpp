/*
 * Particle effects: the pool's slots and high-water count, explosions and
 * rain advanced by hand-set world frames, with the zone's block count
 * showing what each effect holds.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "g_client.h"
#include "g_world.h"
#include "nmemory.h"
#include "particle.h"
#include "resource.h"
#include "nfile.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"
#include "r_view.h"
#include "system.h"
#include "test_support.h"
#include "test_video.h"
#include "test_world.h"

namespace {

// Runs effects without a window. The tests create an effect, often overwrite a particle's floats
// by hand to get rid of chance, step time with Frame, and read the slots back.
class ParticleTest : public ::testing::Test {
protected:
    // Handed to the update, which builds the quads from it. Identity unless a test turns it before
    // calling Frame.
    Mat4 view;

    void SetUp() override
    {
        Test_WorldUp();
        Resource_Init();
        // Particles start with random values; a fixed seed makes them the same on each run.
        srand(1);
        ParticleEffects_Init(64);
        Mat4_SetIdentity(&view);
    }
    void TearDown() override
    {
        ParticleEffects_Shutdown();
        Resource_Shutdown();
        Test_WorldDown();
    }

    // Usable only between ParticleEffects_Init and ParticleEffects_Shutdown: after the shutdown
    // the zone is gone and Mem_FindZone gives null.
    static uint32_t Blocks()
    {
        return Mem_FindZone("Global Zone ParticleEffects")->stats.count;
    }
    /* Effects' blocks: the pool itself holds one. */
    static uint32_t EffectBlocks()
    {
        return Blocks() - 1;
    }
    // Sets both clocks before the update: frametime is the step for motion and fading, and time is
    // what an effect's dietime is measured against.
    void Frame(double dt)
    {
        G_World.frametime = dt;
        G_World.time += dt;
        ParticleEffects_Update(&view);
    }
    // Particle counts of the active slots in slot order, free slots left out. In a fresh pool this
    // is the order of creation, which the expected lists rely on.
    static std::vector<uint32_t> ActiveCounts()
    {
        std::vector<uint32_t> counts;
        for (uint32_t i = 0; i < ParticleEffects_GetHighWater(); i++)
            if (ParticleEffects_GetSlot(i)->active)
                counts.push_back(ParticleEffects_GetSlot(i)->count);
        return counts;
    }
};

TEST_F(ParticleTest, PoolPrintsItsLifeAndSharesQuadCorners)
{
    // SetUp has already made a pool, so it is taken down first and a whole life can be captured.
    // The pool is made again below, since TearDown shuts one down.
    ParticleEffects_Shutdown();
    std::string out = Test_Captured([] {
        ParticleEffects_Init(64);
        ParticleEffects_Shutdown();
    });
    EXPECT_EQ(out, "Initializing Particle Effects\nDestroyed Particle Effects\n");
    EXPECT_EQ(Mem_FindZone("Global Zone ParticleEffects"), nullptr);
    ParticleEffects_Init(64);
    EXPECT_EQ(ParticleEffects_GetCapacity(), 64u);
    EXPECT_EQ(ParticleEffects_GetHighWater(), 0u);
    // With 64 slots the last index is 63; one past it gives null.
    EXPECT_EQ(ParticleEffects_GetSlot(64), nullptr);
}

TEST_F(ParticleTest, ExplosionOfSizeOneIsTwoSystemsGoneWithinASecond)
{
    const Vec3d point = {10, 20, 30};
    // Must come before the creation, which works out dietime from the current time: 5 + 2 = 7.
    G_World.time = 5;
    G_Explosion_Create(point, 1);
    ASSERT_EQ(ActiveCounts(), (std::vector<uint32_t>{64, 64}));
    // A system keeps its particle data in one block, so two systems make two.
    EXPECT_EQ(EffectBlocks(), 2u);

    ParticleEffect *slow = ParticleEffects_GetSlot(0), *fast = ParticleEffects_GetSlot(1);
    EXPECT_EQ(slow->update, G_Explosion_UpdateSlow);
    EXPECT_EQ(fast->update, G_Explosion_UpdateFast);
    EXPECT_FLOAT_EQ(slow->dietime, 7);
    EXPECT_FLOAT_EQ(slow->sizegrowth, 2);
    EXPECT_FLOAT_EQ(fast->sizegrowth, 0);
    for (uint32_t i = 0; i < 64; i++) {
        // In a particle's floats, 0 to 2 are the position and 3 to 5 the velocity.
        const float *s = slow->particles + i * PARTICLE_FLOATS, *f = fast->particles + i * PARTICLE_FLOATS;
        const float *c = slow->colours + i * PARTICLE_COLOURFLOATS;
        // Positions are relative to the effect's origin, so particles start at 0 although the
        // explosion is at (10, 20, 30).
        EXPECT_EQ(s[0] + s[1] + s[2] + f[0] + f[1] + f[2], 0.0f);
        /* Slow speeds below 8 per axis, fast below 32; the fireball goes from orange toward yellow. */
        for (int k = 3; k < 6; k++) {
            EXPECT_LE(fabsf(s[k]), 8.0f);
            EXPECT_LE(fabsf(f[k]), 32.0f);
        }
        EXPECT_GE(c[0], 0.5f);
        EXPECT_LE(c[0], 1.0f);
        EXPECT_FLOAT_EQ(c[0] - c[1], 0.25f);
        // Four floats per corner: index 15 is the alpha of the fourth corner.
        EXPECT_FLOAT_EQ(c[15], 1);
        EXPECT_FLOAT_EQ(fast->colours[i * PARTICLE_COLOURFLOATS + 1], 1);
    }

    // 0.125 has an exact binary form, so four steps add up to 0.5 without rounding.
    for (int step = 0; step < 4; step++)
        Frame(0.125);
    ASSERT_EQ(ActiveCounts().size(), 2u);
    // Alpha falls by 1 a second: 1 - 4 * 0.125 = 0.5. The slow size grows by sizegrowth a second,
    // 0.5 + 2 * 0.5 = 1.5, while the fast one has no growth.
    EXPECT_FLOAT_EQ(slow->alpha, 0.5f);
    EXPECT_FLOAT_EQ(slow->size, 1.5f);
    EXPECT_FLOAT_EQ(fast->size, 0.5f);
    /* The colours carry the alpha of the frame that built the quads. */
    EXPECT_FLOAT_EQ(fast->colours[3], 0.625f);

    for (int step = 0; step < 4; step++)
        Frame(0.125);
    // The time is now 6, still before dietime 7. The systems end because alpha has run down to 0.
    EXPECT_TRUE(ActiveCounts().empty());
    EXPECT_EQ(ParticleEffects_GetHighWater(), 0u);
    EXPECT_EQ(EffectBlocks(), 0u);
}

TEST_F(ParticleTest, QuadsFaceTheViewAroundOriginPlusPosition)
{
    const Vec3d point = {100, 0, 0};
    /* A camera looking along +Y: left is -X, up is +Z. */
    Mat4_SetRotate(&view, 90, 0, 0, 1);
    G_Explosion_Create(point, 1);
    ParticleEffect *fast = ParticleEffects_GetSlot(1);
    float *p = fast->particles;
    // Replaces the random velocity of the first particle with 2 units a second along X. Half a
    // second moves it from 0 to 1, hence the centre at 100 + 1.
    p[3] = 2, p[4] = 0, p[5] = 0;
    Frame(0.5);
    /* Centre (101, 0, 0), half size 0.5; corners -L-U, -L+U, +L+U, +L-U. */
    const float expected[12] = {101.5f, 0, -0.5f, 101.5f, 0, 0.5f, 100.5f, 0, 0.5f, 100.5f, 0, -0.5f};
    for (int k = 0; k < 12; k++)
        EXPECT_NEAR(fast->vertices[k], expected[k], 1e-5) << k;
}

TEST_F(ParticleTest, SizesClampAndEmptyEffectsAreNotMade)
{
    const Vec3d point = {0, 0, 0};
    // An explosion makes two systems of n * 64 particles, at most 512: 9 would be 576 and is cut.
    // Rain makes n drops and a quarter as many splash rings, rounded down, so 10 gives 2 and 3
    // gives no second system. The limit is applied before the quarter is taken: 5000 becomes 512
    // and 128.
    struct Case {
        const char *what;
        void (*create)(const Vec3d, int);
        int n;
        std::vector<uint32_t> counts;
    } cases[] = {
        {"explosion 8", G_Explosion_Create, 8, {512, 512}},
        {"explosion 9", G_Explosion_Create, 9, {512, 512}},
        {"explosion 0", G_Explosion_Create, 0, {}},
        {"explosion -1", G_Explosion_Create, -1, {}},
        {"rain 10", G_Rain_Create, 10, {10, 2}},
        {"rain 4", G_Rain_Create, 4, {4, 1}},
        {"rain 3", G_Rain_Create, 3, {3}},
        {"rain 0", G_Rain_Create, 0, {}},
        {"rain 5000", G_Rain_Create, 5000, {512, 128}},
    };
    for (const Case &c : cases) {
        // A fresh pool for each case keeps the systems of the last one out of the counts.
        ParticleEffects_Shutdown();
        ParticleEffects_Init(64);
        c.create(point, c.n);
        EXPECT_EQ(ActiveCounts(), c.counts) << c.what;
        EXPECT_EQ(EffectBlocks(), c.counts.size()) << c.what;
        // Runs an update over whatever was made, including a pool with no effects.
        Frame(0.01);
    }
}

TEST_F(ParticleTest, FullPoolHandsOutSlotZeroAndFreesItsEffect)
{
    const Vec3d point = {0, 0, 0};
    // One drop makes 1 / 4 = 0 rings, so each call takes exactly one slot.
    for (int i = 0; i < 64; i++)
        G_Rain_Create(point, 1);
    EXPECT_EQ(ParticleEffects_GetHighWater(), 64u);
    EXPECT_EQ(EffectBlocks(), 64u);

    G_Rain_Create(point, 2);
    EXPECT_EQ(ParticleEffects_GetSlot(0)->count, 2u);
    EXPECT_EQ(ParticleEffects_GetSlot(1)->count, 1u);
    // Slot 0 gave up its old block when it was taken over; otherwise the count would be 65.
    EXPECT_EQ(EffectBlocks(), 64u);

    /* A freed slot in the middle is the next one taken. */
    ParticleEffects_Free(ParticleEffects_GetSlot(40));
    EXPECT_EQ(ParticleEffects_Alloc(), ParticleEffects_GetSlot(40));
    // Freeing slot 40 released its block, and ParticleEffects_Alloc hands out the slot without a
    // new one: 64 - 1 = 63.
    EXPECT_EQ(EffectBlocks(), 63u);
}

TEST_F(ParticleTest, HighWaterFollowsTheLastActiveSlot)
{
    const Vec3d point = {0, 0, 0};
    G_Rain_Create(point, 1);
    G_Explosion_Create(point, 1);
    // The rain is in slot 0 and the two explosion systems are in slots 1 and 2. The high-water
    // count is the last active index plus one.
    EXPECT_EQ(ParticleEffects_GetHighWater(), 3u);
    G_World.time = 10;
    Frame(0.01);
    /* Both explosion systems outlived their time; the rain in slot 0 stays. */
    EXPECT_EQ(ParticleEffects_GetHighWater(), 1u);
    G_Explosion_Create(point, 1);
    // The new systems go into the freed slots 1 and 2 instead of further up.
    EXPECT_EQ(ParticleEffects_GetHighWater(), 3u);
}

TEST_F(ParticleTest, RainFallsAndWrapsRelativeToTheEmitter)
{
    const Vec3d point = {1000, 2000, 3000};
    G_Rain_Create(point, 8);
    ParticleEffect *drops = ParticleEffects_GetSlot(0), *rings = ParticleEffects_GetSlot(1);
    ASSERT_EQ(drops->update, G_Rain_UpdateDrops);
    ASSERT_EQ(rings->update, G_Rain_UpdateSplashes);
    // Rings lie 127.9 below the emitter, just above the bottom of the cube, which reaches 128
    // down.
    EXPECT_FLOAT_EQ(rings->origin[2], 3000 - 127.9f);
    for (uint32_t i = 0; i < drops->count; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_LE(fabsf(drops->particles[i * PARTICLE_FLOATS + k]), 128.0f);
    EXPECT_FLOAT_EQ(drops->colours[0], 0.25f);
    EXPECT_FLOAT_EQ(drops->colours[3], 1);

    float *p = drops->particles;
    // Puts the first drop at a known place, near enough to the floor at -128 that the second frame
    // takes it through.
    p[0] = 5, p[1] = -7, p[2] = -100;
    Frame(0.1);
    /* Drawn where it was, 8 units long, at the emitter's offset; then 20 units lower. */
    float top = 0, bottom = 1e9f;
    for (int c = 0; c < 4; c++) {
        EXPECT_NEAR(drops->vertices[c * 3 + 0], 1005, 0.3);
        EXPECT_NEAR(drops->vertices[c * 3 + 1], 1993, 0.3);
        // The highest and lowest corner are gathered so that the check does not depend on the
        // order of the corners.
        top = fmaxf(top, drops->vertices[c * 3 + 2]);
        bottom = fminf(bottom, drops->vertices[c * 3 + 2]);
    }
    EXPECT_FLOAT_EQ(top, 2908);
    EXPECT_FLOAT_EQ(bottom, 2900);
    // Drops fall 200 units a second, 20 in this frame. The quad above still shows the height
    // before the fall, 3000 - 100 = 2900.
    EXPECT_FLOAT_EQ(p[2], -120);
    Frame(0.1);
    /* Below the floor: back up by the cube's height with a new place within 128 of the emitter. */
    EXPECT_FLOAT_EQ(p[2], -140 + 256);
    EXPECT_LE(fabsf(p[0]), 128.0f);
    EXPECT_LE(fabsf(p[1]), 128.0f);
}

TEST_F(ParticleTest, SplashRingsGrowFadeAndRestart)
{
    const Vec3d point = {0, 0, 200};
    // Four drops are the fewest that make a ring.
    G_Rain_Create(point, 4);
    ParticleEffect *rings = ParticleEffects_GetSlot(1);
    float *p = rings->particles;
    EXPECT_EQ(p[2], 0.0f);
    // For a ring, float 6 is its own alpha and float 7 its size, which starts at 0.
    EXPECT_LE(p[6], 0.5f);
    EXPECT_EQ(p[7], 0.0f);
    EXPECT_FLOAT_EQ(rings->colours[2], 1);
    EXPECT_FLOAT_EQ(rings->colours[3], p[6]);

    p[0] = 10, p[1] = 20, p[6] = 0.4f, p[7] = 1;
    Frame(0.25);
    /* A horizontal square of half size 1 on the floor, in the alpha it had. */
    const float expected[12] = {9, 19, 72.1f, 11, 19, 72.1f, 11, 21, 72.1f, 9, 21, 72.1f};
    for (int k = 0; k < 12; k++)
        EXPECT_NEAR(rings->vertices[k], expected[k], 1e-4) << k;
    EXPECT_FLOAT_EQ(rings->colours[3], 0.4f);
    // The ring loses 1 of alpha a second, 0.4 - 0.25 = 0.15, and gains 8 of size, 1 + 2 = 3.
    EXPECT_FLOAT_EQ(p[6], 0.15f);
    EXPECT_FLOAT_EQ(p[7], 3);
    // Takes alpha below 0 (0.15 - 0.25), so the ring starts over at size 0 with a new alpha and
    // place.
    Frame(0.25);
    EXPECT_EQ(p[7], 0.0f);
    EXPECT_GT(p[6], 0.0f);
    EXPECT_LE(fabsf(p[0]), 128.0f);
}

TEST_F(ParticleTest, WorldFrameAdvancesEffectsOnlyWhileTheClientIsOpen)
{
    const Vec3d point = {0, 0, 0};
    G_Explosion_Create(point, 1);
    memset(&G_ClientGlobals, 0, sizeof(G_ClientGlobals));
    G_World_Frame(0.25);
    // The client is closed, so this frame left the effect as it was. Only the next one counts: 1 -
    // 0.25 = 0.75.
    EXPECT_FLOAT_EQ(ParticleEffects_GetSlot(0)->alpha, 1);
    G_ClientGlobals.open = 1;
    // The world frame takes the view from here, and the memset above left it all zeros.
    Mat4_SetIdentity(&G_ClientGlobals.world.viewtransform);
    G_World_Frame(0.25);
    EXPECT_FLOAT_EQ(ParticleEffects_GetSlot(0)->alpha, 0.75f);
    // These globals outlast the test, so the client is closed again for those that follow.
    memset(&G_ClientGlobals, 0, sizeof(G_ClientGlobals));
}

/* The real driver of the tests' X server, in a 64 x 64 window, with the game folder of the repository. */
class ParticleGLTest : public ::testing::Test, protected TestGameFolders {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so nothing is drawn without a
        // display. TearDown still runs.
        ASSERT_TRUE(Test_VideoUp());
        File_Init();
        File_SetBaseDirs(BRASMOK_SOURCE_DIR, "~/.brasmok/");
        File_AddGameDir("base/");
        Resource_Init();
        memset(&G_World, 0, sizeof(G_World));
        ParticleEffects_Init(64);
        ASSERT_EQ(System_SetVideoMode(64, 64, 32, 0, 1), 1);
        ASSERT_EQ(R_State.initialised, 1);
    }
    void TearDown() override
    {
        // The effects go first, while the resources and the renderer are still up.
        ParticleEffects_Shutdown();
        Resource_Shutdown();
        R_Shutdown();
        File_Shutdown();
        Test_VideoDown();
    }
};

TEST_F(ParticleGLTest, AnExplosionLightsTheViewAroundItsPoint)
{
    /* A camera at the origin looking along +X, the explosion 20 units ahead. */
    Mat4 camera;
    R_View view;
    Mat4_SetIdentity(&camera);
    R_BeginFrame(0);
    R_View_SetPerspective(&view, 0, 0, 64, 64, &camera, 1, 1, 0.05f, 1000);
    R_SetView(&view);
    // Without depth test and depth writes no particle hides another, so overlapping ones can add
    // up.
    R_SetDepthTest(0);
    R_SetDepthMask(0);
    const Vec3d point = {20, 0, 0};
    srand(3);
    G_Explosion_Create(point, 1);
    G_World.frametime = 0.25;
    G_World.time = 0.25;
    // The update builds the quads that the draw call sends, so it has to come first, with the same
    // camera as the view.
    ParticleEffects_Update(&camera);
    ParticleEffects_Draw();
    // Four bytes per pixel. Rows of 256 bytes fit GL's default pack alignment, so no padding comes
    // between them.
    std::vector<unsigned char> pixels(64 * 64 * 4);
    glReadPixels(0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    // Rows run from the bottom of the window up, as glReadPixels delivers them.
    auto at = [&](int x, int y, int c) { return (int)pixels[(y * 64 + x) * 4 + c]; };
    /* Particles 0.75 units across at 20 units in a 90-degree view: the middle of the window glows, added up. */
    int lit = 0, redder = 0;
    for (int y = 16; y < 48; y++)
        for (int x = 16; x < 48; x++) {
            lit += at(x, y, 0) > 32;
            redder += at(x, y, 0) >= at(x, y, 2);
        }
    EXPECT_GT(lit, 16) << "the centre holds lit pixels";
    // A black pixel counts too, as 0 >= 0, so this asks that none of the 1024 central pixels has
    // more blue than red.
    EXPECT_EQ(redder, 32 * 32);
    for (int c = 0; c < 3; c++) {
        // Opposite corners stay black: the frame was cleared, and the glow is confined to the area
        // around the point.
        EXPECT_EQ(at(0, 0, c), 0);
        EXPECT_EQ(at(63, 63, c), 0);
    }
}

} // namespace
