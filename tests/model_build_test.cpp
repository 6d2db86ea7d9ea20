/* The model builder: vertices and triangles in, finished batches, normals, neighbours, planes and edits out. */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "cvar.h"
#include "model.h"
#include "test_model.h"

namespace {

class ModelBuildTest : public ::testing::Test {
protected:
    TestModelFiles engine;
    Model model;

    void SetUp() override { Model_Build_Begin(&model, engine.zone, 0, 1, 3); }

    /* A vertex shared with an equal one already there. */
    uint32_t Vertex(float x, float y, float z)
    {
        return Model_Build_FindOrAddVertex(&model, x, y, z, 0, 0, 0, 0, 0, -1, NULL, NULL);
    }

    /* A vertex of its own. */
    uint32_t Add(float x, float y, float z, int32_t group = -1)
    {
        return Model_Build_AddVertex(&model, x, y, z, 0, 0, 0, 0, 0, group, NULL, NULL);
    }

    void Triangle(int32_t material, uint32_t a, uint32_t b, uint32_t c)
    {
        Model_Build_AddTriangle(&model, material, a, b, c);
    }

    /* A flat grid of w x h unit cells, two triangles each, of one material. */
    void Grid(int w, int h)
    {
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                uint32_t a = Vertex((float)x, (float)y, 0), b = Vertex((float)x + 1, (float)y, 0);
                uint32_t c = Vertex((float)x + 1, (float)y + 1, 0), d = Vertex((float)x, (float)y + 1, 0);
                Triangle(1, a, b, c);
                Triangle(1, a, c, d);
            }
        }
    }

    const float *Normal(uint32_t v) { return model.normal3f + 3 * v; }

    /* The finished model's invariants: adjoining ranges, private vertices, one material per batch. */
    void ExpectBatchesConsistent()
    {
        uint32_t triangles = 0, vertices = 0;
        for (uint32_t b = 0; b < model.numbatches; b++) {
            const ModelBatch &batch = model.batches[b];
            EXPECT_EQ(batch.firsttriangle, triangles);
            EXPECT_EQ(batch.firstvertex, vertices);
            EXPECT_GT(batch.numtriangles, 0u);
            for (uint32_t t = batch.firsttriangle; t < batch.firsttriangle + batch.numtriangles; t++) {
                EXPECT_EQ(model.trianglematerial[t], batch.material);
                for (int c = 0; c < 3; c++) {
                    EXPECT_GE(model.element3i[3 * t + c], batch.firstvertex);
                    EXPECT_LT(model.element3i[3 * t + c], batch.firstvertex + batch.numvertices);
                }
            }
            triangles += batch.numtriangles;
            vertices += batch.numvertices;
        }
        EXPECT_EQ(triangles, model.numtriangles);
        EXPECT_EQ(vertices, model.numvertices);
        EXPECT_EQ(model.maxbatches, model.numbatches);
        EXPECT_EQ(model.maxtriangles, model.numtriangles);
        EXPECT_EQ(model.maxvertices, model.numvertices);
        EXPECT_EQ(model.vertexhashsize, 0u);
    }

    /* Every triangle as its three corner positions, for comparing geometry across reordering. */
    std::multiset<std::vector<float>> Triangles()
    {
        std::multiset<std::vector<float>> out;
        for (uint32_t t = 0; t < model.numtriangles; t++) {
            std::vector<float> key;
            for (const auto &corner : Test_TriangleCorners(&model, t))
                key.insert(key.end(), corner.begin(), corner.end());
            out.insert(key);
        }
        return out;
    }
};

TEST_F(ModelBuildTest, ModelWithoutTrianglesFinishesWithNothingAllocated)
{
    Model_Build_Finish(&model);
    EXPECT_EQ(model.numbatches, 0u);
    EXPECT_EQ(model.neighbor3i, nullptr);
    EXPECT_EQ(model.plane4f, nullptr);
    EXPECT_EQ(model.collisionbrushes, nullptr);
    EXPECT_EQ(Mem_ZoneSize(engine.zone, 0), 0u);
}

