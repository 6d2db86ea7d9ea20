/*
 * util_tools.cpp -- the console tools that turn data into model files for
 * levels: util_maketerrain cuts a height-map image into tiles of terrain
 * mesh, util_convertmodel reads a model in one format and writes it in
 * another, util_makeskybox writes a six-sided box for the images of a sky.
 *
 * Every tool builds its model in the global zone, writes it through
 * Model_Build_Write (the name's ending picks MD5 mesh or OBJ; the file goes
 * to the user copy) and frees the builder before anything else is built.
 *
 * The writers keep the model's winding, and the readers reverse the files',
 * so the tools build what reads back right: terrain is built facing down
 * (-Z) with normals up and reads back facing up; the sky box is built
 * facing out with normals in and reads back facing into the box.
 */
#include "util.h"

#include <math.h>
#include <stdint.h>

#include "material.h"
#include "model.h"
#include "nfile.h"
#include "nmemory.h"
#include "nstring.h"
#include "shell.h"
#include "texture.h"

/* sizez / 765: R + G + B of a pixel spans 0 to 765. */
#define UTIL_TERRAIN_HEIGHTSCALE 0.00130718954248366
/* Tile sizes beyond any image: larger arguments give one tile, the loop counters stay far from overflow. */
#define UTIL_TERRAIN_MAXTILESIZE 2147483648.0

static const char *const Util_SkyboxSides[6] = {"px", "nx", "py", "ny", "pz", "nz"};

/* Per face four vertices: position, normal (into the box), texture coordinates. */
static const float Util_SkyboxFaces[6][4][8] = {
    {{1, 1, 1, -1, 0, 0, 0, 1}, {1, 1, -1, -1, 0, 0, 1, 1}, {1, -1, -1, -1, 0, 0, 1, 0}, {1, -1, 1, -1, 0, 0, 0, 0}},
    {{-1, -1, 1, 1, 0, 0, 1, 0}, {-1, -1, -1, 1, 0, 0, 0, 0}, {-1, 1, -1, 1, 0, 0, 0, 1}, {-1, 1, 1, 1, 0, 0, 1, 1}},
    {{1, -1, 1, 0, -1, 0, 1, 1}, {1, -1, -1, 0, -1, 0, 1, 0}, {-1, -1, -1, 0, -1, 0, 0, 0}, {-1, -1, 1, 0, -1, 0, 0, 1}},
    {{-1, 1, 1, 0, 1, 0, 0, 0}, {-1, 1, -1, 0, 1, 0, 0, 1}, {1, 1, -1, 0, 1, 0, 1, 1}, {1, 1, 1, 0, 1, 0, 1, 0}},
    {{-1, 1, 1, 0, 0, -1, 0, 1}, {1, 1, 1, 0, 0, -1, 1, 1}, {1, -1, 1, 0, 0, -1, 1, 0}, {-1, -1, 1, 0, 0, -1, 0, 0}},
    {{1, 1, -1, 0, 0, 1, 0, 1}, {-1, 1, -1, 0, 0, 1, 1, 1}, {-1, -1, -1, 0, 0, 1, 1, 0}, {1, -1, -1, 0, 0, 1, 0, 0}},
};

static const Shell_CommandRecord Util_Commands[] = {
    {"util_maketerrain", "Turn a heightmap image into a set of obj or md5mesh files.",
     "Usage: util_maketerrain <maps/mymap/terrain> <filetype> <image.tga> <tilesize> <terrainsizex> <terrainsizey> "
     "<terrainsizez> <material> <texturerepeatsizex> <texturerepeatsizey>\nExample: util_maketerrain "
     "maps/mymap/terrain obj maps/mymap/terrain.tga 128 8 8 1000 maps/mymap/grass 32 32\nwould produce obj tiles "
     "named maps/mymap/terrain_00_00.obj and up (each containing up to 129x129 vertices and 128x128x2 triangles) "
     "using 8 meters per X and Y step, and 1000 meters high with a material named maps/mymap/grass repeating every "
     "32m x 32m",
     "sssvvvvsvv", Util_Cmd_MakeTerrain, NULL, 0},
    {"util_makeskybox", "Make a skybox md5mesh file.",
     "Usage: util_makeskybox <maps/mymap/skybox> <imagebasename> <size>\nExample: util_makeskybox "
     "maps/mymap/sunnyday maps/mymap/sunnyday 30000\nwould produce a file named maps/mymap/sunnyday.md5mesh "
     "containing 6 meshes for maps/mymap/sunnyday_px.tga and _nx, _py, _ny, _pz, _nz, forming a box +-100000m in "
     "each direction",
     "sss", Util_Cmd_MakeSkybox, NULL, 0},
    {"util_convertmodel", "Convert a model from any supported format to any other.",
     "Usage: util_convertmodel <inputname> <outputname>\nExample: util_convertmodel maps/mymap/mymodel.md5mesh "
     "maps/mymap/mymodel.obj",
     "ss", Util_Cmd_ConvertModel, NULL, 0},
};

