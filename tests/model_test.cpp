/* The model resource: loading, skinning, bounds, joints, shadow volumes, culling, and models in the world. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "cvar.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_main.h"
#include "g_world.h"
#include "model.h"
#include "modelanim.h"
#include "nfile.h"
#include "nstring.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "resource.h"
#include "system.h"
#include "test_gl.h"
#include "test_model.h"
#include "test_world.h"
#include "test_world_reference.h"

namespace {

/* Two joints (the tip one up from the root); three vertices on the root joint, their blend bytes set by tests. */
const char *const TwoJoints = "MD5Version 10 numJoints 2 numMeshes 1\n"
                              "joints { \"root\" -1 ( 0 0 0 ) ( 0 0 0 ) \"tip\" 0 ( 0 0 1 ) ( 0 0 0 ) }\n"
                              "mesh { shader \"s\" numverts 3\n"
                              " vert 0 ( 0 0 ) 0 1 vert 1 ( 0 0 ) 1 1 vert 2 ( 0 0 ) 2 1\n"
                              " numtris 1 tri 0 0 1 2\n"
                              " numweights 3 weight 0 0 1 ( 1 0 0 ) weight 1 0 1 ( 0 1 0 ) weight 2 0 1 ( 0 0 1 ) }\n";

/* A chain of three turned joints and vertices blended over them (weight bytes that sum to 255). */
const char *const Chain = "MD5Version 10 numJoints 3 numMeshes 1\n"
                          "joints { \"a\" -1 ( 0 0 0 ) ( 0 0 0.3826834 ) \"b\" 0 ( 1 0 0 ) ( 0.2 0 0 )\n"
                          " \"c\" 1 ( 1 1 0 ) ( 0 0.1 0.1 ) }\n"
                          "mesh { numverts 3 vert 0 ( 0 0 ) 0 1 vert 1 ( 1 0 ) 1 2 vert 2 ( 0 1 ) 3 3\n"
                          " numtris 1 tri 0 0 1 2 numweights 6\n"
                          " weight 0 0 1 ( 0.5 0 0 ) weight 1 1 0.8 ( 0 0.5 0 ) weight 2 2 0.2 ( 0 0 0.5 )\n"
                          " weight 3 0 0.2 ( 1 0 0 ) weight 4 1 0.4 ( 0 1 0 ) weight 5 2 0.4 ( 0 0 1 ) }\n";

// Fixture for tests that work on single models without a game world. The test framework builds a
// fresh object for each test, so files put and models registered in one test are not carried over
// by this member into the next.
class ModelResourceTest : public ::testing::Test {
protected:
    TestModelFiles engine;

    // Stores the text under the given name and returns the handle from registering it. With 1 as
    // the second argument the file is parsed during this call, which is why a capture around Load
    // alone sees the parser's messages. A failed Put is recorded but does not stop the test.
    int Load(const char *name, const std::string &text)
    {
        EXPECT_TRUE(engine.Put(name, text));
        return Model_Register(name, 1);
    }
};

// Registration hands out a handle whether or not the file can be used; only Model_Get tells the
// cases apart, giving null for a missing or rejected file. A missing file prints nothing, while a
// file that exists but cannot be parsed does.
TEST_F(ModelResourceTest, MissingFilesLoadSilentlyAndBrokenOnesSaySo)
{
    int missing = 0, broken = 0, good = 0;
    EXPECT_EQ(Test_Captured([&] { missing = Model_Register("models/none.obj", 1); }), "");
    EXPECT_NE(missing, 0);
    EXPECT_EQ(Model_Get(missing), nullptr);
    // Two lines are expected in this order: the reason from the MD5 importer, then the general
    // failure line with the file name.
    EXPECT_EQ(Test_Captured([&] { broken = Load("models/broken.md5mesh", "MD5Version 9"); }),
              "^6Model_Build_Import_MD5: MD5Version 9 not supported\n^6Failed to load model ^7models/broken.md5mesh\n");
    EXPECT_EQ(Model_Get(broken), nullptr);
    EXPECT_EQ(Test_Captured([&] { good = Load("models/tri.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n"); }), "");
    Model *model = Model_Get(good);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->numbatches, 1u);
    EXPECT_NE(model->collisionbrushes, nullptr);
    /* After a flush the next use reads the file again. */
    Resource_Flush();
    // The new text has a second face, so a count of 2 can only come from a second read. The handle
    // from before the flush stays valid and leads to the new contents.
    EXPECT_TRUE(engine.Put("models/tri.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\nf 1 3 2\n"));
    ASSERT_NE(Model_Get(good), nullptr);
    EXPECT_EQ(Model_Get(good)->numtriangles, 2u);
    /* Queries on what is not there give nothing. */
    Vec3d mins = {1, 1, 1}, maxs = {1, 1, 1};
    Mat4 identity;
    Mat4_SetIdentity(&identity);
    // The box starts at 1 so that the zero checked below must have been written by the call:
    // bounds of a model that did not load are set to zero, not left alone. The arguments given as
    // NULL are results the caller does not want.
    Model_GetBounds(missing, &identity, NULL, mins, maxs, NULL, NULL);
    EXPECT_EQ(mins[0], 0);
    EXPECT_EQ(Model_FindTransform(missing, "root"), -1);
    EXPECT_EQ(Model_GetBindPose(0, 0, NULL), -1);
}

