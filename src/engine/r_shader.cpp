/*
 * r_shader.cpp -- shader permutations.
 *
 * Every stage of a program is compiled from 12 strings: the mode line, the
 * stage line ("#define VERTEX_SHADER\n" or "#define FRAGMENT_SHADER\n"),
 * one line per permutation bit 0-8 (its "#define USE...\n" when the bit is
 * set, else "//\n"), then the file's text. The file therefore starts after
 * exactly 11 prologue lines, which the compile log's line offset undoes.
 * A pair is built once; a failed pair draws with (generic, 0) until the
 * cache is emptied.
 */
#include "r_shader.h"

#include <string.h>

#include "console.h"
#include "nfile.h"
#include "nmemory.h"
#include "nstring.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "shell.h"
#include "system.h"

// Bytes of the stack buffer for a compile or link log; a longer log is cut at this size.
#define R_SHADER_LOGSIZE 4096
#define R_SHADER_PROLOGUE 11

// What one shader mode compiles from. A NULL fragmentFile means the mode has no fragment stage,
// and the program is then linked from its vertex shader alone.
typedef struct R_ShaderModeInfo {
    const char *name;
    const char *vertexFile;
    const char *geometryFile; /* no mode has one; the slot stays for the messages */
    const char *fragmentFile;
    // First string of every stage. Modes that share a source file are told apart inside it by this
    // define.
    const char *modeLine;
} R_ShaderModeInfo;

// Indexed by R_SHADERMODE_*, so rows must keep the order of those constants. The ambient and
// lightsource rows name one file for both stages; the stage line in front of the text selects the
// half to compile.
static const R_ShaderModeInfo r_shaderModes[R_SHADERMODE_COUNT] = {
    {"generic", "shaders/generic.vert", NULL, "shaders/generic.frag", "#define MODE_GENERIC\n"},
    {"zfill", "shaders/zfill.vert", NULL, NULL, "#define MODE_ZFILL\n"},
    {"transparent", "shaders/transparent.vert", NULL, "shaders/transparent.frag", "#define MODE_TRANSPARENT\n"},
    {"ambient", "shaders/material.glsl", NULL, "shaders/material.glsl", "#define MODE_AMBIENT\n"},
    {"lightsource", "shaders/material.glsl", NULL, "shaders/material.glsl", "#define MODE_LIGHTSOURCE\n"},
};

typedef struct R_ShaderPermutationInfo {
    // Must end in exactly one newline, since the line count in front of the file's text depends on
    // it.
    const char *line;
    const char *word; /* for the failure message */
} R_ShaderPermutationInfo;

// Indexed by bit number, not by bit value: R_SHADERPERMUTATION_DIFFUSE is 4, which is bit 2, so
// its row is the third.
static const R_ShaderPermutationInfo r_shaderPermutations[R_SHADERPERMUTATION_COUNT] = {
    {"#define USEFOG\n", " fog"},
    {"#define USESPLATMAP\n", " splatmap"},
    {"#define USEDIFFUSE\n", " diffuse"},
    {"#define USESPECULAR\n", " specular"},
    {"#define USECUBEFILTER\n", " cubefilter"},
    {"#define USEOFFSETMAPPING\n", " offsetmapping"},
    {"#define USEGLOW\n", " glow"},
    {"#define USESHADOWMAP\n", "shadowmap"},
    {"#define USELIGHTMAP\n", " lightmap"},
};

// Indexed by the R_UNIFORM_* enum up to the shadow-map matrix. The eight Shadowmap_Parameters
// elements and the texture scale come after these and are looked up separately in
// R_Shader_FetchLocations.
static const char *const r_uniformNames[R_UNIFORM_SHADOWMAP_PARAMETERS0] = {
    "AmbientColor",       "DiffuseColor",   "DiffuseDir",          "EyePosition",      "FogRangeRecip",
    "GlowColor",          "LightPosition",  "OffsetMapping_Bias",  "OffsetMapping_Scale",
    "SpecularColorPower", "Splatmap_Scale", "Shadowmap_LODRanges", "Shadowmap_Matrix",
};

