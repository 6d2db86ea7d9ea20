/*
 * Checks the entity pool from the outside: entities are created, linked, run, damaged, searched
 * for and freed in the fixed array G_World.entities. The fixture brings up a fresh world for every
 * test and defines three classes, and the tests then set class fields or G_World.time directly to
 * reach the rule they are after. Printed messages count as behaviour, so stdout is captured around
 * a call and compared word for word. Tests go on reading an entity after its removal, because the
 * slot stays in the array and a null eclass marks it as free.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <string>

#include "g_main.h"
#include "g_packetbuffer.h"
#include "nstring.h"
#include "resource.h"
#include "test_support.h"
#include "test_world.h"
#include "texture.h"

class EntityTest : public ::testing::Test {
protected:
    // Set again by SetUp for each test. The tests change the classes behind these pointers freely,
    // since the next test defines its own.
    G_EntityClass *box = nullptr, *apc = nullptr, *gun = nullptr;
    void SetUp() override
    {
        // The world has to be up before any class is defined.
        Test_WorldUp();
        box = Test_DefineClass("box", "model");
        apc = Test_DefineClass("apc", "vehicle_apc");
        gun = Test_DefineClass("gun", "item");
        // The two weapons regenerate in opposite directions, so one run of frames can reach both
        // limits: weapon 0 climbs to 30 and weapon 1 drains from 3 towards 0.
        gun->weapons[0].max = 30;
        gun->weapons[0].regen = 1;
        gun->weapons[1].max = 3;
        gun->weapons[1].regen = -1;
    }
    void TearDown() override { Test_WorldDown(); }

    uint32_t Index(const G_Entity *e) { return G_Entity_GetIndex(e); }
};

TEST_F(EntityTest, PoolRunsOutAt4096)
{
    // ASSERT stops at the first failed creation and prints how many succeeded, instead of
    // reporting thousands of follow-on failures.
    for (int i = 0; i < G_MAX_ENTITIES; i++)
        ASSERT_NE(G_Entity_New(NULL, box, NULL), nullptr) << i;
    // The count equals the array size, so slot 0 has been handed out as well, although a fresh
    // world starts with slot 1.
    EXPECT_EQ(G_World.numentities, (uint32_t)G_MAX_ENTITIES);
    testing::internal::CaptureStdout();
    EXPECT_EQ(G_Entity_New(NULL, box, NULL), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Ran out of entities (4096)\n");
}

TEST_F(EntityTest, SlotChoicePrefersLongFreedSlots)
{
    /* A fresh world: the hint slot is not preferred over never-used slots above it. */
    G_Entity *first = G_Entity_New(NULL, box, NULL);
    EXPECT_EQ(Index(first), 1u);
    // The reset empties the entities but keeps the classes, as box is used again right after it.
    Test_WorldReset();

    G_Entity *all[G_MAX_ENTITIES];
    // With the whole pool taken, a later New can succeed just by reusing a slot that was freed,
    // which makes each choice below predictable.
    for (int i = 0; i < G_MAX_ENTITIES; i++)
        all[i] = G_Entity_New(NULL, box, NULL);
    G_World.time = 1.0;
    G_Entity_Remove(&G_World.entities[100]);
    G_World.time = 1.1;
    G_Entity_Remove(&G_World.entities[200]);
    EXPECT_EQ(G_World.freehint, 0u); /* only a lower bound: New does not move it */
    EXPECT_EQ(G_World.entities[200].freetime, 1.1);

    /* Both freed less than 0.2 s ago: the one freed first is taken. */
    G_World.time = 1.15;
    // At 1.15 slot 100 has been free for 0.15 s and slot 200 for 0.05 s. Neither has reached 0.2 s
    // and no unused slot is left, so New falls back to the older one instead of failing.
    EXPECT_EQ(Index(G_Entity_New(NULL, box, NULL)), 100u);
    G_World.time = 1.35;
    G_Entity_Remove(&G_World.entities[50]);
    /* Slot 200 has now been free for 0.25 s: it wins over the fresher hint slot. */
    EXPECT_EQ(Index(G_Entity_New(NULL, box, NULL)), 200u);
    // Slot 50 was freed at this very moment, but it is the last free slot, so the waiting time
    // gives way.
    EXPECT_EQ(Index(G_Entity_New(NULL, box, NULL)), 50u);
    (void)all;
}