// The blend bytes are written straight into the loaded model, so the expected positions can be
// worked out by hand from two plain translations.
TEST_F(ModelResourceTest, SkinningBlendsByWeightBytes)
{
    int index = Load("j.md5mesh", TwoJoints);
    Model *model = Model_Get(index);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->numvertices, 3u);
    // Each row holds four joint numbers and then four weights. Vertex 0 has full weight on the
    // root, vertex 1 has 254, one short of full, and vertex 2 is split 128 to 127 between root and
    // tip.
    const unsigned char bytes[3][8] = {
        {0, 0, 0, 0, 255, 0, 0, 0}, {0, 0, 0, 0, 254, 0, 0, 0}, {0, 1, 0, 0, 128, 127, 0, 0}};
    for (uint32_t v = 0; v < 3; v++) {
        memcpy(model->blendindex4ub + 4 * v, bytes[v], 4);
        memcpy(model->blendweight4ub + 4 * v, bytes[v] + 4, 4);
    }
    /* Root moved by +10 x; tip moved by +20 y from its bind place. */
    Mat4 pose[2];
    // Poses are absolute joint matrices, and skinning takes the bind place out of them. The tip is
    // bound at (0, 0, 1), so a pose at (0, 20, 1) moves its vertices by 20 in y and by nothing in
    // z.
    Mat4_SetTranslate(&pose[0], 10, 0, 0);
    Mat4_SetTranslate(&pose[1], 0, 20, 1);
    // The fill of -1 marks elements that the call did not write.
    std::vector<float> positions(9, -1), normals(9, -1), planes(4, -1);
    Model_AnimateBatch(index, 0, pose, positions.data(), NULL, NULL, normals.data(), planes.data());

    const float *p = model->vertex3f;
    // The comparison is exact for vertex 1 too. Its 254 as a fraction would give a shift of about
    // 9.96, so a vertex with a single joint has to be moved with whole weight to land on p[3] +
    // 10.
    EXPECT_EQ(std::vector<float>(positions.begin(), positions.begin() + 6),
              (std::vector<float>{p[0] + 10, p[1], p[2], p[3] + 10, p[4], p[5]}));
    // The factor is 1/255 rounded, which makes w0 about 0.502 and w1 about 0.498. Vertex 2
    // therefore moves about 5.02 in x with the root and 9.96 in y with the tip, and its bind
    // position is scaled by the sum of both weights.
    float w0 = 128 * 0.003921569f, w1 = 127 * 0.003921569f;
    EXPECT_FLOAT_EQ(positions[6], p[6] * (w0 + w1) + 10 * w0);
    EXPECT_FLOAT_EQ(positions[7], p[7] * (w0 + w1) + 20 * w1);
    EXPECT_FLOAT_EQ(positions[8], p[8] * (w0 + w1));
    /* Normals turn but do not move; the plane follows the skinned corners. */
    EXPECT_EQ(normals[0], model->normal3f[0]);
    EXPECT_FLOAT_EQ(normals[8], model->normal3f[8] * (w0 + w1));
    float single[3];
    // Skinning one vertex must agree exactly with skinning its batch, so that callers may use
    // either for the same point.
    Model_AnimateVertex(index, pose, 2, single, NULL, NULL, NULL);
    EXPECT_EQ(std::vector<float>(single, single + 3), std::vector<float>(positions.begin() + 6, positions.end()));
    EXPECT_NE(planes[3], -1);

    /* Without a pose the bind positions and planes are copied. */
    Model_AnimateBatch(index, 0, NULL, positions.data(), NULL, NULL, NULL, planes.data());
    EXPECT_EQ(positions, std::vector<float>(p, p + 9));
    EXPECT_EQ(planes, std::vector<float>(model->plane4f, model->plane4f + 4));
    /* A batch the model lacks writes nothing. */
    positions.assign(9, -1);
    Model_AnimateBatch(index, 1, pose, positions.data(), NULL, NULL, NULL, NULL);
    EXPECT_EQ(positions, std::vector<float>(9, -1));
}

// A round trip through the pose functions: bind matrices relative to the parent are multiplied up
// into absolute ones, compared with those stored in the model, and then used for skinning, which
// has to give back the unmoved mesh. The weights 0.8 and 0.2 fit bytes exactly as 204 and 51, and
// 0.2, 0.4 and 0.4 as 51, 102 and 102, so rounding of weights adds no error.
TEST_F(ModelResourceTest, BindPoseComposesBackAndSkinsToTheModel)
{
    int index = Load("chain.md5mesh", Chain);
    Model *model = Model_Get(index);
    ASSERT_NE(model, nullptr);
    Mat4 relative[3], absolute[3], root, untouched;
    Mat4_SetIdentity(&root);
    // A scale of 7 occurs nowhere in this model, so it serves as a recognisable fill for matrices
    // that must not be written.
    Mat4_SetScale(&untouched, 7);
    relative[0] = relative[1] = relative[2] = untouched;
    // The caller states how many joints its array holds. A count other than the model's 3 is
    // refused with -1, and the first matrix is checked to be untouched; the composing call below
    // refuses 4 in the same way.
    EXPECT_EQ(Model_GetBindPose(index, 2, relative), -1);
    EXPECT_EQ(memcmp(&relative[0], &untouched, sizeof(Mat4)), 0);
    EXPECT_EQ(Model_ComputeAbsolutePose(index, 4, relative, absolute, &root), -1);

    ASSERT_EQ(Model_GetBindPose(index, 3, relative), 3);
    ASSERT_EQ(Model_ComputeAbsolutePose(index, 3, relative, absolute, &root), 3);
    // The matrices are compared to within 1e-12, but the skinned results are single precision
    // floats and need the wider 1e-5 further down.
    for (int j = 0; j < 3; j++)
        for (int k = 0; k < 16; k++)
            EXPECT_NEAR(absolute[j].m[k], model->transforms[j].absolute.m[k], 1e-12) << j << " " << k;
    std::vector<float> positions(9), normals(9);
    Model_AnimateBatch(index, 0, absolute, positions.data(), NULL, NULL, normals.data(), NULL);
    for (int i = 0; i < 9; i++) {
        EXPECT_NEAR(positions[i], model->vertex3f[i], 1e-5) << i;
        EXPECT_NEAR(normals[i], model->normal3f[i], 1e-5) << i;
    }
    // A joint's index is its place in the file's list, and names are matched with regard to case.
    EXPECT_EQ(Model_FindTransform(index, "c"), 2);
    EXPECT_EQ(Model_FindTransform(index, "C"), -1);
}

