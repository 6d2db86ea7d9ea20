/*
 * matrix.cpp -- the 4x4 matrix library and the quiet-NaN tests.
 *
 * Functions that read their inputs while writing their output compute into
 * a local matrix first, so an output may alias an input.
 */
#include "matrix.h"

#include <math.h>
#include <string.h>

// Builds, combines, inverts and converts 4x4 matrices of doubles. Points are column vectors:
// columns 0 to 2 hold the forward, left and up axes, column 3 holds the origin, and the m array
// runs row by row. A product a x b therefore applies b first, and the in-place Concat helpers add
// a transform on the local side of m. Many functions treat the bottom row as 0, 0, 0, 1 and
// neither read nor change it. Several assume a uniform scale and measure it from row 0 alone. The
// six-short format depends on its writer and reader agreeing on the sign of the dropped quaternion
// component.
static const Mat4 Mat4_Identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

/* Truncates toward zero into the int16 range; NaN gives 0. */
static int16_t Mat4_SaturateShort(double value)
{
    // NaN is the one value unequal to itself. It has to be caught first, because it fails both
    // range tests below and its conversion to an integer is undefined.
    if (value != value)
        return 0;
    // Clamping precedes the cast, since casting an out-of-range double is undefined: 40000.0 gives
    // 32767, while -1.9 truncates to -1.
    if (value >= 32767.0)
        return 32767;
    if (value <= -32768.0)
        return -32768;
    return (int16_t)value;
}

void Mat4_Copy(Mat4 *out, const Mat4 *in)
{
    // memcpy must not be given overlapping buffers, so copying a matrix onto itself is skipped.
    if (out != in)
        memcpy(out, in, sizeof(*out));
}

// Takes the whole upper 3x3, so a scale in it is kept as well; the origin becomes zero.
void Mat4_CopyRotateOnly(Mat4 *out, const Mat4 *in)
{
    Mat4 r = Mat4_Identity;
    int i, j;

    for (i = 0; i < 3; i++)
        for (j = 0; j < 3; j++)
            MAT4(&r, i, j) = MAT4(in, i, j);
    *out = r;
}

void Mat4_CopyTranslateOnly(Mat4 *out, const Mat4 *in)
{
    Mat4 r = Mat4_Identity;

    MAT4(&r, 0, 3) = MAT4(in, 0, 3);
    MAT4(&r, 1, 3) = MAT4(in, 1, 3);
    MAT4(&r, 2, 3) = MAT4(in, 2, 3);
    *out = r;
}

void Mat4_SetIdentity(Mat4 *out)
{
    *out = Mat4_Identity;
}

void Mat4_Clear(Mat4 *out)
{
    memset(out, 0, sizeof(*out));
}

void Mat4_SetTranslate(Mat4 *out, double x, double y, double z)
{
    *out = Mat4_Identity;
    MAT4(out, 0, 3) = x;
    MAT4(out, 1, 3) = y;
    MAT4(out, 2, 3) = z;
}

// The angle is in degrees and the axis need not have unit length. For 90 degrees about z, c is 0
// and s is 1, so (1,0) becomes 1 and (0,1) becomes -1, which turns +x into +y.
void Mat4_SetRotate(Mat4 *out, double angle, double ax, double ay, double az)
{
    double lengthSquared = ax * ax + ay * ay + az * az;
    double x = ax, y = ay, z = az;
    double theta = angle * MATRIX_DEG2RAD;
    double c = cos(theta), s = sin(theta), t = 1 - c;

    // A zero axis skips the division; the matrix then has just c on its 3x3 diagonal.
    if (lengthSquared != 0) {
        double length = sqrt(lengthSquared);
        x /= length;
        y /= length;
        z /= length;
    }
    *out = Mat4_Identity;
    MAT4(out, 0, 0) = x * x * t + c;
    MAT4(out, 0, 1) = x * y * t - z * s;
    MAT4(out, 0, 2) = x * z * t + y * s;
    MAT4(out, 1, 0) = x * y * t + z * s;
    MAT4(out, 1, 1) = y * y * t + c;
    MAT4(out, 1, 2) = y * z * t - x * s;
    MAT4(out, 2, 0) = x * z * t - y * s;
    MAT4(out, 2, 1) = y * z * t + x * s;
    MAT4(out, 2, 2) = z * z * t + c;
}

