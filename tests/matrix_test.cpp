/*
 * Checks the 4 x 4 matrix functions against hand-worked values, round trips and slower reference
 * forms built in the helpers. Elements lie row by row in m, with the translation in the last
 * column, and points are column vectors, so the right factor of a product acts first. Functions
 * that make a matrix take the output first, and several tests pass the same matrix as input and
 * output to show that this is allowed. Each test builds its own matrices, so the tests can run in
 * any order.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "matrix.h"

namespace {

// Wide enough for the rounding of a few double operations on small numbers, yet far too tight for
// a result that went through float.
const double kTol = 1e-12;

// A tolerance of 0 asks for equal values, though 0.0 and -0.0 still match. Element i is row i / 4,
// column i % 4.
void ExpectMatNear(const Mat4 &a, const Mat4 &b, double tol, const char *what)
{
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(a.m[i], b.m[i], tol) << what << " element " << i;
}

void ExpectVecNear(const Vec3d a, double x, double y, double z, double tol, const char *what)
{
    EXPECT_NEAR(a[0], x, tol) << what;
    EXPECT_NEAR(a[1], y, tol) << what;
    EXPECT_NEAR(a[2], z, tol) << what;
}

/* Reference: yaw about Z, then pitch about Y, then roll about X, composed from rotations. */
void AnglesByRotations(Mat4 *out, const double o[3], double pitch, double yaw, double roll, double scale)
{
    // The product ry x rp x rr turns a point by roll first and by yaw last. The origin is set
    // after the scale so that scaling cannot change it.
    Mat4 ry, rp, rr, t;
    Mat4_SetRotate(&ry, yaw, 0, 0, 1);
    Mat4_SetRotate(&rp, pitch, 0, 1, 0);
    Mat4_SetRotate(&rr, roll, 1, 0, 0);
    Mat4_Concat(&t, &ry, &rp);
    Mat4_Concat(out, &t, &rr);
    Mat4_Scale(out, scale, 1);
    Mat4_SetOrigin(out, o[0], o[1], o[2]);
}

} // namespace

TEST(Matrix, ConcatAppliesRightOperandFirst)
{
    Mat4 a, b, out;
    Vec3d origin = {0, 0, 0}, p;
    Mat4_SetRotate(&a, 90, 0, 0, 1);
    Mat4_SetTranslate(&b, 1, 0, 0);
    Mat4_Concat(&out, &a, &b);
    Mat4_TransformPoint(&out, origin, p);
    // The origin first moves to (1, 0, 0) and is then turned to (0, 1, 0). The other order would
    // leave it at (1, 0, 0).
    ExpectVecNear(p, 0, 1, 0, kTol, "rotate after translate");

    /* The output may be either input. */
    Mat4 copy = a;
    // Concat must have read both inputs before it overwrites either; the tolerance of 0 shows that
    // aliasing changes no value.
    Mat4_Concat(&copy, &copy, &b);
    ExpectMatNear(copy, out, 0, "aliased concat");
    copy = b;
    Mat4_Concat(&copy, &a, &copy);
    ExpectMatNear(copy, out, 0, "aliased concat (right)");
}

