/*
 * material.cpp -- material resources and their definition files.
 *
 * A material file "<name>.bkmaterial" is shell-lexer text (words, numbers,
 * quoted strings, // and block comments; line ends are blanks), a flat list
 * of statements, each a keyword and one field; names compare ignoring case:
 *
 *   texture flags NO_MIPMAP | ALPHATEST   material flags (names or integers,
 *                                         "|" a word of its own); they
 *                                         affect the texture rows after them
 *   texture color models/tank/hull.tga    a slot and its image (a word or a
 *                                         quoted string; no '.' after the
 *                                         last '/' names a cube map)
 *   texture bump models/tank/hull_h.tga 2.5   a height map and its intensity
 *   uniform SpecularPower 16              a lighting value
 *   uniform SpecularColor 0.5 0.5 0.5
 *
 * Slots: background color gloss normal bump glow splatmap and
 * splat_<r|g|b|a>_<top|side>_<color|normal|gloss>. Values: SpecularPower,
 * AmbientColor, DiffuseColor, SpecularColor, GlowColor, Offsetmapping_Scale,
 * Offsetmapping_Bias, Splatmap_Scale. Numbers are number tokens (0.5, -2;
 * not .5 or 1e3). Errors are reported with file and line and the rest is
 * read; a material never fails: empty slots get the engine's default images.
 */
#include "material.h"

#include <stddef.h>
#include <string.h>

#include "console.h"
#include "nfile.h"
#include "nmemory.h"
#include "nstring.h"
#include "parse.h"
#include "resource.h"
#include "shell_lang.h"
#include "texture.h"

#define MATERIAL_DEFAULT_COLOR "engine/default.tga"
#define MATERIAL_DEFAULT_NORMAL "engine/default_norm.tga"
#define MATERIAL_DEFAULT_GLOSS "engine/default_gloss.tga"
#define MATERIAL_DEFAULT_GLOW "engine/default_glow.tga"

// A plain value row: the field's offset in Material says where the parsed number or numbers go,
// and the resource and flag columns stay empty.
#define MATERIAL_FLOATROW(name, field, type) {name, type, offsetof(Material, field), NULL, NULL, 0, 0, NULL, NULL, NULL, NULL}
// A texture row also carries the resource type and the texture flags its image starts with. Two
// rows may name the same field: "normal" and "bump" both fill the normal slot and differ only in
// TEXTUREFLAG_HEIGHTMAP.
#define MATERIAL_TEXTUREROW(name, field, flags)                                                                       \
    {name, PARSE_FIELD_RESOURCE, offsetof(Material, field), NULL, NULL, RESOURCE_TYPE_TEXTURE, flags, NULL, NULL,      \
     NULL, NULL}

// DEFAULT contributes no bits, so it can spell out an empty flag set. The row with a null name
// ends the table, as in the field tables below.
static const Parse_FlagName Material_FlagNames[] = {
    {"DEFAULT", 0},
    {"NO_MIPMAP", MATERIALFLAG_NO_MIPMAP},
    {"ALPHATEST", MATERIALFLAG_ALPHATEST},
    {NULL, 0},
};

// A value the file leaves out keeps what Material_SetDefaults stored. GlowColor is the exception:
// Material_Load sets it to zero when the glow slot ends up empty, even if the file gave a colour.
static const Parse_FieldDef Material_UniformFields[] = {
    MATERIAL_FLOATROW("SpecularPower", SpecularPower, PARSE_FIELD_FLOAT),
    MATERIAL_FLOATROW("AmbientColor", AmbientColor, PARSE_FIELD_FLOAT3),
    MATERIAL_FLOATROW("DiffuseColor", DiffuseColor, PARSE_FIELD_FLOAT3),
    MATERIAL_FLOATROW("SpecularColor", SpecularColor, PARSE_FIELD_FLOAT3),
    MATERIAL_FLOATROW("GlowColor", GlowColor, PARSE_FIELD_FLOAT3),
    MATERIAL_FLOATROW("Offsetmapping_Scale", Offsetmapping_Scale, PARSE_FIELD_FLOAT),
    MATERIAL_FLOATROW("Offsetmapping_Bias", Offsetmapping_Bias, PARSE_FIELD_FLOAT),
    MATERIAL_FLOATROW("Splatmap_Scale", Splatmap_Scale, PARSE_FIELD_FLOAT),
    {NULL, 0, 0, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL},
};

