/*
 * Builds the game's world for a test in two layers and takes it down in reverse: the bare world
 * first, then the zones, sockets, handlers, commands and menus of the networked game. The state
 * lives in the engine's own globals, which are zeroed on the way up and again on the way down, so
 * one test leaves nothing in them for the next. Classes defined by a test are also recorded here,
 * which lets a reset rebuild the class table. The packet helper writes an entity into a buffer and
 * reads it back from the same bytes, so a write has to come before a read.
 */
#include "test_world.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "g_client.h"
#include "g_commands.h"
#include "g_input.h"
#include "g_main.h"
#include "g_network.h"
#include "g_server.h"
#include "m_menucore.h"
#include "vxnet.h"
#include "nstring.h"
#include "test_support.h"

/* The classes defined since Test_WorldUp, in order, so a reset can define them again. */
static std::vector<std::pair<std::string, std::string>> test_world_classes;
// Stands in the record for a null codeclass, which a std::string cannot hold, and keeps it
// distinct from an empty name.
static const char test_world_nocodeclass[] = "\001";

/* The file layer is down, so the world's class load finds no file and leaves the null class. */
void Test_WorldUp(void)
{
    Test_EngineUp();
    memset(&G_Globals, 0, sizeof(G_Globals));
    memset(&G_EntityClasses, 0, sizeof(G_EntityClasses));
    test_world_classes.clear();
    G_Globals.worldZone = Mem_CreateZone("World (shared)", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Motion_SetIdentity(&G_IdentityMotion);
    G_World_Init();
}

void Test_WorldReset(void)
{
    std::vector<std::pair<std::string, std::string>> classes;

    // Test_DefineClass appends to test_world_classes, so the loop below walks a list swapped out
    // of it; walking the live list would invalidate the iterators.
    classes.swap(test_world_classes);
    G_World_Clear();
    G_World_Init();
    for (auto &c : classes)
        Test_DefineClass(c.first.c_str(), c.second == test_world_nocodeclass ? NULL : c.second.c_str());
}

void Test_WorldDown(void)
{
    G_World_Clear();
    G_EntityClass_FreeAll();
    test_world_classes.clear();
    // The zone's handle lives in G_Globals, so it is freed before the memset wipes it.
    Mem_FreeZone(G_Globals.worldZone);
    memset(&G_Globals, 0, sizeof(G_Globals));
    Test_EngineDown();
}

void Test_GameUp(void)
{
    Test_WorldUp();
    memset(&G_ClientGlobals, 0, sizeof(G_ClientGlobals));
    memset(&G_ServerState, 0, sizeof(G_ServerState));
    G_ClientGlobals.zone = Mem_CreateZone("Client", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    G_Globals.serverZone = Mem_CreateZone("Server", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
    VXNET_Init();
    G_Net_SetHandlers(G_Server_NetHandlers(), G_Client_NetHandlers());
    G_Commands_Init();
    Menu_Init();
}

void Test_GameDown(void)
{
    Menu_Shutdown();
    G_Server_SetActive(0);
    G_Client_OpenSockets(0);
    G_Net_SetHandlers(NULL, NULL);
    VXNET_Shutdown();
    Mem_FreeZone(G_ClientGlobals.zone);
    // serverZone is also a member of G_Globals, which Test_WorldDown zeroes, so it has to be freed
    // before that call.
    Mem_FreeZone(G_Globals.serverZone);
    memset(&G_ClientGlobals, 0, sizeof(G_ClientGlobals));
    memset(&G_ServerState, 0, sizeof(G_ServerState));
    memset(&G_InputState, 0, sizeof(G_InputState));
    Test_WorldDown();
}

G_EntityClass *Test_DefineClass(const char *codename, const char *codeclass)
{
    G_EntityClass *eclass = &G_EntityClasses.classes[G_EntityClasses.count++];

    test_world_classes.emplace_back(codename, codeclass ? codeclass : test_world_nocodeclass);
    memset(eclass, 0, sizeof(*eclass));
    String_Set(&eclass->codename, G_Globals.worldZone, codename, __FILE__, __LINE__);
    // Row 0 of the code classes is the fallback: with a null or unknown codeclass the new class
    // keeps it and inuse stays 0.
    eclass->codeclass = &G_CodeClasses[0];
    if (codeclass) {
        const G_CodeClass *row = G_CodeClass_FindByName(codeclass);
        String_Set(&eclass->codeclassname, G_Globals.worldZone, codeclass, __FILE__, __LINE__);
        if (row) {
            eclass->codeclass = row;
            eclass->inuse = 1;
        }
    }
    return eclass;
}

G_Entity *Test_SpawnBox(G_EntityClass *eclass, double x, double y, double z, const Vec3d mins, const Vec3d maxs)
{
    G_EntityMotion motion = G_IdentityMotion;
    G_Entity *e;

    Mat4_SetTranslate(&motion.transform, x, y, z);
    e = G_Entity_New(NULL, eclass, &motion);
    if (!e)
        return NULL;
    G_Entity_SetCollisionBox(e, mins, maxs);
    G_Entity_Spawn(e);
    return e;
}

void TestEntityPackets::Up(void)
{
    G_ClientGlobals.zone = Mem_CreateZone("Client", Mem_GlobalZone, 0, 0, __FILE__, __LINE__);
}

void TestEntityPackets::Down(void)
{
    // Entities read by the client allocate in the zone, so they are cleared before it is freed.
    G_World_Clear();
    Mem_FreeZone(G_ClientGlobals.zone);
    G_ClientGlobals.zone = NULL;
}

uint32_t TestEntityPackets::Write(G_Entity *source)
{
    G_PacketBuffer_Init(&packet, 0, sizeof(data), data);
    G_PacketBuffer_WriteShort(&packet, number);
    source->eclass->codeclass->writePacket(source, &packet);
    EXPECT_EQ(packet.overflow, 0);
    // The two bytes of the entity number are not counted: a packet of 32 bytes gives 30.
    return packet.length - 2;
}

G_Entity *TestEntityPackets::Read(const G_EntityClass *eclass)
{
    G_PacketBuffer reading;
    G_PacketBuffer_Init(&reading, packet.length, sizeof(data), data);
    // A nonzero result means the update was refused; otherwise G_NetEntityMap leads from the net
    // number to the world slot, negative when there is none.
    if (G_Entity_ReadPacket(&reading, G_EntityClass_GetIndex(eclass), 0))
        return NULL;
    EXPECT_EQ(reading.cursor, reading.length); /* every byte the writer put in is read */
    return G_NetEntityMap[number] >= 0 ? &G_World.entities[G_NetEntityMap[number]] : NULL;
}

G_Entity *TestEntityPackets::RoundTrip(G_Entity *source)
{
    Write(source);
    return Read(source->eclass);
}