// Covers three sources of bounds: a bare box under a matrix, the stored boxes of a model or batch,
// and the joints' spheres once a pose is given.
TEST_F(ModelResourceTest, BoundsOfModelBatchAndPose)
{
    int index = Load("chain.md5mesh", Chain);
    Model *model = Model_Get(index);
    ASSERT_NE(model, nullptr);
    Mat4 entity, pose[3], turn;
    Vec3d mins, maxs, center;
    double radius = 0;

    /* A quarter turn about z: the box (0..1, 0..2, 0..3) becomes (-2..0, 0..1, 0..3). */
    Mat4_SetRotate(&turn, 90, 0, 0, 1);
    Vec3d bmins = {0, 0, 0}, bmaxs = {1, 2, 3};
    // The turned box is 2 by 1 by 3, so its centre in x is -1 and its radius is half the diagonal:
    // the root of 0.25 + 1 + 2.25, about 1.87.
    Model_TransformBox(mins, maxs, center, &radius, &turn, bmins, bmaxs);
    EXPECT_NEAR(mins[0], -2, 1e-12);
    EXPECT_NEAR(maxs[1], 1, 1e-12);
    EXPECT_NEAR(center[0], -1, 1e-12);
    EXPECT_NEAR(radius, sqrt(0.25 + 1 + 2.25), 1e-12);

    Mat4_SetTranslate(&entity, 5, 0, 0);
    // Without a pose the stored box is carried through the entity matrix. A shift by 5 is the only
    // change here, so the results are compared exactly.
    Model_GetBounds(index, &entity, NULL, mins, maxs, NULL, NULL);
    EXPECT_EQ(mins[0], model->mins[0] + 5);
    EXPECT_EQ(maxs[2], model->maxs[2]);
    Model_GetBatchBounds(index, 0, &entity, NULL, mins, maxs, center, &radius);
    EXPECT_EQ(mins[0], model->batches[0].mins[0] + 5);
    // The model has no batch 1. The box left by the call before is replaced with zeros.
    Model_GetBatchBounds(index, 1, &entity, NULL, mins, maxs, center, &radius);
    EXPECT_EQ(maxs[0], 0);

    /* Posed: the joints' spheres; each joint reaches the farthest vertex it moves. */
    for (int j = 0; j < 3; j++) {
        // With the bind matrices as the pose the vertices stay in their bind places, so the box
        // from the joints can be checked against the plain vertex array.
        pose[j] = model->transforms[j].absolute;
        EXPECT_GT(model->transforms[j].radius, 0) << j;
    }
    Model_GetBounds(index, &entity, pose, mins, maxs, center, &radius);
    for (uint32_t v = 0; v < model->numvertices; v++)
        for (int k = 0; k < 3; k++) {
            // The 5 is the entity's shift, which applies to x alone. The box may be larger than
            // the mesh, since it is built from spheres, but it may not cut off a vertex.
            EXPECT_LE(mins[k], model->vertex3f[3 * v + k] + (k == 0 ? 5 : 0) + 1e-6);
            EXPECT_GE(maxs[k], model->vertex3f[3 * v + k] + (k == 0 ? 5 : 0) - 1e-6);
        }
    const ModelTransform &a = model->transforms[0];
    // The joints are bound at x = 0, 1 and 1, which the entity moves to 5, 6 and 6. The low side
    // of the box is the least of these after each joint's own radius is taken off.
    EXPECT_NEAR(mins[0], std::min({5 - a.radius, 6 - model->transforms[1].radius, 6 - model->transforms[2].radius}),
                1e-6);
}

/* Shadow volumes from hand-made arrays: light at the origin, projection distance 10. */
TEST(ModelShadowTest, OneLitTriangleGivesCapsAndThreeSides)
{
    // The triangle lies in the plane z = 1, which the plane array gives as normal (0, 0, 1) and
    // distance 1. A neighbour of -1 means that no triangle lies across that edge.
    const float positions[] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
    const uint32_t elements[] = {0, 1, 2};
    const int32_t neighbors[] = {-1, -1, -1};
    const float planes[] = {0, 0, 1, 1};
    unsigned char marks[1] = {0};
    Vec3d light = {0, 0, 0};
    // The light is on the back side of the plane, at a signed distance of 0 - 1 = -1. Whether such
    // a triangle is marked depends on the last argument: 0 leaves it out, 1 takes it in.
    Model_MarkLitTriangles(marks, light, 1, planes, 0);
    EXPECT_EQ(marks[0], 0);
    Model_MarkLitTriangles(marks, light, 1, planes, 1);
    ASSERT_EQ(marks[0], 1);

    // Each used vertex is written twice, once in place and once projected, which makes 6. One
    // triangle can give at most 8: two caps and two for each of its three edges.
    float vertices[6 * 3];
    // In remap, -1 means that the vertex has not been written yet. The builder stores the new
    // number there, so the array has to be filled with -1 before each build.
    int32_t out[8 * 3], remap[3] = {-1, -1, -1};
    uint32_t numvertices = 0;
    EXPECT_EQ(Model_BuildShadowVolume(marks, light, 10, positions, 0, 1, elements, neighbors, &numvertices, vertices,
                                      out, remap),
              8u);
    EXPECT_EQ(numvertices, 6u);
    EXPECT_EQ(std::vector<int32_t>(out, out + 24), (std::vector<int32_t>{0, 2, 4, 5, 3, 1, 2, 0, 1, 2, 1, 3, 4, 2, 3,
                                                                          4, 3, 5, 0, 4, 5, 0, 5, 1}));
    // Output vertices come in pairs, the original at an even number and its projection at the odd
    // one after it. The point (0, 0, 1) is pushed along its direction from the light to a distance
    // of 10. The next one, (1, 0, 1), has length root 2, so its x and z become 10 / root 2, about
    // 7.07.
    EXPECT_EQ(std::vector<float>(vertices, vertices + 6), (std::vector<float>{0, 0, 1, 0, 0, 10}));
    EXPECT_FLOAT_EQ(vertices[9], (float)(10 / sqrt(2.0)));
    EXPECT_FLOAT_EQ(vertices[11], (float)(10 / sqrt(2.0)));
}