/* ---------------------------------------------------------------------- */
/* terrain */

static int Util_Terrain_Height(const unsigned char *pixels, int64_t width, int64_t column, int64_t row)
{
    const unsigned char *p = pixels + ((size_t)row * (size_t)width + (size_t)column) * 4;
    return p[0] + p[1] + p[2];
}

void Util_Cmd_MakeTerrain(void *data)
{
    const char *base = Shell_GetArg(1);
    const char *filetype = Shell_GetArg(2);
    const char *imagename = Shell_GetArg(3);
    float tilesizearg = Shell_GetArgFloat(4);
    double sizex = Shell_GetArgFloat(5);
    double sizey = Shell_GetArgFloat(6);
    double sizez = Shell_GetArgFloat(7);
    const char *materialname = Shell_GetArg(8);
    double repeatx = Shell_GetArgFloat(9);
    double repeaty = Shell_GetArgFloat(10);
    int64_t tilesize, width, height, tx, ty, tw, th, i, j;
    double stepx, stepy, heightscale, stexstep, ttexstep, originx, originy, originz;
    unsigned char *pixels;
    int imagewidth = 0, imageheight = 0;
    int32_t material;

    (void)data;
    /* Written so that NaN fails too. */
    if (!(tilesizearg >= 1.0f)) {
        Shell_Error("^3tilesize must be at least 1\n");
        return;
    }
    tilesize = tilesizearg >= UTIL_TERRAIN_MAXTILESIZE ? (int64_t)UTIL_TERRAIN_MAXTILESIZE : (int64_t)tilesizearg;
    pixels = Texture_LoadTargaFile(imagename, &imagewidth, &imageheight);
    if (!pixels) {
        Shell_Error("^3could not load image ^7%s\n", imagename);
        return;
    }
    width = imagewidth;
    height = imageheight;

    stepx = sizex;
    stepy = -sizey; /* rows run toward -y */
    heightscale = sizez * UTIL_TERRAIN_HEIGHTSCALE;
    stexstep = repeatx != 0 ? sizex / repeatx : 0;
    ttexstep = repeaty != 0 ? stepy / repeaty : 0;
    originx = -0.5 * sizex * (double)width;
    originy = -0.5 * stepy * (double)height;
    originz = -0.5 * sizez;
    material = Material_Register(materialname, 0);

    for (ty = 0; ty < height; ty += tilesize) {
        for (tx = 0; tx < width; tx += tilesize) {
            Model model;
            char *filename;

            tw = width - tx < tilesize + 1 ? width - tx : tilesize + 1;
            th = height - ty < tilesize + 1 ? height - ty : tilesize + 1;
            /* The last column or row of samples when the image is a multiple of the tile size plus one. */
            if (tw < 2 || th < 2)
                continue;
            Model_Build_Begin(&model, Mem_GlobalZone, 0, (uint32_t)(2 * (tw - 1) * (th - 1)), (uint32_t)(tw * th));
            for (i = 0; i < th; i++) {
                int64_t r = ty + i;
                int64_t rup = r > 0 ? r - 1 : 0;
                int64_t rdown = r < height - 1 ? r + 1 : height - 1;
                for (j = 0; j < tw; j++) {
                    int64_t c = tx + j;
                    int64_t cleft = c > 0 ? c - 1 : 0;
                    int64_t cright = c < width - 1 ? c + 1 : width - 1;
                    int h = Util_Terrain_Height(pixels, width, c, r);
                    int left = Util_Terrain_Height(pixels, width, cleft, r);
                    int right = Util_Terrain_Height(pixels, width, cright, r);
                    int up = Util_Terrain_Height(pixels, width, c, rup);
                    int down = Util_Terrain_Height(pixels, width, c, rdown);
                    double nx = 2.0 * stepy * (double)(right - left) * heightscale;
                    double ny = 2.0 * stepx * (double)(down - up) * heightscale;
                    double nz = -4.0 * stepx * stepy;
                    double length = sqrt(nx * nx + ny * ny + nz * nz);

                    if (length != 0) {
                        nx /= length;
                        ny /= length;
                        nz /= length;
                    }
                    /* Whole-image column and row, so the tiles lie side by side and share their borders. */
                    Model_Build_AddVertex(&model, (float)((double)c * stepx + originx),
                                          (float)((double)r * stepy + originy), (float)(h * heightscale + originz),
                                          (float)nx, (float)ny, (float)nz, (float)((double)c * stexstep),
                                          (float)((double)r * ttexstep), 0, NULL, NULL);
                }
            }
            for (i = 0; i < th - 1; i++) {
                for (j = 0; j < tw - 1; j++) {
                    uint32_t v = (uint32_t)(i * tw + j);
                    uint32_t w = (uint32_t)tw;
                    Model_Build_AddTriangle(&model, material, v, v + 1, v + w + 1);
                    Model_Build_AddTriangle(&model, material, v, v + w + 1, v + w);
                }
            }
            filename = String_Format(Mem_GlobalZone, "%s_%02u_%02u.%s", base, (unsigned int)(tx / tilesize),
                                     (unsigned int)(ty / tilesize), filetype);
            Model_Build_Write(&model, filename);
            String_Free(&filename);
            Model_Build_Free(&model);
        }
    }
    Mem_Free(pixels, __FILE__, __LINE__);
}

