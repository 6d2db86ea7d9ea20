/*
 * The console tools: terrain tiles from height-map images, model conversion
 * and sky boxes, each read back through the model readers as a level loads
 * them.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <math.h>
#include <string.h>

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model.h"
#include "nmemory.h"
#include "resource.h"
#include "shell.h"
#include "test_model.h"
#include "util.h"

namespace {

/* Sample heights (R + G + B, 0 to 765) by column and row. */
typedef std::function<int(int c, int r)> HeightFn;

/* A 24-bit top-row-first Targa whose pixels sum to the heights. */
std::string HeightTarga(int width, int height, const HeightFn &heights)
{
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = (char)(width & 255);
    out[13] = (char)(width >> 8);
    out[14] = (char)(height & 255);
    out[15] = (char)(height >> 8);
    out[16] = 24;
    out[17] = 0x20;
    for (int r = 0; r < height; r++)
        for (int c = 0; c < width; c++) {
            int h = heights(c, r);
            int b = h < 255 ? h : 255, g = h - b < 255 ? h - b : 255;
            out += (char)b;
            out += (char)g;
            out += (char)(h - b - g);
        }
    return out;
}

/* Heights that tell samples apart. */
int Varied(int c, int r)
{
    return (c * 37 + r * 91) % 766;
}

/* What a terrain command was asked for, to place samples. */
struct Terrain {
    int width, height;
    double sizex, sizey, sizez;
    HeightFn heights;

    double X(int c) const { return c * sizex - 0.5 * sizex * width; }
    double Y(int r) const { return -r * sizey + 0.5 * sizey * height; }
    double Z(int c, int r) const { return heights(c, r) * sizez * 0.00130718954248366 - 0.5 * sizez; }
    /* The sample a read-back vertex lies on. */
    int Column(float x) const { return (int)lround((x + 0.5 * sizex * width) / sizex); }
    int Row(float y) const { return (int)lround((0.5 * sizey * height - y) / sizey); }
};

std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

class UtilToolsTest : public ::testing::Test {
protected:
    TestModelFiles engine;
    std::deque<Model> models; /* read back (a deque: earlier ones stay in place); freed with the test */

    UtilToolsTest() { Util_Init(); }
    ~UtilToolsTest() override
    {
        for (Model &m : models)
            Model_Build_Free(&m);
        Util_Shutdown();
    }

    /* Runs a console line; what it printed. Every tool frees what it allocated in the global zone. */
    std::string Run(const std::string &line)
    {
        uint32_t before = Mem_GlobalZone->stats.count;
        std::string out = Test_RunScript(line.c_str());
        EXPECT_EQ(Mem_GlobalZone->stats.count, before) << line;
        return out;
    }

    /* The files of a folder of the user copy, sorted. */
    std::vector<std::string> UserFiles(const std::string &folder)
    {
        std::vector<std::string> names;
        DIR *dir = opendir((engine.folders->user + folder).c_str());
        if (!dir)
            return names;
        while (struct dirent *e = readdir(dir))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(dir);
        return Sorted(names);
    }

    /*
     * A file of the user copy (else of the game folder) read back through the
     * model reader, which finishes it; null when it would not read.
     */
    Model *ReadBack(const std::string &name)
    {
        std::string text = Test_ReadFile(engine.folders->user + name);
        if (text.empty())
            text = Test_ReadFile(engine.folders->base + name);
        models.emplace_back();
        Model *m = &models.back();
        memset(m, 0, sizeof(*m));
        if (text.empty() || Test_ImportModel(m, engine.zone, text, name.c_str()) != 0) {
            ADD_FAILURE() << name << " does not read back";
            return nullptr;
        }
        return m;
    }

    std::string MaterialName(const Model *m, uint32_t batch)
    {
        return Resource_GetName(RESOURCE_TYPE_MATERIAL, m->batches[batch].material);
    }
};

/* What a console line prints when its command fails with message. */
std::string Failed(const std::string &line, const std::string &message)
{
    return "console(1): " + line + "\n^1Error: " + message + "\n^3Signal thrown: ^7error\n";
}