// A vertex at the light has no direction to be pushed along, and dividing by its zero length would
// spoil the volume. Both vertices of its pair have to be the original point.
TEST(ModelShadowTest, VertexAtTheLightStaysWhereItIs)
{
    const float positions[] = {0, 0, 0, 1, 0, 1, 0, 1, 1};
    const uint32_t elements[] = {0, 1, 2};
    const int32_t neighbors[] = {-1, -1, -1};
    unsigned char marks[1] = {1};
    Vec3d light = {0, 0, 0};
    float vertices[18];
    int32_t out[24], remap[3] = {-1, -1, -1};
    // The marks are set by hand, so no planes are needed, and the vertex count may be passed as
    // NULL. Afterwards remap holds the even numbers of the unprojected vertices.
    Model_BuildShadowVolume(marks, light, 10, positions, 0, 1, elements, neighbors, NULL, vertices, out, remap);
    EXPECT_EQ(std::vector<float>(vertices, vertices + 6), (std::vector<float>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<int32_t>(remap, remap + 3), (std::vector<int32_t>{0, 2, 4}));
}

// Side quads belong only where a lit triangle borders an unlit one or nothing. A closed mesh that
// is lit all over has no such edge.
TEST(ModelShadowTest, ClosedMeshAllLitHasOnlyCaps)
{
    TestModelFiles engine;
    Model model;
    Model_Build_Begin(&model, engine.zone, 0, 4, 4);
    const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto &v : p)
        Model_Build_AddVertex(&model, v[0], v[1], v[2], 0, 0, 0, 0, 0, -1, NULL, NULL);
    /* Outward faces of the tetrahedron. */
    Model_Build_AddTriangle(&model, 1, 0, 2, 1);
    Model_Build_AddTriangle(&model, 1, 0, 1, 3);
    Model_Build_AddTriangle(&model, 1, 0, 3, 2);
    Model_Build_AddTriangle(&model, 1, 1, 2, 3);
    Model_Build_Finish(&model);
    // Each edge of the tetrahedron is shared by two faces that run along it in opposite
    // directions, so all 12 edge slots must have found a neighbour. An open edge would add sides
    // and upset the counts below.
    for (int i = 0; i < 12; i++)
        ASSERT_GE(model.neighbor3i[i], 0) << i;

    std::vector<unsigned char> marks(4, 1);
    std::vector<float> vertices(2 * 3 * model.numvertices);
    // Room for the worst case of 8 triangles of 3 indices for each of the 4 faces, as if none
    // shared an edge.
    std::vector<int32_t> out(8 * 3 * 4), remap(model.numvertices, -1);
    Vec3d light = {5, 5, 5};
    uint32_t numvertices = 0;
    // Four lit faces give a near and a far cap each, 8 triangles in all, and the four vertices are
    // doubled to 8.
    EXPECT_EQ(Model_BuildShadowVolume(marks.data(), light, 100, model.vertex3f, 0, 4, model.element3i,
                                      model.neighbor3i, &numvertices, vertices.data(), out.data(), remap.data()),
              8u);
    EXPECT_EQ(numvertices, 8u);
    /* With one face unlit its three edges become sides: 3 lit triangles' caps and 3 quads. */
    marks[3] = 0;
    // The first build left its vertex numbers in remap. Without this reset the second would take
    // the vertices as already written.
    remap.assign(model.numvertices, -1);
    EXPECT_EQ(Model_BuildShadowVolume(marks.data(), light, 100, model.vertex3f, 0, 4, model.element3i,
                                      model.neighbor3i, &numvertices, vertices.data(), out.data(), remap.data()),
              12u);
    Model_Build_Free(&model);
}

TEST(ModelCullTest, PlanesClassifyAndBoxesTouchingFromInsideStay)
{
    // The expected type is the axis number for a normal along positive x, y or z, and 3 for all
    // others here, including the negative axes. In signbits a bit is set for each negative
    // component: 1 for x, 2 for y, 4 for z, so (0.6, -0.8, 0) gives 2.
    struct Case {
        Vec3d normal;
        uint32_t type, signbits;
    } cases[] = {{{0, 0, 1}, 2, 0}, {{0, 0, -1}, 3, 4}, {{1, 0, 0}, 0, 0}, {{0, 1, 0}, 1, 0}, {{-1, 0, 0}, 3, 1},
                 {{0.6, -0.8, 0}, 3, 2}};
    for (const Case &test : cases) {
        // Both derived fields start at 9, a value no case expects, so the classifier has to write
        // them even where the answer is 0.
        Cull_Plane plane = {{test.normal[0], test.normal[1], test.normal[2]}, 0, 9, 9};
        Cull_ClassifyPlane(&plane);
        EXPECT_EQ(plane.type, test.type);
        EXPECT_EQ(plane.signbits, test.signbits);
    }

    /* Inside is z >= 1. */
    Cull_Plane floor = {{0, 0, 1}, 1, 0, 0};
    Cull_ClassifyPlane(&floor);
    Cull_PlaneList list = {1, &floor};
    // Only the top of the box matters against this plane. At exactly 1 it touches the inside and
    // is kept; at 0.999 the whole box lies outside.
    Vec3d mins = {0, 0, -5}, touching = {1, 1, 1}, below = {1, 1, 0.999};
    EXPECT_EQ(Cull_BoxOutsidePlanes(&list, mins, touching), 0);
    EXPECT_EQ(Cull_BoxOutsidePlanes(&list, mins, below), 1);
    Vec3d center = {0, 0, 0};
    // The centre is 1 below the plane. A radius of 1 just reaches it and is kept, while 0.5 falls
    // short.
    EXPECT_EQ(Cull_SphereOutsidePlanes(&list, center, 1), 0);
    EXPECT_EQ(Cull_SphereOutsidePlanes(&list, center, 0.5), 1);
    Cull_PlaneList none = {0, NULL};
    // With no planes there is nothing to be outside of, so the box that was rejected above is
    // kept.
    EXPECT_EQ(Cull_BoxOutsidePlanes(&none, mins, below), 0);
}