TEST_F(EntityTest, CreationRulesAndMessages)
{
    // No code class has this name, so the entity class exists without any code behind it.
    G_EntityClass *orphan = Test_DefineClass("orphan", "nosuchcode");
    testing::internal::CaptureStdout();
    EXPECT_EQ(G_Entity_New(NULL, orphan, NULL), nullptr);
    // A null class is refused silently: the captured text holds the single line about orphan.
    EXPECT_EQ(G_Entity_New(NULL, NULL, NULL), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "^1G_Entity_New: entityclass ^7orphan^1 has no code class\n");

    // Placeable lifts the refusal: the same class can now be created without a code class.
    orphan->placeable = 1;
    G_Entity *placed = G_Entity_New(NULL, orphan, NULL);
    ASSERT_NE(placed, nullptr);
    // Equality, not a bit test: with no code class to add flags, the placeable bit is the only one
    // set.
    EXPECT_EQ(placed->flags, G_ENTITYFLAG_PLACEABLE);

    box->lifetime = 2.5;
    box->impactdelay = 0.5;
    // Creation stamps lastthinktime with the world time. An entity that started at 0 instead would
    // count the 3 seconds before it existed as time to think about.
    G_World.time = 3;
    G_Entity *e = G_Entity_New(NULL, box, NULL);
    // The whole flag word is compared, so a change to any default flag of this class shows up
    // here.
    EXPECT_EQ(e->flags, 0xb200ffu);
    EXPECT_EQ(e->netnumber, -1);
    EXPECT_EQ(e->playerindex, -1);
    EXPECT_EQ(e->lifetime, 2.5);
    EXPECT_EQ(e->impactdelay, 0.5);
    EXPECT_EQ(e->lastthinktime, 3.0);
    // A new entity starts with usable motion: a transform that is not all zero and a spin axis of
    // unit length, even though nothing was asked for.
    EXPECT_EQ(MAT4(&e->motion.transform, 0, 0), 1.0);
    EXPECT_EQ(e->motion.spinaxis[0], 1.0);

    // Fills the parent's child slots exactly. The pool still has room, so the next refusal can
    // come from the parent alone.
    for (int i = 0; i < G_ENTITY_MAXCHILDREN; i++)
        ASSERT_NE(G_Entity_New(e, box, NULL), nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(G_Entity_New(e, box, NULL), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "G_Entity_New: parent has no free children slots\n");
}

TEST_F(EntityTest, VersionsNeverRepeatInAReusedSlot)
{
    G_Entity *e = G_Entity_New(NULL, box, NULL);
    uint32_t slot = Index(e);
    int32_t first = e->version;
    // The version is raised once while the entity lives, so that reuse has to continue from the
    // raised value and not from the one given at creation.
    G_Entity_ChangeVersion(e);
    EXPECT_GT(e->version, first);
    int32_t last = e->version;
    G_Entity_Remove(e);
    // Far beyond the 0.2 s a freed slot is held back, so the slot counts as long free.
    G_World.time = 10;
    /* Fill up to the slot again so it is reused. */
    G_Entity *again = NULL;
    while (!again || Index(again) != slot)
        again = G_Entity_New(NULL, box, NULL);
    // Whoever kept the old slot and version can tell that another entity lives there now. A
    // version that restarted with each creation would fail here.
    EXPECT_GT(again->version, last);
}

TEST_F(EntityTest, RemovalTakesChildrenAndItemsAlong)
{
    // The owner gets no item from its class, so the chain positions below count just the two items
    // added by hand.
    apc->items[0].classname = NULL;
    G_Entity *owner = G_Entity_New(NULL, apc, NULL);
    G_Entity *child = G_Entity_New(owner, box, NULL);
    G_Entity *grandchild = G_Entity_New(child, box, NULL);
    G_Entity *item1 = G_Entity_Inventory_AddItem(owner, "hand", gun);
    G_Entity *item2 = G_Entity_Inventory_AddItem(owner, "back", gun);
    ASSERT_TRUE(item1 && item2);
    EXPECT_EQ(G_Entity_Inventory_GetItem(owner, 0), item2); /* pushed at the head */
    EXPECT_EQ(G_Entity_Inventory_GetItem(owner, 1), item1);
    EXPECT_EQ(G_Entity_Inventory_GetItem(owner, 2), nullptr);
    // An added item starts full: its ammo is taken from the Max of the class, 30 and 3, not from
    // 0.
    EXPECT_EQ(item1->ammo[0], 30.0f);
    EXPECT_EQ(item1->ammo[1], 3.0f);
    EXPECT_EQ(item1->attachtag, G_ENTITY_NOTAG);
    EXPECT_EQ(item1->parent, owner);
    EXPECT_NE(item1->worldlink.prevnext, nullptr); /* spawned, so linked */

    /* Removing one item directly unlinks it from the chain and the child slots. */
    owner->pendingweapon = item2;
    G_Entity_Remove(item2);
    EXPECT_EQ(G_Entity_Inventory_GetItem(owner, 0), item1);
    EXPECT_EQ(G_Entity_Inventory_GetItem(owner, 1), nullptr);
    EXPECT_EQ(owner->pendingweapon, nullptr);
    EXPECT_NE(item1->eclass, nullptr); /* the rest of the chain lives on */
    for (int i = 0; i < G_ENTITY_MAXCHILDREN; i++)
        EXPECT_NE(owner->children[i], item2);

    // Removing from the bottom up must empty the parent's slot. A pointer left behind would make
    // the later removal of child reach into a slot that may belong to something else.
    G_Entity_Remove(grandchild);
    for (int i = 0; i < G_ENTITY_MAXCHILDREN; i++)
        EXPECT_EQ(child->children[i], nullptr);

    // A time of its own, so that the freetime checked below can only come from this removal.
    G_World.time = 4;
    // One call takes the remaining child and item down with the owner, so the caller must not use
    // pointers to them as live entities afterwards.
    G_Entity_Remove(owner);
    EXPECT_EQ(owner->eclass, nullptr);
    EXPECT_EQ(child->eclass, nullptr);
    EXPECT_EQ(item1->eclass, nullptr);
    EXPECT_EQ(owner->freetime, 4.0);
    // The node keeps its entities in a ring with the node itself as head, so an empty list is one
    // whose next points back at the head.
    EXPECT_EQ(G_World.nodes[0].entities.next, &G_World.nodes[0].entities); /* nothing linked any more */

    // Two bad pointers: one outside the array, and one inside it but just past the slots in use.
    // Both are reported and neither is touched.
    G_Entity outside;
    testing::internal::CaptureStdout();
    G_Entity_Remove(&outside);
    G_Entity_Remove(&G_World.entities[G_World.numentities]);
    G_Entity_Remove(owner); /* a free slot is left alone */
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "G_Entity_Remove: invalid entity pointer\nG_Entity_Remove: invalid entity pointer\n");
}