std::string Wrote(const std::vector<std::string> &names)
{
    std::string out;
    for (const std::string &n : names)
        out += "^3wrote ^7" + n + "\n";
    return out;
}

/* Every triangle faces up (+Z), by its plane and by its corners' normals. */
void ExpectFacingUp(const Model *m, const std::string &what)
{
    for (uint32_t t = 0; t < m->numtriangles; t++) {
        ASSERT_GT(m->plane4f[4 * t + 2], 0.0f) << what << " triangle " << t;
        for (int k = 0; k < 3; k++)
            ASSERT_GT(m->normal3f[3 * m->element3i[3 * t + k] + 2], 0.0f) << what << " triangle " << t;
    }
}

} // namespace

TEST_F(UtilToolsTest, CommandsCarryTheirTextsAndParameters)
{
    struct Case {
        const char *name, *description, *usage, *params;
    } cases[] = {
        {"util_maketerrain", "Turn a heightmap image into a set of obj or md5mesh files.",
         "Usage: util_maketerrain <maps/mymap/terrain> <filetype> <image.tga> <tilesize> <terrainsizex> "
         "<terrainsizey> <terrainsizez> <material> <texturerepeatsizex> <texturerepeatsizey>\n"
         "Example: util_maketerrain maps/mymap/terrain obj maps/mymap/terrain.tga 128 8 8 1000 maps/mymap/grass 32 "
         "32\nwould produce obj tiles named maps/mymap/terrain_00_00.obj and up (each containing up to 129x129 "
         "vertices and 128x128x2 triangles) using 8 meters per X and Y step, and 1000 meters high with a material "
         "named maps/mymap/grass repeating every 32m x 32m",
         "sssvvvvsvv"},
        {"util_makeskybox", "Make a skybox md5mesh file.",
         "Usage: util_makeskybox <maps/mymap/skybox> <imagebasename> <size>\n"
         "Example: util_makeskybox maps/mymap/sunnyday maps/mymap/sunnyday 30000\n"
         "would produce a file named maps/mymap/sunnyday.md5mesh containing 6 meshes for "
         "maps/mymap/sunnyday_px.tga and _nx, _py, _ny, _pz, _nz, forming a box +-100000m in each direction",
         "sss"},
        {"util_convertmodel", "Convert a model from any supported format to any other.",
         "Usage: util_convertmodel <inputname> <outputname>\n"
         "Example: util_convertmodel maps/mymap/mymodel.md5mesh maps/mymap/mymodel.obj",
         "ss"},
    };
    for (const Case &c : cases) {
        Shell_Symbol *s = Shell_FindSymbol(c.name);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_STREQ(Shell_GetSymbolDescription(c.name), c.description);
        EXPECT_STREQ(Shell_GetSymbolUsage(c.name), c.usage);
        int n = (int)strlen(c.params);
        EXPECT_TRUE(s->hasSpec && s->minParams == n && s->maxParams == n) << c.name;
        for (int i = 0; i < n; i++)
            EXPECT_EQ(s->paramTypes[i], c.params[i] == 's' ? SHELL_TYPE_STRING : SHELL_TYPE_VALUE) << c.name << i;
        EXPECT_EQ(s->userDefined, 0);
    }
}

/*
 * A 3 x 3 image with a raised centre, 8 m steps, 765 m high: every sample's
 * position, normal and texture coordinates, and the triangles in order.
 */
