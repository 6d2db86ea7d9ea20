/* Model files: the OBJ and MD5 mesh readers, their messages, and the writers' text read back. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "material.h"
#include "model.h"
#include "resource.h"
#include "test_model.h"

namespace {

/* The lines of text without the material module's own reports (the tests' materials have no files). */
std::string WithoutMaterialReports(const std::string &text)
{
    // rfind with position 0 can match at the line's start and nowhere else: it gives 0 for a line
    // that starts with the prefix and npos, which counts as true, for any other. A line is
    // therefore kept when it has neither prefix.
    std::string out;
    for (const std::string &line : Test_Lines(text))
        if (line.rfind("^6No .bkmaterial file found for ", 0) && line.rfind("^6Failed to load material ", 0))
            out += line + "\n";
    return out;
}

// Reads model texts from memory into one model that is reused within a test. The expectations look
// at the arrays as the reader left them, so vertices and triangles stand in the order in which the
// text produced them.
class ModelFilesTest : public ::testing::Test {
protected:
    TestModelFiles engine;
    Model model;

    // Begin frees the model before it builds, so the first call needs zeroed fields to find
    // nothing to free. The tests that call Model_Build_Begin directly rely on the same zeroing.
    void SetUp() override { memset(&model, 0, sizeof(model)); }

    // Freeing first lets one test read many texts in a row, with vertex and triangle numbers
    // starting from 0 again for each.
    void Begin()
    {
        Model_Build_Free(&model);
        Model_Build_Begin(&model, engine.zone, 0, 32768, 16384);
    }

    /* What reading text as an OBJ file prints (the model is read, not finished). */
    std::string ReadOBJ(const std::string &text, const char *name = "m.obj")
    {
        // The previous text's arrays are gone after this, so a test has to look at the model
        // before it reads the next text.
        Begin();
        // The reader must return 0 even for texts that give messages: a bad OBJ line is reported
        // and reading goes on. The MD5 reader fails on its messages about broken text, which is
        // why ReadMD5 hands its result to the caller.
        return WithoutMaterialReports(
            Test_Captured([&] { EXPECT_EQ(Model_Build_Import_OBJ(&model, text.size(), text.data(), name), 0); }));
    }

    /* What reading text as an MD5 mesh prints; *result is the reader's. */
    std::string ReadMD5(const std::string &text, int *result)
    {
        Begin();
        return WithoutMaterialReports(Test_Captured(
            [&] { *result = Model_Build_Import_MD5(&model, text.size(), text.data(), "m.md5mesh"); }));
    }

    // No range check here: v must be below model.numvertices.
    std::vector<float> Position(uint32_t v) { return {model.vertex3f[3 * v], model.vertex3f[3 * v + 1], model.vertex3f[3 * v + 2]}; }
    // Copies three indices per triangle, so a triangle too many or too few shows up as a
    // difference in length.
    std::vector<uint32_t> Elements() { return std::vector<uint32_t>(model.element3i, model.element3i + 3 * model.numtriangles); }
};

// Four corners in the file's x-z plane and no face; tests append their own. Since the reader swaps
// y and z, the square lies in the model's z = 0 plane.
const char *const Square = "v 0 0 0\nv 1 0 0\nv 1 0 1\nv 0 0 1\n";

TEST_F(ModelFilesTest, ObjFaceIsAReversedFanWithRelativeAndBadIndices)
{
    // File indices count from 1, the model's from 0. The fan around the first corner would be (0,
    // 1, 2) and (0, 2, 3); with the last two corners of each swapped it is (0, 2, 1) and (0, 3,
    // 2). Swapping y and z mirrors the shape, and the reversed winding makes up for that.
    EXPECT_EQ(ReadOBJ(std::string(Square) + "f 1 2 3 4\n"), "");
    EXPECT_EQ(Elements(), (std::vector<uint32_t>{0, 2, 1, 0, 3, 2}));

    // Negative indices count back from the newest position: -1 is x = 3, -2 is x = 2 and -3 is x =
    // 1. Model vertices are made in the order the face names them, so vertex 0 is the last
    // position in the file.
    EXPECT_EQ(ReadOBJ("v 1 0 0\nv 2 0 0\nv 3 0 0\nf -1 -2 -3\n"), "");
    EXPECT_EQ(Position(0), (std::vector<float>{3, 0, 0}));
    EXPECT_EQ(Position(1), (std::vector<float>{2, 0, 0}));
    EXPECT_EQ(Position(2), (std::vector<float>{1, 0, 0}));

    // The message shows the index after 1 has been taken off, beside the word as written: 4
    // becomes 3, and with three positions read 3 is already out of range.
    EXPECT_EQ(ReadOBJ("v 1 0 0\nv 2 0 0\nv 3 0 0\nf 4 1 2\n"),
              "^6Model_Build_Import_OBJ: m.obj:4: invalid face vertex index 3 >= 3 in 4 (parameter #1)\n");
    // The face survives its bad corner, which is placed at the origin. The fan leaves the first
    // corner first, so it is found through element 0.
    ASSERT_EQ(model.numtriangles, 1u);
    EXPECT_EQ(Position(model.element3i[0]), (std::vector<float>{0, 0, 0}));
}