/* ---------------------------------------------------------------------- */
/* conversion */

void Util_Cmd_ConvertModel(void *data)
{
    const char *input = Shell_GetArg(1);
    const char *output = Shell_GetArg(2);
    size_t size = 0;
    char *text;
    Model model;

    (void)data;
    text = (char *)File_LoadFile(input, &size);
    if (!text) {
        Shell_Error("^3Could not open model file ^7%s\n", input);
        return;
    }
    Model_Build_Begin(&model, Mem_GlobalZone, 0, 32768, 16384);
    /* The importer reports its own failures; a half-read model is never written. */
    if (Model_Build_Import(&model, size, text, input) == 0)
        Model_Build_Write(&model, output);
    Model_Build_Free(&model);
    Mem_Free(text, __FILE__, __LINE__);
}

/* ---------------------------------------------------------------------- */
/* sky box */

void Util_Cmd_MakeSkybox(void *data)
{
    const char *imagebase = Shell_GetArg(2);
    /* The half-extent: the table's corners lie at plus and minus 1. */
    float size = Shell_GetArgFloat(3);
    char *filename = String_Format(Mem_GlobalZone, "%s.md5mesh", Shell_GetArg(1));
    Model model;
    int f, k;

    (void)data;
    Model_Build_Begin(&model, Mem_GlobalZone, 0, 12, 24);
    for (f = 0; f < 6; f++) {
        char *materialname = String_Format(Mem_GlobalZone, "%s_%s", imagebase, Util_SkyboxSides[f]);
        int32_t material = Material_Register(materialname, 0);
        uint32_t v[4];

        String_Free(&materialname);
        for (k = 0; k < 4; k++) {
            const float *e = Util_SkyboxFaces[f][k];
            v[k] = Model_Build_FindOrAddVertex(&model, e[0] * size, e[1] * size, e[2] * size, e[3], e[4], e[5], e[6],
                                               e[7], f, NULL, NULL);
        }
        Model_Build_AddTriangle(&model, material, v[0], v[2], v[1]);
        Model_Build_AddTriangle(&model, material, v[0], v[3], v[2]);
    }
    Model_Build_Write(&model, filename);
    String_Free(&filename);
    Model_Build_Free(&model);
}

/* ---------------------------------------------------------------------- */
/* life cycle */

void Util_RegisterCommand(const Shell_CommandRecord *record)
{
    Shell_RegisterSymbol(record, NULL);
}

void Util_Init(void)
{
    size_t i;

    for (i = 0; i < sizeof(Util_Commands) / sizeof(Util_Commands[0]); i++)
        Util_RegisterCommand(&Util_Commands[i]);
}

void Util_Shutdown(void)
{
}