TEST_F(EntityTest, InventoryFromTheClassColumns)
{
    // Columns 0, 3 and 7 are filled with gaps between them: an empty column is skipped and does
    // not end the walk. GUN in capitals shows that the lookup ignores case.
    apc->items[0].classname = (char *)"gun";
    apc->items[0].joint = (char *)"hand";
    apc->items[3].classname = (char *)"nosuchitem";
    apc->items[7].classname = (char *)"GUN";
    G_Entity *owner = G_Entity_New(NULL, apc, NULL);
    testing::internal::CaptureStdout();
    G_Entity_Inventory_SpawnItem(owner);
    std::string out = testing::internal::GetCapturedStdout();
    // The first line comes from the class lookup and the second from the spawner, which adds the
    // column: index 3 is printed as I3C.
    EXPECT_EQ(out, "^1No entityclass found for codename ^7nosuchitem\n"
                   "G_Entity_Inventory_SpawnItem: Can't find entity class for nosuchitem.I3C\n");
    // The unknown name costs its own item and no more: columns 0 and 7 both yield a gun, so
    // positions 0 and 1 are filled and 2 is empty.
    EXPECT_NE(G_Entity_Inventory_GetItem(owner, 0), nullptr);
    EXPECT_NE(G_Entity_Inventory_GetItem(owner, 1), nullptr);
    EXPECT_EQ(G_Entity_Inventory_GetItem(owner, 2), nullptr);
    /* The strings belong to the test, not the table. */
    for (auto &item : apc->items)
        item.classname = item.joint = NULL;
}