TEST_F(UtilToolsTest, TerrainSamplesAndTrianglesOfOneTile)
{
    Terrain t = {3, 3, 8, 8, 765, [](int c, int r) { return c == 1 && r == 1 ? 765 : 0; }};
    ASSERT_TRUE(engine.Put("maps/t/h.tga", HeightTarga(3, 3, t.heights)));
    EXPECT_EQ(Run("util_maketerrain maps/t/terrain obj maps/t/h.tga 128 8 8 765 maps/t/grass 16 16"),
              Wrote({"maps/t/terrain_00_00.obj"}));

    Model *m = ReadBack("maps/t/terrain_00_00.obj");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->numvertices, 9u);
    ASSERT_EQ(m->numtriangles, 8u);
    ASSERT_EQ(m->numbatches, 1u);
    EXPECT_EQ(MaterialName(m, 0), "maps/t/grass");

    /* Unnormalised normals (x, y) over z 256: each side sample leans away from the raised centre. */
    struct Sample {
        int c, r;
        double nx, ny;
    } samples[] = {
        {0, 0, 0, 0}, {1, 0, 0, 12240}, {2, 0, 0, 0},       {0, 1, -12240, 0}, {1, 1, 0, 0},
        {2, 1, 12240, 0}, {0, 2, 0, 0},  {1, 2, 0, -12240}, {2, 2, 0, 0},
    };
    std::set<std::pair<int, int>> seen;
    for (uint32_t v = 0; v < m->numvertices; v++) {
        const float *p = m->vertex3f + 3 * v, *n = m->normal3f + 3 * v, *st = m->texcoord2f + 2 * v;
        int c = t.Column(p[0]), r = t.Row(p[1]);
        ASSERT_TRUE(c >= 0 && c < 3 && r >= 0 && r < 3) << p[0] << "," << p[1];
        seen.insert({c, r});
        EXPECT_NEAR(p[0], t.X(c), 1e-5);
        EXPECT_NEAR(p[1], t.Y(r), 1e-5);
        EXPECT_NEAR(p[2], c == 1 && r == 1 ? 382.5 : -382.5, 1e-3);
        const Sample &s = samples[r * 3 + c];
        double length = sqrt(s.nx * s.nx + s.ny * s.ny + 256.0 * 256.0);
        EXPECT_NEAR(n[0], s.nx / length, 1e-5) << c << "," << r;
        EXPECT_NEAR(n[1], s.ny / length, 1e-5) << c << "," << r;
        EXPECT_NEAR(n[2], 256.0 / length, 1e-5) << c << "," << r;
        /* s = column x 8 / 16; t = row x -8 / 16 in the file, which the OBJ reader negates. */
        EXPECT_FLOAT_EQ(st[0], 0.5f * c);
        EXPECT_FLOAT_EQ(st[1], 0.5f * r);
    }
    EXPECT_EQ(seen.size(), 9u);

    /* Quads row by row, each cut from its top-left to its bottom-right sample; read back, winding reversed. */
    int expected[8][3][2] = {
        {{0, 0}, {1, 1}, {1, 0}}, {{0, 0}, {0, 1}, {1, 1}}, {{1, 0}, {2, 1}, {2, 0}}, {{1, 0}, {1, 1}, {2, 1}},
        {{0, 1}, {1, 2}, {1, 1}}, {{0, 1}, {0, 2}, {1, 2}}, {{1, 1}, {2, 2}, {2, 1}}, {{1, 1}, {1, 2}, {2, 2}},
    };
    for (uint32_t k = 0; k < 8; k++) {
        std::vector<std::vector<float>> corners = Test_TriangleCorners(m, k);
        for (int j = 0; j < 3; j++) {
            EXPECT_EQ(t.Column(corners[j][0]), expected[k][j][0]) << "triangle " << k << " corner " << j;
            EXPECT_EQ(t.Row(corners[j][1]), expected[k][j][1]) << "triangle " << k << " corner " << j;
        }
    }
    ExpectFacingUp(m, "3x3");
}

/*
 * Tiles: the files each image and tile size gives, in order, and each
 * tile's samples: its own part of the whole image, borders shared with its
 * neighbours, so the tiles lie side by side. A last column or row one
 * sample wide has no triangles and is left out without a word.
 */