// Indexed by the R_SAMPLER_* enum. The splat names must follow R_SAMPLER_SPLAT: layers A, B, G, R,
// then Side before Top, then Color, Gloss, Normal. For example (1, 1, 2) is 6 + 3 + 2 = 11 past
// the first, Texture_Splat_B_Top_Normal.
static const char *const r_samplerNames[R_SAMPLER_COUNT] = {
    "Texture_Color",
    "Texture_Cube",
    "Texture_FogBlend",
    "Texture_Gloss",
    "Texture_Glow",
    "Texture_LightMap",
    "Texture_Normal",
    "Texture_Shadowmap",
    "Texture_Splat_A_Side_Color",
    "Texture_Splat_A_Side_Gloss",
    "Texture_Splat_A_Side_Normal",
    "Texture_Splat_A_Top_Color",
    "Texture_Splat_A_Top_Gloss",
    "Texture_Splat_A_Top_Normal",
    "Texture_Splat_B_Side_Color",
    "Texture_Splat_B_Side_Gloss",
    "Texture_Splat_B_Side_Normal",
    "Texture_Splat_B_Top_Color",
    "Texture_Splat_B_Top_Gloss",
    "Texture_Splat_B_Top_Normal",
    "Texture_Splat_G_Side_Color",
    "Texture_Splat_G_Side_Gloss",
    "Texture_Splat_G_Side_Normal",
    "Texture_Splat_G_Top_Color",
    "Texture_Splat_G_Top_Gloss",
    "Texture_Splat_G_Top_Normal",
    "Texture_Splat_R_Side_Color",
    "Texture_Splat_R_Side_Gloss",
    "Texture_Splat_R_Side_Normal",
    "Texture_Splat_R_Top_Color",
    "Texture_Splat_R_Top_Gloss",
    "Texture_Splat_R_Top_Normal",
    "Texture_Splatmap",
};

/* The order in which samplers take texture units; the splat samplers follow in record order. */
static const int r_samplerUnitOrder[9] = {
    R_SAMPLER_COLOR,    R_SAMPLER_NORMAL,   R_SAMPLER_GLOSS,     R_SAMPLER_GLOW,     R_SAMPLER_CUBE,
    R_SAMPLER_LIGHTMAP, R_SAMPLER_FOGBLEND, R_SAMPLER_SHADOWMAP, R_SAMPLER_SPLATMAP,
};

const Shell_CommandRecord R_ReloadShadersCommand = {
    "r_reloadshaders", "Unloads all shaders, they will load again as needed, useful for shader development.",
    "Usage: r_reloadshaders", "", R_Cmd_ReloadShaders, NULL, 0};

/* Programs need all three shader extensions; without them every pair fails silently. */
static int R_Shader_Supported(void)
{
    const R_Capabilities *caps = &R_State.capabilities;

    return caps->shaderObjects && caps->vertexShader && caps->fragmentShader;
}

// The mask works because the bucket count is a power of two. Modulo 128 the multiplier is 33, so
// permutation 5 gives 165 and lands in bucket 37. Permutations that differ in their low seven bits
// never collide; bits 7 and 8 drop out, so 0, 128, 256 and 384 all share bucket 0.
static int R_Shader_Bucket(int permutation)
{
    return (int)(((unsigned int)permutation * 0x1021u) & (R_SHADER_BUCKETS - 1));
}

// Zero is a valid location and a valid texture unit, so clearing a record with memset alone would
// make missing entries look present.
static void R_Shader_ClearLocations(R_ShaderPermutation *record)
{
    int i;

    for (i = 0; i < R_UNIFORM_COUNT; i++)
        record->uniforms[i] = -1;
    for (i = 0; i < R_SAMPLER_COUNT; i++) {
        record->samplers[i] = -1;
        record->units[i] = -1;
    }
}

// Looks the pair up and adds an unbuilt record when there is none; it makes no GL calls. Adding
// may move the whole array, so callers must not keep an older record pointer across this call.
R_ShaderPermutation *R_Shader_Find(int mode, int permutation)
{
    // One shared record, rewritten on each call made while the renderer is down, so two such
    // results are the same pointer.
    static R_ShaderPermutation absent;
    R_ShaderCache *cache = &R_State.shaders;
    R_ShaderPermutation *record;
    int bucket;
    int link;

    /* With the renderer down there is no cache: a record that has nothing and is never built. */
    if (!R_State.initialised || !R_State.zone) {
        memset(&absent, 0, sizeof(absent));
        R_Shader_ClearLocations(&absent);
        absent.mode = mode;
        absent.permutation = permutation;
        // Marked as tried so that R_SetupShader does not attempt a build with it.
        absent.tried = 1;
        return &absent;
    }
    // An unknown mode would index outside heads and r_shaderModes; it is turned into the plain
    // generic pair, dropping its permutation too.
    if (mode < 0 || mode >= R_SHADERMODE_COUNT) {
        mode = R_SHADERMODE_GENERIC;
        permutation = 0;
    }
    bucket = R_Shader_Bucket(permutation);
    // Links hold index + 1, which leaves 0 free as the end mark; hence the - 1 at each array
    // access.
    for (link = cache->heads[mode][bucket]; link; link = cache->records[link - 1].next) {
        record = &cache->records[link - 1];
        if (record->mode == mode && record->permutation == permutation)
            return record;
    }
    if (cache->count == cache->capacity) {
        // The first growth gives 128 records, later ones double: 256, 512 and so on.
        int capacity = (cache->capacity > 64 ? cache->capacity : 64) * 2;
        Mem_Realloc(R_State.zone, (void **)&cache->records, sizeof(R_ShaderPermutation) * (size_t)capacity,
                    __FILE__, __LINE__);
        // Only the added part is cleared; the records already in use keep their contents and,
        // being linked by index, their chains.
        memset(cache->records + cache->capacity, 0,
               sizeof(R_ShaderPermutation) * (size_t)(capacity - cache->capacity));
        cache->capacity = capacity;
    }
    // Taken after the possible growth, because the array may have moved.
    record = &cache->records[cache->count];
    memset(record, 0, sizeof(*record));
    record->mode = mode;
    record->permutation = permutation;
    R_Shader_ClearLocations(record);
    // The new record goes to the front of its chain. The count is raised before it is stored, so
    // the head receives index + 1: the very first record has index 0 and is stored as 1.
    record->next = cache->heads[mode][bucket];
    cache->count++;
    cache->heads[mode][bucket] = cache->count;
    return record;
}

