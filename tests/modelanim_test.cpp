/* Model animations: loading with every message, lengths, and poses evaluated between frames. */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "model.h"
#include "modelanim.h"
#include "resource.h"
#include "test_model.h"

namespace {

/* Two joints, as the animations below expect. */
const char *const Skeleton = "MD5Version 10 numJoints 2 numMeshes 1\n"
                             "joints { \"root\" -1 ( 0 0 0 ) ( 0 0 0 ) \"tip\" 0 ( 0 0 1 ) ( 0 0 0 ) }\n";

/* The root's x and the tip's quaternion x are animated; line numbers as shown. */
const char *const Anim = "MD5Version 10\n"           /* 1 */
                         "commandline \"\"\n"        /* 2 */
                         "numFrames 2\n"             /* 3 */
                         "numJoints 2\n"             /* 4 */
                         "frameRate 24\n"            /* 5 */
                         "numAnimatedComponents 2\n" /* 6 */
                         "hierarchy {\n"             /* 7 */
                         "\t\"root\" -1 1 0\n"       /* 8 */
                         "\t\"tip\" 0 8 1\n"         /* 9 */
                         "}\n"                       /* 10 */
                         "bounds {\n"                /* 11 */
                         "\t( 0 0 0 ) ( 1 1 1 )\n"   /* 12 */
                         "\t( 0 0 0 ) ( 1 1 1 )\n"   /* 13 */
                         "}\n"                       /* 14 */
                         "baseframe {\n"             /* 15 */
                         "\t( 0 0 0 ) ( 0 0 0 )\n"   /* 16 */
                         "\t( 0 0 1 ) ( 0 0 0 )\n"   /* 17 */
                         "}\n"                       /* 18 */
                         "frame 0 {\n"               /* 19 */
                         "\t0 0\n"                   /* 20 */
                         "}\n"                       /* 21 */
                         "frame 1 {\n"               /* 22 */
                         "\t1 0.5\n"                 /* 23 */
                         "}\n";                      /* 24 */

/* n frames in which the root's x is the frame number and the tip's quaternion x is q[frame]. */
std::string Frames(int n, int rate, const std::vector<double> &q = {})
{
    // The tip's flags choose the kind of animation: 8 takes its quaternion x from component 1,
    // while 0 leaves it wholly to the base frame, whose z is 1. Two components are declared in
    // both cases, so the frames below carry two numbers even when the tip uses none. There is no
    // bounds block.
    std::string text = "MD5Version 10 numFrames " + std::to_string(n) + " numJoints 2 frameRate " +
                       std::to_string(rate) + " numAnimatedComponents 2\nhierarchy { \"root\" -1 1 0 \"tip\" 0 " +
                       (q.empty() ? "0 0" : "8 1") + " }\nbaseframe { ( 0 0 0 ) ( 0 0 0 ) ( 0 0 1 ) ( 0 0 0 ) }\n";
    // One block per frame. With q = {1, -1} frame 1 reads "frame 1 { 1 -1.000000 }"; with q empty
    // the second number is a zero that no joint refers to. A q that is not empty needs at least n
    // entries, since it is indexed by frame.
    for (int f = 0; f < n; f++)
        text += "frame " + std::to_string(f) + " { " + std::to_string(f) + " " +
                std::to_string(q.empty() ? 0 : q[f]) + " }\n";
    return text;
}

// Stands outside the fixture on purpose: inside it the name Anim means the method that registers a
// file, which hides the text of the same name.
std::string Edited(const char *find, const char *replace)
{
    return Test_Edited(Anim, find, replace);
}

// Gives each test a fresh set of files and a registered two-joint model, against which the
// animations are evaluated. The helpers turn a text into a file and then into an animation index.
class ModelAnimTest : public ::testing::Test {
protected:
    TestModelFiles engine;
    int model = 0;

    void SetUp() override
    {
        // The skeleton has to be in place before it is registered, and it must really load: the
        // pose tests would otherwise fail for reasons that have nothing to do with animations.
        ASSERT_TRUE(engine.Put("skeleton.md5mesh", Skeleton));
        model = Model_Register("skeleton.md5mesh", 1);
        ASSERT_NE(Model_Get(model), nullptr);
    }

