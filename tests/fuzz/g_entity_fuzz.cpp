/*
 * Arbitrary entity updates into the client's reader, through every code
 * class: the input is a series of updates (u8 class index, u8 length, then
 * that many bytes: the entity number and the class's fields). The world
 * keeps what earlier updates made, so later ones recast, refill and remove
 * those entities; it is emptied when it fills.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "g_client.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_main.h"
#include "g_packetbuffer.h"
#include "g_world.h"
#include "nmemory.h"
#include "nstring.h"
#include "shell.h"
#include "fuzz_support.h"

#define FUZZ_MAXLIVE 512

/* An empty world whose classes are one per code class, numbered as the table's rows. */
static void Fuzz_ResetWorld(void)
{
    const G_CodeClass *row;

    G_World_Clear();
    G_World_Init();
    for (row = &G_CodeClasses[1]; row->name; row++) {
        G_EntityClass *eclass = &G_EntityClasses.classes[G_EntityClasses.count++];
        String_Set(&eclass->codename, G_Globals.worldZone, row->name, __FILE__, __LINE__);
        eclass->codeclass = row;
        eclass->inuse = 1;
    }
}

static int Fuzz_Setup(void)
{
    Fuzz_SilenceConsole();
    Mem_Init();
    Shell_Init();
    Cvar_Init();
    Con_Init();
    G_Globals.worldZone = Mem_CreateZone("World (shared)", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_ClientGlobals.zone = Mem_CreateZone("Client", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Motion_SetIdentity(&G_IdentityMotion);
    Fuzz_ResetWorld();
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int ready = Fuzz_Setup();
    unsigned char update[256];
    size_t at = 0;

    (void)ready;
    while (at + 2 <= size) {
        uint32_t classIndex = data[at] % (G_EntityClasses.count + 1);
        size_t length = data[at + 1];
        G_PacketBuffer packet;

        at += 2;
        if (length > size - at)
            length = size - at;
        memcpy(update, data + at, length);
        at += length;
        G_PacketBuffer_Init(&packet, (uint32_t)length, sizeof(update), update);
        G_Entity_ReadPacket(&packet, classIndex, 0);
        if (G_World.numentities > FUZZ_MAXLIVE)
            Fuzz_ResetWorld();
    }
    G_World_Frame(1.0 / 60);
    return 0;
}