TEST_F(ModelBuildTest, VertexSharedByTwoMaterialsExistsOncePerBatch)
{
    uint32_t a = Vertex(0, 0, 0), b = Vertex(1, 0, 0), c = Vertex(0, 1, 0), d = Vertex(1, 1, 0);
    Triangle(7, a, b, c);
    Triangle(9, b, d, c);
    EXPECT_EQ(model.numvertices, 4u);
    Model_Build_Finish(&model);

    ASSERT_EQ(model.numbatches, 2u);
    EXPECT_EQ(model.batches[0].material, 7);
    EXPECT_EQ(model.batches[1].material, 9);
    EXPECT_EQ(model.numvertices, 6u);
    ExpectBatchesConsistent();
    /* The shared corners keep their positions in both copies. */
    EXPECT_EQ(Test_TriangleCorners(&model, 0)[1], (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(Test_TriangleCorners(&model, 1)[0], (std::vector<float>{1, 0, 0}));
}

TEST_F(ModelBuildTest, LargeGridSplitsAtTheMiddleOfItsWidestAxis)
{
    Grid(100, 25);
    std::multiset<std::vector<float>> before = Triangles();
    Model_Build_Finish(&model);

    ASSERT_EQ(model.numtriangles, 5000u);
    EXPECT_GE(model.numbatches, 5u);
    ExpectBatchesConsistent();
    EXPECT_EQ(Triangles(), before);
    for (uint32_t b = 0; b < model.numbatches; b++) {
        const ModelBatch &batch = model.batches[b];
        EXPECT_LE(batch.numtriangles, 1060u);
        /* The first split runs along x = 50: no batch reaches across it. */
        EXPECT_TRUE(batch.maxs[0] <= 50 || batch.mins[0] >= 50) << b;
    }
}

TEST_F(ModelBuildTest, NegativeBatchLimitDisablesSplitting)
{
    Grid(100, 25);
    Cvar_Set("model_maxbatchtris", "-1");
    Model_Build_Finish(&model);
    ASSERT_EQ(model.numbatches, 1u);
    EXPECT_EQ(model.batches[0].numtriangles, 5000u);
}

TEST_F(ModelBuildTest, BatchWhoseTrianglesStraddleEveryMidPlaneStaysWhole)
{
    for (int i = 0; i < 2000; i++)
        Triangle(1, Vertex(-1, -1, -1), Vertex(1, 1, 1), Vertex(1, -1, 0));
    Model_Build_Finish(&model);
    ASSERT_EQ(model.numbatches, 1u);
    EXPECT_EQ(model.batches[0].numtriangles, 2000u);
}

/*
 * Two triangles, one wholly below the x mid-plane by a few units in the
 * last place, one on the far side. The axis qualifies, but where the
 * first triangle's corners lie within rounding of the plane its centroid
 * rounds onto it and both triangles would leave the batch.
 */
TEST_F(ModelBuildTest, SplitThatWouldEmptyEitherSideIsUndone)
{
    struct Case {
        int below; /* units in the last place under 10.875 */
        uint32_t batches;
    } cases[] = {{3, 1}, {40, 2}};
    Cvar_Set("model_maxbatchtris", "1");
    for (const Case &test : cases) {
        SCOPED_TRACE(test.below);
        Model_Build_Free(&model);
        Model_Build_Begin(&model, engine.zone, 0, 1, 3);
        float far = 10.875f, near = far;
        for (int i = 0; i < test.below; i++)
            near = nextafterf(near, 0);
        Triangle(1, Add(near, 0, 0), Add(near, 1, 0), Add(near, 0, 1));
        Triangle(1, Add(far, 0, 0), Add(far, 1, 0), Add(far, 0, 1));
        Model_Build_Finish(&model);
        EXPECT_EQ(model.numbatches, test.batches);
        ExpectBatchesConsistent();
    }
}

TEST_F(ModelBuildTest, NormalsStayUnlessTheFirstIsZero)
{
    struct Case {
        float first[3];
        float expected[3]; /* of every vertex after finishing */
    } cases[] = {
        {{1, 0, 0}, {1, 0, 0}}, /* came with the source */
        {{0, 0, 0}, {0, 0, 1}}, /* recomputed from the face */
    };
    for (const Case &test : cases) {
        Model_Build_Free(&model);
        Model_Build_Begin(&model, engine.zone, 0, 1, 3);
        const float *n = test.first;
        uint32_t a = Model_Build_AddVertex(&model, 0, 0, 0, n[0], n[1], n[2], 0, 0, -1, NULL, NULL);
        uint32_t b = Model_Build_AddVertex(&model, 1, 0, 0, 1, 0, 0, 1, 0, -1, NULL, NULL);
        uint32_t c = Model_Build_AddVertex(&model, 0, 1, 0, 1, 0, 0, 0, 1, -1, NULL, NULL);
        Triangle(1, a, b, c);
        Model_Build_Finish(&model);
        for (uint32_t v = 0; v < 3; v++)
            for (int k = 0; k < 3; k++)
                EXPECT_EQ(Normal(v)[k], test.expected[k]) << v << " " << k;
    }
}

/* A fold along the x axis: one triangle in the z = 0 plane, one standing up in the y = 0 plane. */
TEST_F(ModelBuildTest, SmoothingGroupsShareNormalsOnlyWithinAGroup)
{
    struct Case {
        int32_t first, second;
        bool shared;
    } cases[] = {{0, 0, true}, {0, 1, false}};
    for (const Case &test : cases) {
        SCOPED_TRACE(test.second);
        Model_Build_Free(&model);
        Model_Build_Begin(&model, engine.zone, 0, 1, 3);
        uint32_t a0 = Add(0, 0, 0, test.first), b0 = Add(1, 0, 0, test.first), c0 = Add(0, 1, 0, test.first);
        uint32_t a1 = Add(0, 0, 0, test.second), b1 = Add(1, 0, 0, test.second), c1 = Add(0, 0, 1, test.second);
        Triangle(1, a0, b0, c0);
        Triangle(1, a1, c1, b1);
        Model_Build_Finish(&model);
        /* Vertex 0 is the first triangle's corner at the origin, vertex 3 the second's. */
        const float *n0 = Normal(0), *n1 = Normal(3);
        if (test.shared) {
            float h = (float)(1 / sqrt(2.0));
            EXPECT_NEAR(n0[0], 0, 1e-6);
            EXPECT_NEAR(n0[1], h, 1e-6);
            EXPECT_NEAR(n0[2], h, 1e-6);
            EXPECT_EQ(std::vector<float>(n0, n0 + 3), std::vector<float>(n1, n1 + 3));
        } else {
            EXPECT_EQ(std::vector<float>(n0, n0 + 3), (std::vector<float>{0, 0, 1}));
            EXPECT_EQ(std::vector<float>(n1, n1 + 3), (std::vector<float>{0, 1, 0}));
        }
    }
}

TEST_F(ModelBuildTest, NeighboursAcrossSharedEdges)
{
    /* Two triangles sharing the edge (1,0)-(0,1), wound oppositely along it. */
    uint32_t a = Vertex(0, 0, 0), b = Vertex(1, 0, 0), c = Vertex(0, 1, 0), d = Vertex(1, 1, 0);
    Triangle(1, a, b, c);
    Triangle(1, b, d, c);
    Model_Build_Finish(&model);
    EXPECT_EQ(std::vector<int32_t>(model.neighbor3i, model.neighbor3i + 6),
              (std::vector<int32_t>{-1, 1, -1, -1, -1, 0}));

    /* A third triangle on the same edge: nobody is anyone's neighbour there. */
    Model_Build_Free(&model);
    Model_Build_Begin(&model, engine.zone, 0, 1, 3);
    a = Vertex(0, 0, 0), b = Vertex(1, 0, 0), c = Vertex(0, 1, 0), d = Vertex(1, 1, 0);
    uint32_t e = Vertex(1, 1, 1);
    Triangle(1, a, b, c);
    Triangle(1, b, d, c);
    Triangle(1, c, b, e);
    Model_Build_Finish(&model);
    EXPECT_EQ(std::vector<int32_t>(model.neighbor3i, model.neighbor3i + 9),
              (std::vector<int32_t>{-1, -1, -1, -1, -1, -1, -1, -1, -1}));
}

TEST_F(ModelBuildTest, EditedVertexUpdatesWhatDependsOnIt)
{
    uint32_t a = Add(0, 0, 0), b = Add(1, 0, 0), c = Add(0, 1, 0);
    Triangle(1, a, b, c);
    Model_Build_Finish(&model);
    int version = model.version;

    Model_MarkVertexDirty(&model, model.numvertices);
    EXPECT_EQ(model.dirty, 0);
    EXPECT_EQ(model.vertexdirty, nullptr);
    Model_UpdateDirty(&model);
    EXPECT_EQ(model.version, version);

    /* Lift the third corner onto z = 1: the triangle tilts towards -y. */
    model.vertex3f[3 * 2 + 2] = 1;
    model.vertexbufferobject = model.vertex3f_bufferobject = model.element3i_bufferobject = 5;
    Model_MarkVertexDirty(&model, 2);
    EXPECT_EQ(model.dirty, 1);
    Model_UpdateDirty(&model);
    EXPECT_EQ(model.version, version + 1);
    EXPECT_EQ(model.dirty, 0);
    EXPECT_EQ(model.vertexbufferobject, 0u);
    EXPECT_EQ(model.vertex3f_bufferobject, 0u);
    EXPECT_EQ(model.element3i_bufferobject, 0u);
    float h = (float)(1 / sqrt(2.0));
    EXPECT_NEAR(model.plane4f[1], -h, 1e-6);
    EXPECT_NEAR(model.plane4f[2], h, 1e-6);
    EXPECT_NEAR(Normal(2)[1], -h, 1e-6);
    /* Only the marked vertex got a new normal. */
    EXPECT_EQ(std::vector<float>(Normal(0), Normal(0) + 3), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(model.collisionbrushes[0].maxs[2], 1 + COLLISION_BOUNDS_EPSILON);
    EXPECT_EQ(model.batches[0].maxs[2], 1);

    /* A triangle mark alone recomputes that triangle's plane and nothing of the vertices. */
    model.vertex3f[3 * 2 + 2] = 0;
    Model_MarkTriangleDirty(&model, 0);
    Model_UpdateDirty(&model);
    EXPECT_EQ(model.plane4f[2], 1);
    EXPECT_NEAR(Normal(2)[1], -h, 1e-6);
}

/* Positions that are no number or too large for the hash key still build and finish. */
TEST_F(ModelBuildTest, PositionsBeyondTheHashKeyBuild)
{
    const float values[] = {INFINITY, -INFINITY, NAN, 1e30f, -1e30f};
    for (float v : values) {
        uint32_t a = Vertex(v, 0, 0), b = Vertex(0, v, 1), c = Vertex(0, 1, v);
        Triangle(1, a, b, c);
    }
    Model_Build_Finish(&model);
    EXPECT_EQ(model.numtriangles, 5u);
    ExpectBatchesConsistent();
}

} // namespace
