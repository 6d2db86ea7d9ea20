/*
 * test_world.h -- a world for the unit tests of the game's world code: the
 * engine services, the "World (shared)" zone, the identity motion, an
 * initialised world and a small entity-class table whose rows name real
 * code classes.
 */
#ifndef TEST_WORLD_H
#define TEST_WORLD_H

#include "g_entity.h"
#include "g_entityclass.h"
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

#endif
