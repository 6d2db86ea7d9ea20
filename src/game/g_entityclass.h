/*
 * g_entityclass.h -- entity classes: the table read from the entity-class
 * spreadsheet and its lookups.
 *
 * An entity class is one row of the spreadsheet: the game parameters of a
 * kind of entity. Its row number is its class number on the network, so
 * server and clients must load the same file. Every entity class names a
 * code class (g_codeclass.h) that gives it behaviour.
 * Depends on: g_codeclass, nstring, nfile, cvar, console.
 */
#ifndef G_ENTITYCLASS_H
#define G_ENTITYCLASS_H

#include <stdint.h>

#include "g_codeclass.h"

#define G_MAX_ENTITYCLASSES 4096
#define G_ENTITYCLASS_WEAPONS 2
#define G_ENTITYCLASS_INVENTORY 10
#define G_ENTITYCLASS_ARMORTYPES 10
#define G_ENTITYCLASS_CARRIERS 10
#define G_ENTITYCLASS_ANIMATIONS 23

/* What g_gamedef names unless it is set. */
#define G_ENTITYCLASS_GAMEDEF "gamedefs/entities.csv"
/* Longest cell kept, terminator included; longer cells are cut. */
#define G_ENTITYCLASS_CELLSIZE 512
/* Header cells beyond this many are ignored. */
#define G_ENTITYCLASS_MAXCOLUMNS 256

/* Results of G_EntityClass_ReadCell. */
#define G_ENTITYCLASS_CELL_ENDOFROW 0
#define G_ENTITYCLASS_CELL_ENDOFFILE 1
#define G_ENTITYCLASS_CELL_READ 2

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

/*
 * Rebuilds the table from the file g_gamedef names: class 0 is the null
 * class, the file's rows follow. Entities point into the table, so the
 * world must be empty (G_World_Init calls it after a clear).
 */
void G_EntityClass_LoadAll(void);
/*
 * Reads the cell at *cursor into text (at most size - 1 characters kept)
 * and moves past it and the tab after it: G_ENTITYCLASS_CELL_READ. At a
 * line break (CR, LF or CR LF) it moves past that and gives ENDOFROW; at
 * the terminating NUL or end, ENDOFFILE.
 */
int G_EntityClass_ReadCell(const char **cursor, const char *end, char *text, int size);
/* Frees the table's strings and zeroes it. */
void G_EntityClass_FreeAll(void);

/* First class whose CodeName matches ignoring case; class 0 (with a message) when none. */
G_EntityClass *G_EntityClass_FindByCodeName(const char *name);
/* Class of a row number; past the count, class 0. */
G_EntityClass *G_EntityClass_GetByIndex(uint32_t index);
/* Row number of a class, 0 for null: its class number on the wire. */
uint32_t G_EntityClass_GetIndex(const G_EntityClass *eclass);

#endif