// A plain search for words in any of three spellings. It only decides whether a log is printed;
// success is read from the GL status.
static int R_Shader_LogHasIssues(const char *log)
{
    static const char *const words[6] = {"error", "ERROR", "Error", "WARNING", "warning", "Warning"};
    int i;

    for (i = 0; i < 6; i++)
        if (strstr(log, words[i]))
            return 1;
    return 0;
}

// Compiles one stage and attaches it to program. Returns 1 on success and also for a stage with no
// strings, so a mode without a fragment shader passes; returns 0 with nothing attached on failure.
int R_CompileShaderObject(unsigned int program, unsigned int type, const char *stageName, int count,
                          const char **strings, const char *fileName)
{
    char log[R_SHADER_LOGSIZE];
    GLhandleARB shader;
    GLint status = 0;
    int i;

    if (count == 0)
        return 1;
    // Checked before a shader object exists, so this exit has nothing to release.
    for (i = 0; i < count; i++) {
        if (!strings[i]) {
            Con_Printf("^1R_CompileShaderObject: string ^7#%i^1 of ^7%s^1 shader is NULL!\n", i, stageName);
            return 0;
        }
    }
    R_CheckError();
    shader = glCreateShaderObjectARB(type);
    if (!shader)
        return 0;
    // With NULL for the lengths GL reads each string up to its terminating zero, so the file text
    // has to be zero-terminated.
    glShaderSourceARB(shader, count, strings, NULL);
    glCompileShaderARB(shader);
    R_CheckError();
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &status);
    // Keeps the log an empty string if GL writes nothing into it.
    log[0] = 0;
    glGetInfoLogARB(shader, sizeof(log), NULL, log);
    log[sizeof(log) - 1] = 0;
    // Runs before the status test, so warnings of a shader that did compile are printed as well.
    if (R_Shader_LogHasIssues(log)) {
        int lines = 0;
        for (i = 0; i < count - 1; i++)
            lines += (int)String_CountChar(strings[i], '\n');
        Con_Printf("^7%s %s^3 shader compile log:\n^7%s\n^3(line offset for above warnings/errors: ^7%i^3)\n",
                   fileName, stageName, log, -lines);
    }
    if (!status) {
        glDeleteObjectARB(shader);
        return 0;
    }
    glAttachObjectARB(program, shader);
    R_CheckError();
    /* GL frees it with the program. */
    glDeleteObjectARB(shader);
    R_CheckError();
    return 1;
}

