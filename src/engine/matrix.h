/*
 * matrix.h -- 4x4 matrices of doubles, three-double vectors, and the two
 * quiet-NaN tests.
 *
 * A Mat4 is stored row by row: element (row r, column c) at m[4r + c]. Points
 * are column vectors (p' = M p), so the translation sits in column 3 and
 * Mat4_Concat (out, a, b) applies b first, then a. In an object's frame,
 * columns 0, 1 and 2 are its forward, left and up directions; the world is
 * Z-up and at zero angles forward is +X and left +Y. Angles are degrees;
 * a positive pitch tips forward downward, a positive yaw turns +X toward +Y.
 *
 * Every operation is a pure function on caller storage; none allocates.
 * Outputs may be the same object as any input.
 * Depends on: nothing.
 */
#ifndef MATRIX_H
#define MATRIX_H

#include <math.h>
#include <stdint.h>

#define MATRIX_DEG2RAD 0.017453292519943295

typedef double Vec3d[3];

typedef struct Mat4 {
    double m[16];
} Mat4;

/* Element (r, c). */
#define MAT4(mat, r, c) ((mat)->m[(r) * 4 + (c)])

/* Copies. */
void Mat4_Copy(Mat4 *out, const Mat4 *in);
void Mat4_CopyRotateOnly(Mat4 *out, const Mat4 *in);
void Mat4_CopyTranslateOnly(Mat4 *out, const Mat4 *in);

/* Builders (all but Mat4_Clear write the bottom row 0 0 0 1). */
void Mat4_SetIdentity(Mat4 *out);
void Mat4_Clear(Mat4 *out);
void Mat4_SetTranslate(Mat4 *out, double x, double y, double z);
void Mat4_SetRotate(Mat4 *out, double angle, double ax, double ay, double az);
void Mat4_SetScale(Mat4 *out, double s);
void Mat4_SetScale3(Mat4 *out, double sx, double sy, double sz);
void Mat4_SetFromOriginAnglesScale(Mat4 *out, double x, double y, double z, double pitch, double yaw, double roll,
                                   double scale);
void Mat4_FromVectors(Mat4 *out, const Vec3d forward, const Vec3d left, const Vec3d up, const Vec3d origin);
void Mat4_SetFromOriginQuat(Mat4 *out, double x, double y, double z, double qx, double qy, double qz, double qw);
/* qw = -sqrt(1 - qx² - qy² - qz²), or 0 when that radicand is not positive. */
void Mat4_SetFromOriginQuatXYZ(Mat4 *out, double x, double y, double z, double qx, double qy, double qz);

/* Products: m = m x (the matching builder's matrix). */
void Mat4_Concat(Mat4 *out, const Mat4 *a, const Mat4 *b);
void Mat4_ConcatTranslate(Mat4 *m, double x, double y, double z);
void Mat4_ConcatRotate(Mat4 *m, double angle, double ax, double ay, double az);
void Mat4_ConcatScale(Mat4 *m, double s);
void Mat4_ConcatScale3(Mat4 *m, double sx, double sy, double sz);
void Mat4_Transpose(Mat4 *out, const Mat4 *in);

/* General inverse: 1, or 0 when singular (out untouched). */
int Mat4_Invert(Mat4 *out, const Mat4 *in);
/* Inverse of rotation x uniform scale + translation only. */
void Mat4_InvertSimple(Mat4 *out, const Mat4 *in);

/* Element-wise blends. */
void Mat4_Interpolate(Mat4 *out, const Mat4 *a, const Mat4 *b, double t);
void Mat4_Blend(Mat4 *out, const Mat4 *a, const Mat4 *b, double t);
void Mat4_Accumulate(Mat4 *m, const Mat4 *in, double w);

/* Normalising and in-place edits. */
void Mat4_NormalizeScale(Mat4 *out, const Mat4 *in);
void Mat4_NormalizeAxes(Mat4 *out, const Mat4 *in);
void Mat4_Scale(Mat4 *m, double rotateScale, double originScale);
Mat4 *Mat4_Abs(Mat4 *m);
void Mat4_Reflect(Mat4 *m, double nx, double ny, double nz, double dist, double factor);

/* Accessors. Mat4_GetScale is the length of row 0 of the 3x3 part. */
void Mat4_GetOrigin(const Mat4 *m, Vec3d out);
void Mat4_SetOrigin(Mat4 *m, double x, double y, double z);
void Mat4_AdjustOrigin(Mat4 *m, double dx, double dy, double dz);
double Mat4_GetScale(const Mat4 *m);
void Mat4_ToVectors(const Mat4 *in, Vec3d forward, Vec3d left, Vec3d up, Vec3d origin);

