/* Squares on planes, clipping and splitting of convex polygons, in both precisions. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "polygon.h"
#include "test_support.h"

namespace {

// Half the thickness of the band around a plane in which a corner counts as lying on it. A power
// of two, so the cast to float in PolyF loses nothing and both precisions use the same band.
const double Epsilon = 1.0 / 1024.0;

/* Both precisions through one interface, so that every case runs on each. */
struct PolyF {
    typedef float Point[3];
    static const char *Name() { return "float"; }
    static void Split(int count, const Point *points, const double plane[4], int maxFront, Point *front,
                      int *frontCount, int maxBack, Point *back, int *backCount, int *on)
    {
        Poly_SplitF(count, points, (float)plane[0], (float)plane[1], (float)plane[2], (float)plane[3], (float)Epsilon,
                    maxFront, front, frontCount, maxBack, back, backCount, on);
    }
    static int Clip(int count, const Point *points, const double plane[4], int maxOut, Point *out)
    {
        return Poly_ClipF(count, points, (float)plane[0], (float)plane[1], (float)plane[2], (float)plane[3],
                          (float)Epsilon, maxOut, out);
    }
    static void Quad(Point *out, const double plane[4], double radius)
    {
        Poly_PlaneQuadF(out, (float)plane[0], (float)plane[1], (float)plane[2], (float)plane[3], (float)radius);
    }
    static double Tolerance() { return 1e-4; }
};

// The test templates reach the functions by member name alone, so this type has to offer the same
// members with the same parameters as PolyF.
struct PolyD {
    typedef double Point[3];
    static const char *Name() { return "double"; }
    static void Split(int count, const Point *points, const double plane[4], int maxFront, Point *front,
                      int *frontCount, int maxBack, Point *back, int *backCount, int *on)
    {
        Poly_SplitD(count, points, plane[0], plane[1], plane[2], plane[3], Epsilon, maxFront, front, frontCount,
                    maxBack, back, backCount, on);
    }
    static int Clip(int count, const Point *points, const double plane[4], int maxOut, Point *out)
    {
        return Poly_ClipD(count, points, plane[0], plane[1], plane[2], plane[3], Epsilon, maxOut, out);
    }
    static void Quad(Point *out, const double plane[4], double radius)
    {
        Poly_PlaneQuadD(out, plane[0], plane[1], plane[2], plane[3], radius);
    }
    static double Tolerance() { return 1e-9; }
};

// Widening float to double is exact, so two results compared through this function are equal just
// when their coordinates are equal in the original precision.
template <typename P> std::vector<std::vector<double>> Points(const typename P::Point *points, int count)
{
    std::vector<std::vector<double>> out;
    for (int i = 0; i < count; i++)
        out.push_back({(double)points[i][0], (double)points[i][1], (double)points[i][2]});
    return out;
}

template <typename P> void Load(typename P::Point *out, const std::vector<std::vector<double>> &in)
{
    // Adding 0 makes the operand a plain value: decltype(out[i][k]) is a reference type,
    // decltype(out[i][k] + 0) is float or double. The caller's array has to hold at least
    // in.size() points.
    for (size_t i = 0; i < in.size(); i++)
        for (int k = 0; k < 3; k++)
            out[i][k] = (decltype(out[i][k] + 0))in[i][k];
}

// The result is a true distance only for a normal of length 1. The fourth plane number is
// subtracted: for {0, 0, 1, -3} the origin gives 0 + 3 = 3, in front.
double SignedDistance(const std::vector<double> &p, const double plane[4])
{
    return plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] - plane[3];
}

const std::vector<std::vector<double>> UnitSquare = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

