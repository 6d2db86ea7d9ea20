/*
 * Fuzzes polygon splitting and the shadow-volume BSP with arbitrary
 * polygons, NaNs and infinities included. Input: a byte choosing the
 * tree's room, the origin (three doubles), then records of a point count,
 * a flags byte and that many points (three raw doubles each). Every
 * polygon is split and clipped against a plane made of its own bytes into
 * arrays of exactly the flags' maxima, then inserted into (or tested
 * against) the tree; counts and results must stay within their bounds.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "polygon.h"
#include "svbsp.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    Fuzz_SilenceConsole();
    return 0;
}

static const int fuzz_rooms[] = {0, 2, 3, 16, 64, 512};

static double Fuzz_Double(const uint8_t *p)
{
    double v;
    memcpy(&v, p, sizeof(v));
    return v;
}

static void Fuzz_Split(int count, const Vec3d *points, int flags)
{
    int maxFront = flags & 7 ? (flags & 7) * 3 : 0;
    int maxBack = (flags >> 3) & 7 ? ((flags >> 3) & 7) * 3 : 0;
    Vec3d *front = (Vec3d *)malloc(sizeof(Vec3d) * (maxFront ? maxFront : 1));
    Vec3d *back = (Vec3d *)malloc(sizeof(Vec3d) * (maxBack ? maxBack : 1));
    Vec3d *clipped = (Vec3d *)malloc(sizeof(Vec3d) * (maxFront ? maxFront : 1));
    double n[4] = {1, 0, 0, 0};
    int nf = -1, nb = -1, on = -1, nc;

    if (count > 0) {
        /* The first point as the normal, the last point's x as the distance. */
        memcpy(n, points[0], sizeof(Vec3d));
        n[3] = points[count - 1][0];
    }
    Poly_SplitD(count, points, n[0], n[1], n[2], n[3], SVBSP_EPSILON, maxFront, front, &nf, maxBack, back, &nb, &on);
    nc = Poly_ClipD(count, points, n[0], n[1], n[2], n[3], SVBSP_EPSILON, maxFront, clipped);
    if (count <= 0 && (nf || nb || on || nc))
        abort();
    if (nf < 0 || nb < 0 || on < 0 || nf > 2 * count || nb > 2 * count || on > 2 * count || nc != nf)
        abort();
    if (maxFront && memcmp(front, clipped, sizeof(Vec3d) * (size_t)(nf < maxFront ? nf : maxFront)))
        abort();
    Poly_SplitD(count, points, n[0], n[1], n[2], n[3], SVBSP_EPSILON, maxFront, front, NULL, maxBack, back, NULL,
                NULL);
    free(front);
    free(back);
    free(clipped);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static SVBSP_Node nodes[512];
    SVBSP_State state;
    Vec3d origin = {0, 0, 0};
    size_t at = 0;
    int room;

    if (size < 1)
        return 0;
    room = fuzz_rooms[data[at++] % (sizeof(fuzz_rooms) / sizeof(fuzz_rooms[0]))];
    if (size - at >= sizeof(Vec3d)) {
        for (int k = 0; k < 3; k++)
            origin[k] = Fuzz_Double(data + at + 8 * k);
        at += sizeof(Vec3d);
    }
    SVBSP_Init(&state, origin, room, nodes);

    while (size - at >= 2) {
        int count = data[at];
        int flags = data[at + 1];
        int available = (int)((size - at - 2) / sizeof(Vec3d));
        Vec3d *points;
        int result;

        at += 2;
        if (count > available)
            count = available;
        /* Exactly count points: a read past them is caught. */
        points = (Vec3d *)malloc(sizeof(Vec3d) * (count ? count : 1));
        for (int i = 0; i < count; i++)
            for (int k = 0; k < 3; k++)
                points[i][k] = Fuzz_Double(data + at + sizeof(Vec3d) * i + 8 * k);
        at += sizeof(Vec3d) * count;

        Fuzz_Split(count, points, flags);
        result = SVBSP_AddPolygon(&state, count, points, (flags & 0x80) != 0, NULL, NULL, 0);
        if (result < 0 || result > 3 || (count < 3 && result))
            abort();
        if (state.numnodes < 0 || state.numnodes > room || (room < 3 && state.numnodes))
            abort();
        free(points);
    }
    return 0;
}
