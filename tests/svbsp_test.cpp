/* The shadow-volume BSP: its set-up, insertion and testing, growth limits, and a brute-force comparison. */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <vector>

#include "svbsp.h"
#include "test_support.h"

namespace {

typedef std::vector<std::vector<double>> Polygon;

/* What the callback saw: each lit fragment's points. */
struct Fragments {
    std::vector<Polygon> lit;
    int userInt = 0;
};

void Collect(void *user, int userInt, SVBSP_State *, int numpoints, const Vec3d *points)
{
    Fragments *f = (Fragments *)user;
    Polygon p;
    for (int i = 0; i < numpoints; i++)
        p.push_back({points[i][0], points[i][1], points[i][2]});
    f->lit.push_back(p);
    f->userInt = userInt;
}

/* A square facing the origin along +x at distance x, spanning y0..y1 and z0..z1. */
Polygon Square(double x, double y0, double y1, double z0, double z1)
{
    return {{x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}};
}

class SvbspTest : public ::testing::Test {
protected:
    std::vector<SVBSP_Node> nodes = std::vector<SVBSP_Node>(4096);
    SVBSP_State state;
    Fragments fragments;

    void Init(const Vec3d origin, int maxnodes = 4096) { SVBSP_Init(&state, origin, maxnodes, nodes.data()); }
    int Add(const Polygon &polygon, int insert)
    {
        std::vector<double> flat;
        for (const auto &p : polygon)
            flat.insert(flat.end(), p.begin(), p.end());
        fragments.lit.clear();
        return SVBSP_AddPolygon(&state, (int)polygon.size(), (const Vec3d *)flat.data(), insert, Collect, &fragments,
                                42);
    }
    double LitArea() const
    {
        double a = 0;
        for (const auto &p : fragments.lit)
            a += Test_PolygonArea(p);
        return a;
    }
    /* No node with a zero normal, and no node on the plane of one above it. */
    void ExpectPlanesOnPathsDiffer()
    {
        for (int i = 0; i < state.numnodes; i++) {
            const double *a = nodes[i].plane;
            ASSERT_FALSE(a[0] == 0 && a[1] == 0 && a[2] == 0) << "node " << i;
            for (int j = nodes[i].parent; j >= 0; j = nodes[j].parent) {
                const double *b = nodes[j].plane;
                double same = fabs(a[0] - b[0]) + fabs(a[1] - b[1]) + fabs(a[2] - b[2]) + fabs(a[3] - b[3]);
                double opposite = fabs(a[0] + b[0]) + fabs(a[1] + b[1]) + fabs(a[2] + b[2]) + fabs(a[3] + b[3]);
                ASSERT_GT(fmin(same, opposite), 1e-9) << "node " << i << " and its ancestor " << j;
            }
        }
    }
};

const Vec3d Origin = {0, 0, 0};

} // namespace

TEST_F(SvbspTest, StartsAsFourLitQuadrants)
{
    const Vec3d origin = {1, 2, 3};
    Init(origin);
    EXPECT_EQ(state.numnodes, 3);
    EXPECT_EQ(state.full, 0);
    const struct {
        int parent, front, back;
        double plane[4];
    } expected[] = {{-1, 1, 2, {1, 0, 0, 1}}, {0, -1, -1, {0, 1, 0, 2}}, {0, -1, -1, {0, 1, 0, 2}}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(nodes[i].parent, expected[i].parent) << i;
        EXPECT_EQ(nodes[i].children[0], expected[i].front) << i;
        EXPECT_EQ(nodes[i].children[1], expected[i].back) << i;
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(nodes[i].plane[k], expected[i].plane[k]) << i;
    }
    /* Too few points: 0, and no counter moves. */
    SVBSP_State before = state;
    EXPECT_EQ(Add({{5, 0, 0}, {5, 1, 0}}, 1), 0);
    EXPECT_EQ(Add({}, 0), 0);
    EXPECT_EQ(memcmp(&before, &state, sizeof(state)), 0);
}