/*
 * Items hold no items: a class the spreadsheet lets hold itself, directly or
 * round a loop, would otherwise spawn items without end.
 */
TEST_F(EntityTest, ItemsHoldNoItems)
{
    G_EntityClass *soldier = Test_DefineClass("soldier", "infantry");
    G_EntityClass *medic = Test_DefineClass("medic", "infantry");
    // Soldier names itself, and soldier and medic name each other, which gives both the direct
    // case and the loop.
    soldier->items[0].classname = (char *)"soldier";
    soldier->items[1].classname = (char *)"medic";
    medic->items[0].classname = (char *)"soldier";
    medic->items[1].classname = (char *)"gun";
    testing::internal::CaptureStdout();
    G_Entity *owner = G_Entity_New(NULL, soldier, NULL);
    // Spawning the owner hands out the items of its class, and those items are spawned in turn.
    // The second step is where the recursion has to stop.
    G_Entity_Spawn(owner);
    std::string out = testing::internal::GetCapturedStdout();
    // Medic is reported before soldier although it stands in the later column. Items are pushed at
    // the head of the chain, so the columns are walked from last to first to leave column 0 at
    // position 0.
    EXPECT_EQ(out, "G_Entity_Inventory_SpawnItem: medic is an item; its own items are not spawned\n"
                   "G_Entity_Inventory_SpawnItem: soldier is an item; its own items are not spawned\n");
    /* The chain holds the soldier's two items, each once, and no more was made. */
    G_Entity *first = G_Entity_Inventory_GetItem(owner, 0);
    G_Entity *second = G_Entity_Inventory_GetItem(owner, 1);
    EXPECT_EQ(first ? first->eclass : nullptr, soldier);
    EXPECT_EQ(second ? second->eclass : nullptr, medic);
    EXPECT_EQ(G_Entity_Inventory_GetItem(owner, 2), nullptr);
    // Slot 0, the owner and its two items make 4. A third level of items would raise the count
    // even if it never appeared in the owner's chain.
    EXPECT_EQ(G_World.numentities, 4u); /* slot 0 stays empty */
    for (G_EntityClass *c : {soldier, medic})
        for (auto &item : c->items)
            item.classname = NULL;
}

TEST_F(EntityTest, ThinkAndDamageDispatch)
{
    G_Entity *item = G_Entity_New(NULL, gun, NULL);
    // Over the five frames ammo 0 goes 28, 29, 30, 30, 30 and ammo 1 goes 0 and stays there, so
    // both limits are reached and then held.
    item->ammo[0] = 27;
    item->ammo[1] = 1;
    for (int frame = 0; frame < 5; frame++)
        G_World_Frame(1.0 / 60);
    EXPECT_EQ(item->ammo[0], 30.0f); /* one unit per frame, up to Max */
    EXPECT_EQ(item->ammo[1], 0.0f);  /* and not below 0 */
    EXPECT_EQ(item->lastthinktime, G_World.time);

    double last = item->lastthinktime;
    item->ammo[0] = 0;
    // Had this call counted, ammo 0 would be 1 and lastthinktime would have moved backwards.
    G_Entity_Think(item, last - 1); /* earlier than the last think: ignored */
    EXPECT_EQ(item->ammo[0], 0.0f);
    EXPECT_EQ(item->lastthinktime, last);

    G_Entity *vehicle = G_Entity_New(NULL, apc, NULL);
    vehicle->health = 100;
    const int kinds[] = {G_DAMAGE_KILL, G_DAMAGE_HURT, G_DAMAGE_SHAKE};
    // For a vehicle the three kinds cost the same: 3 times 10 takes health from 100 to 70, and
    // pain adds up to the same 30.
    for (int kind : kinds)
        G_Entity_Damage(vehicle, kind, 10, NULL, item);
    EXPECT_EQ(vehicle->health, 70.0f);
    EXPECT_EQ(vehicle->pain, 30.0f);

    G_Entity_Remove(vehicle);
    testing::internal::CaptureStdout();
    // A freed entity has no class to pass the damage on to, so the call reports it and returns.
    G_Entity_Damage(vehicle, G_DAMAGE_HURT, 10, NULL, NULL);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "G_Entity_Damage: can not damage a freed entity!\n");
}