TEST(Matrix, SetRotateCases)
{
    struct {
        double angle, ax, ay, az;
        double in[3], out[3];
    } cases[] = {
        {90, 0, 0, 1, {1, 0, 0}, {0, 1, 0}},
        {90, 0, 0, 2, {1, 0, 0}, {0, 1, 0}}, /* axis normalised */
        {90, 1, 0, 0, {0, 1, 0}, {0, 0, 1}},
        {90, 0, 1, 0, {0, 0, 1}, {1, 0, 0}},
        {-90, 0, 0, 1, {1, 0, 0}, {0, -1, 0}},
        {120, 1, 1, 1, {1, 0, 0}, {0, 1, 0}}, /* cycles the axes */
        {180, 0, 0, 1, {1, 2, 3}, {-1, -2, 3}},
    };
    for (auto &c : cases) {
        Mat4 m;
        Vec3d p;
        Mat4_SetRotate(&m, c.angle, c.ax, c.ay, c.az);
        Mat4_TransformPoint(&m, c.in, p);
        ExpectVecNear(p, c.out[0], c.out[1], c.out[2], 1e-12, "rotation");
        // A rotation leaves the homogeneous corner at 1 and the translation at 0.
        EXPECT_EQ(MAT4(&m, 3, 3), 1.0);
        EXPECT_EQ(MAT4(&m, 0, 3), 0.0);
    }
    Mat4 zero;
    // A zero axis cannot be normalised; the terms with the axis vanish and cos(angle) remains on
    // the diagonal. As cos(90 degrees) is about 6e-17 in doubles and not 0, the same expression is
    // used for the expected value.
    Mat4_SetRotate(&zero, 90, 0, 0, 0);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(MAT4(&zero, r, c), r == c ? cos(90 * MATRIX_DEG2RAD) : 0.0);
}

TEST(Matrix, FromOriginAnglesScaleMatchesComposedRotations)
{
    struct {
        double pitch, yaw, roll, scale;
    } cases[] = {
        {0, 0, 0, 1}, {90, 0, 0, 1}, {0, 90, 0, 1}, {0, 0, 90, 1}, {30, 45, 60, 1},
        {-20, 200, 10, 2.5}, {89.9, -170, -45, 0.5}, {0, 33, 0, 3}, {12, 0, 0, 1},
    };
    const double origin[3] = {1.5, -2, 7};
    for (auto &c : cases) {
        Mat4 m, ref;
        Mat4_SetFromOriginAnglesScale(&m, origin[0], origin[1], origin[2], c.pitch, c.yaw, c.roll, c.scale);
        AnglesByRotations(&ref, origin, c.pitch, c.yaw, c.roll, c.scale);
        ExpectMatNear(m, ref, 1e-12, "angles");
    }
    Mat4 m;
    Vec3d f, l, u, o;
    // Pitch turns about +Y, which takes forward (+X) to -Z, so a positive pitch looks down.
    Mat4_SetFromOriginAnglesScale(&m, 0, 0, 0, 90, 0, 0, 1);
    Mat4_ToVectors(&m, f, l, u, o);
    ExpectVecNear(f, 0, 0, -1, 1e-15, "pitch 90 tips forward down");
    Mat4_SetFromOriginAnglesScale(&m, 0, 0, 0, 0, 90, 0, 1);
    Mat4_ToVectors(&m, f, l, u, o);
    ExpectVecNear(f, 0, 1, 0, 1e-15, "yaw 90 forward");
    ExpectVecNear(l, -1, 0, 0, 1e-15, "yaw 90 left");
    Mat4_SetFromOriginAnglesScale(&m, 4, 5, 6, 0, 0, 0, 2);
    Mat4 expect;
    Mat4_SetScale(&expect, 2);
    Mat4_SetOrigin(&expect, 4, 5, 6);
    // cos(0) and sin(0) are exactly 1 and 0, so no rounding is allowed for here.
    ExpectMatNear(m, expect, 0, "zero angles give scale x identity exactly");
}