TEST_F(SvbspTest, ShadowBehindAnInsertedSquare)
{
    Init(Origin);
    EXPECT_EQ(Add(Square(10, -1, 1, -1, 1), 1), SVBSP_RESULT_LIT);
    EXPECT_NEAR(LitArea(), 4, 1e-9);
    EXPECT_EQ(fragments.userInt, 42);
    EXPECT_EQ(state.insertedPolygonsLit, 1);
    /* The quadrant planes cut it in two, each fragment gets its own volume. */
    EXPECT_EQ(state.insertedFragmentsLit, 2);
    int nodesAfterFirst = state.numnodes;

    /* A smaller square straight behind it is wholly shadowed. */
    EXPECT_EQ(Add(Square(20, -0.5, 0.5, -0.5, 0.5), 0), SVBSP_RESULT_SHADOWED);
    EXPECT_TRUE(fragments.lit.empty());
    EXPECT_EQ(state.testedPolygonsShadowed, 1);
    EXPECT_EQ(state.testedFragmentsShadowed, 2);

    /* The same square in front of it is lit, one callback per lit fragment. */
    EXPECT_EQ(Add(Square(5, -0.5, 0.5, -0.5, 0.5), 0), SVBSP_RESULT_LIT);
    EXPECT_EQ((int)fragments.lit.size(), state.testedFragmentsLit);
    EXPECT_GE(fragments.lit.size(), 2u);
    EXPECT_NEAR(LitArea(), 1, 1e-9);

    /* Straddling the shadow's edge (y = 2 at x = 20): both bits, the callback for the lit part only. */
    EXPECT_EQ(Add(Square(20, 1.5, 2.5, -0.5, 0.5), 0), SVBSP_RESULT_SHADOWED | SVBSP_RESULT_LIT);
    EXPECT_NEAR(LitArea(), 0.5, 1e-9);
    for (const auto &f : fragments.lit)
        for (const auto &p : f)
            EXPECT_GE(p[1], 2 - 1e-6);
    EXPECT_EQ(state.numnodes, nodesAfterFirst); /* testing grows nothing */
    EXPECT_EQ(state.testedPolygonsLit, 2);
    EXPECT_EQ(state.full, 0);
    ExpectPlanesOnPathsDiffer();
}

TEST_F(SvbspTest, RoomForTooFewNodes)
{
    /* Fewer than 3: nothing written, empty and full, everything wholly lit. */
    for (int room : {0, 1, 2}) {
        std::vector<SVBSP_Node> small(3);
        memset(small.data(), 0x77, small.size() * sizeof(SVBSP_Node));
        std::vector<SVBSP_Node> copy = small;
        SVBSP_Init(&state, Origin, room, small.data());
        EXPECT_EQ(state.numnodes, 0) << room;
        EXPECT_EQ(state.full, 1) << room;
        for (int insert : {1, 0, 1}) {
            std::vector<double> flat;
            for (const auto &p : Square(10, -1, 1, -1, 1))
                flat.insert(flat.end(), p.begin(), p.end());
            fragments.lit.clear();
            EXPECT_EQ(SVBSP_AddPolygon(&state, 4, (const Vec3d *)flat.data(), insert, Collect, &fragments, 0),
                      SVBSP_RESULT_LIT)
                << room;
            ASSERT_EQ(fragments.lit.size(), 1u) << room;
            EXPECT_NEAR(LitArea(), 4, 1e-12) << room;
        }
        EXPECT_EQ(memcmp(small.data(), copy.data(), small.size() * sizeof(SVBSP_Node)), 0) << room;
        EXPECT_EQ(state.insertedPolygonsLit, 2);
        EXPECT_EQ(state.testedPolygonsLit, 1);
    }

    /* Exactly 3: the quadrants, and the first insertion is dropped, leaving the tree as it was. */
    Init(Origin, 3);
    std::vector<SVBSP_Node> before(nodes.begin(), nodes.begin() + 3);
    EXPECT_EQ(Add(Square(10, 1, 2, 1, 2), 1), SVBSP_RESULT_LIT);
    EXPECT_EQ(state.full, 1);
    EXPECT_EQ(state.numnodes, 3);
    EXPECT_EQ(memcmp(before.data(), nodes.data(), 3 * sizeof(SVBSP_Node)), 0);
    EXPECT_EQ(Add(Square(20, 1, 2, 1, 2), 0), SVBSP_RESULT_LIT); /* nothing casts a shadow */
}