template <typename P> void SplitTable()
{
    typedef typename P::Point Point;
    // Expected corners are compared index by index, so the starting corner counts too. For x = 0.5
    // corner 0 is behind and corner 1 in front, so the crossing (0.5, 0, 0) opens the front part.
    // In the triangle case corner 0 is at distance -0.0001, inside the band of about 0.00098, and
    // the back part is that one point.
    const struct {
        const char *what;
        std::vector<std::vector<double>> polygon;
        double plane[4];
        std::vector<std::vector<double>> front, back;
        int on;
    } cases[] = {
        {"square across x = 0.5", UnitSquare, {1, 0, 0, 0.5},
         {{0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 1, 0}}, {{0, 0, 0}, {0.5, 0, 0}, {0.5, 1, 0}, {0, 1, 0}}, 2},
        {"square in its own plane", UnitSquare, {0, 0, 1, 0}, UnitSquare, UnitSquare, 4},
        {"square in front", UnitSquare, {0, 0, 1, -3}, UnitSquare, {}, 0},
        {"square behind", UnitSquare, {0, 0, -1, 3}, {}, UnitSquare, 0},
        /* A corner inside the band belongs to both parts and makes no crossing of its own. */
        {"triangle with a corner on the plane", {{0, 0, 0}, {2, -1, 0}, {2, 1, 0}}, {1, 0, 0, 0.0001},
         {{0, 0, 0}, {2, -1, 0}, {2, 1, 0}}, {{0, 0, 0}}, 1},
        {"no points", {}, {1, 0, 0, 0}, {}, {}, 0},
    };
    for (const auto &c : cases) {
        Point in[8], front[8], back[8];
        Load<P>(in, c.polygon);
        // No count can be -7, so a count the split leaves unwritten shows up as a mismatch.
        int nf = -7, nb = -7, on = -7;
        P::Split((int)c.polygon.size(), in, c.plane, 8, front, &nf, 8, back, &nb, &on);
        EXPECT_EQ(nf, (int)c.front.size()) << P::Name() << " " << c.what;
        EXPECT_EQ(nb, (int)c.back.size()) << P::Name() << " " << c.what;
        EXPECT_EQ(on, c.on) << P::Name() << " " << c.what;
        // The loops below index the expected corners by the counts received; after a mismatch they
        // could read past the end.
        if (nf != (int)c.front.size() || nb != (int)c.back.size())
            continue;
        std::vector<std::vector<double>> gotFront = Points<P>(front, nf), gotBack = Points<P>(back, nb);
        for (int i = 0; i < nf; i++)
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(gotFront[i][k], c.front[i][k], P::Tolerance()) << P::Name() << " " << c.what << " " << i;
        for (int i = 0; i < nb; i++)
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(gotBack[i][k], c.back[i][k], P::Tolerance()) << P::Name() << " " << c.what << " " << i;

        /* The clip is the split's front part. */
        Point clipped[8];
        int nc = P::Clip((int)c.polygon.size(), in, c.plane, 8, clipped);
        EXPECT_EQ(Points<P>(clipped, nc), Points<P>(front, nf)) << P::Name() << " " << c.what;
    }
}

/* Results beyond the maximum are counted in full, written only up to it; null counts are allowed. */
template <typename P> void Maximum()
{
    typedef typename P::Point Point;
    const double across[4] = {1, 0, 0, 0.5};
    Point in[4], front[4], back[4], clipped[4];
    Load<P>(in, UnitSquare);
    // A byte pattern no result of this split has, so a point that was written to can be told from
    // one left alone.
    memset(front, 0x5a, sizeof(front));
    memset(back, 0x5a, sizeof(back));
    memset(clipped, 0x5a, sizeof(clipped));
    std::string untouched(sizeof(Point), 0x5a);
    int nf = 0, nb = 0;
    // Both parts have 4 corners, but there is room for 3 in front and 1 behind. The counts still
    // come back as 4, and front[3] and back[1], the first points past the limits, keep their fill.
    P::Split(4, in, across, 3, front, &nf, 1, back, &nb, nullptr);
    EXPECT_EQ(nf, 4) << P::Name();
    EXPECT_EQ(nb, 4) << P::Name();
    EXPECT_EQ(std::string((const char *)front[3], sizeof(Point)), untouched) << P::Name();
    EXPECT_EQ(std::string((const char *)back[1], sizeof(Point)), untouched) << P::Name();
    EXPECT_NEAR((double)front[0][0], 0.5, P::Tolerance()) << P::Name();
    EXPECT_EQ(P::Clip(4, in, across, 3, clipped), 4) << P::Name();
    EXPECT_EQ(std::string((const char *)clipped[3], sizeof(Point)), untouched) << P::Name();
    EXPECT_EQ(P::Clip(0, in, across, 3, clipped), 0) << P::Name();
    EXPECT_EQ(P::Clip(-2, in, across, 3, clipped), 0) << P::Name();
    P::Split(4, in, across, 4, front, nullptr, 4, back, nullptr, nullptr);
}