TEST(Matrix, InvertGeneralAndSingular)
{
    Mat4 cases[4];
    Mat4_SetFromOriginAnglesScale(&cases[0], 3, -4, 5, 10, 20, 30, 1);
    Mat4_SetFromOriginAnglesScale(&cases[1], 100, 0, -1, -60, 250, 5, 0.25);
    // Scaling by different factors before the rotation gives columns that are not at right angles,
    // so a transpose with one scale factor could not invert this matrix.
    Mat4_SetScale3(&cases[2], 2, 3, 4);
    Mat4_ConcatRotate(&cases[2], 33, 1, 2, 3);
    /* A matrix that needs row swaps: zero leading entry, projective bottom row. */
    const double swaps[16] = {0, 1, 2, 3, 4, 0, 6, 7, 8, 9, 0, 11, 1, 2, 3, 0};
    Mat4_FromDoubleArray(&cases[3], swaps);
    for (auto &m : cases) {
        Mat4 inv, product, identity;
        Mat4_SetIdentity(&identity);
        ASSERT_EQ(Mat4_Invert(&inv, &m), 1);
        Mat4_Concat(&product, &m, &inv);
        ExpectMatNear(product, identity, 1e-12, "m x inverse");
        // Inverting in place must give the same values as writing to another matrix.
        Mat4 inPlace = m;
        ASSERT_EQ(Mat4_Invert(&inPlace, &inPlace), 1);
        ExpectMatNear(inPlace, inv, 0, "in place");
    }

    Mat4 singular, out;
    Mat4_SetTranslate(&singular, 1, 2, 3);
    // A row of zeros makes the determinant 0, so there is no inverse.
    MAT4(&singular, 1, 0) = MAT4(&singular, 1, 1) = MAT4(&singular, 1, 2) = MAT4(&singular, 1, 3) = 0;
    // Filled with a recognisable value, so that a partial write before the failure is noticed
    // would show.
    Mat4_SetScale(&out, 7);
    Mat4 before = out;
    EXPECT_EQ(Mat4_Invert(&out, &singular), 0);
    ExpectMatNear(out, before, 0, "singular leaves out untouched");
}

TEST(Matrix, InvertSimpleAndScale)
{
    Mat4 rot, scaled, inv;
    Mat4_SetFromOriginAnglesScale(&rot, 0, 0, 0, 15, 25, 35, 1);
    Mat4_SetFromOriginAnglesScale(&scaled, 1, 2, 3, 15, 25, 35, 2);
    Mat4_InvertSimple(&inv, &scaled);
    // The 3 x 3 part is 2R. Its transpose divided by the squared scale is 2R^T / 4, which is R^T /
    // 2.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(MAT4(&inv, r, c), MAT4(&rot, c, r) / 2, 1e-15);
    Mat4 general;
    ASSERT_EQ(Mat4_Invert(&general, &scaled), 1);
    ExpectMatNear(inv, general, 1e-12, "simple inverse of rotation x uniform scale");

    Mat4 nonUniform, simple;
    Mat4_SetScale3(&nonUniform, 2, 3, 4);
    EXPECT_EQ(Mat4_GetScale(&nonUniform), 2.0);
    // The factor comes from the first row alone: 1 / (2 x 2) = 1/4, and 3 x 1/4 gives the 3/4
    // below.
    Mat4_InvertSimple(&simple, &nonUniform);
    EXPECT_NEAR(MAT4(&simple, 1, 1), 3.0 / 4.0, 1e-15); /* not 1/3: only exact for uniform scale */
}

/* The simple inverse as it was first written, element by element through a temporary. */
static void RefInvertSimple(Mat4 *out, const Mat4 *in)
{
    // Working in a temporary lets out and in be the same matrix. Starting from the identity fixes
    // the bottom row at 0 0 0 1, whatever the input has there.
    Mat4 r;
    Mat4_SetIdentity(&r);
    // For a rotation times scale s, the squared length of the first row is s x s, so k turns the
    // transpose into the inverse.
    double k = 1.0 / (MAT4(in, 0, 0) * MAT4(in, 0, 0) + MAT4(in, 0, 1) * MAT4(in, 0, 1) +
                      MAT4(in, 0, 2) * MAT4(in, 0, 2));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            MAT4(&r, i, j) = MAT4(in, j, i) * k;
    // The new origin is minus the inverted 3 x 3 part times the old origin, so the loop above has
    // to be finished first.
    for (int i = 0; i < 3; i++)
        MAT4(&r, i, 3) = -(MAT4(&r, i, 0) * MAT4(in, 0, 3) + MAT4(&r, i, 1) * MAT4(in, 1, 3) +
                           MAT4(&r, i, 2) * MAT4(in, 2, 3));
    *out = r;
}