/* Not const: the texture rows point at the material being read while its file is parsed. */
static Parse_FieldDef Material_TextureFields[] = {
    {"flags", PARSE_FIELD_FLAGS, offsetof(Material, flags), NULL, NULL, 0, 0, NULL, NULL, Material_FlagNames, NULL},
    MATERIAL_TEXTUREROW("background", background, TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("color", color, TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("gloss", gloss, TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("normal", normal, TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("bump", normal, TEXTUREFLAG_HEIGHTMAP | TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("glow", glow, TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splatmap", splatmap, TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_r_top_color", splatcolor[MATERIAL_SPLAT_R_TOP], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_r_side_color", splatcolor[MATERIAL_SPLAT_R_SIDE], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_g_top_color", splatcolor[MATERIAL_SPLAT_G_TOP], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_g_side_color", splatcolor[MATERIAL_SPLAT_G_SIDE], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_b_top_color", splatcolor[MATERIAL_SPLAT_B_TOP], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_b_side_color", splatcolor[MATERIAL_SPLAT_B_SIDE], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_a_top_color", splatcolor[MATERIAL_SPLAT_A_TOP], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_a_side_color", splatcolor[MATERIAL_SPLAT_A_SIDE], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_r_top_normal", splatnormal[MATERIAL_SPLAT_R_TOP], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_r_side_normal", splatnormal[MATERIAL_SPLAT_R_SIDE], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_g_top_normal", splatnormal[MATERIAL_SPLAT_G_TOP], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_g_side_normal", splatnormal[MATERIAL_SPLAT_G_SIDE], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_b_top_normal", splatnormal[MATERIAL_SPLAT_B_TOP], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_b_side_normal", splatnormal[MATERIAL_SPLAT_B_SIDE], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_a_top_normal", splatnormal[MATERIAL_SPLAT_A_TOP], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_a_side_normal", splatnormal[MATERIAL_SPLAT_A_SIDE], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_r_top_gloss", splatgloss[MATERIAL_SPLAT_R_TOP], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_r_side_gloss", splatgloss[MATERIAL_SPLAT_R_SIDE], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_g_top_gloss", splatgloss[MATERIAL_SPLAT_G_TOP], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_g_side_gloss", splatgloss[MATERIAL_SPLAT_G_SIDE], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_b_top_gloss", splatgloss[MATERIAL_SPLAT_B_TOP], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_b_side_gloss", splatgloss[MATERIAL_SPLAT_B_SIDE], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_a_top_gloss", splatgloss[MATERIAL_SPLAT_A_TOP], TEXTUREFLAG_MIPMAP),
    MATERIAL_TEXTUREROW("splat_a_side_gloss", splatgloss[MATERIAL_SPLAT_A_SIDE], TEXTUREFLAG_MIPMAP),
    {NULL, 0, 0, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL},
};

/* Both keywords read one field of their table into the material itself. */
static const Parse_FieldDef Material_Fields[] = {
    {"uniform", PARSE_FIELD_SUBFIELD, 0, Material_UniformFields, NULL, 0, 0, NULL, NULL, NULL, NULL},
    {"texture", PARSE_FIELD_SUBFIELD, 0, Material_TextureFields, NULL, 0, 0, NULL, NULL, NULL, NULL},
    {NULL, 0, 0, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL},
};

// Drops the mipmap bit for a NO_MIPMAP material and keeps every other texture bit. HEIGHTMAP |
// MIPMAP becomes HEIGHTMAP, and MIPMAP alone becomes 0. Other material flags, such as ALPHATEST,
// change nothing here.
int Material_TextureFlags(int textureFlags, int materialFlags)
{
    if (materialFlags & MATERIALFLAG_NO_MIPMAP)
        return textureFlags & ~TEXTUREFLAG_MIPMAP;
    return textureFlags;
}

int Material_Register(const char *name, int loadNow)
{
    int index = Resource_Register(RESOURCE_TYPE_MATERIAL, name, 0, 0, 0, 0);

    // The material returned is ignored, as the call is made only for the loading it brings about.
    // Index 0 is never loaded.
    if (loadNow && index)
        Material_Get(index);
    return index;
}

Material *Material_Get(int index)
{
    // Material_Load goes along as the loader, so callers need not load a material themselves
    // before asking for it.
    return (Material *)Resource_GetData(RESOURCE_TYPE_MATERIAL, index, Material_Load);
}

void Material_UnloadCallback(Resource_Entry *entry)
{
    /* The record goes with the resource's zone; its textures are resources of their own. */
    (void)entry;
}

/* Registers "<name><suffix>" with load now when the file exists; 0 otherwise. */
static int32_t Material_TextureIfPresent(const char *name, const char *suffix, int flags, double bumpScale)
{
    // A temporary name, freed below on both paths, whether or not the image exists.
    char *file = String_Format(Mem_GlobalClump, "%s%s", name, suffix);
    int32_t index = 0;

    // Testing first keeps a missing optional image from being registered at all. The 0 returned
    // then means an empty slot, which lets the caller try another suffix or leave the slot to the
    // defaults.
    if (File_DoesFileExist(file))
        index = Texture_Register(file, 1, flags, bumpScale);
    Mem_Free(file, __FILE__, __LINE__);
    return index;
}

// Builds a material from image names alone, for use when there is no definition file. For
// "models/tank/hull" it tries hull.tga, hull_norm.tga and so on in the same folder. entry->data
// must already hold the zeroed record with its defaults. The splat slots and splatmap are not
// touched, so Material_Load skips its splat pass afterwards.
void Material_LoadFromTextureNames(Resource_Entry *entry)
{
    Material *material = (Material *)entry->data;
    const char *name = entry->name;

    // The test matches "sky" anywhere in the name, folders included, and is case-sensitive. Such a
    // material takes only a colour image, clamped; its other slots stay 0 for Material_Load to
    // deal with.
    if (strstr(name, "sky")) {
        material->color = Material_TextureIfPresent(name, ".tga", TEXTUREFLAG_CLAMP | TEXTUREFLAG_MIPMAP, 0);
        return;
    }
    material->color = Material_TextureIfPresent(name, ".tga", TEXTUREFLAG_MIPMAP, 0);
    material->normal = Material_TextureIfPresent(name, "_norm.tga", TEXTUREFLAG_MIPMAP, 0);
    // A height map is tried only when there is no normal map, and shares its slot. The last
    // argument is the bump intensity, 4 here; the other images pass 0.
    if (!material->normal)
        material->normal =
            Material_TextureIfPresent(name, "_bump.tga", TEXTUREFLAG_HEIGHTMAP | TEXTUREFLAG_MIPMAP, 4);
    material->gloss = Material_TextureIfPresent(name, "_gloss.tga", TEXTUREFLAG_MIPMAP, 0);
    material->glow = Material_TextureIfPresent(name, "_glow.tga", TEXTUREFLAG_MIPMAP, 0);
    material->background = Material_TextureIfPresent(name, "_back.tga", TEXTUREFLAG_MIPMAP, 0);
}

// Has to run before the file is parsed, since it overwrites these fields without looking at them.
// Flags and texture slots are not set here and rely on the record having been zeroed.
static void Material_SetDefaults(Material *material)
{
    int c;

    material->SpecularPower = 32;
    for (c = 0; c < 3; c++) {
        material->AmbientColor[c] = 1;
        material->DiffuseColor[c] = 1;
        material->SpecularColor[c] = 4;
        material->GlowColor[c] = 1;
    }
    material->Offsetmapping_Scale = 0;
    material->Offsetmapping_Bias = 0;
    material->Splatmap_Scale = 1;
}

// Fills a slot only if it is 0, so an image chosen by the file or found by name is never replaced.
static void Material_FillEmpty(int32_t *slot, const char *image, int flags)
{
    if (!*slot)
        *slot = Texture_Register(image, 1, flags, 0);
}

void Material_Load(int index)
{
    Resource_Entry *entry = Resource_BeginLoad(RESOURCE_TYPE_MATERIAL, index, Material_UnloadCallback);
    Material *material;
    char *fileName;
    char *text;
    size_t size = 0;
    int flags;
    int i;

    // Without an entry from Resource_BeginLoad there is nothing to fill in.
    if (!entry)
        return;
    // The record lives in the resource's own zone, which is why the unload callback has nothing to
    // free.
    material = (Material *)Mem_Alloc(entry->zone, sizeof(Material), __FILE__, __LINE__);
    // Zero means an empty slot in all the tests below, and no material flags.
    memset(material, 0, sizeof(*material));
    // Set before anything is read, because Material_LoadFromTextureNames reaches the record
    // through entry->data.
    entry->data = material;
    Material_SetDefaults(material);

    fileName = String_Format(Mem_GlobalClump, "%s.bkmaterial", entry->name);
    text = (char *)File_LoadFile(fileName, &size);
    if (text) {
        Shell_Lexer lexer;
        Shell_Lexer_Init(&lexer, text, NULL);
        // Texture rows need this material while parsing, so that a flags statement can affect the
        // rows after it. The table is static and shared by all loads, so another material's parse
        // must not run between this call and the one that clears the pointer.
        Parse_SetResourceExtra(Material_TextureFields, material);
        Parse_Fields(&lexer, fileName, material, Material_Fields, 0);
        // Cleared so that the shared table does not keep pointing at a record that goes away with
        // its resource.
        Parse_SetResourceExtra(Material_TextureFields, NULL);
        Shell_Lexer_Free(&lexer);
        // The text is released only after the lexer that was set up on it.
        Mem_Free(text, __FILE__, __LINE__);
    } else {
        Con_Printf("^6No .bkmaterial file found for ^7%s\n", entry->name);
        Material_LoadFromTextureNames(entry);
    }
    Mem_Free(fileName, __FILE__, __LINE__);

    // Worked out after parsing, as the file may have set NO_MIPMAP; the defaults are then
    // registered with no flags at all. On the image-name path the flags are still 0, so the mipmap
    // bit stays.
    flags = Material_TextureFlags(TEXTUREFLAG_MIPMAP, material->flags);
    // Only a missing colour image is reported; the other slots are filled silently.
    if (!material->color) {
        Con_Printf("^6Failed to load material ^7%s\n", entry->name);
        material->color = Texture_Register(MATERIAL_DEFAULT_COLOR, 1, flags, 0);
    }
    Material_FillEmpty(&material->normal, MATERIAL_DEFAULT_NORMAL, flags);
    Material_FillEmpty(&material->gloss, MATERIAL_DEFAULT_GLOSS, flags);
    if (!material->glow) {
        material->GlowColor[0] = material->GlowColor[1] = material->GlowColor[2] = 0;
        material->glow = Texture_Register(MATERIAL_DEFAULT_GLOW, 1, flags, 0);
    }
    if (material->splatmap) {
        for (i = 0; i < MATERIAL_SPLATSLOTS; i++) {
            Material_FillEmpty(&material->splatcolor[i], MATERIAL_DEFAULT_COLOR, flags);
            Material_FillEmpty(&material->splatnormal[i], MATERIAL_DEFAULT_NORMAL, flags);
            Material_FillEmpty(&material->splatgloss[i], MATERIAL_DEFAULT_GLOSS, flags);
        }
    }
}