// Returns the linked program, which the caller then owns, or 0 with everything created here
// released. The strings are needed only during the call.
unsigned int R_Shader_LinkProgram(const char *vertexFile, int vertexCount, const char **vertexStrings,
                                  const char *geometryFile, int geometryCount, const char **geometryStrings,
                                  const char *fragmentFile, int fragmentCount, const char **fragmentStrings)
{
    char log[R_SHADER_LOGSIZE];
    GLhandleARB program;
    GLint status = 0;

    /* No geometry stage is compiled. */
    (void)geometryFile;
    (void)geometryCount;
    (void)geometryStrings;
    R_CheckError();
    // Tested first because the calls below come from these extensions.
    if (!R_Shader_Supported())
        return 0;
    program = glCreateProgramObjectARB();
    if (!program)
        return 0;
    // The vertex stage goes first and a failure skips the fragment stage. Deleting the program
    // also lets go of a vertex shader already attached to it.
    if (!R_CompileShaderObject(program, GL_VERTEX_SHADER_ARB, "vertex", vertexCount, vertexStrings, vertexFile) ||
        !R_CompileShaderObject(program, GL_FRAGMENT_SHADER_ARB, "fragment", fragmentCount, fragmentStrings,
                               fragmentFile)) {
        glDeleteObjectARB(program);
        return 0;
    }
    glLinkProgramARB(program);
    glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &status);
    log[0] = 0;
    glGetInfoLogARB(program, sizeof(log), NULL, log);
    log[sizeof(log) - 1] = 0;
    if (log[0]) {
        if (R_Shader_LogHasIssues(log))
            Con_Printf("^3program link log:\n^7%s\n", log);
        // Looked for in any log, even one not printed. A program the driver would run in software
        // counts as failed, so the pair falls back instead of drawing very slowly.
        if (strstr(log, "fragment shader will run in software"))
            status = 0;
    }
    R_CheckError();
    if (!status) {
        glDeleteObjectARB(program);
        return 0;
    }
    return program;
}

/* The 12 strings of one stage: mode line, stage line, the nine bit lines, the file's text. */
static void R_Shader_BuildStrings(const char **strings, const R_ShaderModeInfo *info, const char *stageLine,
                                  int permutation, const char *text)
{
    int bit;

    strings[0] = info->modeLine;
    strings[1] = stageLine;
    // An unset bit still contributes a comment line, so the file's text starts at the same line
    // for every permutation. Permutation 5 gives USEFOG in slot 2, "//" in slot 3, USEDIFFUSE in
    // slot 4 and "//" in the rest.
    for (bit = 0; bit < R_SHADERPERMUTATION_COUNT; bit++)
        strings[2 + bit] = (permutation & (1 << bit)) ? r_shaderPermutations[bit].line : "//\n";
    // Only the pointer is stored, so the text must stay allocated until the program is linked.
    strings[2 + R_SHADERPERMUTATION_COUNT] = text;
}

// Fills in locations and units and points each sampler at its unit. The record's program must be
// current, because glUniform1iARB writes to the current program.
static void R_Shader_FetchLocations(R_ShaderPermutation *record)
{
    GLhandleARB program = record->program;
    char name[64];
    int unit = 0;
    int i;

    for (i = 0; i < R_UNIFORM_SHADOWMAP_PARAMETERS0; i++)
        record->uniforms[i] = glGetUniformLocationARB(program, r_uniformNames[i]);
    // Each array element has a location slot of its own, so each is asked for by its indexed name.
    for (i = 0; i < 8; i++) {
        System_snprintf(name, sizeof(name), "Shadowmap_Parameters[%i]", i);
        record->uniforms[R_UNIFORM_SHADOWMAP_PARAMETERS0 + i] = glGetUniformLocationARB(program, name);
    }
    record->uniforms[R_UNIFORM_SHADOWMAP_TEXTURESCALE] = glGetUniformLocationARB(program, "Shadowmap_TextureScale");
    for (i = 0; i < R_SAMPLER_COUNT; i++)
        record->samplers[i] = glGetUniformLocationARB(program, r_samplerNames[i]);

    // Units are handed out without gaps, only to samplers the linked program really uses. A
    // program with just color, gloss and splatmap gets units 0, 1 and 2, so the unit of a sampler
    // differs between programs and must be read from the record.
    for (i = 0; i < R_SAMPLER_COUNT; i++) {
        // Steps 9 to 32 walk the 24 splat samplers, from A Side Color to R Top Normal.
        int sampler = i < 9 ? r_samplerUnitOrder[i] : R_SAMPLER_SPLATFIRST + (i - 9);
        if (record->samplers[sampler] < 0) {
            record->units[sampler] = -1;
            continue;
        }
        record->units[sampler] = unit;
        glUniform1iARB(record->samplers[sampler], unit);
        unit++;
    }
}