/* Bit for bit what the plain form gives, into another matrix and in place, on any numbers. */
TEST(Matrix, InvertSimpleMatchesThePlainForm)
{
    // A fixed seed repeats the same sequence with a given C library, so the n in a failure message
    // leads back to its matrix.
    srand(3);
    // In the first row these push k to its extremes: 1e-160 squared is about 1e-320, whose
    // reciprocal overflows when the rest of the row is 0, and -1e308 squared is infinite, which
    // makes k zero.
    const double specials[] = {0.0, -0.0, 1e-310, -1e308, INFINITY, -INFINITY, NAN, 1e-160};
    for (int n = 0; n < 4000; n++) {
        Mat4 in;
        // One matrix in four is a true rotation with a scale from 0.01 to 5; the others hold
        // arbitrary numbers, for which the result is no inverse but must still match.
        if (n % 4 == 0) {
            Mat4_SetFromOriginAnglesScale(&in, rand() % 2001 - 1000.5, rand() % 201 * 0.37, -rand() % 97 * 1.1,
                                          rand() % 360, rand() % 360, rand() % 360, 0.01 + rand() % 500 * 0.01);
        } else {
            for (int i = 0; i < 16; i++)
                in.m[i] = (rand() - RAND_MAX / 2) / (double)(1 + rand() % 1000);
        }
        if (n % 7 == 0)
            in.m[rand() % 16] = specials[rand() % 8];
        if (n % 29 == 0)
            in.m[0] = in.m[1] = in.m[2] = 0; /* k divides by zero */
        Mat4 want, got, same = in;
        RefInvertSimple(&want, &in);
        Mat4_InvertSimple(&got, &in);
        Mat4_InvertSimple(&same, &same);
        // memcmp tells 0.0 from -0.0 and accepts a NaN with the same bits, where == would do the
        // opposite in both cases.
        ASSERT_EQ(memcmp(&got, &want, sizeof(Mat4)), 0) << n;
        ASSERT_EQ(memcmp(&same, &want, sizeof(Mat4)), 0) << n;
    }
}

TEST(Matrix, QuaternionConversions)
{
    /* Rotations that reach every branch of the conversion (trace > 0 and each diagonal). */
    struct {
        double angle, ax, ay, az;
    } cases[] = {
        {0, 0, 0, 1}, {45, 0, 0, 1}, {170, 1, 0, 0}, {180, 1, 0, 0}, {180, 0, 1, 0},
        {180, 0, 0, 1}, {175, 1, 1, 0}, {160, 0.2, 0.3, 1}, {-135, 1, -2, 0.5},
    };
    // The trace of the 3 x 3 part is 1 + 2cos(angle): 45 degrees gives about 2.41, 180 gives -1.
    // Turns beyond 120 degrees therefore go by the largest diagonal element, which the different
    // axes vary.
    for (auto &c : cases) {
        Mat4 m, back;
        float origin[3], q[4];
        Mat4_SetRotate(&m, c.angle, c.ax, c.ay, c.az);
        Mat4_SetOrigin(&m, 1, -2, 3);
        Mat4_ToOriginQuat(&m, origin, q);
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-5);
        Mat4_SetFromOriginQuat(&back, origin[0], origin[1], origin[2], q[0], q[1], q[2], q[3]);
        // The quaternion passes through floats, hence a tolerance far above the one for doubles.
        ExpectMatNear(back, m, 2e-6, "quaternion round trip");
    }
    /* A known quaternion: 90 degrees about +Z. */
    Mat4 q90, r90;
    // A quaternion holds half the angle: sin(45) = cos(45) = sqrt(0.5), for z and w.
    double h = sqrt(0.5);
    Mat4_SetFromOriginQuat(&q90, 0, 0, 0, 0, 0, h, h);
    Mat4_SetRotate(&r90, 90, 0, 0, 1);
    ExpectMatNear(q90, r90, 1e-15, "quaternion builder");

    Mat4 xyz, identity;
    Mat4_SetIdentity(&identity);
    // w is rebuilt as -sqrt(1 - x^2 - y^2 - z^2). Zeros give w = -1, which is the same rotation as
    // w = +1, the identity.
    Mat4_SetFromOriginQuatXYZ(&xyz, 0, 0, 0, 0, 0, 0);
    ExpectMatNear(xyz, identity, 0, "w = -1");
    Mat4_SetFromOriginQuatXYZ(&xyz, 0, 0, 0, 1, 0, 0);
    Mat4 half;
    Mat4_SetFromOriginQuat(&half, 0, 0, 0, 1, 0, 0, 0);
    ExpectMatNear(xyz, half, 0, "radicand 0 gives w 0");
}

