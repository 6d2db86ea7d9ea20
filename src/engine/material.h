/*
 * material.h -- material resources (type 4): which textures fill a model
 * batch's slots and the lighting values its shaders receive, read from
 * "<name>.bkmaterial" definition files, else from images found by name,
 * with the engine's default images in every slot left empty.
 * Depends on: resource, texture, parse (field tables), shell_lang (lexer),
 * nfile, console.
 */
#ifndef MATERIAL_H
#define MATERIAL_H

#include <stdint.h>

struct Resource_Entry;

#define MATERIALFLAG_NO_MIPMAP 1 /* the material's textures are made without mipmaps */
#define MATERIALFLAG_ALPHATEST 2 /* recorded only */

/* Splat slot order within each of the three kinds. */
enum {
    MATERIAL_SPLAT_R_TOP,
    MATERIAL_SPLAT_R_SIDE,
    MATERIAL_SPLAT_G_TOP,
    MATERIAL_SPLAT_G_SIDE,
    MATERIAL_SPLAT_B_TOP,
    MATERIAL_SPLAT_B_SIDE,
    MATERIAL_SPLAT_A_TOP,
    MATERIAL_SPLAT_A_SIDE,
    MATERIAL_SPLATSLOTS
};

/* Texture slots hold texture indices (0 = none). */
typedef struct Material {
    int32_t background;
    int32_t color;
    int32_t gloss;
    int32_t normal;
    int32_t glow;
    int32_t splatmap;
    int32_t splatcolor[MATERIAL_SPLATSLOTS];
    int32_t splatgloss[MATERIAL_SPLATSLOTS];
    int32_t splatnormal[MATERIAL_SPLATSLOTS];
    int32_t flags;
    float SpecularPower;
    float AmbientColor[3];
    float DiffuseColor[3];
    float SpecularColor[3];
    float GlowColor[3];
    float Offsetmapping_Scale;
    float Offsetmapping_Bias;
    float Splatmap_Scale;
} Material;

int Material_Register(const char *name, int loadNow);
/* The material, loaded on first use; null only for a bad index (a load never fails). */
Material *Material_Get(int index);
/* textureFlags without TEXTUREFLAG_MIPMAP when materialFlags hold MATERIALFLAG_NO_MIPMAP. */
int Material_TextureFlags(int textureFlags, int materialFlags);
void Material_Load(int index);
void Material_UnloadCallback(struct Resource_Entry *entry);
void Material_LoadFromTextureNames(struct Resource_Entry *entry);

#endif
