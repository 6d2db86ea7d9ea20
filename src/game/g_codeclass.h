/*
 * g_codeclass.h -- code classes: the behaviour behind entity classes.
 *
 * A code class is a static row of callbacks, entity flags and a
 * description; every entity class names one in its Class column and every
 * entity reaches its code class through its entity class. The table holds
 * one row per code class, row 0 ("null") for the built-in null class and
 * for placeable classes without behaviour.
 * Depends on: g_entity (the record the callbacks work on), g_world,
 * g_server (player slots, spawning), g_network and g_packetbuffer (updates).
 */
#ifndef G_CODECLASS_H
#define G_CODECLASS_H

#include <stdint.h>

struct G_Entity;
struct G_EntityClass;
struct G_PacketBuffer;
struct G_PlayerState;

/* Damage kinds. */
#define G_DAMAGE_KILL 0
#define G_DAMAGE_HURT 1
#define G_DAMAGE_SHAKE 2

/* Buttons of the input message that the player classes read. */
#define G_BUTTON_FORWARD 0x02u
#define G_BUTTON_BACK 0x04u
#define G_BUTTON_LEFT 0x08u
#define G_BUTTON_RIGHT 0x10u
#define G_BUTTON_UP 0x20u
#define G_BUTTON_DOWN 0x40u
#define G_BUTTON_ATTACK1 0x80u
#define G_BUTTON_ATTACK2 0x100u
#define G_BUTTON_JET 0x400u

/* Longest name an information record keeps, terminator included. */
#define G_CODECLASS_NAMESIZE 64

/* The behaviour behind entity classes; a null slot is a callback the class does not have. */
typedef struct G_CodeClass {
    const char *name;
    void (*classInit)(struct G_EntityClass *eclass);
    void (*spawn)(struct G_Entity *entity);
    void (*remove)(struct G_Entity *entity);
    void (*think)(struct G_Entity *entity, double dt);
    void (*readPacket)(struct G_Entity *entity, struct G_PacketBuffer *packet, int isNew);
    void (*writePacket)(struct G_Entity *entity, struct G_PacketBuffer *packet);
    void (*damage)(struct G_Entity *entity, int kind, double amount, const double *point,
                   struct G_Entity *attacker);
    /* The result is not used. */
    int (*command)(struct G_Entity *entity, struct G_PlayerState *player, const char *word, const char *rest);
    uint32_t flags;
    const char *description;
} G_CodeClass;

/* Rows up to the one with a null name; row 0 is "null". */
extern const G_CodeClass G_CodeClasses[];

/* Code class by name, ignoring case; null when none. */
const G_CodeClass *G_CodeClass_FindByName(const char *name);

/*
 * Adds turns (pitch, yaw, roll in degrees) to view angles: pitch held in
 * [-90, 90], yaw wrapped into [0, 360), roll 0. Every player body turns so.
 */
void G_CodeClass_TurnView(double viewangles[3], const double changes[3]);

#endif
