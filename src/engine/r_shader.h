/*
 * r_shader.h -- GLSL shader permutations: a program per shader mode (which
 * source files) and permutation (which feature lines precede the source),
 * built on first use, kept in a hashed cache in R_State with its uniform
 * locations and sampler units, emptied by "r_reloadshaders" and R_Shutdown.
 * Depends on: r_dyngl, r_main (state, capabilities, check points), nfile,
 * nmemory, console, shell (the command).
 */
#ifndef R_SHADER_H
#define R_SHADER_H

/* Shader modes. */
#define R_SHADERMODE_GENERIC 0
#define R_SHADERMODE_ZFILL 1
#define R_SHADERMODE_TRANSPARENT 2
#define R_SHADERMODE_AMBIENT 3
#define R_SHADERMODE_LIGHTSOURCE 4
#define R_SHADERMODE_COUNT 5

/* Permutation bits, each a "#define" line in front of the source. */
#define R_SHADERPERMUTATION_FOG 1
#define R_SHADERPERMUTATION_SPLATMAP 2
#define R_SHADERPERMUTATION_DIFFUSE 4
#define R_SHADERPERMUTATION_SPECULAR 8
#define R_SHADERPERMUTATION_CUBEFILTER 16
#define R_SHADERPERMUTATION_OFFSETMAPPING 32
#define R_SHADERPERMUTATION_GLOW 64
#define R_SHADERPERMUTATION_SHADOWMAP 128
#define R_SHADERPERMUTATION_LIGHTMAP 256
#define R_SHADERPERMUTATION_COUNT 9

#define R_SHADER_BUCKETS 128

/* Uniform locations of a record, in this order. */
enum {
    R_UNIFORM_AMBIENTCOLOR,
    R_UNIFORM_DIFFUSECOLOR,
    R_UNIFORM_DIFFUSEDIR,
    R_UNIFORM_EYEPOSITION,
    R_UNIFORM_FOGRANGERECIP,
    R_UNIFORM_GLOWCOLOR,
    R_UNIFORM_LIGHTPOSITION,
    R_UNIFORM_OFFSETMAPPING_BIAS,
    R_UNIFORM_OFFSETMAPPING_SCALE,
    R_UNIFORM_SPECULARCOLORPOWER,
    R_UNIFORM_SPLATMAP_SCALE,
    R_UNIFORM_SHADOWMAP_LODRANGES,
    R_UNIFORM_SHADOWMAP_MATRIX,
    R_UNIFORM_SHADOWMAP_PARAMETERS0, /* ... [7] follow */
    R_UNIFORM_SHADOWMAP_TEXTURESCALE = R_UNIFORM_SHADOWMAP_PARAMETERS0 + 8,
    R_UNIFORM_COUNT
};

/*
 * Samplers of a record, in this order; the 24 splat samplers are
 * R_SAMPLER_SPLAT (layer, side, kind) with layer 0-3 for A, B, G, R,
 * side 0 Side, 1 Top and kind 0 Color, 1 Gloss, 2 Normal.
 */
enum {
    R_SAMPLER_COLOR,
    R_SAMPLER_CUBE,
    R_SAMPLER_FOGBLEND,
    R_SAMPLER_GLOSS,
    R_SAMPLER_GLOW,
    R_SAMPLER_LIGHTMAP,
    R_SAMPLER_NORMAL,
    R_SAMPLER_SHADOWMAP,
    R_SAMPLER_SPLATFIRST,
    R_SAMPLER_SPLATMAP = R_SAMPLER_SPLATFIRST + 24,
    R_SAMPLER_COUNT
};
#define R_SAMPLER_SPLAT(layer, side, kind) (R_SAMPLER_SPLATFIRST + (layer) * 6 + (side) * 3 + (kind))

/* One (mode, permutation) pair; every location and unit is -1 until its program is built. */
typedef struct R_ShaderPermutation {
    int mode;
    int permutation;
    int next; /* the next record of the hash chain: its index + 1, 0 at the end */
    int uniforms[R_UNIFORM_COUNT];
    int samplers[R_SAMPLER_COUNT];
    int units[R_SAMPLER_COUNT];
    unsigned int program; /* 0: not built, or the build failed */
    int tried;
} R_ShaderPermutation;

/*
 * The cache in R_State. Chains link records by index, so records may move
 * when the array grows: a record pointer is valid only until the next call
 * that can create a record (R_Shader_Find, R_SetupShader).
 */
typedef struct R_ShaderCache {
    int count;
    int capacity;
    R_ShaderPermutation *records; /* renderer zone */
    int heads[R_SHADERMODE_COUNT][R_SHADER_BUCKETS]; /* index + 1 of a chain's first record, 0 when empty */
} R_ShaderCache;

/* The pair's record, its program current; the record of (generic, 0) when the pair has no program. */
R_ShaderPermutation *R_SetupShader(int mode, int permutation);
R_ShaderPermutation *R_Shader_Find(int mode, int permutation);
int R_Shader_Compile(R_ShaderPermutation *record);
unsigned int R_Shader_LinkProgram(const char *vertexFile, int vertexCount, const char **vertexStrings,
                                  const char *geometryFile, int geometryCount, const char **geometryStrings,
                                  const char *fragmentFile, int fragmentCount, const char **fragmentStrings);
int R_CompileShaderObject(unsigned int program, unsigned int type, const char *stageName, int count,
                          const char **strings, const char *fileName);
/* Deletes every program and empties the cache; the handler of "r_reloadshaders". */
void R_ReloadShaders(void);
void R_Cmd_ReloadShaders(void *data);

/* The command record of "r_reloadshaders", registered by R_RegisterCommands. */
extern const struct Shell_CommandRecord R_ReloadShadersCommand;

#endif