void Mat4_SetScale(Mat4 *out, double s)
{
    Mat4_SetScale3(out, s, s, s);
}

void Mat4_SetScale3(Mat4 *out, double sx, double sy, double sz)
{
    *out = Mat4_Identity;
    MAT4(out, 0, 0) = sx;
    MAT4(out, 1, 1) = sy;
    MAT4(out, 2, 2) = sz;
}

// The 3x3 is yaw about z times pitch about y times roll about x, so roll acts first. A positive
// pitch lowers the forward axis: at 90 degrees with scale 1 and no yaw, column 0 is (0, 0, -1).
// All sixteen elements are written, so out needs no earlier setup.
void Mat4_SetFromOriginAnglesScale(Mat4 *out, double x, double y, double z, double pitch, double yaw, double roll,
                                   double scale)
{
    double sp = 0, cp = 1, sy = 0, cy = 1, sr = 0, cr = 1;

    /* Zero angles skip their sine and cosine; the values are the same. */
    if (roll != 0) {
        sr = sin(roll * MATRIX_DEG2RAD);
        cr = cos(roll * MATRIX_DEG2RAD);
    }
    if (pitch != 0 || roll != 0) {
        sp = sin(pitch * MATRIX_DEG2RAD);
        cp = cos(pitch * MATRIX_DEG2RAD);
    }
    if (yaw != 0 || pitch != 0 || roll != 0) {
        sy = sin(yaw * MATRIX_DEG2RAD);
        cy = cos(yaw * MATRIX_DEG2RAD);
    }
    MAT4(out, 0, 0) = scale * (cp * cy);
    MAT4(out, 1, 0) = scale * (cp * sy);
    MAT4(out, 2, 0) = scale * -sp;
    MAT4(out, 0, 1) = scale * (sr * sp * cy - cr * sy);
    MAT4(out, 1, 1) = scale * (sr * sp * sy + cr * cy);
    MAT4(out, 2, 1) = scale * (sr * cp);
    MAT4(out, 0, 2) = scale * (cr * sp * cy + sr * sy);
    MAT4(out, 1, 2) = scale * (cr * sp * sy - sr * cy);
    MAT4(out, 2, 2) = scale * (cr * cp);
    MAT4(out, 0, 3) = x;
    MAT4(out, 1, 3) = y;
    MAT4(out, 2, 3) = z;
    MAT4(out, 3, 0) = 0;
    MAT4(out, 3, 1) = 0;
    MAT4(out, 3, 2) = 0;
    MAT4(out, 3, 3) = 1;
}

void Mat4_FromVectors(Mat4 *out, const Vec3d forward, const Vec3d left, const Vec3d up, const Vec3d origin)
{
    Mat4 r = Mat4_Identity;
    int i;

    for (i = 0; i < 3; i++) {
        MAT4(&r, i, 0) = forward[i];
        MAT4(&r, i, 1) = left[i];
        MAT4(&r, i, 2) = up[i];
        MAT4(&r, i, 3) = origin[i];
    }
    *out = r;
}

// Expects a unit quaternion and does not normalise it. With qz and qw both 0.7071, (0,0) is 1 - 2
// * 0.5 = 0 and (1,0) is 2 * 0.5 = 1, a turn of 90 degrees about z.
void Mat4_SetFromOriginQuat(Mat4 *out, double x, double y, double z, double qx, double qy, double qz, double qw)
{
    *out = Mat4_Identity;
    MAT4(out, 0, 0) = 1 - 2 * (qy * qy + qz * qz);
    MAT4(out, 0, 1) = 2 * (qx * qy - qz * qw);
    MAT4(out, 0, 2) = 2 * (qx * qz + qy * qw);
    MAT4(out, 1, 0) = 2 * (qx * qy + qz * qw);
    MAT4(out, 1, 1) = 1 - 2 * (qx * qx + qz * qz);
    MAT4(out, 1, 2) = 2 * (qy * qz - qx * qw);
    MAT4(out, 2, 0) = 2 * (qx * qz - qy * qw);
    MAT4(out, 2, 1) = 2 * (qy * qz + qx * qw);
    MAT4(out, 2, 2) = 1 - 2 * (qx * qx + qy * qy);
    MAT4(out, 0, 3) = x;
    MAT4(out, 1, 3) = y;
    MAT4(out, 2, 3) = z;
}

