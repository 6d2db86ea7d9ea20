/*
 * test_world.h -- a world for the unit tests of the game's world code: the
 * engine services, the "World (shared)" zone, the identity motion, an
 * initialised world and a small entity-class table whose rows name real
 * code classes; entity updates written as the server does and read back as
 * a client does.
 */
#ifndef TEST_WORLD_H
#define TEST_WORLD_H

#include "g_entity.h"
#include "g_entityclass.h"
#include "g_network.h"
#include "g_world.h"

void Test_WorldUp(void);
void Test_WorldDown(void);
/* Clears and re-initialises the world, which reloads the class table, and defines the test's classes again. */
void Test_WorldReset(void);

/*
 * The world plus what the game's network code needs: the "Server" and
 * "Client" zones, the socket layer, the connection callbacks, the game's
 * commands and cvars, and the menus. The client's sockets stay closed until a test opens them.
 */
void Test_GameUp(void);
void Test_GameDown(void);

/* Appends a class row named codename whose Class column is codeclass (null: none). */
G_EntityClass *Test_DefineClass(const char *codename, const char *codeclass);

/* A live, spawned entity of eclass with a box shape, at origin (x, y, z). */
G_Entity *Test_SpawnBox(G_EntityClass *eclass, double x, double y, double z, const Vec3d mins, const Vec3d maxs);

/*
 * Entity updates: the server's entity written by its class under the net
 * number number, then read back by the client's reader as a new entity.
 * Up after the world is up (the "Client" zone the reader allocates in),
 * Down before it goes (the world's entities cleared, then the zone).
 */
struct TestEntityPackets {
    unsigned char data[1400];
    G_PacketBuffer packet;
    int number = 4000;

    void Up(void);
    void Down(void);
    /* Writes source's update; the field bytes its class wrote (a failure if the packet overflowed). */
    uint32_t Write(G_Entity *source);
    /* Reads the update written last; the client's entity for it, null on failure (a failure unless all is read). */
    G_Entity *Read(const G_EntityClass *eclass);
    G_Entity *RoundTrip(G_Entity *source);
};

#endif