TEST(Matrix, Short6RoundTripAndSaturation)
{
    struct {
        double pitch, yaw, roll, x, y, z;
    } cases[] = {
        {0, 0, 0, 0, 0, 0},   {0, 90, 0, 10, 20, 30},  {30, 45, 60, -5, 0.5, 2},
        {-80, 300, 170, 1, 1, 1}, {0, 180, 0, 100, -100, 7}, {10, -10, 5, 0.25, 0.5, 0.75},
    };
    for (auto &c : cases) {
        Mat4 m, back;
        int16_t s6[6];
        Mat4_SetFromOriginAnglesScale(&m, c.x, c.y, c.z, c.pitch, c.yaw, c.roll, 1);
        // The first three shorts hold the origin times 64, the last three the quaternion's x, y
        // and z in steps of 1/32767. The reader must be given the reciprocal, 1/64.
        Mat4_ToShort6(&m, 64.0f, s6);
        Mat4_FromShort6(&back, 1.0f / 64.0f, s6);
        for (int r = 0; r < 3; r++) {
            for (int col = 0; col < 3; col++)
                EXPECT_NEAR(MAT4(&back, r, col), MAT4(&m, r, col), 2e-4) << "rotation";
            // Truncation loses less than one step, and a step is 1/64 here.
            EXPECT_NEAR(MAT4(&back, r, 3), MAT4(&m, r, 3), 1.0 / 64.0) << "origin";
        }
    }

    /* The identity has w = +1: stored negated, so the reader (w <= 0) rebuilds it. */
    Mat4 rot, back;
    int16_t s6[6];
    Mat4_SetRotate(&rot, 30, 0, 0, 1);
    float origin[3], q[4];
    Mat4_ToOriginQuat(&rot, origin, q);
    // The sign check below means something only if w starts out positive; here it is cos(15
    // degrees), about 0.97.
    ASSERT_GT(q[3], 0);
    Mat4_ToShort6(&rot, 1.0f, s6);
    // q[2] is sin(15 degrees), about 0.2588; times -32767 and truncated, this gives -8480.
    EXPECT_EQ(s6[5], (int16_t)(q[2] * (-32767.0f / sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]))));
    EXPECT_LT(s6[5], 0);
    Mat4_FromShort6(&back, 1.0f, s6);
    ExpectMatNear(back, rot, 1e-4, "negated quaternion rebuilds the same rotation");

    /* Origins out of range saturate instead of wrapping. */
    Mat4 far;
    // Times 64 these are 64000, -64000 and 32767.36, all outside what a short can hold or, for the
    // last, just past its top.
    Mat4_SetTranslate(&far, 1000, -1000, 511.99);
    Mat4_ToShort6(&far, 64.0f, s6);
    EXPECT_EQ(s6[0], 32767);
    EXPECT_EQ(s6[1], -32768);
    EXPECT_EQ(s6[2], 32767); /* 32767.36 */
    Mat4_SetTranslate(&far, -1.99, 0, 0);
    Mat4_ToShort6(&far, 1.0f, s6);
    EXPECT_EQ(s6[0], -1); /* truncated toward zero */
}