TEST_F(UtilToolsTest, TerrainTilesLieSideBySide)
{
    struct Tile {
        const char *name;
        int tx, ty, tw, th;
    };
    struct Case {
        int width, height;
        const char *tilesize;
        std::vector<Tile> tiles;
    } cases[] = {
        {5, 5, "2", {{"00_00", 0, 0, 3, 3}, {"01_00", 2, 0, 3, 3}, {"00_01", 0, 2, 3, 3}, {"01_01", 2, 2, 3, 3}}},
        /* Truncated toward zero. */
        {5, 5, "2.9", {{"00_00", 0, 0, 3, 3}, {"01_00", 2, 0, 3, 3}, {"00_01", 0, 2, 3, 3}, {"01_01", 2, 2, 3, 3}}},
        {4, 3, "2", {{"00_00", 0, 0, 3, 3}, {"01_00", 2, 0, 2, 3}}},
        {3, 3, "1", {{"00_00", 0, 0, 2, 2}, {"01_00", 1, 0, 2, 2}, {"00_01", 0, 1, 2, 2}, {"01_01", 1, 1, 2, 2}}},
        /* Beyond any image: one tile, and no overflow in the tile loop. */
        {3, 3, "100000000000000000000", {{"00_00", 0, 0, 3, 3}}},
        {3, 2, "2147483647", {{"00_00", 0, 0, 3, 2}}},
        {257, 257, "128",
         {{"00_00", 0, 0, 129, 129}, {"01_00", 128, 0, 129, 129}, {"00_01", 0, 128, 129, 129},
          {"01_01", 128, 128, 129, 129}}},
    };
    int run = 0;
    for (const Case &k : cases) {
        std::string folder = "maps/k" + std::to_string(run++) + "/";
        Terrain t = {k.width, k.height, 4, 6, 300, Varied};
        ASSERT_TRUE(engine.Put(folder + "h.tga", HeightTarga(k.width, k.height, Varied)));
        std::vector<std::string> written, files;
        for (const Tile &tile : k.tiles) {
            written.push_back(folder + "terrain_" + tile.name + ".obj");
            files.push_back(std::string("terrain_") + tile.name + ".obj");
        }
        std::string line = "util_maketerrain " + folder + "terrain obj " + folder + "h.tga " + k.tilesize +
                           " 4 6 300 " + folder + "grass 8 8";
        EXPECT_EQ(Run(line), Wrote(written)) << line;
        EXPECT_EQ(UserFiles(folder), Sorted(files)) << line;

        for (const Tile &tile : k.tiles) {
            std::string what = line + ": " + tile.name;
            Model *m = ReadBack(folder + "terrain_" + tile.name + ".obj");
            ASSERT_NE(m, nullptr) << what;
            EXPECT_EQ(m->numtriangles, 2u * (tile.tw - 1) * (tile.th - 1)) << what;
            std::set<std::pair<int, int>> seen;
            for (uint32_t v = 0; v < m->numvertices; v++) {
                const float *p = m->vertex3f + 3 * v;
                int c = t.Column(p[0]), r = t.Row(p[1]);
                ASSERT_TRUE(c >= tile.tx && c < tile.tx + tile.tw && r >= tile.ty && r < tile.ty + tile.th)
                    << what << ": " << p[0] << "," << p[1];
                ASSERT_NEAR(p[0], t.X(c), 1e-3) << what;
                ASSERT_NEAR(p[1], t.Y(r), 1e-3) << what;
                ASSERT_NEAR(p[2], t.Z(c, r), 1e-3) << what << " at " << c << "," << r;
                seen.insert({c, r});
            }
            EXPECT_EQ(seen.size(), (size_t)(tile.tw * tile.th)) << what;
            ExpectFacingUp(m, what);
        }
    }
}