TEST_F(ModelFilesTest, ObjAxesTexcoordsAndSharedVertices)
{
    // Under "s 1" the corners are vertices 0, 0 and 1, the last differing by its missing normal;
    // with the winding reversed that reads 0, 1, 0. Under "s 2" the same words make vertex 2,
    // because the smoothing group is part of what must match.
    EXPECT_EQ(ReadOBJ("v 1 2 3\nvt 0.25 0.75\nvn 0 1 0\ns 1\nf 1/1/1 1/1/1 1/1\ns 2\nf 1/1/1 1/1/1 1/1/1\n"), "");
    EXPECT_EQ(Position(0), (std::vector<float>{1, 3, 2}));
    EXPECT_EQ(model.texcoord2f[0], 0.25f);
    // The reader negates t, so 0.75 in the file is stored as -0.75.
    EXPECT_EQ(model.texcoord2f[1], -0.75f);
    // Normals go through the same swap of y and z as positions: (0, 1, 0) in the file is (0, 0, 1)
    // in the model.
    EXPECT_EQ(model.normal3f[1], 0.0f);
    EXPECT_EQ(model.normal3f[2], 1.0f);
    /* Equal corners are one vertex; the missing normal and the other group each make another. */
    ASSERT_EQ(model.numvertices, 3u);
    EXPECT_EQ(Elements(), (std::vector<uint32_t>{0, 1, 0, 2, 2, 2}));
    // Groups are stored one lower than written, "s 1" as 0 and "s 2" as 1.
    EXPECT_EQ(std::vector<int32_t>(model.smoothinggroup, model.smoothinggroup + 3), (std::vector<int32_t>{0, 0, 1}));

    /* "off" and 0 mean no group. */
    EXPECT_EQ(ReadOBJ("v 0 0 0\ns off\nf 1 1 1\ns 0\nf 1 1 1\n"), "");
    // The array stays unallocated as long as no vertex has a group, so code that reads it must
    // allow for null. Both faces then share a single vertex.
    EXPECT_EQ(model.smoothinggroup, nullptr);
    EXPECT_EQ(model.numvertices, 1u);
}

TEST_F(ModelFilesTest, ObjMessages)
{
    // Reported indices count from 0, after relative ones are resolved: texcoord 2 of one is 1, and
    // normal -2 of one is 1 - 2 = -1. In "f 1 0 0" the two zeros say nothing. Bytes such as 0x80,
    // 0xff and 0x01 separate words, so "v" gets its three parameters there; that literal is split
    // into pieces because a hex escape would otherwise swallow the digit after it.
    struct Case {
        const char *text;
        const char *message;
    } cases[] = {
        {"v 1 2\n", "m.obj:1: command v takes 3 parameters"},
        {"vn 1 2\n", "m.obj:1: command vn takes 3 parameters"},
        {"vt 1\n", "m.obj:1: command vt takes 2 or 3 parameters"},
        {"usemtl\n", "m.obj:1: command usemtl takes 1 parameters"},
        {"o a b\n", "m.obj:1: command o takes 1 parameters"},
        {"g\n", "m.obj:1: command g takes 1 parameters"},
        {"mtllib a b\n", "m.obj:1: command mtllib takes 1 parameters"},
        {"s 1 2\n", "m.obj:1: command s takes 1 parameters"},
        {"V 1 2 3\n", "m.obj:1: unknown obj command V"},
        {"vt 0 0\nv 0 0 0\nf 1/2 1 1\n", "m.obj:3: invalid face texcoord index 1 >= 1 in 1/2 (parameter #1)"},
        {"vn 0 0 1\nv 0 0 0\nf 1 1 1//-2\n",
         "m.obj:3: invalid face vertexnormal index -1 >= 1 in 1//-2 (parameter #3)"},
        {"f 1 0 0\n", "m.obj:1: invalid face vertex index 0 >= 0 in 1 (parameter #1)"},
        /* Lines end at LF, CR LF and a lone CR; '#' starts a comment only at a word's start. */
        {"\n\r\n\rv#x\n", "m.obj:4: unknown obj command v#x"},
        {"# v\n v 1 # 2 3\n", "m.obj:2: command v takes 3 parameters"},
        {"v\x80" "1\xff" "2\x01" "3\nvv\n", "m.obj:2: unknown obj command vv"},
    };
    for (const Case &test : cases) {
        std::string messages = ReadOBJ(test.text);
        std::string wanted = std::string("^6Model_Build_Import_OBJ: ") + test.message + "\n";
        // Compares the tail of the output. When the output is shorter than the wanted text the
        // whole of it is taken, since the unsigned subtraction would wrap. Empty output fails here
        // and not at the newline check below, where both sides would be npos.
        EXPECT_EQ(messages.substr(messages.size() < wanted.size() ? 0 : messages.size() - wanted.size()), wanted)
            << test.text;
        /* Only the last line of the longer texts gives a message. */
        EXPECT_EQ(messages.find('\n'), messages.size() - 1) << test.text;
    }
    /* A face of two corners is no face and says nothing. */
    EXPECT_EQ(ReadOBJ("v 0 0 0\nf 1 1\n"), "");
    EXPECT_EQ(model.numtriangles, 0u);
}

TEST_F(ModelFilesTest, ObjWordsAndLinesHaveLimits)
{
    // 70 corners that alternate between positions 2 and 1. The line is cut without a message after
    // 64 words, the command among them; the 63 corners left make 63 - 2 = 61 triangles. Triangles
    // that repeat a corner are kept.
    std::string face = std::string(Square) + "f";
    for (int i = 0; i < 70; i++)
        face += i % 2 ? " 1" : " 2";
    EXPECT_EQ(ReadOBJ(face + "\n"), "");
    EXPECT_EQ(model.numtriangles, 61u); /* 63 corners after the command */

    // The word is cut to 255 characters, and the folder is put in front after that, so the
    // registered name is longer than 255. The rest of the long word is dropped and the face on the
    // next line still reads.
    std::string longName(300, 'a');
    EXPECT_EQ(ReadOBJ(std::string(Square) + "usemtl " + longName + "\nf 1 2 3\n", "models/x.obj"), "");
    EXPECT_STREQ(Resource_GetName(RESOURCE_TYPE_MATERIAL, model.trianglematerial[0]),
                 ("models/" + std::string(255, 'a')).c_str());
}