template <typename P> void Quads()
{
    typedef typename P::Point Point;
    // The square is centred on the point of the plane nearest the origin, normal times distance:
    // {0, 0, -1, 2} gives (0, 0, -2), and radius 1 puts the corners 1 to each side of it. The
    // order of the corners is part of the expectation.
    const struct {
        double plane[4];
        double radius;
        std::vector<std::vector<double>> corners;
    } cases[] = {
        /* |nz| is the largest: reference axis x. */
        {{0, 0, 1, 5}, 100, {{100, 100, 5}, {100, -100, 5}, {-100, -100, 5}, {-100, 100, 5}}},
        /* Otherwise z. */
        {{1, 0, 0, 5}, 100, {{5, -100, 100}, {5, 100, 100}, {5, 100, -100}, {5, -100, -100}}},
        {{0, 0, -1, 2}, 1, {{1, -1, -2}, {1, 1, -2}, {-1, 1, -2}, {-1, -1, -2}}},
    };
    for (const auto &c : cases) {
        Point out[4];
        P::Quad(out, c.plane, c.radius);
        for (int i = 0; i < 4; i++)
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR((double)out[i][k], c.corners[i][k], P::Tolerance() * c.radius) << P::Name() << " " << i;
    }
    /* Any normal: the corners lie on the plane and make a square of side 2 x radius. */
    std::mt19937 rng(7);
    std::normal_distribution<double> gauss;
    for (int n = 0; n < 200; n++) {
        double v[3] = {gauss(rng), gauss(rng), gauss(rng)};
        double length = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        double plane[4] = {v[0] / length, v[1] / length, v[2] / length, gauss(rng) * 10};
        Point out[4];
        P::Quad(out, plane, 3);
        std::vector<std::vector<double>> corners = Points<P>(out, 4);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(SignedDistance(corners[i], plane), 0, P::Tolerance() * 100) << P::Name() << " " << n;
            const std::vector<double> &a = corners[i], &b = corners[(i + 1) % 4];
            double side = sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
            EXPECT_NEAR(side, 6, P::Tolerance() * 100) << P::Name() << " " << n;
        }
        // Four equal sides would also fit a flattened rhombus; its area would be below 6 * 6 = 36,
        // so the area check makes it a square.
        EXPECT_NEAR(Test_PolygonArea(corners), 36, P::Tolerance() * 1000) << P::Name() << " " << n;
    }
}

/*
 * Random convex polygons split by random planes: every output point lies on
 * its side of the band, and when no corner lies in the band, the parts'
 * areas add up to the polygon's.
 */