TEST_F(EntityTest, EntitiesFromEntityFileKeys)
{
    StringPairs keys;
    StringPairs_Init(&keys, G_Globals.worldZone, 0);
    StringPairs_Set(&keys, G_Globals.worldZone, "classname", "box");
    StringPairs_Set(&keys, G_Globals.worldZone, "origin", "1 2 3");
    StringPairs_Set(&keys, G_Globals.worldZone, "angles", "0 90 0");
    StringPairs_Set(&keys, G_Globals.worldZone, "scale", "2");
    StringPairs_Set(&keys, G_Globals.worldZone, "velocity", "4 5 6");
    // Three numbers for the axis, then the rate: the axis is 0 0 1 and the rate 45.
    StringPairs_Set(&keys, G_Globals.worldZone, "spin", "0 0 1 45");
    StringPairs_Set(&keys, G_Globals.worldZone, "shadow", "1");
    StringPairs_Set(&keys, G_Globals.worldZone, "color", "0.5 0.25 1");
    // One number short on purpose: the missing third component reads as 0.
    StringPairs_Set(&keys, G_Globals.worldZone, "specularcolor", "1 1");
    StringPairs_Set(&keys, G_Globals.worldZone, "gravitystrength", "9");
    StringPairs_Set(&keys, G_Globals.worldZone, "spawnclass", "soldier");
    StringPairs_Set(&keys, G_Globals.worldZone, "custom", "kept");
    G_Entity *e = G_Entity_NewFromKeys(box, &keys);
    // The keys go before the entity is looked at, so spawnclass and the kept key have to be the
    // entity's own copies and not pointers into this list.
    StringPairs_Free(&keys);
    ASSERT_NE(e, nullptr);
    // Column 0 is where forward ends up. A yaw of 90 turns +X to +Y and the scale makes it 2 long;
    // the sine and cosine are rounded, hence NEAR.
    EXPECT_NEAR(MAT4(&e->motion.transform, 1, 0), 2, 1e-12); /* forward turned to +Y, scaled */
    EXPECT_EQ(MAT4(&e->motion.transform, 2, 3), 3.0);
    EXPECT_EQ(e->motion.velocity[1], 5.0);
    EXPECT_EQ(e->motion.spinaxis[2], 1.0);
    EXPECT_EQ(e->motion.spinrate, 45.0);
    EXPECT_EQ(e->shadow, 1);
    EXPECT_EQ(e->lightcolor[1], 0.25f);
    EXPECT_EQ(e->specularcolor[2], 0.0f);
    EXPECT_EQ(e->gravitystrength, 9.0);
    EXPECT_STREQ(e->spawnclass, "soldier");
    // A key that has no field of its own is not dropped but stays readable in keyvalues.
    EXPECT_STREQ(StringPairs_Get(&e->keyvalues, "custom"), "kept");
    EXPECT_EQ(e->worldlink.prevnext, nullptr); /* not spawned yet */

    StringPairs bare;
    StringPairs_Init(&bare, G_Globals.worldZone, 0);
    // An empty list still gives a working entity. Were a missing scale read as 0, the transform
    // would collapse to a point.
    G_Entity *plain = G_Entity_NewFromKeys(box, &bare);
    EXPECT_EQ(Mat4_GetScale(&plain->motion.transform), 1.0); /* scale 1 when absent */
    EXPECT_EQ(plain->motion.spinaxis[0], 1.0);
    EXPECT_EQ(plain->spawnclass, nullptr);
}

