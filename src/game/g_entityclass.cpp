/*
 * g_entityclass.cpp -- the entity-class table, its lookups, and the
 * code-class table with the behaviour of its rows.
 *
 * Code classes are rows of G_CodeClasses, in table order; the row after
 * the last has a null name. Row 0 ("null") belongs to the built-in null
 * entity class and to placeable classes without behaviour.
 */
#include "g_entityclass.h"

#include <strings.h>

#include "console.h"
#include "g_entity.h"
#include "g_world.h"
#include "nstring.h"

G_EntityClassTable G_EntityClasses;

/* ---------------------------------------------------------------------- */
/* Callbacks shared by rows that do nothing in a slot. */

static void G_CodeClass_EmptyEntity(G_Entity *entity)
{
    (void)entity;
}

static void G_CodeClass_EmptyThink(G_Entity *entity, double dt)
{
    (void)entity;
    (void)dt;
}

static void G_CodeClass_EmptyRead(G_Entity *entity, struct G_PacketBuffer *packet, int isNew)
{
    (void)entity;
    (void)packet;
    (void)isNew;
}

static void G_CodeClass_EmptyWrite(G_Entity *entity, struct G_PacketBuffer *packet)
{
    (void)entity;
    (void)packet;
}

/* ---------------------------------------------------------------------- */
/* Lights. */

static void Light_Spawn(G_Entity *entity)
{
    double sum = 0;
    int i;

    for (i = 0; i < 3; i++)
        sum += (double)entity->ambientcolor[i] * entity->ambientcolor[i] +
               (double)entity->diffusecolor[i] * entity->diffusecolor[i] +
               (double)entity->specularcolor[i] * entity->specularcolor[i];
    if (sum != 0)
        return;
    for (i = 0; i < 3; i++) {
        entity->ambientcolor[i] = 0;
        entity->diffusecolor[i] = 1;
        entity->specularcolor[i] = 1;
    }
}

/* ---------------------------------------------------------------------- */
/* Vehicles: they only take damage. */

static void Vehicle_Damage(G_Entity *entity, int kind, double amount, const double *point, G_Entity *attacker)
{
    (void)kind;
    (void)point;
    (void)attacker;
    entity->health -= (float)amount;
    entity->pain += (float)amount;
}

/* ---------------------------------------------------------------------- */
/* Inventory items: ammunition regenerates once per world frame. */

static void Item_Think(G_Entity *entity, double dt)
{
    int i;

    (void)dt;
    for (i = 0; i < G_ENTITYCLASS_WEAPONS; i++) {
        const G_EntityClassWeapon *weapon = &entity->eclass->weapons[i];
        double ammo = entity->ammo[i] + weapon->regen;
        if (ammo > weapon->max)
            ammo = weapon->max;
        if (ammo < 0)
            ammo = 0;
        entity->ammo[i] = (float)ammo;
    }
}

/* ---------------------------------------------------------------------- */

const G_CodeClass G_CodeClasses[] = {
    {"null", NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, "Nothing\n"},
    {"light", NULL, Light_Spawn, G_CodeClass_EmptyEntity, G_CodeClass_EmptyThink, NULL, NULL, NULL, NULL, 0xc00000,
     "Provides illumination in the otherwise total darkness\nTODO: explain fields\n"},
    {"model", NULL, G_CodeClass_EmptyEntity, G_CodeClass_EmptyEntity, NULL, NULL, NULL, NULL, NULL, 0xb200ff,
     "Provides a place to rest one's head when tired of shooting things\nTODO: explain fields\n"},
    {"vehicle_apc", NULL, G_CodeClass_EmptyEntity, G_CodeClass_EmptyEntity, G_CodeClass_EmptyThink,
     G_CodeClass_EmptyRead, G_CodeClass_EmptyWrite, Vehicle_Damage, NULL, 0x5b200ff,
     "Provides protection from the hail of gunfire\nTODO: explain fields\n"},
    {"item", NULL, G_CodeClass_EmptyEntity, G_CodeClass_EmptyEntity, Item_Think, G_CodeClass_EmptyRead,
     G_CodeClass_EmptyWrite, NULL, NULL, 0xb200ff,
     "Provides a means of self defense, but you die anyway\nTODO: explain fields\n"},
    {NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 0, "Unclassified\n"},
};

const G_CodeClass *G_CodeClass_FindByName(const char *name)
{
    const G_CodeClass *row;

    if (!name)
        return NULL;
    for (row = G_CodeClasses; row->name; row++)
        if (!strcasecmp(row->name, name))
            return row;
    return NULL;
}

G_EntityClass *G_EntityClass_FindByCodeName(const char *name)
{
    uint32_t i;

    if (!name || !name[0])
        return &G_EntityClasses.classes[0];
    for (i = 0; i < G_EntityClasses.count; i++)
        if (G_EntityClasses.classes[i].codename && !strcasecmp(G_EntityClasses.classes[i].codename, name))
            return &G_EntityClasses.classes[i];
    Con_Printf("^1No entityclass found for codename ^7%s\n", name);
    return &G_EntityClasses.classes[0];
}

G_EntityClass *G_EntityClass_GetByIndex(uint32_t index)
{
    if (index >= G_EntityClasses.count)
        return &G_EntityClasses.classes[0];
    return &G_EntityClasses.classes[index];
}

uint32_t G_EntityClass_GetIndex(const G_EntityClass *eclass)
{
    if (!eclass)
        return 0;
    return (uint32_t)(eclass - G_EntityClasses.classes);
}