template <typename P> void RandomConvex()
{
    typedef typename P::Point Point;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    std::normal_distribution<double> gauss;
    int checkedAreas = 0, splits = 0;
    for (int n = 0; n < 2000; n++) {
        /* Corners at increasing angles around a centre, in a random plane. */
        int corners = 3 + (int)(unit(rng) * 10);
        std::vector<double> angles;
        for (int i = 0; i < corners; i++)
            angles.push_back(unit(rng) * 2 * M_PI);
        // Corners on a circle taken in order of angle form a convex polygon; unsorted angles would
        // in general give one that crosses itself.
        std::sort(angles.begin(), angles.end());
        double u[3] = {gauss(rng), gauss(rng), gauss(rng)}, w[3] = {gauss(rng), gauss(rng), gauss(rng)};
        double lu = sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        for (double &x : u)
            x /= lu;
        // Removes from w its part along u, which works because u already has length 1. After w is
        // scaled too, u and w are perpendicular unit vectors that span the polygon's plane.
        double dot = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
        for (int k = 0; k < 3; k++)
            w[k] -= dot * u[k];
        double lw = sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        for (double &x : w)
            x /= lw;
        double centre[3] = {gauss(rng) * 3, gauss(rng) * 3, gauss(rng) * 3}, radius = 0.5 + unit(rng) * 5;
        std::vector<std::vector<double>> polygon;
        for (double a : angles) {
            std::vector<double> p(3);
            for (int k = 0; k < 3; k++)
                p[k] = centre[k] + radius * (cos(a) * u[k] + sin(a) * w[k]);
            polygon.push_back(p);
        }
        double v[3] = {gauss(rng), gauss(rng), gauss(rng)};
        double lv = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        /* Through the polygon more often than not. */
        double plane[4] = {v[0] / lv, v[1] / lv, v[2] / lv,
                           (v[0] * centre[0] + v[1] * centre[1] + v[2] * centre[2]) / lv + gauss(rng) * radius * 0.5};

        Point in[16], front[32], back[32];
        Load<P>(in, polygon);
        // Area and distances are judged on the corners as the split received them, after rounding
        // to the type under test, not on the double originals.
        std::vector<std::vector<double>> rounded = Points<P>(in, corners);
        int nf = 0, nb = 0, on = 0;
        P::Split(corners, in, plane, 32, front, &nf, 32, back, &nb, &on);
        ASSERT_LE(nf, 2 * corners);
        ASSERT_LE(nb, 2 * corners);
        // A corner in the band goes to both parts, so front points may lie up to Epsilon behind
        // the plane and back points up to Epsilon in front; slack adds the rounding of the
        // precision.
        double slack = P::Tolerance() * 10;
        for (const auto &p : Points<P>(front, nf))
            ASSERT_GE(SignedDistance(p, plane), -Epsilon - slack) << P::Name() << " polygon " << n;
        for (const auto &p : Points<P>(back, nb))
            ASSERT_LE(SignedDistance(p, plane), Epsilon + slack) << P::Name() << " polygon " << n;
        // With a corner in the band the plane may pass beside it, and both parts then take the
        // corner itself; their areas need not add up, so such polygons are left out of the area
        // check.
        bool band = false;
        for (const auto &p : rounded)
            band = band || fabs(SignedDistance(p, plane)) <= Epsilon;
        if (band)
            continue;
        checkedAreas++;
        splits += nf && nb;
        double whole = Test_PolygonArea(rounded);
        double parts =
            (nf ? Test_PolygonArea(Points<P>(front, nf)) : 0) + (nb ? Test_PolygonArea(Points<P>(back, nb)) : 0);
        ASSERT_NEAR(parts, whole, whole * P::Tolerance() * 10) << P::Name() << " polygon " << n;
        // A plane clear of all corners crosses the outline of a convex polygon twice or not at
        // all.
        ASSERT_EQ(on, nf && nb ? 2 : 0) << P::Name() << " polygon " << n;
    }
    // Guards against an empty test: should nearly all polygons be skipped or missed by their
    // planes, the checks in the loop would pass without having looked at much.
    EXPECT_GT(checkedAreas, 1000);
    EXPECT_GT(splits, 500); /* most planes cut their polygon */
}

} // namespace

TEST(Polygon, SplitAndClipCases)
{
    SplitTable<PolyF>();
    SplitTable<PolyD>();
}

TEST(Polygon, CountsBeyondTheMaximum)
{
    Maximum<PolyF>();
    Maximum<PolyD>();
}

TEST(Polygon, SquaresOnPlanes)
{
    Quads<PolyF>();
    Quads<PolyD>();
}

TEST(Polygon, RandomConvexPolygonsSplitIntoTheirParts)
{
    // A failed ASSERT returns from RandomConvex alone, so the double run still takes place after a
    // float failure.
    RandomConvex<PolyF>();
    RandomConvex<PolyD>();
}