TEST_F(EntityTest, ALightsCubeMapKeyRegistersAndLoadsItsTexture)
{
    // Textures are registered through the resource system, so it has to run before the key is read
    // and until the last texture check is done.
    Resource_Init();
    StringPairs keys;
    StringPairs_Init(&keys, G_Globals.worldZone, 0);
    StringPairs_Set(&keys, G_Globals.worldZone, "cubemap", "env/lamp");
    G_Entity *lamp = G_Entity_NewFromKeys(box, &keys);
    StringPairs_Free(&keys);
    ASSERT_NE(lamp, nullptr);
    // Registering the same name with the same settings gives back the existing number, which is
    // how the entity's texture is recognised.
    EXPECT_EQ(lamp->cubemap, (uint32_t)Texture_Register("env/lamp", 0, 0, 0));
    // Needed beside the comparison above, which would also hold if both registrations had given 0,
    // the value for no cube map.
    EXPECT_NE(lamp->cubemap, 0u);
    EXPECT_EQ(Texture_IsLoaded((int)lamp->cubemap), 1);

    StringPairs bare;
    StringPairs_Init(&bare, G_Globals.worldZone, 0);
    EXPECT_EQ(G_Entity_NewFromKeys(box, &bare)->cubemap, 0u);
    StringPairs_Free(&bare);
    Resource_Shutdown();
}

TEST_F(EntityTest, FindByClassIsCaseSensitive)
{
    G_Entity *a = G_Entity_New(NULL, box, NULL);
    G_Entity_New(NULL, apc, NULL);
    G_Entity *c = G_Entity_New(NULL, box, NULL);
    uint32_t list[8];
    // ASSERT, because the next lines read two list entries that are filled in only if two were
    // found.
    ASSERT_EQ(G_World_FindEntitiesByClass("box", list, 8), 2u);
    EXPECT_EQ(list[0], Index(a));
    EXPECT_EQ(list[1], Index(c));
    // Differs from the class lookup by code name, which ignores case.
    EXPECT_EQ(G_World_FindEntitiesByClass("BOX", list, 8), 0u);
    // Two entities match but one fits. The result is the number written, not the number that
    // exist, so a full list may mean there are more.
    EXPECT_EQ(G_World_FindEntitiesByClass("box", list, 1), 1u);
    EXPECT_EQ(G_World_FindEntitiesByClass("box", list, 0), 0u);
    EXPECT_EQ(G_World_FindEntitiesByFlags(0x4000000, list, 8), 1u); /* only the vehicle is gravity-affected */
}

TEST_F(EntityTest, NaNVelocityIsReportedAndZeroed)
{
    G_Entity *e = G_Entity_New(NULL, apc, NULL);
    // The square root of a negative number is NaN, here in one component only.
    e->motion.velocity[1] = sqrt(-1.0);
    testing::internal::CaptureStdout();
    // The file and line are the caller's and are printed as passed, so the report points at the
    // code that broke the velocity.
    G_Entity_CheckVelocity(e, "here.cpp", 12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "NaN velocity detected at here.cpp:12 on entity #" + std::to_string(Index(e)) +
                  " (classname vehicle_apc)\n");
    EXPECT_EQ(e->motion.velocity[1], 0.0);
    // An ordinary velocity must pass through unchanged and without a message.
    e->motion.velocity[0] = 1;
    testing::internal::CaptureStdout();
    G_Entity_CheckVelocity(e, "here.cpp", 13);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(e->motion.velocity[0], 1.0);
}

