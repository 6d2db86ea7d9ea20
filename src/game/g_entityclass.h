/*
 * g_entityclass.h -- entity classes and code classes.
 *
 * An entity class is one row of the entity-class spreadsheet: the game
 * parameters of a kind of entity. Its row number is its class number on the
 * network. Every entity class names a code class, a static row of callbacks
 * and entity flags that gives it behaviour; the code-class table lives in
 * g_entityclass.cpp, one row per code class.
 * Depends on: matrix, g_entity (the record the callbacks work on).
 */
#ifndef G_ENTITYCLASS_H
#define G_ENTITYCLASS_H

#include <stdint.h>

#include "matrix.h"

#define G_MAX_ENTITYCLASSES 4096
#define G_ENTITYCLASS_WEAPONS 2
#define G_ENTITYCLASS_INVENTORY 10
#define G_ENTITYCLASS_ARMORTYPES 10
#define G_ENTITYCLASS_CARRIERS 10
#define G_ENTITYCLASS_ANIMATIONS 23

struct G_Entity;
struct G_EntityClass;
struct G_PacketBuffer;
struct G_PlayerState;

/* Damage kinds. */
#define G_DAMAGE_KILL 0
#define G_DAMAGE_HURT 1
#define G_DAMAGE_SHAKE 2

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
    int (*command)(struct G_Entity *entity, struct G_PlayerState *player, const char *word, const char *rest);
    uint32_t flags;
    const char *description;
} G_CodeClass;

typedef struct G_EntityClassWeapon {
    double max;
    double regen;
    char *clipname;
    char *projectile;
    struct G_EntityClass *clipclass;
    struct G_EntityClass *projectileclass;
    double shots;
    double spread;
    double refire;
    double reload;
} G_EntityClassWeapon;

typedef struct G_EntityClassItem {
    double quantity; /* IxQ */
    char *classname; /* IxC */
    char *s;         /* IxS */
    char *joint;     /* IxB */
} G_EntityClassItem;

typedef struct G_EntityClassAnimation {
    uint32_t resource;
    double length;
    double invlength;
    int32_t loop;
} G_EntityClassAnimation;

/* Text fields are zone strings ("World (shared)"), null for an empty cell. */
typedef struct G_EntityClass {
    int32_t inuse;
    char *codename;
    char *englishname;
    char *codeclassname; /* the Class column */
    char *modelname;
    char *animationprefix;
    double price;
    double mass;
    double health;
    double fuelmax;
    double jetpackfuel;
    double fuelregen;
    double heal;
    double painrecover;
    int32_t armortype;
    int32_t placeable;
    double respawn;
    char *playerclassname;
    char *itemclassname;
    char *itemcategory;
    double wnum;
    G_EntityClassWeapon weapons[G_ENTITYCLASS_WEAPONS];
    double lifetime;
    double impactdelay;
    double stepheight;
    double jumpvelocity;
    double gravity;
    double speed;
    double topspeed;
    double acceleration;
    double friction;
    double stopspeed;
    double airspeed;
    double airacceleration;
    double airfriction;
    double airstopspeed;
    double hoverthrust;
    double hoveraltitude;
    double jetup;
    double jetmove;
    int32_t jumpflight;
    int32_t crouchshield;
    char *explosioncodename;
    double damage[G_ENTITYCLASS_ARMORTYPES];
    double force;
    double damageradius;
    double shake;
    double shakeradius;
    int32_t editor;
    G_EntityClassItem items[G_ENTITYCLASS_INVENTORY];
    int32_t holdable;
    char *carriernames[G_ENTITYCLASS_CARRIERS]; /* C00 to C09 */
    G_EntityClassAnimation animations[G_ENTITYCLASS_ANIMATIONS];
    uint32_t model;
    struct G_EntityClass *playerclass;
    struct G_EntityClass *itemclass;
    struct G_EntityClass *explosionclass;
    struct G_EntityClass *carriers[G_ENTITYCLASS_CARRIERS];
    const G_CodeClass *codeclass; /* the null row when none */
} G_EntityClass;

/* The class table; entry 0 is the built-in null class. */
typedef struct G_EntityClassTable {
    uint32_t count;
    G_EntityClass classes[G_MAX_ENTITYCLASSES];
} G_EntityClassTable;

extern G_EntityClassTable G_EntityClasses;

/* Rows up to the one with a null name; row 0 is "null". */
extern const G_CodeClass G_CodeClasses[];

/* Code class by name, ignoring case; null when none. */
const G_CodeClass *G_CodeClass_FindByName(const char *name);

/* First class whose CodeName matches ignoring case; class 0 (with a message) when none. */
G_EntityClass *G_EntityClass_FindByCodeName(const char *name);
/* Class of a row number; past the count, class 0. */
G_EntityClass *G_EntityClass_GetByIndex(uint32_t index);
/* Row number of a class, 0 for null: its class number on the wire. */
uint32_t G_EntityClass_GetIndex(const G_EntityClass *eclass);

#endif