/* Application. Planes are (nx, ny, nz, dist). */
void Mat4_TransformPoint(const Mat4 *m, const Vec3d in, Vec3d out);
void Mat4_Rotate3(const Mat4 *m, const Vec3d in, Vec3d out);
void Mat4_TransformVec4(const Mat4 *m, const double in[4], double out[4]);
void Mat4_TransformPlane(const Mat4 *m, double nx, double ny, double nz, double dist, double out[4]);
void Mat4_TransformPlaneNegDist(const Mat4 *m, double nx, double ny, double nz, double dist, double out[4]);

/* Exchange layouts. Column-major is the GL's order; float12 is a 3x4 part. */
void Mat4_ToDoubleArrayColumnMajor(const Mat4 *in, double out[16]);
void Mat4_FromDoubleArrayColumnMajor(Mat4 *out, const double in[16]);
void Mat4_ToDoubleArray(const Mat4 *in, double out[16]);
void Mat4_FromDoubleArray(Mat4 *out, const double in[16]);
void Mat4_ToFloatArrayColumnMajor(const Mat4 *in, float out[16]);
void Mat4_FromFloatArrayColumnMajor(Mat4 *out, const float in[16]);
void Mat4_ToFloatArray(const Mat4 *in, float out[16]);
void Mat4_FromFloatArray(Mat4 *out, const float in[16]);
void Mat4_ToFloat12(const Mat4 *in, float out[12]);
void Mat4_FromFloat12(Mat4 *out, const float in[12]);
void Mat4_ToFloat12ColumnMajor(const Mat4 *in, float out[12]);
void Mat4_FromFloat12ColumnMajor(Mat4 *out, const float in[12]);
/* Quaternion order x, y, z, w; computed in single precision. */
void Mat4_ToOriginQuat(const Mat4 *in, float origin[3], float quat[4]);
/*
 * Six int16: origin x scale, then the quaternion's x, y, z x 32767 after
 * normalising it and flipping it to w <= 0 (w is derived when reading).
 * Values outside the int16 range saturate.
 */
void Mat4_ToShort6(const Mat4 *in, float scale, int16_t out[6]);
void Mat4_FromShort6(Mat4 *out, float scale, const int16_t in[6]);

/* Quiet NaN of either sign: exponent all ones and the top fraction bit set. */
int Math_IsNaNf(float value);
int Math_IsNaNd(double value);

/* Vector helpers (inline: the traces call them in their inner loops). */
static inline void Vec3d_Set(Vec3d out, double x, double y, double z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

static inline void Vec3d_Copy(Vec3d out, const Vec3d in)
{
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
}

static inline void Vec3d_Add(Vec3d out, const Vec3d a, const Vec3d b)
{
    out[0] = a[0] + b[0];
    out[1] = a[1] + b[1];
    out[2] = a[2] + b[2];
}

static inline void Vec3d_Subtract(Vec3d out, const Vec3d a, const Vec3d b)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

static inline void Vec3d_Scale(Vec3d out, const Vec3d in, double s)
{
    out[0] = in[0] * s;
    out[1] = in[1] * s;
    out[2] = in[2] * s;
}

/* out = a + b x s */
static inline void Vec3d_MA(Vec3d out, const Vec3d a, const Vec3d b, double s)
{
    out[0] = a[0] + b[0] * s;
    out[1] = a[1] + b[1] * s;
    out[2] = a[2] + b[2] * s;
}

static inline double Vec3d_Dot(const Vec3d a, const Vec3d b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static inline void Vec3d_Cross(Vec3d out, const Vec3d a, const Vec3d b)
{
    double x = a[1] * b[2] - a[2] * b[1];
    double y = a[2] * b[0] - a[0] * b[2];
    double z = a[0] * b[1] - a[1] * b[0];

    out[0] = x;
    out[1] = y;
    out[2] = z;
}

static inline double Vec3d_Length(const Vec3d v)
{
    return sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

static inline double Vec3d_DistanceSquared(const Vec3d a, const Vec3d b)
{
    double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];

    return x * x + y * y + z * z;
}

/* Unit vector of in; a zero vector stays zero. Returns the old length. */
static inline double Vec3d_Normalize(Vec3d out, const Vec3d in)
{
    double length = Vec3d_Length(in);

    if (length != 0) {
        out[0] = in[0] / length;
        out[1] = in[1] / length;
        out[2] = in[2] / length;
    } else {
        Vec3d_Copy(out, in);
    }
    return length;
}

#endif