// Rebuilds qw from unit length and takes the negative root, so the three parts must come from a
// quaternion whose w is not positive. With qx 0.6 and the others 0, the radicand is 0.64 and qw is
// -0.8.
void Mat4_SetFromOriginQuatXYZ(Mat4 *out, double x, double y, double z, double qx, double qy, double qz)
{
    double radicand = 1 - qx * qx - qy * qy - qz * qz;
    // Rounding can push the squares slightly above 1, which would make the root NaN, so qw becomes
    // 0 then.
    double qw = radicand > 0 ? -sqrt(radicand) : 0;

    Mat4_SetFromOriginQuat(out, x, y, z, qx, qy, qz, qw);
}

void Mat4_Concat(Mat4 *out, const Mat4 *a, const Mat4 *b)
{
    // The local result is required, because the helpers below pass m both as out and as a.
    Mat4 r;
    int i, j;

    for (i = 0; i < 4; i++)
        for (j = 0; j < 4; j++)
            MAT4(&r, i, j) = MAT4(a, i, 0) * MAT4(b, 0, j) + MAT4(a, i, 1) * MAT4(b, 1, j) +
                             MAT4(a, i, 2) * MAT4(b, 2, j) + MAT4(a, i, 3) * MAT4(b, 3, j);
    *out = r;
}

// The offset is in m's own space, so its rotation and scale apply to it: on a pure scale by 2,
// adding (1, 0, 0) moves the origin to (2, 0, 0).
void Mat4_ConcatTranslate(Mat4 *m, double x, double y, double z)
{
    Mat4 b;

    Mat4_SetTranslate(&b, x, y, z);
    Mat4_Concat(m, m, &b);
}

void Mat4_ConcatRotate(Mat4 *m, double angle, double ax, double ay, double az)
{
    Mat4 b;

    Mat4_SetRotate(&b, angle, ax, ay, az);
    Mat4_Concat(m, m, &b);
}

// Scales columns 0 to 2 and leaves the origin column unchanged, unlike Mat4_Scale, which has a
// separate factor for the origin.
void Mat4_ConcatScale(Mat4 *m, double s)
{
    Mat4 b;

    Mat4_SetScale(&b, s);
    Mat4_Concat(m, m, &b);
}

void Mat4_ConcatScale3(Mat4 *m, double sx, double sy, double sz)
{
    Mat4 b;

    Mat4_SetScale3(&b, sx, sy, sz);
    Mat4_Concat(m, m, &b);
}

void Mat4_Transpose(Mat4 *out, const Mat4 *in)
{
    Mat4 r;
    int i, j;

    for (i = 0; i < 4; i++)
        for (j = 0; j < 4; j++)
            MAT4(&r, i, j) = MAT4(in, j, i);
    *out = r;
}

/*
 * Gauss-Jordan elimination on [in | identity] with partial pivoting: for
 * each column the largest remaining entry is bubbled up from the bottom row
 * (swapping only on strictly greater), then the rows below are eliminated;
 * back-substitution normalises each row from the last one up.
 */
