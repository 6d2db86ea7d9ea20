/*
 * One level-editor frame in paint mode against the 1/60 s frame: over a
 * terrain tile of 129 x 129 samples (one unit apart, 32768 triangles), the
 * cursor brush of preset 7 (radius 16, falloff exponent 1) paints the
 * vertices under the cursor and, with a mouse button and Ctrl held,
 * displaces them along the grid normal, after which the model's
 * incremental update runs. The button alternates between raising and
 * lowering, so the terrain under the cursor stays where it is.
 * frame_share is the frame's time over 1/60 s.
 */
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_support.h"
#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_commands.h"
#include "g_editor.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_input.h"
#include "g_main.h"
#include "g_network.h"
#include "g_world.h"
#include "m_menucore.h"
#include "model.h"
#include "nfile.h"
#include "nmemory.h"
#include "nstring.h"
#include "resource.h"
#include "shell.h"
#include "system.h"

namespace {

const int kSamples = 129;
const double kFrame = 1.0 / 60.0;
// These numbers are repeated as text in the input commands that BM_EditorPaintFrame runs: 301 is
// bound to editor_button1, 303 to editor_button3 and 305 to editor_modifier2. Change both places
// together, or the key events reach no binding.
enum { kButtonUp = 301, kButtonDown = 303, kCtrl = 305 };

// Writes the vertices row by row, x fastest; the face indices below rely on that order.
std::string TerrainObj()
{
    std::string text;
    char line[96];
    for (int y = 0; y < kSamples; y++)
        for (int x = 0; x < kSamples; x++) {
            double h = 0.5 * sin(x * 0.21) * cos(y * 0.17);
            /* OBJ files are Y-up: the height is their y. */
            snprintf(line, sizeof(line), "v %d %.6f %d\n", x - kSamples / 2, h, y - kSamples / 2);
            text += line;
        }
    for (int y = 0; y + 1 < kSamples; y++)
        for (int x = 0; x + 1 < kSamples; x++) {
            // OBJ counts vertices from 1, hence the + 1. At x = 0, y = 0 the corners are a = 1, b
            // = 2, c = 130, d = 131. The triangles a c b and b c d share the edge b-c and wind the
            // same way, so both normals point up the file's y.
            int a = y * kSamples + x + 1, b = a + 1, c = a + kSamples, d = c + 1;
            snprintf(line, sizeof(line), "f %d %d %d\nf %d %d %d\n", a, c, b, b, c, d);
            text += line;
        }
    return text;
}

void Key(int number, int pressed)
{
    G_Input_KeyEvent(SYSTEM_BUTTON_KEY, 0, number, 0, pressed);
}

// The library may call this several times with growing iteration counts, so each full run builds
// the engine from nothing and takes it down again.
void BM_EditorPaintFrame(benchmark::State &state)
{
    // A writable array, because mkdtemp replaces the X's in place.
    char work[] = "/tmp/brasmok_editor_benchXXXXXX";
    G_NetConnection connection;
    if (!mkdtemp(work)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string base = std::string(work) + "/base";
    std::string models = base + "/models";
    std::string file = models + "/terrain.obj";
    std::string text = TerrainObj();
    FILE *f = NULL;
    // The || chain stops at the first failure and makes the parent folder before its child.
    if (mkdir(base.c_str(), 0700) || mkdir(models.c_str(), 0700) || !(f = fopen(file.c_str(), "wb"))) {
        state.SkipWithError("cannot write the terrain");
        return;
    }
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);

    Bench_ConsoleUp();
    // Lives to the end of the function, so the teardown's output is hidden too.
    Bench_Quiet quiet;
    Bench_GameFilesUp(work);
    // Bench_DefineClass allocates its strings from worldZone, so the zones come before the
    // classes.
    G_ClientGlobals.zone = Mem_CreateZone("Client", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Globals.serverZone = Mem_CreateZone("Server", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Globals.worldZone = Mem_CreateZone("World (shared)", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Motion_SetIdentity(&G_IdentityMotion);
    G_Commands_Init();
    G_World_Init();
    Menu_Init();
    Shell_ExecuteText("console", "input editor_button1 1 key 301; input editor_button3 1 key 303;"
                                 "input editor_modifier2 1 key 305; editor_mode_paint; editor_preset_cursor 7");

    G_EntityClass *editor = Bench_DefineClass("editor", "spectator");
    editor->editor = 1;
    G_EntityClass *terrain = Bench_DefineClass("terrain", "model");
    terrain->placeable = 1;
    G_Entity *body = G_Entity_New(NULL, editor, NULL);
    // The eye is 40 units up, pitched 90 degrees to look straight down on the tile.
    Mat4_SetFromOriginAnglesScale(&body->eyetransform, 3.3, -2.7, 40, 90, 0, 0, 1);
    G_World.players[0].inuse = 1;
    G_World.players[0].entity = body;
    G_Entity *ground = G_Entity_New(NULL, terrain, NULL);
    G_Entity_SetModel(ground, (uint32_t)Model_Register("models/terrain.obj", 1));
    G_Entity_Spawn(ground);
    const Model *model = Model_Get((int)ground->model);

    memset(&connection, 0, sizeof(connection));
    G_ClientGlobals.connection = &connection;
    G_ClientGlobals.playerindex = 0;
    System_State.width = 800;
    System_State.height = 600;
    System_State.mouseX = 400;
    System_State.mouseY = 300;
    G_Input_UpdateLook(0); /* the crosshair under the pointer */

    double seconds = 0;
    uint32_t painted = 0;
    int up = 1;
    // Ctrl stays down for the whole loop; clearing G_InputState at the end drops it.
    Key(kCtrl, 1);
    for (auto _ : state) {
        Key(up ? kButtonUp : kButtonDown, 1);
        auto begin = std::chrono::steady_clock::now();
        G_Editor_Frame(kFrame);
        // Only G_Editor_Frame is counted here, while the library's own time also includes the key
        // events.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        Key(up ? kButtonUp : kButtonDown, 0);
        up = !up;
        // Keeps the span of the last frame that painted something.
        if (G_Editor.cursor.paintcount)
            painted = G_Editor.cursor.paints[0].weightlength;
    }
    // A mean frame of 5 ms gives 0.005 * 60 = 0.3.
    state.counters["frame_share"] = state.iterations() ? seconds / state.iterations() / kFrame : 0;
    state.counters["triangles"] = model ? model->numtriangles : 0;
    state.counters["painted_span"] = painted;
    // No return here: the teardown must still run.
    if (!model || !G_Editor.cursor.paintcount)
        state.SkipWithError("nothing was painted");

    // The connection is a local of this function, so the global pointer must not outlive it.
    G_ClientGlobals.connection = NULL;
    Menu_Shutdown();
    G_World_Clear();
    G_EntityClass_FreeAll();
    Resource_Shutdown();
    File_Shutdown();
    Mem_FreeZone(G_ClientGlobals.zone);
    Mem_FreeZone(G_Globals.serverZone);
    Mem_FreeZone(G_Globals.worldZone);
    // Clears pointers into the zones just freed, so the next run starts from zeroed state.
    memset(&G_ClientGlobals, 0, sizeof(G_ClientGlobals));
    memset(&G_Globals, 0, sizeof(G_Globals));
    memset(&G_InputState, 0, sizeof(G_InputState));
    memset(&G_Editor, 0, sizeof(G_Editor));
    Con_Shutdown();
    Cvar_Shutdown();
    Shell_Shutdown();
    Mem_Shutdown();
    // Innermost first, since rmdir removes only empty folders.
    remove(file.c_str());
    rmdir(models.c_str());
    rmdir(base.c_str());
    rmdir(work);
}

BENCHMARK(BM_EditorPaintFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