TEST_F(EntityTest, ClientUpdatesCreateRecastAndRemove)
{
    unsigned char bytes[16];
    G_PacketBuffer packet;
    /* The kind byte (and class byte) the connection has read already, then the number. */
    auto message = [&](int number, int removal) {
        // Builds the packet by writing, then turns it round for reading. A creation of number 77
        // is two leading bytes and a short: length 4, cursor 2, so the reader starts at the
        // number. A removal has one leading byte: length 3, cursor 1.
        G_PacketBuffer_Init(&packet, 0, sizeof(bytes), bytes);
        G_PacketBuffer_WriteByte(&packet, removal ? 127 : 0x80);
        if (!removal)
            G_PacketBuffer_WriteByte(&packet, 0);
        // A negative number leaves the short out, so length equals cursor and the reader finds
        // nothing to read.
        if (number >= 0)
            G_PacketBuffer_WriteShort(&packet, number);
        packet.length = packet.cursor;
        packet.cursor = removal ? 1 : 2;
    };
    const uint32_t apcIndex = G_EntityClass_GetIndex(apc), gunIndex = G_EntityClass_GetIndex(gun);
    G_EntityClass *headlight = Test_DefineClass("headlight", "light_attached"); /* never sent, so no reader */

    /* A removal of an unknown number changes nothing and succeeds. */
    message(77, 1);
    EXPECT_EQ(G_Entity_ReadPacket(&packet, 0, 0), 0);
    EXPECT_EQ(G_World.numentities, 0u);

    message(77, 0);
    testing::internal::CaptureStdout();
    // With 10 as the last argument the creation is announced on stdout. The error cases below pass
    // 0 and print all the same.
    EXPECT_EQ(G_Entity_ReadPacket(&packet, apcIndex, 10), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0:entity apc 77\n");
    // The map holds -1 for a number without an entity, so this must hold before the value is used
    // as an index.
    ASSERT_GE(G_NetEntityMap[77], 0);
    G_Entity *e = &G_World.entities[G_NetEntityMap[77]];
    EXPECT_EQ(e->eclass, apc);
    EXPECT_EQ(e->netnumber, 77);
    // An entity made from a packet is linked at once, unlike one made from keys, which waits for
    // its spawn.
    EXPECT_NE(e->worldlink.prevnext, nullptr);

    /* Another class for the same number: only the class changes. */
    e->health = 5;
    message(77, 0);
    EXPECT_EQ(G_Entity_ReadPacket(&packet, gunIndex, 0), 0);
    // The class was changed in place: the same slot, with the health set above still in it.
    EXPECT_EQ(&G_World.entities[G_NetEntityMap[77]], e);
    EXPECT_EQ(e->eclass, gun);
    EXPECT_EQ(e->flags, 0x5b200ffu); /* the vehicle's flags stay */
    EXPECT_EQ(e->health, 5.0f);

    message(77, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(G_Entity_ReadPacket(&packet, 0, 10), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0:entity remove 77\n");
    // The map entry is cleared together with the slot. Otherwise the next message for 77 would act
    // on whatever entity moved in there.
    EXPECT_EQ(G_NetEntityMap[77], -1);
    EXPECT_EQ(e->eclass, nullptr);

    // One row for each check in the reader: a packet that ends early, the first number past the
    // array, a class index beyond the defined classes, and a class whose code cannot read packets.
    struct {
        int number;
        uint32_t classIndex;
        const char *error;
    } errors[] = {
        {-1, apcIndex, "G_Entity_ReadPacket: read underrun on entitynumber\n"},
        {4096, apcIndex, "G_Entity_ReadPacket: entitynum >= G_MAX_ENTITIES\n"},
        {3, 4000, "G_Entity_ReadPacket: unknown entityclass\n"},
        {3, G_EntityClass_GetIndex(headlight), "G_Entity_ReadPacket: eclass with no readpacket function\n\n"},
    };
    for (auto &c : errors) {
        message(c.number, 0);
        testing::internal::CaptureStdout();
        // 1 means failure, where the calls above returned 0, also for the removal of a number
        // nobody knew.
        EXPECT_EQ(G_Entity_ReadPacket(&packet, c.classIndex, 0), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.error);
    }
}