int Mat4_Invert(Mat4 *out, const Mat4 *in)
{
    // The left half starts as the input and the right half as the identity; the right half ends as
    // the inverse.
    double a[4][8];
    int r, c, j, k;

    for (r = 0; r < 4; r++) {
        for (j = 0; j < 4; j++) {
            a[r][j] = MAT4(in, r, j);
            a[r][4 + j] = r == j ? 1.0 : 0.0;
        }
    }
    for (c = 0; c < 3; c++) {
        for (r = 3; r > c; r--) {
            if (fabs(a[r][c]) > fabs(a[r - 1][c])) {
                double swap[8];
                memcpy(swap, a[r], sizeof(swap));
                memcpy(a[r], a[r - 1], sizeof(swap));
                memcpy(a[r - 1], swap, sizeof(swap));
            }
        }
        // The largest candidate has been moved to this row, so a zero means that the column has no
        // pivot and the matrix is singular. out has not been touched at that point.
        if (a[c][c] == 0)
            return 0;
        for (r = c + 1; r < 4; r++) {
            double factor = a[r][c] / a[c][c];
            // Starts after column c, whose result is known to be zero and is stored directly
            // below.
            for (j = c + 1; j < 8; j++)
                a[r][j] -= factor * a[c][j];
            a[r][c] = 0;
        }
    }
    if (a[3][3] == 0)
        return 0;
    // Rows below r already hold their final right halves, so their share is subtracted first;
    // multiplying by s then divides by this row's pivot.
    for (r = 3; r >= 0; r--) {
        double s = 1.0 / a[r][r];
        for (j = 4; j < 8; j++) {
            double v = a[r][j];
            for (k = r + 1; k < 4; k++)
                v -= a[r][k] * a[k][j];
            a[r][j] = v * s;
        }
    }
    for (r = 0; r < 4; r++)
        for (j = 0; j < 4; j++)
            MAT4(out, r, j) = a[r][4 + j];
    return 1;
}