/* ---------------------------------------------------------------------- */
/* Models in the world: the entity operations and traces through model triangles. */

class ModelWorldTest : public ::testing::Test {
protected:
    // Temporary folders that stand in for the game's directories. They are held by pointer because
    // they are made after the game is up and must go before it is taken down.
    std::unique_ptr<TestGameFolders> folders;
    G_EntityClass *prop = nullptr;

    // The order matters: the file system needs the folders to point at, and resources read through
    // the file system. The "prop" class is defined last and is used by Placed.
    void SetUp() override
    {
        Test_GameUp();
        folders.reset(new TestGameFolders());
        File_Init();
        File_SetBaseDirs(folders->work.c_str(), "~/.brasmok/");
        File_AddGameDir("base/");
        Resource_Init();
        prop = Test_DefineClass("prop", "model");
    }
    // Takes things down in the reverse order. The world is cleared first, while the models its
    // entities refer to still exist, and the folders go only after the file system is shut.
    void TearDown() override
    {
        G_World_Clear();
        Resource_Shutdown();
        File_Shutdown();
        folders.reset();
        Test_GameDown();
    }

    // The assertion returns from this helper alone; a test goes on after a failed write and fails
    // again at its first use of the file.
    void Put(const char *name, const std::string &text) { ASSERT_EQ(Test_WriteFile(folders->base + name, text), 1); }

    /* An entity-file block of the prop class with a model key, spawned. */
    G_Entity *Placed(const char *model, const char *origin = "0 0 0", const char *angles = "0 0 0")
    {
        StringPairs keys;
        StringPairs_Init(&keys, G_Globals.worldZone, 0);
        StringPairs_Set(&keys, G_Globals.worldZone, "origin", origin);
        StringPairs_Set(&keys, G_Globals.worldZone, "angles", angles);
        StringPairs_Set(&keys, G_Globals.worldZone, "model", model);
        G_Entity *e = G_Entity_NewFromKeys(prop, &keys);
        // The pairs are freed before the spawn, so spawning works from what the entity itself took
        // from them.
        StringPairs_Free(&keys);
        if (e)
            G_Entity_Spawn(e);
        return e;
    }

    // Counts the entity's list of batch nodes, the records by which each batch of its model is
    // linked into the world.
    static uint32_t Nodes(const G_Entity *e)
    {
        uint32_t n = 0;
        for (const G_EntityBatchNode *node = e->batchnodes; node; node = node->next)
            n++;
        return n;
    }
};