    // Stores text under name and returns the animation's index. Registering with 0 does not report
    // a broken file yet; the messages come at the first use, which lets Load capture them around
    // ModelAnim_Get alone. The check is an EXPECT because an ASSERT cannot be used in a function
    // that returns a value.
    int Anim(const char *name, const std::string &text)
    {
        EXPECT_TRUE(engine.Put(name, text));
        return ModelAnim_Register(name, 0);
    }

    /* What loading text as an animation prints; *loaded whether it loaded. */
    std::string Load(const std::string &text, bool *loaded)
    {
        // Counts on through all calls, so that no two texts share a file name and an earlier
        // animation cannot be taken for the new one.
        static int serial;
        std::string name = "a" + std::to_string(serial++) + ".md5anim";
        int index = Anim(name.c_str(), text);
        // The lookup is what triggers the loading, so it must run inside the capture. A null
        // result means that the load failed.
        return Test_Captured([&] { *loaded = ModelAnim_Get(index) != nullptr; });
    }
};

// Positions are fractions of the whole animation: position times the number of frames gives the
// frame, and its fraction blends to the following frame. As the root's x equals the frame number,
// the expected x can be read straight from that product.
TEST_F(ModelAnimTest, FramesAndBlendsByPositionWithAndWithoutLoop)
{
    int anim = Anim("ten.md5anim", Frames(10, 24));
    // The division is done in float and then widened, as the comparison is exact: 10.0 / 24.0 in
    // double differs in the last digits.
    EXPECT_EQ(ModelAnim_GetLength(anim), (double)(10.0f / 24.0f));
    EXPECT_EQ(ModelAnim_GetNumJoints(anim), 2u);
    // Index 0 stands for no animation and has no length.
    EXPECT_EQ(ModelAnim_GetLength(0), 0);
    // With ten frames, position 0.95 is frame 9.5. Looping, frame 9 is followed by frame 0, which
    // gives 9 + 0.5 * (0 - 9) = 4.5; without the loop the last frame holds. The final rows make
    // sure that NaN and huge positions still select an existing frame.
    struct Case {
        double position;
        int loop;
        double x; /* the root's x: frame f0 + t (f1 - f0) */
    } cases[] = {
        {0.95, 1, 4.5},  /* frames 9 and 0, halfway */
        {1.0, 0, 9},     /* frames 9 and 9 */
        {1.25, 1, 2.5},  /* 0.25 of the loop */
        {0.25, 0, 2.5},
        {-0.3, 0, 9},    /* a negative frame reads as the last */
        {-0.25, 1, 7.5}, /* 0.75 of the loop */
        {NAN, 0, 0},
        {1e300, 1, 0},
        {1e300, 0, 9},
    };
    for (const Case &test : cases) {
        Mat4 out[2];
        ModelAnim_EvaluatePose(anim, model, test.position, out, 1, test.loop);
        // Element 3 is the x of the translation and element 11 its z. The x is compared with a
        // tolerance because products such as 0.95 * 10 need not be exact.
        EXPECT_NEAR(out[0].m[3], test.x, 1e-9) << test.position << " " << test.loop;
        EXPECT_EQ(out[1].m[11], 1) << test.position; /* the tip from the base frame */
    }
}

// The argument after the output array decides whether joints without animated components are
// written too. Callers that pass 0 rely on those entries staying as they were.
TEST_F(ModelAnimTest, StillJointsKeepWhatTheyHeldUnlessAllJointsAreAsked)
{
    int anim = Anim("still.md5anim", Frames(2, 10));
    Mat4 out[2], marker;
    // A scale by 3 is a pose that neither the animation nor the skeleton can produce, so any write
    // to the entry shows up in the byte comparison.
    Mat4_SetScale(&marker, 3);
    out[1] = marker;
    // Position 0.5 of two frames is frame 1 exactly, where the root's x is 1. The root has a flag
    // set and is written; the tip has none and must keep the marker.
    ModelAnim_EvaluatePose(anim, model, 0.5, out, 0, 0);
    EXPECT_EQ(memcmp(&out[1], &marker, sizeof(Mat4)), 0);
    EXPECT_EQ(out[0].m[3], 1);
    // Now the tip is asked for as well: its diagonal goes from the marker's 3 to 1, and z becomes
    // the 1 of the base frame.
    ModelAnim_EvaluatePose(anim, model, 0.5, out, 1, 0);
    EXPECT_EQ(out[1].m[0], 1);
    EXPECT_EQ(out[1].m[11], 1);
}

/* Quaternions q and -q are the same turn: halfway between them it is still q. */
TEST_F(ModelAnimTest, OppositeQuaternionsDoNotTurnTheLongWay)
{
    // The file holds only x, y and z of a quaternion. With x at 1 or -1 nothing is left for w, so
    // both frames are a half turn about the x axis, written with opposite signs.
    int anim = Anim("flip.md5anim", Frames(2, 10, {1, -1}));
    Mat4 out[2];
    // Position 0.25 of two frames is frame 0.5. Blending 1 and -1 plainly would give a zero
    // quaternion there, so the signs have to be matched before the blend.
    ModelAnim_EvaluatePose(anim, model, 0.25, out, 1, 0);
    // A half turn about x leaves the x axis alone and negates y and z, hence the diagonal 1, -1,
    // -1.
    EXPECT_NEAR(out[1].m[0], 1, 1e-12);
    EXPECT_NEAR(out[1].m[5], -1, 1e-12);
    EXPECT_NEAR(out[1].m[10], -1, 1e-12);
}

// Two different fallbacks: without an animation the pose comes from the model's own joints, if all
// are asked for, while a mismatched or absent model leaves the output untouched.
TEST_F(ModelAnimTest, MissingAnimationOrOtherSkeletonGiveBindPoseOrNothing)
{
    Mat4 out[2], marker;
    Mat4_SetScale(&marker, 3);
    out[0] = out[1] = marker;
    int missing = ModelAnim_Register("none.md5anim", 0);
    // Registering the absent file gave an index all the same; the failure is printed when the pose
    // first needs it. With only animated joints asked for there is nothing to write.
    EXPECT_EQ(Test_Captured([&] { ModelAnim_EvaluatePose(missing, model, 0.5, out, 0, 0); }),
              "^6Failed to load model animation ^7none.md5anim\n");
    EXPECT_EQ(memcmp(&out[0], &marker, sizeof(Mat4)), 0);
    ModelAnim_EvaluatePose(missing, model, 0.5, out, 1, 0);
    // The bind pose is the model's stored transform relative to the parent, copied bit for bit.
    EXPECT_EQ(memcmp(&out[1], &Model_Get(model)->transforms[1].relative, sizeof(Mat4)), 0);

    // Grows the generated text to three joints. The count, the hierarchy and the base frame must
    // all change together, or the loader would reject the text for its joint count and the test
    // would never reach the mismatch with the model.
    std::string three = Frames(2, 10);
    three.replace(three.find("numJoints 2"), 11, "numJoints 3");
    three.replace(three.find(" }\nbaseframe"), 2, " \"more\" 1 0 0 }");
    three.replace(three.find("( 0 0 0 ) }"), 11, "( 0 0 0 ) ( 0 0 0 ) ( 0 0 0 ) }");
    int other = Anim("three.md5anim", three);
    // The animation is valid by itself; only the pairing with a two-joint model is wrong.
    ASSERT_NE(ModelAnim_Get(other), nullptr);
    out[0] = out[1] = marker;
    // Three joints against two: nothing is written although all joints are asked for, so the array
    // of two is not overrun either.
    ModelAnim_EvaluatePose(other, model, 0.5, out, 1, 0);
    EXPECT_EQ(memcmp(&out[0], &marker, sizeof(Mat4)), 0);
    // Index 0 as the model is treated the same way as a mismatch.
    ModelAnim_EvaluatePose(other, 0, 0.5, out, 1, 0);
    EXPECT_EQ(memcmp(&out[0], &marker, sizeof(Mat4)), 0);
}

TEST_F(ModelAnimTest, AnimationWithoutAnimatedComponentsLoadsSilently)
{
    bool loaded = false;
    // Of three frames only the last has a block, and an empty one, since there are no components
    // to list. The missing frames, the missing bounds and the unknown word at the end must all
    // pass without a message.
    std::string text = "MD5Version 10 numFrames 3 numJoints 2 frameRate 5 numAnimatedComponents 0\n"
                       "hierarchy { \"root\" -1 0 0 \"tip\" 0 0 0 }\n"
                       "baseframe { ( 0 0 0 ) ( 0 0 0 ) ( 0 0 1 ) ( 0 0 0 ) }\nframe 2 { }\nunknown 5\n";
    EXPECT_EQ(Load(text, &loaded), "");
    EXPECT_TRUE(loaded);
}

/* One broken text per message: the reader prints it, then the failure. */
TEST_F(ModelAnimTest, Messages)
{
    // The limits follow from two joints: six components each allow 12, so 13 is refused; flags are
    // six bits, so 64 is refused; and the tip, using one component from index 2, would need three
    // where two are declared. Where a count is removed it reads as 0 in the later check, and 1e300
    // is held to the largest int before it is printed.
    struct Case {
        const char *find, *replace; /* no find: replace is the whole text */
        const char *message;        /* after "ModelAnim_Load: "; a leading ':' stands for the file name */
    } cases[] = {
        {"MD5Version 10", "MD5Version x", ":1: Expected integer after 'MD5Version'"},
        {"numFrames 2", "numFrames x", ":3: Expected integer after 'numFrames'"},
        {"numJoints 2", "numJoints x", ":4: Expected integer after 'numJoints'"},
        {"frameRate 24", "frameRate x", ":5: Expected value after 'frameRate'"},
        {"numAnimatedComponents 2", "numAnimatedComponents x", ":6: Expected integer after 'numAnimatedComponents'"},
        {"hierarchy {", "hierarchy (", ":7: Expected '{' after 'hierarchy'"},
        {"\"root\" -1", "root -1", ":8: Expected string for joint name"},
        {"\"root\" -1", "\"root\" x", ":8: Expected integer as parent"},
        {"\"root\" -1 1", "\"root\" -1 x", ":8: Expected integer component flags"},
        {"\"root\" -1 1 0", "\"root\" -1 1 x", ":8: Expected integer first component index"},
        {"bounds {", "bounds (", ":11: Expected '{' after 'bounds'"},
        {"\t( 0 0 0 ) ( 1", "\t[ 0 0 0 ) ( 1", ":12: Expected '(' before minimum corner of frame box"},
        {"\t( 0 0 0 ) ( 1", "\t( x 0 0 ) ( 1", ":12: Expected value (mins[0])"},
        {"\t( 0 0 0 ) ( 1", "\t( 0 x 0 ) ( 1", ":12: Expected value (mins[1])"},
        {"\t( 0 0 0 ) ( 1", "\t( 0 0 x ) ( 1", ":12: Expected value (mins[2])"},
        {"\t( 0 0 0 ) ( 1", "\t( 0 0 0 ] ( 1", ":12: Expected ')' after minimum corner of frame box"},
        {"( 1 1 1 )", "[ 1 1 1 )", ":12: Expected '(' before maximum corner of frame box"},
        {"( 1 1 1 )", "( x 1 1 )", ":12: Expected value (maxs[0])"},
        {"( 1 1 1 )", "( 1 x 1 )", ":12: Expected value (maxs[1])"},
        {"( 1 1 1 )", "( 1 1 x )", ":12: Expected value (maxs[2])"},
        {"( 1 1 1 )", "( 1 1 1 ]", ":12: Expected ')' after maximum corner of frame box"},
        {"baseframe {", "baseframe (", ":15: Expected '{' after 'baseframe'"},
        {"{\n\t( 0 0 0 ) ( 0 0 0 )", "{\n\t[ 0 0 0 ) ( 0 0 0 )", ":16: Expected '(' before first joint data list"},
        {"{\n\t( 0 0 0 ) ( 0 0 0 )", "{\n\t( x 0 0 ) ( 0 0 0 )", ":16: Expected value (joint 0)"},
        {"{\n\t( 0 0 0 ) ( 0 0 0 )", "{\n\t( 0 x 0 ) ( 0 0 0 )", ":16: Expected value (joint 1)"},
        {"{\n\t( 0 0 0 ) ( 0 0 0 )", "{\n\t( 0 0 x ) ( 0 0 0 )", ":16: Expected value (joint 2)"},
        {"{\n\t( 0 0 0 ) ( 0 0 0 )", "{\n\t( 0 0 0 ] ( 0 0 0 )", ":16: Expected ')' after first joint data list"},
        {"{\n\t( 0 0 0 ) ( 0 0 0 )", "{\n\t( 0 0 0 ) [ 0 0 0 )", ":16: Expected '(' before second joint data list"},
        {"{\n\t( 0 0 0 ) ( 0 0 0 )", "{\n\t( 0 0 0 ) ( x 0 0 )", ":16: Expected value (joint 3)"},
        {"{\n\t( 0 0 0 ) ( 0 0 0 )", "{\n\t( 0 0 0 ) ( 0 x 0 )", ":16: Expected value (joint 4)"},
        {"{\n\t( 0 0 0 ) ( 0 0 0 )", "{\n\t( 0 0 0 ) ( 0 0 x )", ":16: Expected value (joint 5)"},
        {"{\n\t( 0 0 0 ) ( 0 0 0 )", "{\n\t( 0 0 0 ) ( 0 0 0 ]", ":16: Expected ')' after second joint data list"},
        {"frame 0 {", "frame x {", ":19: Expected integer number of frames"},
        {"frame 0 {", "frame 0 (", ":19: Expected '{' after 'frame'"},
        {"\t0 0\n", "\t0 x\n", ":20: Expected value component value"},
        {"MD5Version 10", "MD5Version 11", "MD5Version 11 not supported"},
        {"numFrames 2", "numFrames 0", "numFrames 0 < 1"},
        {"numJoints 2", "numJoints 0", "numJoints 0 < 1"},
        {"frameRate 24", "frameRate 0", "frameRate 0.000000 <= 0"},
        {"frameRate 24", "frameRate -0", "frameRate -0.000000 <= 0"},
        {"numAnimatedComponents 2", "numAnimatedComponents -1", "numAnimatedComponents -1 < 0"},
        {"numAnimatedComponents 2", "numAnimatedComponents 13", "numAnimatedComponents 13 > numJoints * 6"},
        {"\"tip\" 0", "\"tip\" 1", "joint.parent (1) >= joint (1)"},
        {"\"root\" -1 1 0", "\"root\" -1 64 0", "joint[0].componentflags < 0 || componentflags > 63"},
        {"\"root\" -1 1 0", "\"root\" -1 -1 0", "joint[0].componentflags < 0 || componentflags > 63"},
        {"\"tip\" 0 8 1", "\"tip\" 0 8 2",
         "joint[1].firstcomponent < 0 || firstcomponent + numcomponents > numAnimatedComponents"},
        {"\"tip\" 0 8 1", "\"tip\" 0 8 -1",
         "joint[1].firstcomponent < 0 || firstcomponent + numcomponents > numAnimatedComponents"},
        {"\t\"tip\" 0 8 1\n", "", "final jointnum (1) != numJoints (2)"},
        {"\t\"tip\" 0 8 1\n", "\t\"tip\" 0 8 1 \"more\" 0 0 0\n", "final jointnum (3) != numJoints (2)"},
        {"\t( 0 0 1 ) ( 0 0 0 )\n", "", "final jointnum (1) != numJoints (2)"},
        {"\t( 0 0 1 ) ( 0 0 0 )\n", "\t( 0 0 1 ) ( 0 0 0 ) ( 0 0 0 ) ( 0 0 0 )\n", "final jointnum (3) != numJoints (2)"},
        {"\t( 0 0 0 ) ( 1 1 1 )\n\t", "\t", "final framenum (1) != numFrames (2)"},
        {"frame 1", "frame 2", "frame number 2 < 0 || frame number 2 >= numFrames (2)"},
        {"frame 1", "frame -1", "frame number -1 < 0 || frame number -1 >= numFrames (2)"},
        {"\t1 0.5\n", "\t1 0.5 7\n", "too many components in frame 1"},
        {"\t1 0.5\n", "\t1\n", "final component (1) != numAnimatedComponents (2)"},
        /* Counts that would resize what was read, blocks that are missing or early. */
        {"frameRate 24", "frameRate 24 numFrames 2", ":5: numFrames given twice"},
        {"bounds {", "numJoints 2 bounds {", ":11: numJoints given twice"},
        {"bounds {", "numAnimatedComponents 1 bounds {", ":11: numAnimatedComponents given twice"},
        {"numJoints 2\n", "", "numAnimatedComponents 2 > numJoints * 6"},
        {"numFrames 2\n", "", "final framenum (2) != numFrames (0)"},
        {nullptr,
         "MD5Version 10 numJoints 2 frameRate 5 hierarchy { \"a\" -1 0 0 \"b\" 0 0 0 }\n"
         "baseframe { ( 0 0 0 ) ( 0 0 0 ) ( 0 0 0 ) ( 0 0 0 ) }\nnumFrames 2\n",
         ":3: numFrames after 'baseframe'"},
        {nullptr,
         "MD5Version 10 numFrames 1 numJoints 2 frameRate 5 hierarchy { \"a\" -1 0 0 \"b\" 0 0 0 }\n"
         "numAnimatedComponents 0 baseframe { ( 0 0 0 ) ( 0 0 0 ) ( 0 0 0 ) ( 0 0 0 ) }\n",
         ":2: numAnimatedComponents after 'hierarchy'"},
        {nullptr,
         "MD5Version 10 numFrames 100000 numJoints 2 frameRate 5 numAnimatedComponents 2\n"
         "hierarchy { \"a\" -1 1 0 \"b\" 0 1 1 }\nbaseframe { ( 0 0 0 ) ( 0 0 0 ) ( 0 0 0 ) ( 0 0 0 ) }\n",
         ":3: numFrames * numAnimatedComponents (200000) is more than the file holds"},
        {"frame 0 {", "numFrames 2 frame 0 {", ":19: numFrames given twice"},
        {"baseframe {", "hierarchy { } baseframe {", ":15: hierarchy given twice"},
        {"frame 0 {", "baseframe { } frame 0 {", ":19: baseframe given twice"},
        {"baseframe {\n\t( 0 0 0 ) ( 0 0 0 )\n\t( 0 0 1 ) ( 0 0 0 )\n}\n", "", ":15: frame before 'baseframe'"},
        {"numJoints 2", "numJoints 99999", ":4: numJoints 99999 is more than the file holds"},
        {"numJoints 2", "numJoints 1e300", ":4: numJoints 2147483647 is more than the file holds"},
        {"hierarchy {\n\t\"root\" -1 1 0\n\t\"tip\" 0 8 1\n}\n", "", ": no hierarchy"},
        {"frameRate 24\n", "", ": no frameRate"},
    };
    for (const Case &test : cases) {
        // Starts as true, so the check below proves that the lookup ran and cleared it.
        bool loaded = true;
        std::string text = test.find ? Edited(test.find, test.replace) : test.replace;
        std::string messages = Load(text, &loaded);
        EXPECT_FALSE(loaded) << test.replace;
        size_t newline = messages.find('\n');
        // Cuts off the first printed line with its newline. Without any newline the result is
        // empty and the comparison below fails.
        std::string first = messages.substr(0, newline == std::string::npos ? 0 : newline + 1);
        // The file name is taken from the failure line at the end, since Load makes it up and does
        // not return it. The last "^7" marks its start, and the newline behind it is dropped.
        std::string name = messages.substr(messages.rfind("^7") + 2);
        name = name.substr(0, name.size() - 1);
        // Errors found while reading a word name the file, as in "a0.md5anim:3: ..."; the checks
        // of values and totals do not, so the name is added only before a colon.
        std::string wanted = std::string("^6ModelAnim_Load: ") + (test.message[0] == ':' ? name : "") + test.message +
                             "\n";
        EXPECT_EQ(first, wanted) << test.replace;
        // Comparing the whole rest shows that exactly one message precedes the failure line: the
        // loader stops at the first error.
        EXPECT_EQ(messages.substr(first.size()), "^6Failed to parse model animation ^7" + name + "\n")
            << test.replace;
    }
}

} // namespace