TEST(Matrix, NaNTestsLookAtBits)
{
    struct {
        uint64_t bits;
        int nan;
    } doubles[] = {
        {0x7ff8000000000000ull, 1}, {0xfff8000000000000ull, 1}, {0x7fffffffffffffffull, 1},
        {0x7ff0000000000000ull, 0}, /* +inf */
        {0xfff0000000000000ull, 0}, /* -inf */
        {0x7ff0000000000001ull, 0}, /* signalling */
        {0x7ff4000000000000ull, 0}, /* signalling */
        {0x3ff0000000000000ull, 0}, {0, 0},
    };
    for (auto &c : doubles) {
        double v;
        // Copying the bytes sets the exact bit pattern; an assignment would convert the integer to
        // a number.
        memcpy(&v, &c.bits, sizeof(v));
        // The answer is 1 only when the exponent bits are all ones and the top mantissa bit is
        // set. That is why the infinities and the signalling patterns give 0.
        EXPECT_EQ(Math_IsNaNd(v), c.nan) << std::hex << c.bits;
    }
    struct {
        uint32_t bits;
        int nan;
    } floats[] = {
        {0x7fc00000u, 1}, {0xffc00000u, 1}, {0x7fffffffu, 1}, {0x7f800000u, 0}, {0x7f800001u, 0}, {0x3f800000u, 0},
    };
    for (auto &c : floats) {
        float v;
        memcpy(&v, &c.bits, sizeof(v));
        EXPECT_EQ(Math_IsNaNf(v), c.nan) << std::hex << c.bits;
    }
    EXPECT_EQ(Math_IsNaNd(sqrt(-1.0)), 1);
}

TEST(Matrix, ExchangeLayouts)
{
    Mat4 m, back;
    // Element (r, c) holds 4r + c + 1, so each value tells where it came from.
    for (int i = 0; i < 16; i++)
        m.m[i] = i + 1;
    double d[16];
    float f[16], f12[12];
    Mat4_ToDoubleArrayColumnMajor(&m, d);
    EXPECT_EQ(d[1], MAT4(&m, 1, 0));
    EXPECT_EQ(d[12], MAT4(&m, 0, 3)); /* translation last, as the GL takes it */
    Mat4_FromDoubleArrayColumnMajor(&back, d);
    ExpectMatNear(back, m, 0, "double column-major");
    Mat4_ToFloatArrayColumnMajor(&m, f);
    Mat4_FromFloatArrayColumnMajor(&back, f);
    ExpectMatNear(back, m, 0, "float column-major");
    Mat4_ToFloatArray(&m, f);
    EXPECT_EQ(f[3], 4.0f);
    Mat4_FromFloatArray(&back, f);
    ExpectMatNear(back, m, 0, "float row-major");

    Mat4_ToFloat12(&m, f12);
    EXPECT_EQ(f12[11], 12.0f);
    Mat4_FromFloat12(&back, f12);
    // The 12 floats carry the first three rows only; the reader supplies 0 0 0 1 for the last
    // instead of the 13 to 16 in m.
    EXPECT_EQ(MAT4(&back, 3, 0), 0.0);
    EXPECT_EQ(MAT4(&back, 3, 3), 1.0);
    EXPECT_EQ(MAT4(&back, 2, 3), 12.0);
    Mat4_ToFloat12ColumnMajor(&m, f12);
    // Three values per column: 1, 5, 9 are the first column without its bottom element.
    const float expect[12] = {1, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 12};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(f12[i], expect[i]);
    Mat4_FromFloat12ColumnMajor(&back, f12);
    EXPECT_EQ(MAT4(&back, 1, 2), 7.0);
    EXPECT_EQ(MAT4(&back, 3, 3), 1.0);
}