TEST_F(ModelWorldTest, TraceDownOntoAnObjFloor)
{
    /* The file is Y-up: its floor at y = 2 lies at z = 2 in the world. */
    Put("models/floor.obj", "v -10 2 10\nv 10 2 10\nv 10 2 -10\nv -10 2 -10\nf 1 2 3 4\n");
    G_Entity *floor = Placed("models/floor.obj");
    ASSERT_NE(floor, nullptr);
    EXPECT_NE(floor->model, 0u);
    EXPECT_EQ(Nodes(floor), 1u);
    EXPECT_EQ(floor->mins[2], 2);
    EXPECT_EQ(floor->maxs[0], 10);

    G_TraceResult trace;
    Vec3d from = {1, 1, 10}, to = {1, 1, -10};
    G_World_TraceLine(&trace, from, to, NULL, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
    EXPECT_EQ(trace.hitentity, floor);
    // The line falls from 10 to -10 and meets the floor at 2, so the fraction is 8/20 = 0.4 and 10
    // - 0.4 * 20 gives 2 again.
    EXPECT_NEAR(from[2] + trace.rawfraction * (to[2] - from[2]), 2, 1e-9);
    EXPECT_EQ(trace.hitnormal[2], 1);

    /* A box dropped onto it from the side of a moved copy. */
    G_Entity *moved = Placed("models/floor.obj", "100 0 -5");
    // The box has its bottom at its own origin, so the origin's height on contact is the height of
    // the surface.
    Vec3d mins = {-0.5, -0.5, 0}, maxs = {0.5, 0.5, 1};
    Mat4 start, end;
    Mat4_SetTranslate(&start, 100, 0, 3);
    Mat4_SetTranslate(&end, 100, 0, -10);
    G_World_TraceShape(&trace, G_CollisionShape_SetBox(mins, maxs), &start, &end, NULL, G_TRACEMASK_ALL,
                       G_TRACEMASK_ALL);
    EXPECT_EQ(trace.hitentity, moved);
    // The copy's floor lies at 2 - 5 = -3. The box travels 13 down from 3 and stops after 6, a
    // fraction of 6/13.
    EXPECT_NEAR(3 + trace.rawfraction * -13, -3, 1e-9);
}

/* Traces through the batches' box trees give what a scan of every triangle gives, bit for bit. */
TEST_F(ModelWorldTest, TracesThroughModelTrianglesMatchTheReference)
{
    std::string terrain;
    // Gives 49 by 49 vertices and 48 by 48 quads on a wavy surface, enough for the model to be
    // split into several batches.
    const int n = 48;
    for (int y = 0; y <= n; y++)
        for (int x = 0; x <= n; x++)
            terrain += "v " + std::to_string(x) + " " + std::to_string(sin(x * 0.7) + cos(y * 0.4)) + " " +
                       std::to_string(y) + "\n";
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            // OBJ indices start at 1 and a row holds n + 1 = 49 vertices. The first quad of the
            // second row thus starts at 50 and uses 50, 99, 100 and 51.
            int a = y * (n + 1) + x + 1;
            terrain += "f " + std::to_string(a) + " " + std::to_string(a + n + 1) + " " +
                       std::to_string(a + n + 2) + " " + std::to_string(a + 1) + "\n";
        }
    Put("models/terrain.obj", terrain);
    G_Entity *flat = Placed("models/terrain.obj", "0 0 0");
    // A second copy, shifted and turned, makes the traces pass through a real entity transform as
    // well as the identity.
    ASSERT_NE(Placed("models/terrain.obj", "20 10 1", "10 30 5"), nullptr);
    ASSERT_NE(flat, nullptr);
    ASSERT_GT(Model_Get((int)flat->model)->numbatches, 2u);

    // A fixed seed repeats the same traces on each run with the same C library, so a failing index
    // can be looked into again.
    srand(7);
    auto random = [](double low, double high) { return low + (high - low) * rand() / (double)RAND_MAX; };
    Vec3d mins = {-0.3, -0.4, 0}, maxs = {0.3, 0.4, 1.2};
    const Collision_Brush *box = G_CollisionShape_SetBox(mins, maxs);
    int hits = 0;
    for (int i = 0; i < 300; i++) {
        // The ranges reach beyond the terrain, which ends at 48 in x for the flat copy, so that
        // misses are compared along with hits.
        Vec3d a = {random(-5, 70), random(-5, 60), random(-3, 4)}, b = {random(-5, 70), random(-5, 60), random(-3, 4)};
        G_TraceResult got, want;
        G_World_TraceLine(&got, a, b, NULL, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
        Ref_World_TraceLine(&want, a, b, NULL, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
        // Comparing bytes allows no tolerance: even 0 and -0 would count as different. The tree
        // may only skip triangles that cannot matter, not change the arithmetic.
        ASSERT_EQ(memcmp(&got.rawfraction, &want.rawfraction, sizeof(double)), 0) << i;
        ASSERT_EQ(memcmp(got.hitnormal, want.hitnormal, sizeof(Vec3d)), 0) << i;
        ASSERT_EQ(got.hitentity, want.hitentity) << i;

        Mat4 start, end;
        Mat4_SetFromOriginAnglesScale(&start, a[0], a[1], a[2], 0, random(0, 360), 0, 1);
        Mat4_SetFromOriginAnglesScale(&end, b[0], b[1], b[2], 0, random(0, 360), 0, 1);
        G_World_TraceShape(&got, box, &start, &end, NULL, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
        Ref_World_TraceShape(&want, box, &start, &end, NULL, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
        ASSERT_EQ(memcmp(&got.fraction, &want.fraction, sizeof(double)), 0) << i;
        ASSERT_EQ(memcmp(got.hitnormal, want.hitnormal, sizeof(Vec3d)), 0) << i;
        ASSERT_EQ(got.startsolid, want.startsolid) << i;
        hits += got.hitentity != NULL;
    }
    // Guards against an empty success, in which both sides agree only because nearly all the
    // shapes missed.
    EXPECT_GT(hits, 50);
}

TEST_F(ModelWorldTest, ClassModelsNodesPosesAndItemJoints)
{
    Put("models/chain.md5mesh", Chain);
    Put("models/two.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nusemtl a\nf 1 2 3\nusemtl b\nf 1 3 2\n");
    // The sheet is separated by tabs. The row for "gun" ends in an empty model cell, so only
    // "prop" and "walker" name a model.
    Put("gamedefs/entities.csv", "CodeName\tClass\tModel\nprop\tmodel\tmodels/two.obj\n"
                                 "walker\tmodel\tmodels/chain.md5mesh\ngun\titem\t\n");
    // The setting must be in place before G_World_Init, which reads the sheet it names. The
    // classes are looked up after that call for the same reason.
    Cvar_Set("g_gamedef", "gamedefs/entities.csv");
    G_World_Clear();
    G_World_Init();
    G_EntityClass *walkerclass = G_EntityClass_FindByCodeName("walker");
    G_EntityClass *propclass = G_EntityClass_FindByCodeName("prop");
    ASSERT_NE(propclass->model, 0u);
    EXPECT_STREQ(Resource_GetName(RESOURCE_TYPE_MODEL, (int)propclass->model), "models/two.obj");

    /* A class's model comes with every new entity: one node per batch, linked by the model's bounds. */
    G_Entity *e = G_Entity_New(NULL, propclass, NULL);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->model, propclass->model);
    // The two usemtl groups become two batches, and each has its own node.
    EXPECT_EQ(Nodes(e), 2u);
    EXPECT_EQ(e->batchnodes->batch, 1u); /* the last batch first */
    EXPECT_EQ(e->maxs[0], 1);
    EXPECT_EQ(e->batchnodes->maxs[0], 1);

    G_Entity *walker = G_Entity_New(NULL, walkerclass, NULL);
    ASSERT_NE(walker, nullptr);
    // Taken before the pose is allocated, because the check below is that the allocation changes
    // it.
    int32_t version = walker->version;
    G_Entity_AllocPose(walker);
    ASSERT_EQ(walker->numposetransforms, 3u);
    EXPECT_NE(walker->version, version);
    const Model *chain = Model_Get((int)walker->model);
    // A new pose starts out as the model's bind pose, relative to the parent joints, so an entity
    // looks the same until something animates it.
    EXPECT_EQ(memcmp(&walker->pose[2], &chain->transforms[2].relative, sizeof(Mat4)), 0);
    EXPECT_EQ(walker->batchnodes->radius, walker->radius);

    /* Items find their owner's joint by name. */
    G_EntityClass *gunclass = G_EntityClass_FindByCodeName("gun");
    G_Entity *gun = G_Entity_Inventory_AddItem(walker, "b", gunclass);
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(gun->attachtag, 1u);
    // An unknown joint name does not stop the item from being added; it is only left without a
    // joint to hang on.
    EXPECT_EQ(G_Entity_Inventory_AddItem(walker, "none", gunclass)->attachtag, G_ENTITY_NOTAG);

    /* A new model drops the pose. */
    G_Entity_SetModelByName(walker, "models/two.obj");
    // The pose had 3 matrices for the chain's joints and would not fit another model, so pointer
    // and count are cleared together.
    EXPECT_EQ(walker->pose, nullptr);
    EXPECT_EQ(walker->numposetransforms, 0u);
    EXPECT_EQ(walker->model, propclass->model);
    // Model 0 stands for none, and the batch nodes are taken away with it.
    G_Entity_SetModel(walker, 0);
    EXPECT_EQ(walker->batchnodes, nullptr);
}

TEST_F(ModelWorldTest, ViewQueryLeavesOutWhatLiesOutsideTheFrustum)
{
    Put("models/tri.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n");
    G_Entity *near = Placed("models/tri.obj", "5 0 0");
    G_Entity *behind = Placed("models/tri.obj", "-5 0 0");
    ASSERT_NE(near, nullptr);
    ASSERT_NE(behind, nullptr);
    // Keeps what has x >= 0. The two triangles are one unit wide, at 5 to 6 and at -5 to -4, so
    // neither touches the plane.
    Cull_Plane front = {{1, 0, 0}, 0, 0, 0};
    Cull_ClassifyPlane(&front);
    Cull_PlaneList frustum = {1, &front};
    uint32_t list[G_MAX_ENTITIES];
    Vec3d origin = {0, 0, 0};
    ASSERT_EQ(G_World_FindEntitiesInView(G_ENTITYFLAG_AMBIENT, origin, 100, G_MAX_ENTITIES, list, &frustum, NULL), 1u);
    EXPECT_EQ(list[0], G_Entity_GetIndex(near));
    // The same query without planes finds both, which shows that the distance limit of 100 was not
    // what removed the second one.
    EXPECT_EQ(G_World_FindEntitiesInView(G_ENTITYFLAG_AMBIENT, origin, 100, G_MAX_ENTITIES, list, NULL, NULL), 2u);
}

} // namespace

/* ---------------------------------------------------------------------- */
/* The game's own models and animations. */

namespace {

// Splits a line at tabs and keeps empty cells, so that positions match the header's. The last cell
// is cut before any line end: for "a", tab, CR, LF it starts at 2 and has length 0. A line without
// text gives one empty cell, because npos + 1 wraps to 0.
std::vector<std::string> Cells(const std::string &line)
{
    std::vector<std::string> cells;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        cells.push_back(line.substr(start, tab - start));
    cells.push_back(line.substr(start, line.find_last_not_of("\r\n") + 1 - start));
    return cells;
}

/* Files below dir (relative to root) whose names end in one of the endings. */
void FindFiles(const std::string &root, const std::string &dir, std::vector<std::string> &out)
{
    // The directory name must end in a slash, since entry names are appended directly. A folder
    // that is missing or cannot be opened adds nothing, which the caller sees as an empty list.
    DIR *d = opendir((root + dir).c_str());
    if (!d)
        return;
    while (struct dirent *entry = readdir(d)) {
        std::string name = entry->d_name;
        // Without this the walk would descend into the same folder, or its parent, again and
        // again.
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (stat((root + dir + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            FindFiles(root, dir + name + "/", out);
        else if (String_EndsWith(name.c_str(), ".obj") || String_EndsWith(name.c_str(), ".md5mesh") ||
                 String_EndsWith(name.c_str(), ".md5anim"))
            out.push_back(dir + name);
    }
    closedir(d);
}

} // namespace

// Works on the source tree's own base folder instead of written test files. It first loads each
// model and animation found there, then uses the entity sheet to check that meshes, joints and
// animations belong together.
TEST(ModelAssetsTest, EveryShippedModelAndAnimationLoadsSilently)
{
    const std::string base = BRASMOK_SOURCE_DIR "/base/";
    std::vector<std::string> files;
    FindFiles(base, "models/", files);
    if (files.empty())
        GTEST_SKIP() << "no models in base/ yet";

    Test_EngineUp();
    TestGameFolders folders;
    File_Init();
    File_SetBaseDirs(BRASMOK_SOURCE_DIR, "~/.brasmok/");
    File_AddGameDir("base/");
    Resource_Init();
    for (const std::string &name : files) {
        bool loaded = false;
        // Loading has to succeed and also print nothing, so a warning about a file that still
        // loads fails the test as well.
        std::string printed = Test_Captured([&] {
            if (String_EndsWith(name.c_str(), ".md5anim"))
                loaded = ModelAnim_Get(ModelAnim_Register(name.c_str(), 0)) != nullptr;
            else
                loaded = Model_Get(Model_Register(name.c_str(), 0)) != nullptr;
        });
        EXPECT_TRUE(loaded) << name;
        EXPECT_EQ(printed, "") << name;
    }

    /* Each infantry row's mesh has the joints the game asks for, and its animations fit it. */
    static const char *const animations[] = {
        "pitchangle", "die", "legs_beginfall", "legs_beginjump", "legs_freefall", "legs_land", "legs_runbackward",
        "legs_runforward", "legs_runleft", "legs_runright", "legs_stand", "legs_crouchbackward", "legs_crouchforward",
        "legs_crouchleft", "legs_crouchright", "legs_crouch", "torso_idle", "torso_fireprimary", "torso_firesecondary",
        "torso_reloadprimary", "torso_reloadsecondary", "torso_painsevere", "torso_pain",
    };
    std::vector<std::string> lines = Test_Lines(Test_ReadFile(base + "gamedefs/entities.csv"));
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> header = Cells(lines[0]);
    /* The index of a column, header.size() when the sheet has none of that name. */
    auto column = [&](const char *name) {
        // Both returns have the type size_t, which the lambda needs for its deduced return type.
        for (size_t i = 0; i < header.size(); i++)
            if (header[i] == name)
                return i;
        return header.size();
    };
    int rows = 0;
    for (size_t l = 1; l < lines.size(); l++) {
        std::vector<std::string> row = Cells(lines[l]);
        // Short rows are padded, and one empty cell more than the header has is kept at the end. A
        // column the sheet lacks yields header.size() as its index and so reads as an empty string
        // instead of running past the row.
        row.resize(header.size() + 1);
        if (row[column("Class")] != "infantry")
            continue;
        rows++;
        SCOPED_TRACE(row[0]);
        int mesh = Model_Register(row[column("Model")].c_str(), 1);
        Model *model = Model_Get(mesh);
        ASSERT_NE(model, nullptr) << row[column("Model")];
        std::vector<std::string> joints = {"TAG_MUZZLE", "cam", "viewpoint"};
        for (int i = 0; i < 10; i++) {
            // Reads the columns I0B to I9B; each one that is filled names a joint the mesh must
            // have.
            std::string joint = row[column(("I" + std::to_string(i) + "B").c_str())];
            if (!joint.empty())
                joints.push_back(joint);
        }
        for (const std::string &joint : joints)
            EXPECT_GE(Model_FindTransform(mesh, joint.c_str()), 0) << joint;
        for (const char *animation : animations) {
            std::string name = row[column("AnimationPrefix")] + animation + ".md5anim";
            ModelAnim *anim = ModelAnim_Get(ModelAnim_Register(name.c_str(), 1));
            ASSERT_NE(anim, nullptr) << name;
            // Animation data is applied joint by joint, so the count has to equal the mesh's
            // exactly.
            EXPECT_EQ(anim->numJoints, model->numtransforms) << name;
        }
    }
    // Fails if no row was of the infantry class, since the loop would then have checked nothing.
    EXPECT_GT(rows, 0);
    Resource_Shutdown();
    File_Shutdown();
    Test_EngineDown();
}

/* With the renderer up (on the tests' recording GL table), a finished model lives in two GL buffers. */
TEST(ModelBufferTest, FinishedModelsUploadOneVertexAndOneElementBuffer)
{
    TestModelFiles engine;
    // The renderer starts from a cleared system state with a known window size, and the GL table
    // must be bound before R_Init can call through it.
    memset(&System_State, 0, sizeof(System_State));
    System_State.width = 640;
    System_State.height = 480;
    TestGL_Reset();
    ASSERT_TRUE(TestGL_BindTable());
    R_Init();
    ASSERT_EQ(R_State.initialised, 1);

    Model model;
    // More vertices and triangles are added than the numbers given here, so these are starting
    // sizes and the arrays have to grow.
    Model_Build_Begin(&model, engine.zone, 0, 1, 3);
    for (int i = 0; i < 5; i++)
        Model_Build_AddVertex(&model, (float)i, (float)(i * i), 0, 0, 0, 1, 0, 0, -1, NULL, NULL);
    Model_Build_AddTriangle(&model, 1, 0, 1, 2);
    Model_Build_AddTriangle(&model, 2, 2, 3, 4);
    // Forgets the calls made while the renderer started, so that the sizes gathered below come
    // from Model_Build_Finish alone.
    TestGL_ClearCalls();
    Model_Build_Finish(&model);
    size_t n = model.numvertices;
    // Five vertices were added, but the two triangles name vertex 2 in common while differing in
    // their second argument. It is not shared between them, which gives three vertices for each.
    ASSERT_EQ(n, 6u);
    EXPECT_NE(model.vertexbufferobject, 0u);
    EXPECT_NE(model.elementbufferobject, 0u);
    EXPECT_EQ(model.normal3f_bufferobject, model.vertexbufferobject);
    EXPECT_EQ(model.element3i_bufferobject, model.elementbufferobject);
    // The arrays lie one after another in a single buffer: four of three floats, 12 bytes a
    // vertex, then two of two floats, 8 bytes a vertex. The last begins at 56 * 6 = 336 and ends
    // at 384.
    EXPECT_EQ(std::vector<size_t>({model.vertex3f_bufferoffset, model.svector3f_bufferoffset,
                                   model.tvector3f_bufferoffset, model.normal3f_bufferoffset,
                                   model.texcoord2f_bufferoffset, model.texcoordlightmap2f_bufferoffset}),
              std::vector<size_t>({0, 12 * n, 24 * n, 36 * n, 48 * n, 56 * n}));
    std::vector<double> sizes;
    for (const TestGLCall &call : TestGL_Calls())
        if (call.slot == DYNGL_SLOT_glBufferDataARB)
            sizes.push_back(call.args[1]);
    EXPECT_EQ(sizes, std::vector<double>({64.0 * n, 12.0 * 2}));

    /* An edit takes the model out of its buffers. */
    TestGL_ClearCalls();
    // Marking only notes the change; the buffers are given up in Model_UpdateDirty. All the buffer
    // names in the model must return to 0, so that drawing does not use a deleted buffer.
    Model_MarkVertexDirty(&model, 0);
    Model_UpdateDirty(&model);
    EXPECT_EQ(TestGL_Count(DYNGL_SLOT_glDeleteBuffersARB), 2);
    EXPECT_EQ(model.vertexbufferobject, 0u);
    EXPECT_EQ(model.texcoord2f_bufferobject, 0u);
    // The model is freed while the renderer is still up, and the GL library is unloaded only after
    // R_Shutdown.
    Model_Build_Free(&model);

    R_Shutdown();
    DynGL_UnloadLibrary();
    TestGL_Reset();
    memset(&System_State, 0, sizeof(System_State));
}