TEST_F(UtilToolsTest, TerrainErrorsWriteNothing)
{
    ASSERT_TRUE(engine.Put("maps/t/h.tga", HeightTarga(3, 3, Varied)));
    ASSERT_TRUE(engine.Put("maps/t/bad.tga", "not an image at all"));
    const std::string tail = " 8 8 100 maps/t/grass 16 16";
    struct Case {
        std::string line, output;
    } cases[] = {
        {"util_maketerrain maps/t/terrain obj maps/t/h.tga 0.5" + tail, "^3tilesize must be at least 1\n"},
        {"util_maketerrain maps/t/terrain obj maps/t/h.tga -3" + tail, "^3tilesize must be at least 1\n"},
        {"util_maketerrain maps/t/terrain obj maps/t/h.tga 0" + tail, "^3tilesize must be at least 1\n"},
        {"util_maketerrain maps/t/terrain obj maps/t/missing.tga 2" + tail,
         "^3could not load image ^7maps/t/missing.tga\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Run(c.line), Failed(c.line, c.output)) << c.line;
    std::string out = Run("util_maketerrain maps/t/terrain obj maps/t/bad.tga 2" + tail);
    EXPECT_NE(out.find("^6Texture_LoadTargaFile ^7maps/t/bad.tga : "), std::string::npos) << out;
    EXPECT_NE(out.find("^1Error: ^3could not load image ^7maps/t/bad.tga\n"), std::string::npos) << out;
    EXPECT_EQ(UserFiles("maps/t/"), std::vector<std::string>{});
}

/* A repeat of 0 gives that texture coordinate 0 everywhere; the other still steps. */
TEST_F(UtilToolsTest, TerrainRepeatOfZero)
{
    ASSERT_TRUE(engine.Put("maps/t/h.tga", HeightTarga(3, 3, Varied)));
    Terrain t = {3, 3, 8, 8, 100, Varied};
    struct Case {
        const char *repeat;
        float s, t; /* per column, per row as read back */
    } cases[] = {{"0 16", 0.0f, 0.5f}, {"16 0", 0.5f, 0.0f}, {"0 0", 0.0f, 0.0f}};
    int run = 0;
    for (const Case &k : cases) {
        std::string base = "maps/t/r" + std::to_string(run++);
        Run("util_maketerrain " + base + " obj maps/t/h.tga 8 8 8 100 maps/t/grass " + k.repeat);
        Model *m = ReadBack(base + "_00_00.obj");
        ASSERT_NE(m, nullptr);
        for (uint32_t v = 0; v < m->numvertices; v++) {
            int c = t.Column(m->vertex3f[3 * v]), r = t.Row(m->vertex3f[3 * v + 1]);
            EXPECT_FLOAT_EQ(m->texcoord2f[2 * v], k.s * c) << k.repeat;
            EXPECT_FLOAT_EQ(m->texcoord2f[2 * v + 1], k.t * r + 0.0f) << k.repeat;
        }
    }
}

/* The file type is the file name's ending: MD5 mesh tiles keep t as written and get normals computed up. */
TEST_F(UtilToolsTest, TerrainAsMd5Mesh)
{
    Terrain t = {5, 5, 8, 8, 765, Varied};
    ASSERT_TRUE(engine.Put("maps/t/h.tga", HeightTarga(5, 5, Varied)));
    EXPECT_EQ(Run("util_maketerrain maps/t/terrain md5mesh maps/t/h.tga 2 8 8 765 maps/t/grass 16 16"),
              Wrote({"maps/t/terrain_00_00.md5mesh", "maps/t/terrain_01_00.md5mesh", "maps/t/terrain_00_01.md5mesh",
                     "maps/t/terrain_01_01.md5mesh"}));
    Model *m = ReadBack("maps/t/terrain_01_01.md5mesh");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->numvertices, 9u);
    ASSERT_EQ(m->numtriangles, 8u);
    EXPECT_EQ(MaterialName(m, 0), "maps/t/grass");
    for (uint32_t v = 0; v < m->numvertices; v++) {
        const float *p = m->vertex3f + 3 * v;
        int c = t.Column(p[0]), r = t.Row(p[1]);
        EXPECT_TRUE(c >= 2 && c <= 4 && r >= 2 && r <= 4) << c << "," << r;
        EXPECT_NEAR(p[2], t.Z(c, r), 1e-3);
        EXPECT_FLOAT_EQ(m->texcoord2f[2 * v], 0.5f * c);
        EXPECT_FLOAT_EQ(m->texcoord2f[2 * v + 1], -0.5f * r);
    }
    ExpectFacingUp(m, "md5mesh tile");
}

/*
 * OBJ -> MD5 mesh -> OBJ: positions and materials survive; every write and
 * read reverses the winding, and the OBJ round negates t.
 */
TEST_F(UtilToolsTest, ConversionRoundTrip)
{
    ASSERT_TRUE(engine.Put("models/c/a.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 1\n"
                                             "vt 0 0\nvt 1 0\nvt 1 0.25\nvt 0 0.75\n"
                                             "usemtl red\nf 1/1 2/2 3/3 4/4\nusemtl blue\nf 2/2 5/1 3/3\n"));
    std::string out = Run("util_convertmodel models/c/a.obj models/c/b.md5mesh");
    EXPECT_NE(out.find("^3wrote ^7models/c/b.md5mesh\n"), std::string::npos) << out;
    out = Run("util_convertmodel models/c/b.md5mesh models/c/c.obj");
    EXPECT_NE(out.find("^3wrote ^7models/c/c.obj\n"), std::string::npos) << out;

    /* Triangles as corner lists (x, y, z, s, t), rotated to start at their smallest corner. */
    auto Triangles = [](const Model *m) {
        std::vector<std::vector<std::vector<float>>> out;
        for (uint32_t k = 0; k < m->numtriangles; k++) {
            std::vector<std::vector<float>> tri;
            for (int j = 0; j < 3; j++) {
                uint32_t v = m->element3i[3 * k + j];
                tri.push_back({m->vertex3f[3 * v], m->vertex3f[3 * v + 1], m->vertex3f[3 * v + 2],
                               m->texcoord2f[2 * v], m->texcoord2f[2 * v + 1]});
            }
            std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end()), tri.end());
            out.push_back(tri);
        }
        return out;
    };
    auto Reversed = [](std::vector<std::vector<std::vector<float>>> tris) {
        for (auto &tri : tris)
            std::swap(tri[1], tri[2]);
        return tris;
    };
    auto NegatedT = [](std::vector<std::vector<std::vector<float>>> tris) {
        for (auto &tri : tris)
            for (auto &corner : tri)
                corner[4] = -corner[4] + 0.0f;
        return tris;
    };

    Model *a = ReadBack("models/c/a.obj"), *b = ReadBack("models/c/b.md5mesh"), *c = ReadBack("models/c/c.obj");
    ASSERT_TRUE(a && b && c);
    for (Model *m : {a, b, c}) {
        ASSERT_EQ(m->numbatches, 2u);
        EXPECT_EQ(MaterialName(m, 0), "models/c/red");
        EXPECT_EQ(MaterialName(m, 1), "models/c/blue");
    }
    EXPECT_EQ(Triangles(b), Reversed(Triangles(a)));
    EXPECT_EQ(Triangles(c), NegatedT(Triangles(a)));
}