void Mat4_InvertSimple(Mat4 *out, const Mat4 *in)
{
    /*
     * In locals, read before out is written (out may be in): filled element
     * by element, a temporary matrix made the compiler reload its own
     * partial stores, which stalled. The sums keep their order.
     */
    const double *m = in->m;
    double k = 1.0 / (m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
    double r00 = m[0] * k, r01 = m[4] * k, r02 = m[8] * k;
    double r10 = m[1] * k, r11 = m[5] * k, r12 = m[9] * k;
    double r20 = m[2] * k, r21 = m[6] * k, r22 = m[10] * k;
    double tx = m[3], ty = m[7], tz = m[11];
    double *o = out->m;

    o[0] = r00;
    o[1] = r01;
    o[2] = r02;
    o[3] = -(r00 * tx + r01 * ty + r02 * tz);
    o[4] = r10;
    o[5] = r11;
    o[6] = r12;
    o[7] = -(r10 * tx + r11 * ty + r12 * tz);
    o[8] = r20;
    o[9] = r21;
    o[10] = r22;
    o[11] = -(r20 * tx + r21 * ty + r22 * tz);
    o[12] = 0;
    o[13] = 0;
    o[14] = 0;
    o[15] = 1;
}

// Blends element by element, so a mix of two rotations is in general not a pure rotation. Each
// element reads just its own index, which lets out be a or b. At t = 0 finite inputs give exactly
// a.
void Mat4_Interpolate(Mat4 *out, const Mat4 *a, const Mat4 *b, double t)
{
    int i;

    for (i = 0; i < 16; i++)
        out->m[i] = a->m[i] + t * (b->m[i] - a->m[i]);
}

// The same blend with other rounding: for finite inputs it also gives exactly b at t = 1, which
// the difference form in Mat4_Interpolate can miss slightly.
void Mat4_Blend(Mat4 *out, const Mat4 *a, const Mat4 *b, double t)
{
    int i;

    for (i = 0; i < 16; i++)
        out->m[i] = a->m[i] * (1 - t) + b->m[i] * t;
}

// For a weighted sum, m starts out cleared and the weights should add up to 1; otherwise the
// bottom row no longer sums to 0, 0, 0, 1.
void Mat4_Accumulate(Mat4 *m, const Mat4 *in, double w)
{
    int i;

    for (i = 0; i < 16; i++)
        m->m[i] += w * in->m[i];
}

// Divides the whole 3x3 by the length of row 0, so it suits a uniform, nonzero scale.
// Mat4_NormalizeAxes handles axes of different lengths.
void Mat4_NormalizeScale(Mat4 *out, const Mat4 *in)
{
    double scale = Mat4_GetScale(in);
    Mat4 r = *in;
    int i, j;

    for (i = 0; i < 3; i++)
        for (j = 0; j < 3; j++)
            MAT4(&r, i, j) /= scale;
    *out = r;
}

void Mat4_NormalizeAxes(Mat4 *out, const Mat4 *in)
{
    Mat4 r = *in;
    int i, j;

    for (j = 0; j < 3; j++) {
        double length = sqrt(MAT4(in, 0, j) * MAT4(in, 0, j) + MAT4(in, 1, j) * MAT4(in, 1, j) +
                             MAT4(in, 2, j) * MAT4(in, 2, j));
        // A zero axis has no direction, so it is kept as it is instead of being divided by zero.
        if (length == 0)
            continue;
        for (i = 0; i < 3; i++)
            MAT4(&r, i, j) = MAT4(in, i, j) / length;
    }
    *out = r;
}

void Mat4_Scale(Mat4 *m, double rotateScale, double originScale)
{
    int i, j;

    for (i = 0; i < 3; i++) {
        for (j = 0; j < 3; j++)
            MAT4(m, i, j) *= rotateScale;
        MAT4(m, i, 3) *= originScale;
    }
}

Mat4 *Mat4_Abs(Mat4 *m)
{
    int i, j;

    for (i = 0; i < 3; i++)
        for (j = 0; j < 3; j++)
            MAT4(m, i, j) = fabs(MAT4(m, i, j));
    return m;
}

// Treats each column as a homogeneous point and moves it along the normal by factor times its
// plane distance g. With a unit normal, -2 mirrors and -1 projects onto the plane. For normal (0,
// 0, 1), dist 10 and an origin at z = 15, g is 5 and factor -2 gives z = 5.
void Mat4_Reflect(Mat4 *m, double nx, double ny, double nz, double dist, double factor)
{
    int c;

    for (c = 0; c < 4; c++) {
        // All four values are read before the column is overwritten, since g needs the old ones.
        // An axis column has w = 0, so dist has no effect on it.
        double x = MAT4(m, 0, c), y = MAT4(m, 1, c), z = MAT4(m, 2, c), w = MAT4(m, 3, c);
        double g = nx * x + ny * y + nz * z - dist * w;
        MAT4(m, 0, c) = x + factor * nx * g;
        MAT4(m, 1, c) = y + factor * ny * g;
        MAT4(m, 2, c) = z + factor * nz * g;
    }
}

void Mat4_GetOrigin(const Mat4 *m, Vec3d out)
{
    out[0] = MAT4(m, 0, 3);
    out[1] = MAT4(m, 1, 3);
    out[2] = MAT4(m, 2, 3);
}

void Mat4_SetOrigin(Mat4 *m, double x, double y, double z)
{
    MAT4(m, 0, 3) = x;
    MAT4(m, 1, 3) = y;
    MAT4(m, 2, 3) = z;
}

void Mat4_AdjustOrigin(Mat4 *m, double dx, double dy, double dz)
{
    MAT4(m, 0, 3) += dx;
    MAT4(m, 1, 3) += dy;
    MAT4(m, 2, 3) += dz;
}

// The length of row 0 of the 3x3. It equals the scale of a uniformly scaled rotation; with unequal
// axis scales it mixes them.
double Mat4_GetScale(const Mat4 *m)
{
    return sqrt(MAT4(m, 0, 0) * MAT4(m, 0, 0) + MAT4(m, 0, 1) * MAT4(m, 0, 1) + MAT4(m, 0, 2) * MAT4(m, 0, 2));
}

void Mat4_ToVectors(const Mat4 *in, Vec3d forward, Vec3d left, Vec3d up, Vec3d origin)
{
    // The copy lets the output vectors overlap the input matrix. A NULL output is skipped.
    Mat4 m = *in;
    int i;

    for (i = 0; i < 3; i++) {
        if (forward)
            forward[i] = MAT4(&m, i, 0);
        if (left)
            left[i] = MAT4(&m, i, 1);
        if (up)
            up[i] = MAT4(&m, i, 2);
        if (origin)
            origin[i] = MAT4(&m, i, 3);
    }
}

void Mat4_TransformPoint(const Mat4 *m, const Vec3d in, Vec3d out)
{
    // Copied first, so that out may be the same array as in.
    double x = in[0], y = in[1], z = in[2];

    out[0] = MAT4(m, 0, 0) * x + MAT4(m, 0, 1) * y + MAT4(m, 0, 2) * z + MAT4(m, 0, 3);
    out[1] = MAT4(m, 1, 0) * x + MAT4(m, 1, 1) * y + MAT4(m, 1, 2) * z + MAT4(m, 1, 3);
    out[2] = MAT4(m, 2, 0) * x + MAT4(m, 2, 1) * y + MAT4(m, 2, 2) * z + MAT4(m, 2, 3);
}

// For directions: the origin is left out, but a scale in the 3x3 still applies.
void Mat4_Rotate3(const Mat4 *m, const Vec3d in, Vec3d out)
{
    double x = in[0], y = in[1], z = in[2];

    out[0] = MAT4(m, 0, 0) * x + MAT4(m, 0, 1) * y + MAT4(m, 0, 2) * z;
    out[1] = MAT4(m, 1, 0) * x + MAT4(m, 1, 1) * y + MAT4(m, 1, 2) * z;
    out[2] = MAT4(m, 2, 0) * x + MAT4(m, 2, 1) * y + MAT4(m, 2, 2) * z;
}

void Mat4_TransformVec4(const Mat4 *m, const double in[4], double out[4])
{
    double v[4] = {in[0], in[1], in[2], in[3]};
    int i;

    for (i = 0; i < 4; i++)
        out[i] = MAT4(m, i, 0) * v[0] + MAT4(m, i, 1) * v[1] + MAT4(m, i, 2) * v[2] + MAT4(m, i, 3) * v[3];
}

/* Shared by both plane forms: n' = (3x3 x n) / scale; returns n'·t. */
static double Mat4_TransformPlaneNormal(const Mat4 *m, double nx, double ny, double nz, double out[4], double *scale)
{
    Vec3d n = {nx, ny, nz};
    Vec3d r;

    *scale = Mat4_GetScale(m);
    Mat4_Rotate3(m, n, r);
    // The 3x3 has multiplied the normal by the scale; dividing restores its old length. out[3] is
    // left for the caller to fill.
    out[0] = r[0] / *scale;
    out[1] = r[1] / *scale;
    out[2] = r[2] / *scale;
    return out[0] * MAT4(m, 0, 3) + out[1] * MAT4(m, 1, 3) + out[2] * MAT4(m, 2, 3);
}

// For planes written as n·p = dist. The plane z = 5 under scale 2 and a move of 3 along z gets 5 *
// 2 + 3 = 13, which is where its points land.
void Mat4_TransformPlane(const Mat4 *m, double nx, double ny, double nz, double dist, double out[4])
{
    double scale;
    double shift = Mat4_TransformPlaneNormal(m, nx, ny, nz, out, &scale);

    out[3] = dist * scale + shift;
}

// For planes written as n·p + dist = 0, so the shift is subtracted: the plane z = 5 has dist -5,
// and scale 2 with a move of 3 gives -10 - 3 = -13.
void Mat4_TransformPlaneNegDist(const Mat4 *m, double nx, double ny, double nz, double dist, double out[4])
{
    double scale;
    double shift = Mat4_TransformPlaneNormal(m, nx, ny, nz, out, &scale);

    out[3] = dist * scale - shift;
}

void Mat4_ToDoubleArrayColumnMajor(const Mat4 *in, double out[16])
{
    // Both sides are doubles and may share storage, so the transposed write reads from a copy. The
    // origin ends up in out[12] to out[14].
    Mat4 m = *in;
    int r, c;

    for (r = 0; r < 4; r++)
        for (c = 0; c < 4; c++)
            out[c * 4 + r] = MAT4(&m, r, c);
}

void Mat4_FromDoubleArrayColumnMajor(Mat4 *out, const double in[16])
{
    Mat4 m;
    int r, c;

    for (r = 0; r < 4; r++)
        for (c = 0; c < 4; c++)
            MAT4(&m, r, c) = in[c * 4 + r];
    *out = m;
}

void Mat4_ToDoubleArray(const Mat4 *in, double out[16])
{
    // memmove, because out may overlap the matrix's own array.
    memmove(out, in->m, sizeof(in->m));
}

void Mat4_FromDoubleArray(Mat4 *out, const double in[16])
{
    memmove(out->m, in, sizeof(out->m));
}

void Mat4_ToFloatArrayColumnMajor(const Mat4 *in, float out[16])
{
    int r, c;

    for (r = 0; r < 4; r++)
        for (c = 0; c < 4; c++)
            out[c * 4 + r] = (float)MAT4(in, r, c);
}

void Mat4_FromFloatArrayColumnMajor(Mat4 *out, const float in[16])
{
    int r, c;

    for (r = 0; r < 4; r++)
        for (c = 0; c < 4; c++)
            MAT4(out, r, c) = in[c * 4 + r];
}

void Mat4_ToFloatArray(const Mat4 *in, float out[16])
{
    int i;

    for (i = 0; i < 16; i++)
        out[i] = (float)in->m[i];
}

void Mat4_FromFloatArray(Mat4 *out, const float in[16])
{
    int i;

    for (i = 0; i < 16; i++)
        out->m[i] = in[i];
}

// The first twelve elements are rows 0 to 2; the bottom row is dropped, and Mat4_FromFloat12 puts
// 0, 0, 0, 1 back.
void Mat4_ToFloat12(const Mat4 *in, float out[12])
{
    int i;

    for (i = 0; i < 12; i++)
        out[i] = (float)in->m[i];
}

void Mat4_FromFloat12(Mat4 *out, const float in[12])
{
    int i;

    for (i = 0; i < 12; i++)
        out->m[i] = in[i];
    MAT4(out, 3, 0) = 0;
    MAT4(out, 3, 1) = 0;
    MAT4(out, 3, 2) = 0;
    MAT4(out, 3, 3) = 1;
}

// Packs each column as three floats, so the origin lands in out[9] to out[11].
void Mat4_ToFloat12ColumnMajor(const Mat4 *in, float out[12])
{
    int r, c;

    for (c = 0; c < 4; c++)
        for (r = 0; r < 3; r++)
            out[c * 3 + r] = (float)MAT4(in, r, c);
}

void Mat4_FromFloat12ColumnMajor(Mat4 *out, const float in[12])
{
    int r, c;

    for (c = 0; c < 4; c++)
        for (r = 0; r < 3; r++)
            MAT4(out, r, c) = in[c * 3 + r];
    MAT4(out, 3, 0) = 0;
    MAT4(out, 3, 1) = 0;
    MAT4(out, 3, 2) = 0;
    MAT4(out, 3, 3) = 1;
}

/* Rotation to quaternion in single precision, branching on the trace and diagonal. */
void Mat4_ToOriginQuat(const Mat4 *in, float origin[3], float quat[4])
{
    float m00 = (float)MAT4(in, 0, 0), m01 = (float)MAT4(in, 0, 1), m02 = (float)MAT4(in, 0, 2);
    float m10 = (float)MAT4(in, 1, 0), m11 = (float)MAT4(in, 1, 1), m12 = (float)MAT4(in, 1, 2);
    float m20 = (float)MAT4(in, 2, 0), m21 = (float)MAT4(in, 2, 1), m22 = (float)MAT4(in, 2, 2);
    // For an unscaled rotation the trace is 4w² - 1. The branches choose a component whose square
    // is at least 1/4, which keeps s at 1 or more and the division by it stable. A scaled 3x3
    // breaks this relation.
    float tr = m00 + m11 + m22;
    float s, h;

    origin[0] = (float)MAT4(in, 0, 3);
    origin[1] = (float)MAT4(in, 1, 3);
    origin[2] = (float)MAT4(in, 2, 3);
    if (tr > 0) {
        // s is twice w. For the identity the trace is 3, s is 2, h is 0.25 and w comes out as 1.
        s = sqrtf(1.0f + tr);
        h = 0.5f / s;
        quat[0] = (m21 - m12) * h;
        quat[1] = (m02 - m20) * h;
        quat[2] = (m10 - m01) * h;
        quat[3] = s * 0.5f;
    } else if (m00 > m11 && m00 > m22) {
        // s is twice x here. A half turn about x has the diagonal 1, -1, -1, so s is 2 and x is 1.
        // The next two branches do the same for y and z.
        s = sqrtf(1.0f + m00 - m11 - m22);
        h = 0.5f / s;
        quat[0] = s * 0.5f;
        quat[1] = (m10 + m01) * h;
        quat[2] = (m02 + m20) * h;
        quat[3] = (m21 - m12) * h;
    } else if (m11 > m22) {
        s = sqrtf(1.0f + m11 - m00 - m22);
        h = 0.5f / s;
        quat[0] = (m10 + m01) * h;
        quat[1] = s * 0.5f;
        quat[2] = (m21 + m12) * h;
        quat[3] = (m02 - m20) * h;
    } else {
        s = sqrtf(1.0f + m22 - m00 - m11);
        h = 0.5f / s;
        quat[0] = (m02 + m20) * h;
        quat[1] = (m21 + m12) * h;
        quat[2] = s * 0.5f;
        quat[3] = (m10 - m01) * h;
    }
}

// Stores the scaled origin and the x, y, z of the quaternion, saturated to 16 bits. With scale 8
// an origin of 100.3 is stored as 802, and reading it back with scale 0.125 gives 100.25.
void Mat4_ToShort6(const Mat4 *in, float scale, int16_t out[6])
{
    float origin[3], quat[4];
    float n, factor = 0;
    int i;

    Mat4_ToOriginQuat(in, origin, quat);
    n = quat[0] * quat[0] + quat[1] * quat[1] + quat[2] * quat[2] + quat[3] * quat[3];
    // Normalises to the range of a short and flips the quaternion if w is not negative, because
    // Mat4_FromShort6 rebuilds w as the negative root. Both signs describe the same rotation. For
    // 90 degrees about z, 0.7071 is stored as -23169.
    if (n != 0)
        factor = (quat[3] >= 0 ? -32767.0f : 32767.0f) / sqrtf(n);
    for (i = 0; i < 3; i++) {
        out[i] = Mat4_SaturateShort(origin[i] * scale);
        out[3 + i] = Mat4_SaturateShort(quat[i] * factor);
    }
}

void Mat4_FromShort6(Mat4 *out, float scale, const int16_t in[6])
{
    // Very nearly 1/32767, which undoes the factor used in Mat4_ToShort6.
    const float unit = 3.0518509e-05f;
    float x = in[3] * unit, y = in[4] * unit, z = in[5] * unit;
    // The three truncated components can be slightly off, so a radicand that is not positive gives
    // w = 0 instead of a NaN.
    float radicand = 1.0f - x * x - y * y - z * z;
    float w = radicand > 0 ? -sqrtf(radicand) : 0.0f;

    Mat4_SetFromOriginQuat(out, in[0] * scale, in[1] * scale, in[2] * scale, x, y, z, w);
}

// Tests the exponent bits and the top mantissa bit together. Infinity, 0x7f800000, lacks the
// latter and is rejected, as is a NaN without that bit; the sign is ignored.
int Math_IsNaNf(float value)
{
    uint32_t bits;

    memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x7fc00000u) == 0x7fc00000u;
}

// The double form of the same test: eleven exponent bits plus the top mantissa bit, so infinity
// fails here too.
int Math_IsNaNd(double value)
{
    uint64_t bits;

    memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x7ff8000000000000ull) == 0x7ff8000000000000ull;
}
