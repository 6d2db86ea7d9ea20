/*
 * r_debug.cpp -- debug boxes, axes and the editor grid.
 *
 * Each operation is one glBegin/glEnd block between two check points: no
 * check point may fall inside the block, where reading the GL error is
 * itself an error. Colours inside a block go straight to glColor4f for the
 * same reason.
 */
#include "r_debug.h"

#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"

static void R_Debug_Vertex(double x, double y, double z)
{
    glVertex3f((GLfloat)x, (GLfloat)y, (GLfloat)z);
}

static void R_Debug_Line(double x0, double y0, double z0, double x1, double y1, double z1)
{
    R_Debug_Vertex(x0, y0, z0);
    R_Debug_Vertex(x1, y1, z1);
}

void R_DrawBox(const Vec3d mins, const Vec3d maxs)
{
    /* Corner k takes x from maxs when bit 0 is set, y by bit 1, z by bit 2. */
    static const unsigned char edges[12][2] = {
        {0, 1}, {2, 3}, {4, 5}, {6, 7}, /* along x */
        {0, 2}, {1, 3}, {4, 6}, {5, 7}, /* along y */
        {0, 4}, {1, 5}, {2, 6}, {3, 7}, /* along z */
    };
    /* +x, -x, +y, -y, +z, -z, each counter-clockwise seen from outside. */
    static const unsigned char faces[6][4] = {
        {5, 1, 3, 7}, {6, 2, 0, 4}, {7, 3, 2, 6}, {4, 0, 1, 5}, {4, 5, 7, 6}, {1, 0, 2, 3},
    };
    double corners[8][3];
    int k;
    int i;

    for (k = 0; k < 8; k++) {
        corners[k][0] = (k & 1) ? maxs[0] : mins[0];
        corners[k][1] = (k & 2) ? maxs[1] : mins[1];
        corners[k][2] = (k & 4) ? maxs[2] : mins[2];
    }
    R_CheckError();
    if (R_State.drawMode == R_DRAWMODE_DEBUG) {
        glBegin(GL_LINES);
        for (i = 0; i < 12; i++)
            for (k = 0; k < 2; k++) {
                const double *c = corners[edges[i][k]];
                R_Debug_Vertex(c[0], c[1], c[2]);
            }
    } else {
        glBegin(GL_QUADS);
        for (i = 0; i < 6; i++)
            for (k = 0; k < 4; k++) {
                const double *c = corners[faces[i][k]];
                R_Debug_Vertex(c[0], c[1], c[2]);
            }
    }
    glEnd();
    R_CheckError();
}

void R_DrawAxes(const Vec3d origin, const Vec3d xAxis, const Vec3d yAxis, const Vec3d zAxis, float intensity)
{
    const double *axes[3] = {xAxis, yAxis, zAxis};
    int a;

    if (R_State.drawMode != R_DRAWMODE_DEBUG)
        return;
    R_CheckError();
    glBegin(GL_LINES);
    for (a = 0; a < 3; a++) {
        glColor4f(a == 0 ? intensity : 0, a == 1 ? intensity : 0, a == 2 ? intensity : 0, 1);
        R_Debug_Line(origin[0], origin[1], origin[2], origin[0] + axes[a][0], origin[1] + axes[a][1],
                     origin[2] + axes[a][2]);
    }
    glEnd();
    R_CheckError();
}

void R_DrawGrid(float gridIntensity, float axisIntensity, int i0, int i1, int j0, int j1)
{
    float a = gridIntensity;
    float h = gridIntensity * 0.5f;
    float b = axisIntensity;
    long long n;

    if (R_State.drawMode != R_DRAWMODE_DEBUG)
        return;
    R_CheckError();
    glBegin(GL_LINES);
    if (a > 0) {
        /* The z = 0 plane at full intensity, x = 0 and y = 0 at half. */
        glColor4f(a, 0, 0, 1);
        for (n = i0; n <= i1; n++)
            R_Debug_Line((double)n, j0, 0, (double)n, j1, 0);
        glColor4f(0, a, 0, 1);
        for (n = j0; n <= j1; n++)
            R_Debug_Line(i0, (double)n, 0, i1, (double)n, 0);
        glColor4f(h, 0, 0, 1);
        for (n = i0; n <= i1; n++)
            R_Debug_Line((double)n, 0, j0, (double)n, 0, j1);
        glColor4f(0, 0, h, 1);
        for (n = j0; n <= j1; n++)
            R_Debug_Line(i0, 0, (double)n, i1, 0, (double)n);
        glColor4f(0, h, 0, 1);
        for (n = i0; n <= i1; n++)
            R_Debug_Line(0, (double)n, j0, 0, (double)n, j1);
        glColor4f(0, 0, h, 1);
        for (n = j0; n <= j1; n++)
            R_Debug_Line(0, i0, (double)n, 0, i1, (double)n);
    }
    if (b > 0) {
        glColor4f(b, 0, 0, 1);
        R_Debug_Line(0, 0, 0, 1, 0, 0);
        glColor4f(0, b, 0, 1);
        R_Debug_Line(0, 0, 0, 0, 1, 0);
        glColor4f(0, 0, b, 1);
        R_Debug_Line(0, 0, 0, 0, 0, 1);
    }
    glEnd();
    glColor4f(a, a, a, 1);
    R_CheckError();
}