/* Only a model that read without error is written; the readers and the writer name what is wrong. */
TEST_F(UtilToolsTest, ConversionFailuresWriteNothing)
{
    ASSERT_TRUE(engine.Put("models/c/a.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n"));
    ASSERT_TRUE(engine.Put("models/c/bad.md5mesh", "MD5Version 11\n"));
    ASSERT_TRUE(engine.Put("models/c/a.3ds", "3DS"));
    ASSERT_TRUE(engine.Put("models/c/empty.obj", "# nothing\n"));
    struct Case {
        std::string line, output;
    } cases[] = {
        {"util_convertmodel models/c/none.obj models/c/out.obj",
         Failed("util_convertmodel models/c/none.obj models/c/out.obj",
                "^3Could not open model file ^7models/c/none.obj\n")},
        {"util_convertmodel models/c/bad.md5mesh models/c/out.obj", "^6Model_Build_Import_MD5: MD5Version 11 not supported\n"},
        {"util_convertmodel models/c/a.3ds models/c/out.obj",
         "^6Model_Build_Import_MD5: models/c/a.3ds extension not recognized\n"},
        {"util_convertmodel models/c/a.obj models/c/out.3ds", "^6Model_Build_Write: models/c/out.3ds extension not recognized\n"},
        {"util_convertmodel models/c/empty.obj models/c/out.obj",
         "^6Model_Build_Write: incomplete model (vertex, normal, texcoord, and element must be non-NULL!)\n"},
    };
    for (const Case &c : cases) {
        std::string out;
        for (const std::string &l : Test_Lines(Run(c.line.c_str())))
            if (l.rfind("^6No .bkmaterial file found for ", 0) && l.rfind("^6Failed to load material ", 0))
                out += l + "\n";
        EXPECT_EQ(out, c.output) << c.line;
    }
    EXPECT_EQ(UserFiles("models/c/"), std::vector<std::string>{});
}