TEST_F(SvbspTest, EdgesOnPlanesAlreadyOnThePathAddNoNodes)
{
    Init(Origin);
    /* Inside one quadrant: four edge planes and the cap. */
    EXPECT_EQ(Add(Square(10, 1, 3, 1, 3), 1), SVBSP_RESULT_LIT);
    EXPECT_EQ(state.numnodes, 3 + 5);
    /*
     * Its neighbour ends up in front of the shared edge's plane, below the
     * plane of the bottom edges: those two edges add nothing; its far edge,
     * its top edge (that plane lies on another branch) and its cap do.
     */
    EXPECT_EQ(Add(Square(10, 3, 5, 1, 3), 1), SVBSP_RESULT_LIT);
    EXPECT_EQ(state.numnodes, 3 + 5 + 3);
    ExpectPlanesOnPathsDiffer();
    EXPECT_EQ(Add(Square(30, 3.5, 14.5, 3.5, 8.5), 0), SVBSP_RESULT_SHADOWED); /* behind both */
}

/*
 * A zero-length plane would hold every point on it and hide every later
 * edge and cap below it: a square inserted under such a polygon's nodes
 * would cast no shadow.
 */
TEST_F(SvbspTest, DegenerateEdgesBecomeNoNodes)
{
    const struct {
        const char *what;
        Polygon polygon;
    } cases[] = {
        {"repeated point", {{10, 1, 1}, {10, 3, 1}, {10, 3, 3}, {10, 3, 3}, {10, 1, 3}}},
        /* The first edge, from (5, 1, 1) to (10, 2, 2), points away from the origin: the polygon is edge-on. */
        {"edge in line with the origin", {{10, 2, 2}, {10, 4, 2}, {5, 4, 1}, {5, 1, 1}}},
        {"first points in line", {{10, 1, 1}, {10, 2, 1}, {10, 3, 1}, {10, 3, 3}, {10, 1, 3}}},
    };
    for (const auto &c : cases) {
        Init(Origin);
        EXPECT_EQ(Add(c.polygon, 1), SVBSP_RESULT_LIT) << c.what;
        /* In front of it, in its quadrant, a square whose shadow a probe between the two lies in. */
        EXPECT_EQ(Add(Square(5, 0.6, 1.4, 0.6, 1.4), 1), SVBSP_RESULT_LIT) << c.what;
        ExpectPlanesOnPathsDiffer();
        EXPECT_EQ(Add(Square(8, 1.55, 1.65, 1.55, 1.65), 0), SVBSP_RESULT_SHADOWED) << c.what;
    }
}