TEST_F(ModelFilesTest, ObjMaterialsLieBelowTheFileFolder)
{
    // The first face comes before any usemtl and gets the default material, whose name takes no
    // folder. The second gets the file's folder plus the name. Triangles are still in file order
    // here.
    EXPECT_EQ(ReadOBJ(std::string(Square) + "f 1 2 3\nusemtl wood\nf 1 2 3\n", "models/props/crate.obj"), "");
    ASSERT_EQ(model.numtriangles, 2u);
    EXPECT_STREQ(Resource_GetName(RESOURCE_TYPE_MATERIAL, model.trianglematerial[0]), "engine/default");
    EXPECT_STREQ(Resource_GetName(RESOURCE_TYPE_MATERIAL, model.trianglematerial[1]), "models/props/wood");
}

/* Every coordinate reads as (float)atof would read it in the "C" locale. */
TEST_F(ModelFilesTest, ObjNumbersReadLikeAtof)
{
    // Covers values beyond float range, subnormals, halfway cases, hexadecimal, infinities and
    // NaN, and words that are a number only in part: "1.5abc" reads as 1.5, "1e" as 1, and "-" and
    // "abc" as 0.
    const char *numbers[] = {
        "0.1", "-1e-3", "3.4028235e38", "1e39", "-1e39", "0x1p3", "inf", "-nan", "1.5abc", "1e", "1e+", "1.e2",
        ".5", "5.", "-0", "+7", "1.00000001", "0.3333333333333333333333333", "123456789012345678901234567890",
        "1e-40", "9007199254740993", "1e22", "1e23", "4.35", "-", "abc", "2.5E-3", "7e-0", "1e-2222",
    };
    for (const char *text : numbers) {
        // The number stands in x, which the reader neither swaps nor negates, so it arrives
        // unchanged in vertex3f[0]. The face is needed because vertices are made from face
        // corners.
        ReadOBJ(std::string("v ") + text + " 0 0\nf 1 1 1\n");
        // The text goes to double first and then to float. Rounding straight to float could differ
        // in the last bit for some inputs, and the reader has to agree with the two-step result.
        float wanted = (float)strtod(text, NULL), got = model.vertex3f[0];
        // Comparing bytes tells -0 from 0 and lets a NaN equal itself, neither of which == would
        // do.
        EXPECT_EQ(memcmp(&got, &wanted, sizeof(float)), 0) << text << " " << got << " " << wanted;
    }
}

TEST_F(ModelFilesTest, EmptyObjLoadsSilentlyWithoutAllocating)
{
    Model_Build_Begin(&model, engine.zone, 0, 32768, 16384);
    EXPECT_EQ(Test_Captured([&] { EXPECT_EQ(Model_Build_Import(&model, 0, "", "empty.obj"), 0); }), "");
    EXPECT_EQ(model.numbatches, 0u);
    // Whatever the import used on the way, the zone must hold nothing at the end for an empty
    // file.
    EXPECT_EQ(Mem_ZoneSize(engine.zone, 0), 0u);
}

TEST_F(ModelFilesTest, ImportKnowsTwoEndings)
{
    Model_Build_Begin(&model, engine.zone, 0, 1, 3);
    // Endings are matched by letter case, so "m.OBJ" is not an .obj file and the import fails with
    // 1.
    EXPECT_EQ(Test_Captured([&] { EXPECT_EQ(Model_Build_Import(&model, 0, "", "m.OBJ"), 1); }),
              "^6Model_Build_Import_MD5: m.OBJ extension not recognized\n");
}

/* A skeletal mesh: two joints, three vertices, one triangle; line numbers as shown. */
const char *const Mesh = "MD5Version 10\n"                        /* 1 */
                         "commandline \"\"\n"                     /* 2 */
                         "numJoints 2\n"                          /* 3 */
                         "numMeshes 1\n"                          /* 4 */
                         "joints {\n"                             /* 5 */
                         "\t\"root\" -1 ( 0 0 0 ) ( 0 0 0 )\n"   /* 6 */
                         "\t\"tip\" 0 ( 0 0 1 ) ( 0 0 0 )\n"     /* 7 */
                         "}\n"                                    /* 8 */
                         "mesh {\n"                               /* 9 */
                         "\tshader \"skin\"\n"                    /* 10 */
                         "\tnumverts 3\n"                         /* 11 */
                         "\tvert 0 ( 0 0 ) 0 1\n"                 /* 12 */
                         "\tvert 1 ( 1 0 ) 1 1\n"                 /* 13 */
                         "\tvert 2 ( 0 1 ) 2 2\n"                 /* 14 */
                         "\tnumtris 1\n"                          /* 15 */
                         "\ttri 0 0 1 2\n"                        /* 16 */
                         "\tnumweights 4\n"                       /* 17 */
                         "\tweight 0 0 1 ( 0 0 0 )\n"             /* 18 */
                         "\tweight 1 0 1 ( 1 0 0 )\n"             /* 19 */
                         "\tweight 2 1 0.5 ( 0 1 0 )\n"           /* 20 */
                         "\tweight 3 0 0.5 ( 0 1 1 )\n"           /* 21 */
                         "}\n";                                   /* 22 */

// The search text has to pick out one place, so the cases carry some of its surroundings: "-1 ( 0
// 0 0 )" is the root joint's position, while the bare list also stands on other lines.
std::string Edited(const char *find, const char *replace)
{
    return Test_Edited(Mesh, find, replace);
}