TEST(Matrix, PlanesReflectAndNormalise)
{
    /* A plane under a transform keeps its points: z = 2 moved up by 3 becomes z = 5 (scale 2 doubles dist). */
    Mat4 t;
    double plane[4];
    Mat4_SetTranslate(&t, 0, 0, 3);
    Mat4_TransformPlane(&t, 0, 0, 1, 2, plane);
    EXPECT_NEAR(plane[2], 1, kTol);
    EXPECT_NEAR(plane[3], 5, kTol);
    Mat4_TransformPlaneNegDist(&t, 0, 0, 1, 2, plane);
    // This form keeps the distance negated: 2 stands for the plane z = -2, which moves up to z = 1
    // and is stored as -1.
    EXPECT_NEAR(plane[3], -1, kTol);
    Mat4_SetFromOriginAnglesScale(&t, 0, 0, 0, 0, 90, 0, 2);
    // x = 1 turns into y = 1 and the scale takes it to y = 2, while the normal keeps unit length.
    Mat4_TransformPlane(&t, 1, 0, 0, 1, plane);
    EXPECT_NEAR(plane[0], 0, kTol);
    EXPECT_NEAR(plane[1], 1, kTol);
    EXPECT_NEAR(plane[3], 2, kTol);

    /* Mirror in z = 1: a point at z = 3 goes to z = -1 and the up axis flips. */
    Mat4 m;
    Mat4_SetTranslate(&m, 0, 0, 3);
    // The last argument scales the distance to the plane: 3 + (3 - 1) x -2 = -1. A factor of -1
    // would flatten points onto the plane.
    Mat4_Reflect(&m, 0, 0, 1, 1, -2);
    EXPECT_NEAR(MAT4(&m, 2, 3), -1, kTol);
    EXPECT_NEAR(MAT4(&m, 2, 2), -1, kTol);
    EXPECT_EQ(MAT4(&m, 3, 3), 1.0);

    Mat4 s, n;
    Mat4_SetFromOriginAnglesScale(&s, 1, 2, 3, 10, 20, 30, 4);
    Mat4_NormalizeScale(&n, &s);
    EXPECT_NEAR(Mat4_GetScale(&n), 1, kTol);
    // Only the 3 x 3 part is normalised; the origin stays.
    EXPECT_EQ(MAT4(&n, 0, 3), 1.0);
    Mat4_SetScale3(&s, 2, 0, -5);
    Mat4_NormalizeAxes(&s, &s);
    EXPECT_EQ(MAT4(&s, 0, 0), 1.0);
    EXPECT_EQ(MAT4(&s, 1, 1), 0.0); /* a zero column stays zero */
    // Dividing by the length keeps the sign, so -5 becomes -1.
    EXPECT_EQ(MAT4(&s, 2, 2), -1.0);
    Mat4_Abs(&s);
    EXPECT_EQ(MAT4(&s, 2, 2), 1.0);

    Mat4 a, b, blend, interp;
    Mat4_SetTranslate(&a, 0, 0, 0);
    Mat4_SetTranslate(&b, 10, 0, 0);
    Mat4_Blend(&blend, &a, &b, 0.25);
    Mat4_Interpolate(&interp, &a, &b, 0.25);
    EXPECT_EQ(MAT4(&blend, 0, 3), 2.5);
    EXPECT_EQ(MAT4(&interp, 0, 3), 2.5);
    // Adds b times the weight to a without reducing a, so the diagonal becomes 1 + 0.5 = 1.5. It
    // comes last because it overwrites a.
    Mat4_Accumulate(&a, &b, 0.5);
    EXPECT_EQ(MAT4(&a, 0, 3), 5.0);
    EXPECT_EQ(MAT4(&a, 0, 0), 1.5);
}