namespace {

/* Where the segment from o to p crosses the convex polygon, by plain geometry. */
bool SegmentCrosses(const double o[3], const double p[3], const Polygon &poly, double *margin)
{
    double e1[3], e2[3], n[3];
    for (int k = 0; k < 3; k++) {
        e1[k] = poly[1][k] - poly[0][k];
        e2[k] = poly[2][k] - poly[0][k];
    }
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    double ln = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double &x : n)
        x /= ln;
    double dist = n[0] * poly[0][0] + n[1] * poly[0][1] + n[2] * poly[0][2];
    double dO = n[0] * o[0] + n[1] * o[1] + n[2] * o[2] - dist, dP = n[0] * p[0] + n[1] * p[1] + n[2] * p[2] - dist;
    *margin = fmin(*margin, fabs(dP));
    /* Where the ray meets the polygon's plane, and how far inside every edge's plane through o it runs. */
    bool inside = true;
    for (size_t i = 0; i < poly.size(); i++) {
        const std::vector<double> &a = poly[i], &b = poly[(i + 1) % poly.size()];
        double u[3] = {a[0] - o[0], a[1] - o[1], a[2] - o[2]}, v[3] = {b[0] - o[0], b[1] - o[1], b[2] - o[2]};
        double m[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        double lm = sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        double side = (m[0] * (p[0] - o[0]) + m[1] * (p[1] - o[1]) + m[2] * (p[2] - o[2])) / lm;
        *margin = fmin(*margin, fabs(side));
        /* Inside: on the side of the polygon's centre. */
        double c[3] = {0, 0, 0};
        for (const auto &q : poly)
            for (int k = 0; k < 3; k++)
                c[k] += q[k] / poly.size();
        double centreSide = m[0] * (c[0] - o[0]) + m[1] * (c[1] - o[1]) + m[2] * (c[2] - o[2]);
        inside = inside && side * centreSide > 0;
    }
    return inside && dO * dP < 0;
}

} // namespace

/*
 * Random quads, inserted in random order, against plain geometry: a small
 * polygon around a point is shadowed exactly when the segment from the
 * origin to the point crosses an inserted quad. Points close to a quad's
 * plane or to the plane through the origin and one of its edges are left out.
 */
TEST_F(SvbspTest, AgreesWithBruteForce)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(-1, 1);
    for (int round = 0; round < 20; round++) {
        const Vec3d origin = {unit(rng), unit(rng), unit(rng)};
        Init(origin);
        std::vector<Polygon> quads;
        for (int q = 0; q < 12; q++) {
            /* A rectangle of random size and orientation, 3 to 12 units away. */
            double c[3], u[3], w[3];
            double r = 3 + 9 * (unit(rng) + 1) / 2;
            for (int k = 0; k < 3; k++) {
                c[k] = unit(rng);
                u[k] = unit(rng);
                w[k] = unit(rng);
            }
            double lc = sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
            double lu = sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            for (int k = 0; k < 3; k++) {
                c[k] = origin[k] + c[k] / lc * r;
                u[k] /= lu;
            }
            double dot = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
            for (int k = 0; k < 3; k++)
                w[k] -= dot * u[k];
            double lw = sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
            double a = 0.5 + 2 * (unit(rng) + 1), b = 0.5 + 2 * (unit(rng) + 1);
            Polygon quad;
            for (int s = 0; s < 4; s++) {
                double su = (s == 0 || s == 3) ? -a : a, sw = s < 2 ? -b : b;
                quad.push_back({c[0] + su * u[0] + sw * w[0] / lw, c[1] + su * u[1] + sw * w[1] / lw,
                                c[2] + su * u[2] + sw * w[2] / lw});
            }
            quads.push_back(quad);
            EXPECT_NE(Add(quad, 1), 0);
        }
        ASSERT_EQ(state.full, 0);
        int probes = 0;
        while (probes < 300) {
            double p[3];
            for (int k = 0; k < 3; k++)
                p[k] = origin[k] + unit(rng) * 20;
            double margin = 1e9;
            bool shadowed = false;
            for (const auto &quad : quads)
                shadowed = SegmentCrosses(origin, p, quad, &margin) || shadowed;
            if (margin < 0.02)
                continue;
            probes++;
            const double s = 1e-3;
            Polygon probe = {{p[0] + s, p[1], p[2]}, {p[0], p[1] + s, p[2]}, {p[0], p[1], p[2] + s}};
            ASSERT_EQ(Add(probe, 0), shadowed ? SVBSP_RESULT_SHADOWED : SVBSP_RESULT_LIT)
                << "round " << round << " point " << p[0] << " " << p[1] << " " << p[2];
        }
    }
}