TEST_F(ModelFilesTest, Md5MeshReadsJointsAndPlacesVerticesByTheirFirstWeight)
{
    // -1 is a result the reader is not expected to give, so it shows if the reader never set one.
    int result = -1;
    EXPECT_EQ(ReadMD5(Mesh, &result), "");
    ASSERT_EQ(result, 0);
    EXPECT_EQ(model.skeletal, 1);
    ASSERT_EQ(model.numtransforms, 2u);
    EXPECT_STREQ(model.transforms[1].name, "tip");
    EXPECT_EQ(model.transforms[1].parent, 0);
    // m[11] is the z part of the joint's offset. The root sits unrotated at the origin, so the
    // tip's ( 0 0 1 ) is the same number relative to its parent as in model space.
    EXPECT_EQ(model.transforms[1].relative.m[11], 1.0);
    // Vertices 0 and 1 hang on the root, which moves nothing, so their weights' vectors come
    // through as written. Vertex 2 takes weight 2's position in full, not scaled by the bias of
    // 0.5.
    EXPECT_EQ(Position(0), (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(Position(1), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(Position(2), (std::vector<float>{0, 1, 1})); /* weight 2 under the tip joint, one up */
    EXPECT_EQ(model.texcoord2f[2], 1.0f);
    // The file's (0, 1, 2) with the winding reversed, as for OBJ faces.
    EXPECT_EQ(Elements(), (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_STREQ(Resource_GetName(RESOURCE_TYPE_MATERIAL, model.trianglematerial[0]), "skin");
    // Four bytes per vertex, so vertex 2 starts at byte 8. Its weights name joints 1 and 0 in that
    // order, and the unused slots are 0.
    EXPECT_EQ(std::vector<unsigned char>(model.blendindex4ub + 8, model.blendindex4ub + 12),
              (std::vector<unsigned char>{1, 0, 0, 0}));
    // 0.5 * 255 = 127.5 is cut to 127, not rounded. The four bytes may therefore add up to less
    // than 255, here 254.
    EXPECT_EQ(std::vector<unsigned char>(model.blendweight4ub + 8, model.blendweight4ub + 12),
              (std::vector<unsigned char>{127, 127, 0, 0}));
}

TEST_F(ModelFilesTest, Md5SingleJointIsStaticAndUnknownStatementsAreSkipped)
{
    // Statements need no lines of their own. An unknown block at the top level is skipped up to
    // its closing brace, and a mesh without triangles still reads successfully. The joint's offset
    // of 5 would show in the position if it were applied.
    std::string text = "MD5Version 10 numJoints 1 numMeshes 1 extra { 1 2 } joints { \"j\" -1 ( 5 5 5 ) ( 0 0 0 ) }\n"
                       "mesh { numverts 1 vert 0 ( 0 0 ) 0 1 numweights 1 weight 0 0 1 ( 1 2 3 ) }\n";
    int result = -1;
    EXPECT_EQ(ReadMD5(text, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(model.skeletal, 0);
    EXPECT_EQ(model.numtransforms, 0u);
    EXPECT_EQ(model.blendindex4ub, nullptr);
    EXPECT_EQ(Position(0), (std::vector<float>{1, 2, 3})); /* as written: the joint plays no part */
}

TEST_F(ModelFilesTest, Md5BlendBytesScaleTheLargestFourWeights)
{
    // Bytes are cut, not rounded: 0.3 * 255 = 76.5 gives 76. Of the six weights the four kept add
    // up to 0.9, so 0.3 becomes 0.3 / 0.9 * 255 = 85 and 0.2 becomes 56; no message comes, as all
    // six add up to 1. Four weights stay in file order, which the last case shows: the -1 keeps
    // its second place with byte 0, while 2 is held at 255.
    struct Case {
        const char *biases;
        std::vector<unsigned char> joints, weights;
        const char *message;
    } cases[] = {
        {"0.4 0.3 0.2 0.1", {0, 1, 2, 3}, {102, 76, 51, 25}, ""},
        /* Six weights: the four largest, ranked, scaled to their own sum; of equal ones the earlier. */
        {"0.05 0.3 0.2 0.1 0.3 0.05", {1, 4, 2, 3}, {85, 85, 56, 28}, ""},
        {"0 0 0 0", {0, 1, 2, 3}, {0, 0, 0, 0}, "^6vertex #0 (weights 0-4) does not sum to 1! (sum = 0.000000)\n"},
        {"2 -1 0 0", {0, 1, 2, 3}, {255, 0, 0, 0}, ""},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.biases);
        std::vector<std::string> biases;
        // Six joints in every case, more than one so that the model is skeletal and gets blend
        // arrays.
        std::string text = "MD5Version 10 numJoints 6 joints {";
        for (int j = 0; j < 6; j++)
            text += " \"j" + std::to_string(j) + "\" -1 ( 0 0 0 ) ( 0 0 0 )";
        // strtok writes into the string it splits, so it works on a copy. The words are stored as
        // std::string before the copy is freed.
        char *copy = strdup(test.biases);
        for (char *word = strtok(copy, " "); word; word = strtok(NULL, " "))
            biases.push_back(word);
        free(copy);
        text += " } numMeshes 1 mesh { numverts 1 vert 0 ( 0 0 ) 0 " + std::to_string(biases.size()) +
                " numweights " + std::to_string(biases.size());
        // Weight w belongs to joint w, so the expected joint bytes tell which weights were kept
        // and in what order.
        for (size_t w = 0; w < biases.size(); w++)
            text += " weight " + std::to_string(w) + " " + std::to_string(w) + " " + biases[w] + " ( 0 0 0 )";
        text += " }";
        int result = -1;
        EXPECT_EQ(ReadMD5(text, &result), test.message);
        // The sum message is a warning: the mesh still reads, unlike with the messages in
        // Md5Messages.
        ASSERT_EQ(result, 0);
        EXPECT_EQ(std::vector<unsigned char>(model.blendindex4ub, model.blendindex4ub + 4), test.joints);
        EXPECT_EQ(std::vector<unsigned char>(model.blendweight4ub, model.blendweight4ub + 4), test.weights);
    }
}

/* One broken text per message: the reader prints it and fails. */
TEST_F(ModelFilesTest, Md5Messages)
{
    struct Case {
        const char *find, *replace;
        const char *message;
    } cases[] = {
        {"MD5Version 10", "MD5Version x", "m.md5mesh:1: Expected integer after 'MD5Version'"},
        {"numJoints 2", "numJoints x", "m.md5mesh:3: Expected integer after 'numJoints'"},
        {"numMeshes 1", "numMeshes x", "m.md5mesh:4: Expected integer after 'numMeshes'"},
        {"joints {", "joints (", "m.md5mesh:5: Expected '{' after 'joints'"},
        {"\"root\"", "root", "m.md5mesh:6: Expected string for joint name"},
        {"\"root\" -1", "\"root\" x", "m.md5mesh:6: Expected integer as parent"},
        {"-1 ( 0 0 0 )", "-1 [ 0 0 0 )", "m.md5mesh:6: Expected '(' before first joint data list"},
        {"-1 ( 0 0 0 )", "-1 ( x 0 0 )", "m.md5mesh:6: Expected value (joint 0)"},
        {"-1 ( 0 0 0 )", "-1 ( 0 x 0 )", "m.md5mesh:6: Expected value (joint 1)"},
        {"-1 ( 0 0 0 )", "-1 ( 0 0 x )", "m.md5mesh:6: Expected value (joint 2)"},
        {"-1 ( 0 0 0 )", "-1 ( 0 0 0 ]", "m.md5mesh:6: Expected ')' after first joint data list"},
        {"-1 ( 0 0 0 ) ( 0 0 0 )", "-1 ( 0 0 0 ) [ 0 0 0 )", "m.md5mesh:6: Expected '(' before second joint data list"},
        {"-1 ( 0 0 0 ) ( 0 0 0 )", "-1 ( 0 0 0 ) ( x 0 0 )", "m.md5mesh:6: Expected value (joint 3)"},
        {"-1 ( 0 0 0 ) ( 0 0 0 )", "-1 ( 0 0 0 ) ( 0 x 0 )", "m.md5mesh:6: Expected value (joint 4)"},
        {"-1 ( 0 0 0 ) ( 0 0 0 )", "-1 ( 0 0 0 ) ( 0 0 x )", "m.md5mesh:6: Expected value (joint 5)"},
        {"-1 ( 0 0 0 ) ( 0 0 0 )", "-1 ( 0 0 0 ) ( 0 0 0 ]", "m.md5mesh:6: Expected ')' after second joint data list"},
        {"mesh {", "mesh (", "m.md5mesh:9: Expected '{' after 'mesh'"},
        {"shader \"skin\"", "shader skin", "m.md5mesh:10: Expected string (shader name after 'shader')"},
        {"numverts 3", "numverts x", "m.md5mesh:11: Expected integer after 'numverts'"},
        {"vert 0 (", "vert x (", "m.md5mesh:12: Expected integer after 'vert'"},
        {"vert 0 ( 0 0 ) 0 1", "vert 0 [ 0 0 ) 0 1", "m.md5mesh:12: Expected '(' before texture coords"},
        {"vert 0 ( 0 0 ) 0 1", "vert 0 ( x 0 ) 0 1", "m.md5mesh:12: Expected value (first texcoord)"},
        {"vert 0 ( 0 0 ) 0 1", "vert 0 ( 0 x ) 0 1", "m.md5mesh:12: Expected value (second texcoord)"},
        {"vert 0 ( 0 0 ) 0 1", "vert 0 ( 0 0 ] 0 1", "m.md5mesh:12: Expected ')' after texture coords"},
        {"vert 0 ( 0 0 ) 0 1", "vert 0 ( 0 0 ) x 1", "m.md5mesh:12: Expected integer (weight range start index)"},
        {"vert 0 ( 0 0 ) 0 1", "vert 0 ( 0 0 ) 0 x", "m.md5mesh:12: Expected integer (weight range length)"},
        {"numtris 1", "numtris x", "m.md5mesh:15: Expected integer after 'numtris'"},
        {"tri 0 0 1 2", "tri x 0 1 2", "m.md5mesh:16: Expected integer after 'tri'"},
        {"tri 0 0 1 2", "tri 0 x 1 2", "m.md5mesh:16: Expected integer (first index)"},
        {"tri 0 0 1 2", "tri 0 0 x 2", "m.md5mesh:16: Expected integer (second index)"},
        {"tri 0 0 1 2", "tri 0 0 1 x", "m.md5mesh:16: Expected integer (third index)"},
        {"numweights 4", "numweights x", "m.md5mesh:17: Expected integer after 'numweights'"},
        {"weight 0 0 1 ( 0 0 0 )", "weight x 0 1 ( 0 0 0 )", "m.md5mesh:18: Expected integer after 'weight'"},
        {"weight 0 0 1 ( 0 0 0 )", "weight 0 x 1 ( 0 0 0 )", "m.md5mesh:18: Expected integer (weight jointnum)"},
        {"weight 0 0 1 ( 0 0 0 )", "weight 0 0 x ( 0 0 0 )", "m.md5mesh:18: Expected value (weight w)"},
        {"weight 0 0 1 ( 0 0 0 )", "weight 0 0 1 [ 0 0 0 )", "m.md5mesh:18: Expected '(' before weight vector"},
        {"weight 0 0 1 ( 0 0 0 )", "weight 0 0 1 ( x 0 0 )", "m.md5mesh:18: Expected value (weight x)"},
        {"weight 0 0 1 ( 0 0 0 )", "weight 0 0 1 ( 0 x 0 )", "m.md5mesh:18: Expected value (weight y)"},
        {"weight 0 0 1 ( 0 0 0 )", "weight 0 0 1 ( 0 0 x )", "m.md5mesh:18: Expected value (weight z)"},
        {"weight 0 0 1 ( 0 0 0 )", "weight 0 0 1 ( 0 0 0 ]", "m.md5mesh:18: Expected ')' after weight vector"},
        {"numtris 1", "triangles 1", "m.md5mesh:15: Expected '}' after mesh definition"},
        {"MD5Version 10", "MD5Version 11", "MD5Version 11 not supported"},
        {"numJoints 2", "numJoints 0", "numJoints 0 < 1"},
        {"numJoints 2", "numJoints 257", "numJoints 257 > MODEL_MAXTRANSFORMS (256)"},
        {"numMeshes 1", "numMeshes 0", "numMeshes 0 < 1"},
        {"\"tip\" 0", "\"tip\" 1", "joint.parent (1) >= joint (1)"},
        {"numJoints 2", "numJoints 3", "final jointnum (2) != numJoints (3)"},
        {"\t\"tip\"", "\t\"more\" 0 ( 0 0 0 ) ( 0 0 0 ) \"tip\"", "final jointnum (3) != numJoints (2)"},
        {"( 0 1 1 )\n}\n", "( 0 1 1 )\n}\nmesh { }\n", "meshnum (1) >= nummeshes (1)"},
        {"numverts 3", "numverts 2", "vert (2) >= numverts (2)"},
        {"tri 0 0 1 2", "tri 1 0 1 2", "tri (1) >= numtris (1)"},
        {"weight 3 0", "weight 4 0", "weight (4) >= numweights (4)"},
        {"weight 1 0", "weight 1 2", "joint (2) >= numjoints (2)"},
        /* Indices the reader does not take on trust, and counts that would grow arrays under data read. */
        {"vert 1 ( 1 0 )", "vert 2 ( 1 0 )", "m.md5mesh:13: vert 2 out of order (expected 1)"},
        {"\tvert 2 ( 0 1 ) 2 2\n", "", "m.md5mesh:21: 2 verts read, numverts 3"},
        {"vert 0 ( 0 0 ) 0 1", "vert 0 ( 0 0 ) 0 0", "m.md5mesh:22: vert 0 weight range (0, 0) outside numweights (4)"},
        {"vert 2 ( 0 1 ) 2 2", "vert 2 ( 0 1 ) 3 2", "m.md5mesh:22: vert 2 weight range (3, 2) outside numweights (4)"},
        {"vert 2 ( 0 1 ) 2 2", "vert 2 ( 0 1 ) -1 2",
         "m.md5mesh:22: vert 2 weight range (-1, 2) outside numweights (4)"},
        {"tri 0 0 1 2", "tri 0 0 1 3", "m.md5mesh:16: tri 0 corner 3 >= numverts (3)"},
        {"tri 0 0 1 2", "tri 0 -1 1 2", "m.md5mesh:16: tri 0 corner -1 >= numverts (3)"},
        {"joints {", "bones {", "m.md5mesh:9: mesh before 'joints'"},
        {"numMeshes 1", "numMeshes 1 numJoints 2", "m.md5mesh:4: numJoints given twice"},
        {"numtris 1", "numverts 3 numtris 1", "m.md5mesh:15: numverts given twice"},
        {"weight 0 0", "numweights 4 weight 0 0", "m.md5mesh:18: numweights given twice"},
        {"numverts 3", "numverts 99999", "m.md5mesh:11: numverts 99999 is more than the file holds"},
        {"numverts 3", "numverts 1e300", "m.md5mesh:11: numverts 2147483647 is more than the file holds"},
        {"numweights 4", "numweights 4000", "m.md5mesh:17: numweights 4000 is more than the file holds"},
    };
    for (const Case &test : cases) {
        int result = -1;
        // Comparing the whole output also proves that the reader stops at its first error: a
        // second message would fail the case.
        EXPECT_EQ(ReadMD5(Edited(test.find, test.replace), &result),
                  std::string("^6Model_Build_Import_MD5: ") + test.message + "\n")
            << test.replace;
        EXPECT_EQ(result, 1) << test.replace;
    }
}

/* A model of two batches: a square in material a, a triangle in material b. */
class ModelWriterTest : public ModelFilesTest {
protected:
    // Leaves the model unfinished; the tests pass it to the writer like this.
    void BuildTwoBatches()
    {
        Begin();
        // Material a lies in the folder the OBJ test writes to and b outside of it, which gives
        // the writer one short name and one that has to climb out.
        int a = Material_Register("models/out/a", 0), b = Material_Register("b", 0);
        uint32_t v[7];
        const float p[7][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 2}, {1, 0, 2}, {0, 1, 2}};
        // s is half of x and t equals y, so corners differ in their texcoords too. These values,
        // like the positions, print exactly with six decimals, which lets the read-back compare
        // floats for equality.
        for (int i = 0; i < 7; i++)
            v[i] = Model_Build_AddVertex(&model, p[i][0], p[i][1], p[i][2], 0, 0, 1, p[i][0] * 0.5f, p[i][1], -1,
                                         NULL, NULL);
        Model_Build_AddTriangle(&model, a, v[0], v[1], v[2]);
        Model_Build_AddTriangle(&model, a, v[0], v[2], v[3]);
        Model_Build_AddTriangle(&model, b, v[4], v[5], v[6]);
    }

    // Gives empty text when the file was not written, which the last test relies on.
    std::string Written(const char *name) { return Test_ReadFile(engine.folders->user + name); }

    /* Reads the written file back and compares with the model as written, triangle by triangle. */
    void ExpectReadBack(const char *name, bool negatedT)
    {
        Model written;
        std::string text = Written(name);
        // The assertions guard the indexing below. A failed one returns from this helper, while
        // the calling test goes on.
        ASSERT_EQ(Test_ImportModel(&written, engine.zone, text, name), 0);
        ASSERT_EQ(written.numtriangles, model.numtriangles);
        for (uint32_t t = 0; t < model.numtriangles; t++) {
            std::vector<std::vector<float>> was = Test_TriangleCorners(&model, t),
                                            now = Test_TriangleCorners(&written, t);
            /* Same corners, the winding reversed: (a, b, c) comes back as (a, c, b). */
            EXPECT_EQ(now[0], was[0]) << t;
            EXPECT_EQ(now[1], was[2]) << t;
            EXPECT_EQ(now[2], was[1]) << t;
            // The first corner keeps its place when the winding is reversed, so it can be compared
            // without mapping corners.
            uint32_t vw = written.element3i[3 * t], vm = model.element3i[3 * t];
            EXPECT_EQ(written.texcoord2f[2 * vw], model.texcoord2f[2 * vm]);
            EXPECT_EQ(written.texcoord2f[2 * vw + 1], negatedT ? -model.texcoord2f[2 * vm + 1]
                                                               : model.texcoord2f[2 * vm + 1]);
        }
        Model_Build_Free(&written);
    }
};

TEST_F(ModelWriterTest, ObjTextReadsBackWithNegatedTAndReversedWinding)
{
    BuildTwoBatches();
    Model_Build_Write(&model, "models/out/m.obj");
    // Positions and normals are written with y and z swapped: (1, 1, 0) becomes "1 0 1". Face
    // indices count from 1 and run on across surfaces, so the triangle starts at 5. Material names
    // are relative to the file's folder: b lies two folders up from models/out.
    EXPECT_EQ(Written("models/out/m.obj"),
              "# Brasmok OBJ File\n# 7 vertices\n"
              "v 0.000000 0.000000 0.000000\nv 1.000000 0.000000 0.000000\nv 1.000000 0.000000 1.000000\n"
              "v 0.000000 0.000000 1.000000\nv 0.000000 2.000000 0.000000\nv 1.000000 2.000000 0.000000\n"
              "v 0.000000 2.000000 1.000000\n"
              "vn 0.000000 1.000000 0.000000\nvn 0.000000 1.000000 0.000000\nvn 0.000000 1.000000 0.000000\n"
              "vn 0.000000 1.000000 0.000000\nvn 0.000000 1.000000 0.000000\nvn 0.000000 1.000000 0.000000\n"
              "vn 0.000000 1.000000 0.000000\n"
              "vt 0.000000 0.000000\nvt 0.500000 0.000000\nvt 0.500000 1.000000\nvt 0.000000 1.000000\n"
              "vt 0.000000 0.000000\nvt 0.500000 0.000000\nvt 0.000000 1.000000\n"
              "o surface000\nusemtl a\n# 2 triangles\nf 1/1/1 2/2/2 3/3/3\nf 1/1/1 3/3/3 4/4/4\n"
              "o surface001\nusemtl ../../b\n# 1 triangles\nf 5/5/5 6/6/6 7/7/7\n");
    // t is written as it is and negated on reading, so it comes back with its sign changed.
    ExpectReadBack("models/out/m.obj", true);
}

TEST_F(ModelWriterTest, Md5TextReadsBackWithReversedWinding)
{
    BuildTwoBatches();
    Model_Build_Write(&model, "m.md5mesh");
    // A model without joints gets one ROOT joint at the origin, and each vertex gets one weight of
    // 1 that holds its position. Vertex, triangle and weight numbers start again at 0 in every
    // mesh, so the triangle's vertices 4 to 6 become 0 to 2. Shader names are written in full
    // here, and axes stay as they are.
    EXPECT_EQ(Written("m.md5mesh"),
              "MD5Version 10\ncommandline \"\"\n\nnumJoints 1\nnumMeshes 2\n\njoints {\n\t\"ROOT\"\t-1 ( 0.000000 "
              "0.000000 0.000000 ) ( 0.000000 0.000000 0.000000 ) // \n}\n"
              "\nmesh {\n\tshader \"models/out/a\"\n\n\tnumverts 4\n"
              "\tvert 0 ( 0.000000 0.000000 ) 0 1\n\tvert 1 ( 0.500000 0.000000 ) 1 1\n"
              "\tvert 2 ( 0.500000 1.000000 ) 2 1\n\tvert 3 ( 0.000000 1.000000 ) 3 1\n"
              "\n\tnumtris 2\n\ttri 0 0 1 2\n\ttri 1 0 2 3\n"
              "\n\tnumweights 4\n"
              "\tweight 0 0 1.000000 ( 0.000000 0.000000 0.000000 )\n"
              "\tweight 1 0 1.000000 ( 1.000000 0.000000 0.000000 )\n"
              "\tweight 2 0 1.000000 ( 1.000000 1.000000 0.000000 )\n"
              "\tweight 3 0 1.000000 ( 0.000000 1.000000 0.000000 )\n}\n"
              "\nmesh {\n\tshader \"b\"\n\n\tnumverts 3\n"
              "\tvert 0 ( 0.000000 0.000000 ) 0 1\n\tvert 1 ( 0.500000 0.000000 ) 1 1\n"
              "\tvert 2 ( 0.000000 1.000000 ) 2 1\n"
              "\n\tnumtris 1\n\ttri 0 0 1 2\n"
              "\n\tnumweights 3\n"
              "\tweight 0 0 1.000000 ( 0.000000 0.000000 2.000000 )\n"
              "\tweight 1 0 1.000000 ( 1.000000 0.000000 2.000000 )\n"
              "\tweight 2 0 1.000000 ( 0.000000 1.000000 2.000000 )\n}\n");
    ExpectReadBack("m.md5mesh", false);
}

/* Text that outgrows the writer's first estimate: huge coordinates and a long material name. */
TEST_F(ModelWriterTest, TextGrowsPastItsEstimate)
{
    Begin();
    std::string name(5000, 'm');
    int material = Material_Register(name.c_str(), 0);
    for (uint32_t i = 0; i < 3000; i++) {
        // Stays between about 2.9997e38 and 3e38, which a float can hold. "%f" prints 39 digits
        // before the point for such a number.
        float x = 3e38f - (float)i * 1e31f;
        uint32_t a = Model_Build_AddVertex(&model, x, -x, x, 0, 0, 1, 0, 0, -1, NULL, NULL);
        uint32_t b = Model_Build_AddVertex(&model, -x, x, x, 0, 0, 1, 0, 0, -1, NULL, NULL);
        uint32_t c = Model_Build_AddVertex(&model, x, x, -x, 0, 0, 1, 0, 0, -1, NULL, NULL);
        Model_Build_AddTriangle(&model, material, a, b, c);
    }
    Model_Build_Write(&model, "big.obj");
    std::string text = Written("big.obj");
    char first[256];
    // The first vertex is (x, -x, x); after the swap of y and z its line reads x, x, -x.
    snprintf(first, sizeof(first), "\nv %f %f %f\n", 3e38f, 3e38f, -3e38f);
    // Roughly 140 characters for a position line times 9000 vertices is already more than 1 << 20
    // bytes.
    EXPECT_GT(text.size(), 1u << 20);
    EXPECT_NE(text.find(first), std::string::npos);
    EXPECT_NE(text.find("\nusemtl " + name + "\n# 3000 triangles\n"), std::string::npos);
    // The last 30 characters are the final triangle's last two corners, numbered from 1, so
    // nothing was lost at the end of the text.
    EXPECT_EQ(text.substr(text.size() - 30), "8999/8999/8999 9000/9000/9000\n");

    Model_Build_Write(&model, "big.md5mesh");
    text = Written("big.md5mesh");
    EXPECT_GT(text.size(), 1u << 20);
    EXPECT_NE(text.find("\tshader \"" + name + "\"\n"), std::string::npos);
    // Weights count from 0, so 8999 is the last of the 9000 vertices.
    EXPECT_NE(text.find("\tweight 8999 0 1.000000 ( "), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 5), " )\n}\n");
}

/*
 * OBJ numbers are printed as "%f" prints them, whatever the float: ties at
 * the sixth decimal (1/128), values that round to zero with their sign,
 * subnormals, the largest floats, infinities and NaN, and random bit
 * patterns.
 */
TEST_F(ModelWriterTest, ObjNumbersPrintAsPercentF)
{
    // Twenty chosen values; 1/128 = 0.0078125 lies exactly between two six-decimal results, so the
    // way ties are rounded shows.
    std::vector<float> values = {0.0f, -0.0f, 1.0f / 128, -1.0f / 128, 3.0f / 128, 0.0000005f, -0.0000004f,
                                 0.9999995f, 999999.5f, 8388607.5f, 16777216.0f, 1e-45f, -1.17549435e-38f,
                                 3.40282347e38f, -3.40282347e38f, 123456.789f, INFINITY, -INFINITY, NAN, -NAN};
    // A fixed seed gives the same values on each run.
    uint32_t state = 12345;
    // Runs until there are 60000 values. The count must be a multiple of three because the loops
    // below take three at a time, one vertex per step, which makes 20000 vertices.
    while (values.size() % 3 || values.size() < 60000) {
        uint32_t bits;
        float f;
        // Unsigned arithmetic wraps, which this generator depends on. The adjusted patterns keep
        // sign and mantissa and get an exponent field of 100 to 159, so their size runs from 2^-27
        // to just under 2^33.
        state = state * 1664525u + 1013904223u;
        /* Every other one a random pattern, the rest with exponents near the six decimals. */
        bits = values.size() & 1 ? state : (state & 0x807fffffu) | ((100u + (state >> 9) % 60u) << 23);
        // Copies the bit pattern; an assignment would convert the integer's value instead.
        memcpy(&f, &bits, 4);
        values.push_back(f);
    }
    Begin();
    // The three values go into position, normal and texcoords in different orders, so a mix-up
    // between the lists would show. The expected lines below follow from these orders and the swap
    // of y and z.
    for (size_t i = 0; i < values.size(); i += 3)
        Model_Build_AddVertex(&model, values[i], values[i + 1], values[i + 2], values[i + 2], values[i],
                              values[i + 1], values[i + 1], values[i], -1, NULL, NULL);
    Model_Build_AddTriangle(&model, 0, 0, 9998, (uint32_t)(values.size() / 3 - 1));
    // Calls the OBJ writer directly on an unfinished model. The expected text ends with the vt
    // lines: no surface, material or face lines follow, although there is a triangle.
    Model_Build_WriteOBJ(&model, "numbers.obj");

    std::string expected = "# Brasmok OBJ File\n# " + std::to_string(values.size() / 3) + " vertices\n";
    char line[512];
    for (size_t i = 0; i < values.size(); i += 3) {
        // The C library's own "%f" is the reference. The second and third values trade places
        // because y and z are swapped on writing.
        snprintf(line, sizeof(line), "v %f %f %f\n", values[i], values[i + 2], values[i + 1]);
        expected += line;
    }
    for (size_t i = 0; i < values.size(); i += 3) {
        snprintf(line, sizeof(line), "vn %f %f %f\n", values[i + 2], values[i + 1], values[i]);
        expected += line;
    }
    for (size_t i = 0; i < values.size(); i += 3) {
        snprintf(line, sizeof(line), "vt %f %f\n", values[i + 1], values[i]);
        expected += line;
    }
    // Compared line by line, so a mismatch names one line and does not print both long texts.
    std::vector<std::string> got = Test_Lines(Written("numbers.obj")), want = Test_Lines(expected);
    // Equal counts are needed before the loop indexes both lists.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++)
        ASSERT_EQ(got[i], want[i]) << "line " << i + 1;

}

TEST_F(ModelWriterTest, IncompleteModelsAndOtherEndingsWriteNothing)
{
    // A model that has just been begun has no arrays yet, so the writer refuses it although the
    // ending is known.
    Begin();
    EXPECT_EQ(Test_Captured([&] { Model_Build_Write(&model, "m.obj"); }),
              "^6Model_Build_Write: incomplete model (vertex, normal, texcoord, and element must be non-NULL!)\n");
    // Now the model is complete, so the ending alone is the reason for the second refusal.
    BuildTwoBatches();
    EXPECT_EQ(Test_Captured([&] { Model_Build_Write(&model, "m.3ds"); }),
              "^6Model_Build_Write: m.3ds extension not recognized\n");
    EXPECT_EQ(Written("m.obj"), "");
    EXPECT_EQ(Written("m.3ds"), "");
}

} // namespace