// Builds the record's program and leaves it current; returns 0 with program 0 on failure. It
// overwrites the old handle without deleting it, so it is meant for a record that holds no
// program.
int R_Shader_Compile(R_ShaderPermutation *record)
{
    const R_ShaderModeInfo *info = &r_shaderModes[record->mode];
    const char *vertexStrings[12];
    const char *fragmentStrings[12];
    char *vertexText = NULL;
    char *fragmentText = NULL;
    size_t size = 0;
    int failed = 0;
    int bit;

    // Set before anything can fail, so a broken pair is not loaded and compiled again on every
    // draw.
    record->tried = 1;
    record->program = 0;
    R_Shader_ClearLocations(record);
    if (!R_Shader_Supported())
        return 0;

    vertexText = (char *)File_LoadFile(info->vertexFile, &size);
    failed = !vertexText;
    // Tried even when the vertex file failed, which is why the two texts are freed independently
    // below.
    if (info->fragmentFile) {
        fragmentText = (char *)File_LoadFile(info->fragmentFile, &size);
        failed |= !fragmentText;
    }
    if (failed) {
        if (info->geometryFile)
            Con_Printf("^6Failed to load shader %s + %s + %s (%s)\n", info->vertexFile, info->geometryFile,
                       info->fragmentFile ? info->fragmentFile : "", info->name);
        else if (info->fragmentFile)
            Con_Printf("^6Failed to load shader %s + %s (%s)\n", info->vertexFile, info->fragmentFile, info->name);
        else
            Con_Printf("^6Failed to load shader %s (%s)\n", info->vertexFile, info->name);
        if (vertexText)
            Mem_Free(vertexText, __FILE__, __LINE__);
        if (fragmentText)
            Mem_Free(fragmentText, __FILE__, __LINE__);
        return 0;
    }

    R_Shader_BuildStrings(vertexStrings, info, "#define VERTEX_SHADER\n", record->permutation, vertexText);
    if (fragmentText)
        R_Shader_BuildStrings(fragmentStrings, info, "#define FRAGMENT_SHADER\n", record->permutation, fragmentText);
    // Without a fragment text the count is 0, and the unfilled fragmentStrings is never read.
    record->program = R_Shader_LinkProgram(info->vertexFile, 12, vertexStrings, info->geometryFile, 0, NULL,
                                           info->fragmentFile, fragmentText ? 12 : 0, fragmentStrings);
    // Safe only after linking, since the string arrays point into both texts.
    Mem_Free(vertexText, __FILE__, __LINE__);
    if (fragmentText)
        Mem_Free(fragmentText, __FILE__, __LINE__);

    if (!record->program) {
        char words[256];
        size_t length = 0;
        words[0] = 0;
        // With all nine bits set the words take 87 characters, so length stays well below the
        // buffer size and the remaining size cannot wrap.
        for (bit = 0; bit < R_SHADERPERMUTATION_COUNT; bit++)
            if (record->permutation & (1 << bit))
                length += (size_t)System_snprintf(words + length, sizeof(words) - length, " %s",
                                                  r_shaderPermutations[bit].word);
        Con_Printf("^3shader %s + %s (%s) permutation #%i (%s) failed, some rendering features may not work "
                   "properly!\n",
                   info->vertexFile, info->fragmentFile ? info->fragmentFile : "", info->name, record->permutation,
                   words);
        return 0;
    }
    R_CheckError();
    // Must precede the fetch, which sets sampler uniforms on the current program.
    glUseProgramObjectARB(record->program);
    R_Shader_FetchLocations(record);
    R_CheckError();
    return 1;
}

// The entry point for drawing: finds the record, builds it on first use and makes its program
// current. Callers take locations and units from the returned record, which may belong to the
// generic pair instead of the one asked for.
R_ShaderPermutation *R_SetupShader(int mode, int permutation)
{
    R_ShaderPermutation *record = R_Shader_Find(mode, permutation);

    if (!record->tried)
        R_Shader_Compile(record);
    if (!record->program)
        record = R_Shader_Find(R_SHADERMODE_GENERIC, 0);
    // Skipped when the renderer is down or lacks shader support. If the generic record has no
    // program either, handle 0 switches GL back to fixed-function drawing.
    if (R_State.initialised && R_Shader_Supported())
        glUseProgramObjectARB(record->program);
    return record;
}

// Record pointers obtained earlier are void afterwards. The next R_SetupShader of each pair reads
// its files again, which is how edited shaders take effect.
void R_ReloadShaders(void)
{
    R_ShaderCache *cache = &R_State.shaders;
    int i;

    // Also covers a cache that never grew, whose records array does not exist yet.
    if (!cache->count)
        return;
    for (i = 0; i < cache->count; i++)
        if (cache->records[i].program && DYNGL_CALL(glDeleteObjectARB))
            glDeleteObjectARB(cache->records[i].program);
    // The array and its capacity are kept for reuse. The heads must be cleared along with the
    // records, or chains would lead to emptied entries.
    memset(cache->records, 0, sizeof(R_ShaderPermutation) * (size_t)cache->capacity);
    memset(cache->heads, 0, sizeof(cache->heads));
    cache->count = 0;
}

void R_Cmd_ReloadShaders(void *data)
{
    (void)data;
    R_ReloadShaders();
}