/*
 * The sky box: six meshes, one per side with its material in the order
 * px, nx, py, ny, pz, nz; corners at plus and minus the size; faces and
 * normals pointing into the box once read back.
 */
TEST_F(UtilToolsTest, SkyboxFacesPointIntoTheBox)
{
    const char *sides[6] = {"px", "nx", "py", "ny", "pz", "nz"};
    /* Each side's texture coordinates by corner (signs of the two axes across the face). */
    struct Corner {
        float x, y, z, s, t;
    };
    const Corner table[6][4] = {
        {{1, 1, 1, 0, 1}, {1, 1, -1, 1, 1}, {1, -1, -1, 1, 0}, {1, -1, 1, 0, 0}},
        {{-1, -1, 1, 1, 0}, {-1, -1, -1, 0, 0}, {-1, 1, -1, 0, 1}, {-1, 1, 1, 1, 1}},
        {{1, -1, 1, 1, 1}, {1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}, {-1, -1, 1, 0, 1}},
        {{-1, 1, 1, 0, 0}, {-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {1, 1, 1, 1, 0}},
        {{-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {1, -1, 1, 1, 0}, {-1, -1, 1, 0, 0}},
        {{1, 1, -1, 0, 1}, {-1, 1, -1, 1, 1}, {-1, -1, -1, 1, 0}, {1, -1, -1, 0, 0}},
    };
    for (float size : {1.0f, 30000.0f}) {
        std::string base = size == 1.0f ? "maps/a/sky" : "maps/a/bigsky";
        EXPECT_EQ(Run("util_makeskybox " + base + " maps/a/day " + std::to_string((int)size)), Wrote({base + ".md5mesh"}));
        Model *m = ReadBack(base + ".md5mesh");
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->numbatches, 6u);
        ASSERT_EQ(m->numvertices, 24u);
        for (uint32_t f = 0; f < 6; f++) {
            const ModelBatch &b = m->batches[f];
            EXPECT_EQ(MaterialName(m, f), std::string("maps/a/day_") + sides[f]);
            ASSERT_EQ(b.numtriangles, 2u);
            ASSERT_EQ(b.numvertices, 4u);
            /* The side's axis, where every corner has the same coordinate, and on which side of the box it lies. */
            int axis = f / 2;
            float sign = (&table[f][0].x)[axis];
            for (uint32_t k = b.firsttriangle; k < b.firsttriangle + 2; k++) {
                const float *plane = m->plane4f + 4 * k;
                EXPECT_NEAR(plane[axis], -sign, 1e-6) << sides[f];
                EXPECT_NEAR(plane[3], -size, size * 1e-6) << sides[f]; /* the origin lies in front */
                for (int j = 0; j < 3; j++)
                    EXPECT_NEAR(m->normal3f[3 * m->element3i[3 * k + j] + axis], -sign, 1e-6) << sides[f];
            }
            std::map<std::vector<float>, std::vector<float>> texcoords;
            for (uint32_t v = b.firstvertex; v < b.firstvertex + 4; v++)
                texcoords[{m->vertex3f[3 * v], m->vertex3f[3 * v + 1], m->vertex3f[3 * v + 2]}] = {
                    m->texcoord2f[2 * v], m->texcoord2f[2 * v + 1]};
            for (const Corner &c : table[f]) {
                std::vector<float> position = {c.x * size, c.y * size, c.z * size};
                EXPECT_EQ(texcoords[position], (std::vector<float>{c.s, c.t})) << sides[f] << " " << c.x << c.y << c.z;
            }
        }
        EXPECT_EQ(m->mins[0], -size);
        EXPECT_EQ(m->maxs[2], size);
    }
}
