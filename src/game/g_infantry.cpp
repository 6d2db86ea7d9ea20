/*
 * g_infantry.cpp -- the code class "infantry": the player's body. It walks
 * with instant ground control, jumps, flies on a jet pack that burns fuel,
 * carries weapon items whose class variant it takes on, fires projectiles,
 * feels pain and shake, dies, and poses its skeleton from legs and torso
 * state machines over 23 animations per entity class.
 *
 * The server moves the body in substeps of at most 1/64 s (at most 16 per
 * think) from the player's input; clients only pose what the updates say.
 * Animation lengths are read once per entity class; the remaining time of
 * a state is always scaled by the record's 1/length, which is 0 for a
 * class without animations, so nothing is ever divided by a zero length.
 *
 * Entity update fields, after the connection layer's header:
 *   player slot (u16, 0xFFFF none); team (u8); motion (origin, velocity);
 *   view angles (3 x u16); health (i16, saturated); legs state (u8);
 *   torso state (u8); legs time x 256 (u16); torso time x 256 (u16)
 * Fuel, pain, shake and ammunition stay on the server.
 * Depends on: g_entity (movement, inventory), g_world (traces), g_server
 * (slots, spawning, broadcasts), g_packetbuffer, model and modelanim
 * (joints, poses, animations), cvar (camera settings).
 */
#include "g_codeclass.h"
#include "g_codeclass_local.h"

#include <math.h>
#include <string.h>
#include <strings.h>

#include "console.h"
#include "cvar.h"
#include "g_entity.h"
#include "g_entityclass.h"
#include "g_packetbuffer.h"
#include "g_server.h"
#include "g_world.h"
#include "model.h"
#include "modelanim.h"
#include "system.h"

#define G_INFANTRY_MAXSUBSTEPS 16
#define G_INFANTRY_SUBSTEPRATE 64.0 /* substeps per second at most */
#define G_INFANTRY_GROUNDPROBE 0.01
#define G_INFANTRY_JETBURN 20.0 /* fuel per second */
#define G_INFANTRY_FALLDELAY 1.0
#define G_INFANTRY_SEVEREPAIN 0.4
#define G_INFANTRY_PAIN 0.1
#define G_INFANTRY_NOLENGTH 0.125 /* an animation without length lasts this long */
#define G_INFANTRY_PATHSIZE 1024
#define G_INFANTRY_NAMESIZE 1024

/* Legs states; the state machine never enters the crouching ones (5 to 9). */
enum {
    G_LEGS_STAND = 0,
    G_LEGS_FORWARD = 1,
    G_LEGS_BACK = 2,
    G_LEGS_LEFT = 3,
    G_LEGS_RIGHT = 4,
    G_LEGS_JUMP = 10,
    G_LEGS_FALL = 11,
    G_LEGS_LAND = 12,
    G_LEGS_DEAD = 13
};

/* Torso states; raising (7) and putting away (8) a weapon play the idle animation. */
enum {
    G_TORSO_IDLE = 0,
    G_TORSO_FIREPRIMARY = 1,
    G_TORSO_FIRESECONDARY = 2,
    G_TORSO_PAINSEVERE = 5,
    G_TORSO_PAIN = 6,
    G_TORSO_RAISE = 7,
    G_TORSO_PUTAWAY = 8
};

/* The animation records of an entity class, in the order they are loaded. */
enum {
    G_ANIM_PITCHANGLE,
    G_ANIM_DIE,
    G_ANIM_LEGS_BEGINFALL,
    G_ANIM_LEGS_BEGINJUMP,
    G_ANIM_LEGS_FREEFALL,
    G_ANIM_LEGS_LAND,
    G_ANIM_LEGS_RUNBACKWARD,
    G_ANIM_LEGS_RUNFORWARD,
    G_ANIM_LEGS_RUNLEFT,
    G_ANIM_LEGS_RUNRIGHT,
    G_ANIM_LEGS_STAND,
    G_ANIM_LEGS_CROUCHBACKWARD,
    G_ANIM_LEGS_CROUCHFORWARD,
    G_ANIM_LEGS_CROUCHLEFT,
    G_ANIM_LEGS_CROUCHRIGHT,
    G_ANIM_LEGS_CROUCH,
    G_ANIM_TORSO_IDLE,
    G_ANIM_TORSO_FIREPRIMARY,
    G_ANIM_TORSO_FIRESECONDARY,
    G_ANIM_TORSO_RELOADPRIMARY,
    G_ANIM_TORSO_RELOADSECONDARY,
    G_ANIM_TORSO_PAINSEVERE,
    G_ANIM_TORSO_PAIN
};

typedef struct G_InfantryAnimationName {
    const char *name;
    int32_t loop;
} G_InfantryAnimationName;

static const G_InfantryAnimationName G_InfantryAnimations[G_ENTITYCLASS_ANIMATIONS] = {
    {"pitchangle", 0},         {"die", 0},
    {"legs_beginfall", 0},     {"legs_beginjump", 0},
    {"legs_freefall", 1},      {"legs_land", 0},
    {"legs_runbackward", 1},   {"legs_runforward", 1},
    {"legs_runleft", 1},       {"legs_runright", 1},
    {"legs_stand", 1},         {"legs_crouchbackward", 1},
    {"legs_crouchforward", 1}, {"legs_crouchleft", 1},
    {"legs_crouchright", 1},   {"legs_crouch", 1},
    {"torso_idle", 1},         {"torso_fireprimary", 0},
    {"torso_firesecondary", 0}, {"torso_reloadprimary", 0},
    {"torso_reloadsecondary", 0}, {"torso_painsevere", 0},
    {"torso_pain", 0},
};

/* Legs states 0 to 12 and their records; 13 and any other state play "die". */
static const int G_InfantryLegsAnimations[] = {
    G_ANIM_LEGS_STAND,          G_ANIM_LEGS_RUNFORWARD,  G_ANIM_LEGS_RUNBACKWARD, G_ANIM_LEGS_RUNLEFT,
    G_ANIM_LEGS_RUNRIGHT,       G_ANIM_LEGS_CROUCH,      G_ANIM_LEGS_CROUCHFORWARD, G_ANIM_LEGS_CROUCHBACKWARD,
    G_ANIM_LEGS_CROUCHLEFT,     G_ANIM_LEGS_CROUCHRIGHT, G_ANIM_LEGS_BEGINJUMP,   G_ANIM_LEGS_BEGINFALL,
    G_ANIM_LEGS_LAND,
};

/* Torso states 0 to 6 and their records; any other state plays "torso_idle". */
static const int G_InfantryTorsoAnimations[] = {
    G_ANIM_TORSO_IDLE,         G_ANIM_TORSO_FIREPRIMARY,    G_ANIM_TORSO_FIRESECONDARY, G_ANIM_TORSO_RELOADPRIMARY,
    G_ANIM_TORSO_RELOADSECONDARY, G_ANIM_TORSO_PAINSEVERE, G_ANIM_TORSO_PAIN,
};

#define G_INFANTRY_COUNT(a) ((int)(sizeof(a) / sizeof((a)[0])))

/* ---------------------------------------------------------------------- */
/* Animations and the two state machines. */

static void Infantry_LoadAnimation(G_EntityClass *eclass, G_EntityClassAnimation *record, int32_t loop,
                                   const char *name, double lengthOverride)
{
    char path[G_INFANTRY_PATHSIZE];
    double length;

    System_snprintf(path, sizeof(path), "%s%s.md5anim", eclass->animationprefix, name);
    record->resource = (uint32_t)ModelAnim_Register(path, 1);
    length = ModelAnim_GetLength((int)record->resource);
    if (lengthOverride != 0)
        length = lengthOverride;
    if (length == 0)
        length = G_INFANTRY_NOLENGTH;
    record->length = length;
    record->invlength = 1.0 / length;
    record->loop = loop;
}

void Infantry_LoadAnimations(G_EntityClass *eclass)
{
    int i;

    if (!eclass->animationprefix || !eclass->animationprefix[0]) {
        Con_Printf("%s class %s with no AnimationPrefix\n", eclass->codeclass ? eclass->codeclass->name : "",
                   eclass->codename ? eclass->codename : "");
        return;
    }
    for (i = 0; i < G_ENTITYCLASS_ANIMATIONS; i++) {
        double lengthOverride = 0;
        switch (i) {
        case G_ANIM_TORSO_FIREPRIMARY:
            lengthOverride = eclass->weapons[0].refire;
            break;
        case G_ANIM_TORSO_FIRESECONDARY:
            lengthOverride = eclass->weapons[1].refire;
            break;
        case G_ANIM_TORSO_RELOADPRIMARY:
            lengthOverride = eclass->weapons[0].reload;
            break;
        case G_ANIM_TORSO_RELOADSECONDARY:
            lengthOverride = eclass->weapons[1].reload;
            break;
        default:
            break;
        }
        Infantry_LoadAnimation(eclass, &eclass->animations[i], G_InfantryAnimations[i].loop,
                               G_InfantryAnimations[i].name, lengthOverride);
    }
}

static const G_EntityClassAnimation *Infantry_GetLegsAnimation(const G_EntityClass *eclass, int32_t state)
{
    if (state >= 0 && state < G_INFANTRY_COUNT(G_InfantryLegsAnimations))
        return &eclass->animations[G_InfantryLegsAnimations[state]];
    return &eclass->animations[G_ANIM_DIE];
}

static const G_EntityClassAnimation *Infantry_GetTorsoAnimation(const G_EntityClass *eclass, uint32_t state)
{
    if (state < (uint32_t)G_INFANTRY_COUNT(G_InfantryTorsoAnimations))
        return &eclass->animations[G_InfantryTorsoAnimations[state]];
    return &eclass->animations[G_ANIM_TORSO_IDLE];
}

/* Entering a state adds its animation's length to the time left. */
static void Infantry_SetLegsState(G_Entity *entity, int32_t state)
{
    entity->legsstate = state;
    entity->legstime += Infantry_GetLegsAnimation(entity->eclass, state)->length;
}

static void Infantry_SetTorsoState(G_Entity *entity, uint32_t state)
{
    entity->torsostate = state;
    entity->torsotime += Infantry_GetTorsoAnimation(entity->eclass, state)->length;
}

/* ---------------------------------------------------------------------- */
/* Weapons. */

/*
 * An item fits a body when it is holdable and one of its carrier classes
 * (C00 to C09) belongs to the body's player class; that carrier is the
 * class the body takes on. Null when it does not fit. A carrier without a
 * code class (a name the table lacks) would leave a body that does
 * nothing, so it never fits.
 */
static G_EntityClass *Infantry_CarrierFor(const G_Entity *entity, const G_EntityClass *itemclass)
{
    const G_EntityClass *playerclass = entity->eclass->playerclass;
    int i;

    if (!itemclass->holdable)
        return NULL;
    for (i = 0; i < G_ENTITYCLASS_CARRIERS; i++) {
        G_EntityClass *carrier = itemclass->carriers[i];
        if (carrier && carrier->inuse && carrier->playerclass == playerclass)
            return carrier;
    }
    return NULL;
}

static void Infantry_SelectWeapon(G_Entity *entity, G_Entity *item, int immediate)
{
    G_EntityClass *carrier;
    G_Entity **link;

    if (!item) {
        for (item = entity->nextitem; item && !Infantry_CarrierFor(entity, item->eclass); item = item->nextitem)
            ;
        if (!item)
            return;
    }
    for (link = &entity->nextitem; *link && *link != item; link = &(*link)->nextitem)
        ;
    if (!*link)
        return;
    carrier = Infantry_CarrierFor(entity, item->eclass);
    if (!carrier)
        return;
    *link = item->nextitem;
    item->nextitem = entity->nextitem;
    entity->nextitem = item;
    /* The body becomes the carrier variant; flags and model stay as they were made. */
    entity->eclass = carrier;
    entity->torsotime = 0;
    Infantry_SetTorsoState(entity, immediate ? G_TORSO_IDLE : G_TORSO_RAISE);
}

static void Infantry_FireWeapon(G_Entity *entity, const G_EntityClassWeapon *weapon)
{
    G_EntityClass *projectileclass = weapon->projectileclass;
    G_EntityMotion spawn;
    Vec3d push, muzzle;
    double speed;
    int joint, shot;

    if (!projectileclass || !projectileclass->inuse) {
        Con_Printf("No such projectile class %s\n", weapon->projectile ? weapon->projectile : "");
        return;
    }
    speed = projectileclass->speed;
    spawn = entity->motion;
    spawn.transform = entity->eyetransform;
    Vec3d_Set(push, speed, 0, 0);
    Mat4_Rotate3(&entity->eyetransform, push, push);
    Vec3d_Add(spawn.velocity, spawn.velocity, push);

    joint = Model_FindTransform((int)entity->model, "TAG_MUZZLE");
    if (joint >= 0 && entity->pose) {
        Mat4 tag;
        G_Entity_GetTagTransform(entity, (uint32_t)joint, &tag);
        Mat4_GetOrigin(&tag, muzzle);
        Mat4_SetOrigin(&spawn.transform, muzzle[0], muzzle[1], muzzle[2]);
    } else {
        Con_Printf("No TAG_MUZZLE joint in player model, spawning projectile at camera instead\n");
    }

    for (shot = 0; shot < weapon->shots; shot++) {
        G_EntityMotion motion = spawn;
        G_Entity *projectile;
        Vec3d r;
        /* A uniform point of the unit ball: draws outside it are drawn again. */
        do {
            Vec3d_Set(r, G_Entity_Random01() * 2 - 1, G_Entity_Random01() * 2 - 1, G_Entity_Random01() * 2 - 1);
        } while (Vec3d_Dot(r, r) > 1);
        Vec3d_MA(motion.velocity, spawn.velocity, r, speed * weapon->spread);
        projectile = G_Entity_New(NULL, projectileclass, &motion);
        if (!projectile) {
            Con_Printf("Failed to create projectile\n");
            return;
        }
        /* The shooter owns the shot for traces and kills, without a child slot. */
        projectile->parent = entity;
        G_Entity_Spawn(projectile);
    }
}

/* ---------------------------------------------------------------------- */
/* Pose and camera. */

/* A camera setting's first three numbers; zero while the cvar is not registered. */
static void Infantry_CameraOffset(const char *name, Vec3d out)
{
    const Cvar *cvar = Cvar_Find(name);

    if (!cvar) {
        Vec3d_Set(out, 0, 0, 0);
        return;
    }
    Vec3d_Set(out, cvar->current.values[0], cvar->current.values[1], cvar->current.values[2]);
}

/* b moved back towards a as far as a line from a reaches before it hits something. */
static void Infantry_ShortenLine(G_Entity *entity, const Vec3d a, Vec3d b)
{
    G_TraceResult trace;
    Vec3d delta;

    G_World_TraceLine(&trace, a, b, entity, G_TRACEMASK_ALL, G_TRACEMASK_ALL);
    Vec3d_Subtract(delta, b, a);
    Vec3d_MA(b, a, delta, trace.fraction);
}

static void Infantry_UpdatePose(G_Entity *entity)
{
    const G_EntityClass *eclass = entity->eclass;
    const Cvar *thirdperson = Cvar_Find("thirdperson");
    int third = thirdperson && thirdperson->current.intvalue != 0;
    Vec3d eyeOffset = {0, 0, 0}, viewOffset = {0, 0, 0}, a, b, c;
    Mat4 root, base, eye;
    int joint;

    Mat4_SetFromOriginAnglesScale(&root, 0, 0, 0, 0, entity->viewangles[1], 0, 1);
    if (entity->pose && entity->numposetransforms && entity->numposetransforms <= MODEL_MAXTRANSFORMS) {
        static Mat4 relative[MODEL_MAXTRANSFORMS]; /* main thread only; kept off the stack for its size */
        const G_EntityClassAnimation *legs = Infantry_GetLegsAnimation(eclass, entity->legsstate);
        ModelAnim_EvaluatePose((int)legs->resource, (int)entity->model, 1 - entity->legstime * legs->invlength,
                               relative, 1, legs->loop);
        if (entity->legsstate != G_LEGS_DEAD) {
            const G_EntityClassAnimation *pitch = &eclass->animations[G_ANIM_PITCHANGLE];
            ModelAnim_EvaluatePose((int)pitch->resource, (int)entity->model, 0.5 - entity->viewangles[0] / 180,
                                   relative, 0, pitch->loop);
            if (entity->torsostate != G_TORSO_IDLE) {
                const G_EntityClassAnimation *torso = Infantry_GetTorsoAnimation(eclass, entity->torsostate);
                ModelAnim_EvaluatePose((int)torso->resource, (int)entity->model,
                                       1 - entity->torsotime * torso->invlength, relative, 0, torso->loop);
            }
        }
        Model_ComputeAbsolutePose((int)entity->model, entity->numposetransforms, relative, entity->pose, &root);
    }

    if (third) {
        Infantry_CameraOffset("thirdperson_eyeoffset", eyeOffset);
        Infantry_CameraOffset("thirdperson_viewoffset", viewOffset);
    }
    joint = Model_FindTransform((int)entity->model, third ? "cam" : "viewpoint");
    if (joint >= 0 && entity->pose && (uint32_t)joint < entity->numposetransforms)
        Mat4_Concat(&base, &entity->motion.transform, &entity->pose[joint]);
    else
        Mat4_Concat(&base, &entity->motion.transform, &root);

    /* The eye and then the view are pulled in front of whatever lies between them and the body. */
    Mat4_GetOrigin(&base, a);
    Mat4_TransformPoint(&base, eyeOffset, b);
    Infantry_ShortenLine(entity, a, b);
    Mat4_SetFromOriginAnglesScale(&eye, b[0], b[1], b[2], entity->viewangles[0], entity->viewangles[1],
                                  entity->viewangles[2], 1);
    Mat4_TransformPoint(&eye, viewOffset, c);
    Infantry_ShortenLine(entity, b, c);
    Mat4_SetOrigin(&eye, c[0], c[1], c[2]);
    entity->eyetransform = eye;
}

/* ---------------------------------------------------------------------- */
/* Movement. */

/* Minus the gravity direction; zero without gravity, so jumps and jets then push nowhere. */
static void Infantry_Up(const G_Entity *entity, Vec3d up)
{
    Vec3d_Scale(up, entity->motion.gravity, -1);
    Vec3d_Normalize(up, up);
}

static void Infantry_Accelerate(G_Entity *entity, double dt, const Vec3d wish, int jump)
{
    const G_EntityClass *eclass = entity->eclass;
    double *velocity = entity->motion.velocity;
    double fuel = entity->fuel + eclass->fuelregen * dt;

    if (fuel > eclass->fuelmax)
        fuel = eclass->fuelmax;
    if (fuel < 0)
        fuel = 0;
    entity->fuel = (float)fuel;
    G_Entity_CheckVelocity(entity, __FILE__, __LINE__);
    /* Ground control is immediate: the velocity in the ground plane becomes the wish's. */
    if (entity->groundentity && !jump) {
        const double *n = entity->groundnormal;
        Vec3d along, planar;
        Vec3d_Scale(along, n, Vec3d_Dot(velocity, n));
        Vec3d_MA(planar, wish, n, -Vec3d_Dot(wish, n));
        Vec3d_Add(velocity, along, planar);
    }
    G_Entity_CheckVelocity(entity, __FILE__, __LINE__);
}

/* Ground probe, sliding move (gravity only in the air), ground probe. */
static void Infantry_Slide(G_Entity *entity, double dt, uint32_t stepMask)
{
    const G_EntityClass *eclass = entity->eclass;

    G_Entity_ProbeGround(entity, G_INFANTRY_GROUNDPROBE, G_TRACEMASK_WALK);
    G_Entity_SlideMove(entity, dt, stepMask, G_TRACEMASK_WALK, eclass->stepheight, 0,
                       entity->groundentity ? 0 : eclass->gravity);
    G_Entity_ProbeGround(entity, G_INFANTRY_GROUNDPROBE, G_TRACEMASK_WALK);
}

static void Infantry_UpdateLegs(G_Entity *entity, double dt, uint32_t buttons)
{
    int32_t wanted;

    if (entity->legsstate == G_LEGS_JUMP || entity->legsstate == G_LEGS_FALL) {
        if (entity->groundentity) {
            entity->legstime = 0;
            Infantry_SetLegsState(entity, G_LEGS_LAND);
        }
        return;
    }
    if (entity->legsstate == G_LEGS_LAND) {
        if (!entity->groundentity)
            Infantry_SetLegsState(entity, G_LEGS_FALL);
        else if (entity->legstime <= 0)
            Infantry_SetLegsState(entity, G_LEGS_STAND);
        return;
    }
    if (buttons & G_BUTTON_FORWARD)
        wanted = G_LEGS_FORWARD;
    else if (buttons & G_BUTTON_BACK)
        wanted = G_LEGS_BACK;
    else if (buttons & G_BUTTON_LEFT)
        wanted = G_LEGS_LEFT;
    else if (buttons & G_BUTTON_RIGHT)
        wanted = G_LEGS_RIGHT;
    else
        wanted = G_LEGS_STAND;
    if (entity->groundentity) {
        entity->falltimer = G_INFANTRY_FALLDELAY;
        if (buttons & G_BUTTON_UP) {
            Vec3d up;
            Infantry_Up(entity, up);
            wanted = G_LEGS_JUMP;
            entity->legstime = 0;
            Vec3d_MA(entity->motion.velocity, entity->motion.velocity, up, entity->eclass->jumpvelocity);
            entity->groundentity = NULL;
            entity->falltimer = 0;
        }
    } else {
        entity->falltimer -= dt;
        if (entity->falltimer <= 0)
            wanted = G_LEGS_FALL;
    }
    if (wanted != entity->legsstate) {
        entity->legstime = 0;
        Infantry_SetLegsState(entity, wanted);
    } else if (entity->legstime <= 0) {
        Infantry_SetLegsState(entity, wanted);
    }
}

/* Leaves the torso free to start the next action from state 0 right away. */
static void Infantry_StartTorso(G_Entity *entity, uint32_t state)
{
    if (entity->torsostate == G_TORSO_IDLE)
        entity->torsotime = 0;
    Infantry_SetTorsoState(entity, state);
}

static void Infantry_UseWeapons(G_Entity *entity, G_Entity *weapon, uint32_t buttons)
{
    if (entity->torsotime > 0 && entity->torsostate != G_TORSO_IDLE)
        return;
    if (entity->pendingweapon) {
        if (entity->torsostate == G_TORSO_PUTAWAY) {
            Infantry_SelectWeapon(entity, entity->pendingweapon, 0);
            entity->pendingweapon = NULL;
        } else {
            Infantry_StartTorso(entity, G_TORSO_PUTAWAY);
        }
    }
    if ((buttons & G_BUTTON_ATTACK1) && weapon && weapon->ammo[0] >= 1) {
        weapon->ammo[0] -= 1;
        Infantry_StartTorso(entity, G_TORSO_FIREPRIMARY);
        Infantry_FireWeapon(entity, &entity->eclass->weapons[0]);
    }
    if ((buttons & G_BUTTON_ATTACK2) && weapon && weapon->ammo[1] >= 1) {
        weapon->ammo[1] -= 1;
        Infantry_StartTorso(entity, G_TORSO_FIRESECONDARY);
        Infantry_FireWeapon(entity, &entity->eclass->weapons[1]);
    }
}

static void Infantry_MoveStep(G_Entity *entity, double dt, uint32_t buttons, const double changes[3])
{
    G_Entity *weapon;

    G_Entity_CheckVelocity(entity, __FILE__, __LINE__);
    G_Entity_MoveStepHook(entity);
    weapon = entity->nextitem;
    if (entity->pain > 0) {
        double pain = entity->pain - dt * entity->eclass->painrecover;
        entity->pain = (float)(pain > 0 ? pain : 0);
    }
    if (entity->shake > 0) {
        double shake = entity->shake - dt;
        entity->shake = (float)(shake > 0 ? shake : 0);
    }
    entity->legstime -= dt;
    entity->torsotime -= dt;

    if (entity->health > 0) {
        const G_EntityClass *eclass = entity->eclass;
        Vec3d direction = {0, 0, 0}, wish;
        Mat4 turn;

        G_CodeClass_TurnView(entity->viewangles, changes);
        if (buttons & G_BUTTON_FORWARD)
            direction[0] += 1;
        if (buttons & G_BUTTON_BACK)
            direction[0] -= 1;
        if (buttons & G_BUTTON_LEFT)
            direction[1] += 1;
        if (buttons & G_BUTTON_RIGHT)
            direction[1] -= 1;
        if (Vec3d_Dot(direction, direction) > 1)
            Vec3d_Normalize(direction, direction);
        Mat4_SetFromOriginAnglesScale(&turn, 0, 0, 0, 0, entity->viewangles[1], 0, eclass->speed);
        Mat4_Rotate3(&turn, direction, wish);

        Infantry_Accelerate(entity, dt, wish, (buttons & G_BUTTON_UP) != 0);
        Infantry_Slide(entity, dt, G_TRACEMASK_STEP);
        Infantry_UpdateLegs(entity, dt, buttons);

        if ((buttons & G_BUTTON_JET) && (eclass->jetup != 0 || eclass->jetmove != 0) && entity->fuel > 0) {
            Vec3d up;
            Infantry_Up(entity, up);
            Vec3d_MA(entity->motion.velocity, entity->motion.velocity, up, eclass->jetup * dt);
            Vec3d_MA(entity->motion.velocity, entity->motion.velocity, wish, eclass->jetmove * dt);
            /* What is left may be less than one substep's burn: the jet still fires. */
            entity->fuel = (float)(entity->fuel - G_INFANTRY_JETBURN * dt);
        }

        Infantry_UseWeapons(entity, weapon, buttons);
        if (entity->torsotime <= 0)
            Infantry_SetTorsoState(entity, G_TORSO_IDLE);
        G_Entity_ChangeVersion(entity);
    } else {
        const Vec3d still = {0, 0, 0};
        Infantry_Accelerate(entity, dt, still, 0);
        Infantry_Slide(entity, dt, G_TRACEMASK_WALK);
        /* Once the death animation has played the body stops changing. */
        if (entity->legsstate != G_LEGS_DEAD || entity->legstime > 0)
            G_Entity_ChangeVersion(entity);
    }

    if (entity->legstime < 0)
        entity->legstime = 0;
    if (entity->torsotime < 0)
        entity->torsotime = 0;
    G_Entity_CheckVelocity(entity, __FILE__, __LINE__);
    G_Entity_MoveStepHook(entity);
}

/* ---------------------------------------------------------------------- */
/* The code-class slots. */

static void Infantry_SetBox(G_Entity *entity)
{
    const Vec3d mins = {-0.25, -0.25, 0};
    const Vec3d maxs = {0.25, 0.25, 1.8};

    G_Entity_SetCollisionBox(entity, mins, maxs);
}

void Infantry_Spawn(G_Entity *entity)
{
    G_Entity_AllocPose(entity);
    entity->legsstate = G_LEGS_STAND;
    entity->torsostate = G_TORSO_IDLE;
    entity->health = (float)entity->eclass->health;
    entity->fuel = (float)entity->eclass->jetpackfuel;
    Infantry_SetBox(entity);
    while (entity->nextitem)
        G_Entity_Remove(entity->nextitem);
    G_Entity_Inventory_SpawnItem(entity);
    Infantry_SelectWeapon(entity, NULL, 1);
    /* The eye exists before the first think, which may already fire. */
    Infantry_UpdatePose(entity);
}

void Infantry_Remove(G_Entity *entity)
{
    (void)entity;
}

void Infantry_Think(G_Entity *entity, double dt)
{
    static const double still[3] = {0, 0, 0};
    G_PlayerSlot *player;
    double changes[3] = {0, 0, 0};
    double substeps;
    uint32_t buttons = 0;
    int n, i;

    if (!G_ServerState.active) {
        Infantry_UpdatePose(entity);
        return;
    }
    player = G_CodeClass_ServerSlot(entity->playerindex);
    if (player)
        buttons = G_CodeClass_TakeInput(player, changes);
    substeps = ceil(dt * G_INFANTRY_SUBSTEPRATE);
    if (!(substeps >= 1))
        substeps = 1;
    if (substeps > G_INFANTRY_MAXSUBSTEPS)
        substeps = G_INFANTRY_MAXSUBSTEPS;
    n = (int)substeps;
    /* The turn of the input is applied once, whatever the substep count. */
    for (i = 0; i < n; i++)
        Infantry_MoveStep(entity, dt / n, buttons, i ? still : changes);
    Infantry_UpdatePose(entity);
    if (player) {
        G_CodeClass_SetViewer(player, &entity->eyetransform);
        G_Server_MarkEntityChanged(entity);
    }
}

/* The five ways a player's death is told. */
static void Infantry_AnnounceDeath(const G_Entity *entity, const G_Entity *attacker)
{
    char victim[G_INFANTRY_NAMESIZE];

    /* A copy: the lookup may hand out one buffer for every name it finds in a connect text. */
    System_snprintf(victim, sizeof(victim), "%s", G_Server_PlayerName(entity->playerindex));

    if (attacker && attacker->playerindex >= 0) {
        if (attacker->playerindex == entity->playerindex)
            G_Server_BroadcastPrint("^7%s^1 died\n", victim);
        else if (attacker->team == entity->team)
            G_Server_BroadcastPrint("^7%s^1 was killed by teammate %s\n", victim,
                                    G_Server_PlayerName(attacker->playerindex));
        else
            G_Server_BroadcastPrint("^7%s^1 was killed by %s\n", victim, G_Server_PlayerName(attacker->playerindex));
    } else if (attacker && attacker->name && attacker->name[0]) {
        G_Server_BroadcastPrint("^7%s^1 was killed by a %s\n", victim, attacker->name);
    } else {
        G_Server_BroadcastPrint("^7%s^1 died of unknown causes\n", victim);
    }
}

void Infantry_Damage(G_Entity *entity, int kind, double amount, const double *point, G_Entity *attacker)
{
    const G_EntityClass *eclass = entity->eclass;
    int wasAlive = entity->health > 0;

    (void)point;
    switch (kind) {
    case G_DAMAGE_KILL:
        entity->health = 0;
        entity->legstime = 0;
        Infantry_SetLegsState(entity, G_LEGS_DEAD);
        break;
    case G_DAMAGE_HURT:
        Con_Printf("Infantry_Damage: entity %i (%s) health reduced from %f to %f\n", (int)G_Entity_GetIndex(entity),
                   eclass->codename ? eclass->codename : "", (double)entity->health, entity->health - amount);
        entity->health = (float)(entity->health - amount);
        entity->pain = (float)(entity->pain + amount);
        break;
    case G_DAMAGE_SHAKE:
        entity->shake = (float)(entity->shake + amount);
        return;
    default:
        break;
    }
    if (entity->pain >= G_INFANTRY_SEVEREPAIN * eclass->health) {
        entity->torsotime = 0;
        Infantry_SetTorsoState(entity, G_TORSO_PAINSEVERE);
    } else if (entity->pain >= G_INFANTRY_PAIN * eclass->health) {
        entity->torsotime = 0;
        Infantry_SetTorsoState(entity, G_TORSO_PAIN);
    }
    if (G_ServerState.active && entity->playerindex >= 0 && wasAlive && entity->health <= 0) {
        Infantry_AnnounceDeath(entity, attacker);
        entity->legstime = 0;
        Infantry_SetLegsState(entity, G_LEGS_DEAD);
    }
    G_Server_MarkEntityChanged(entity);
}

/* "changeweapon NAME": the switch to the named item waits for a free torso. */
static void Infantry_ChangeWeapon(G_Entity *entity, const char *classname)
{
    int32_t slot = entity->playerindex;
    G_Entity *item;

    if (!entity->eclass->playerclassname) {
        G_CodeClass_ServerCommand(slot, "print You can not use a weapon as a spectator.\n");
        return;
    }
    for (item = entity->nextitem; item; item = item->nextitem)
        if (item->eclass->holdable && item->eclass->codename && classname &&
            !strcasecmp(item->eclass->codename, classname))
            break;
    if (!item) {
        G_CodeClass_ServerCommand(slot, "print You don't have that weapon.\n");
        return;
    }
    if (!Infantry_CarrierFor(entity, item->eclass)) {
        G_CodeClass_ServerCommand(slot, "print Your player class can not use that weapon.\n");
        return;
    }
    entity->pendingweapon = item;
}

int Infantry_Command(G_Entity *entity, G_PlayerState *player, const char *word, const char *rest)
{
    (void)player;
    if (!strcmp(word, "respawn")) {
        if (G_CodeClass_ServerSlot(entity->playerindex))
            G_Server_SpawnPlayer(entity->playerindex, 1, entity->eclass->playerclassname);
        return 1;
    }
    if (!strcmp(word, "changeclass")) {
        G_CodeClass_ChangeClass(entity, rest);
        return 1;
    }
    if (!strcmp(word, "changeweapon")) {
        Infantry_ChangeWeapon(entity, rest);
        return 1;
    }
    return 0;
}

void Infantry_WritePacket(G_Entity *entity, G_PacketBuffer *packet)
{
    double health = entity->health;

    /* Saturated: a wrapped value would turn a deep wound into health. */
    if (isnan(health))
        health = 0;
    if (health > 32767)
        health = 32767;
    if (health < -32768)
        health = -32768;
    G_PacketBuffer_WriteShort(packet, entity->playerindex);
    G_PacketBuffer_WriteByte(packet, (int)entity->team);
    G_PacketBuffer_WriteMotion(packet, &entity->motion, 1, 0, 0, 1, 0);
    G_PacketBuffer_WriteAngles(packet, entity->viewangles);
    G_PacketBuffer_WriteShort(packet, (int)health);
    G_PacketBuffer_WriteByte(packet, entity->legsstate);
    G_PacketBuffer_WriteByte(packet, (int)entity->torsostate);
    G_PacketBuffer_WriteShortClamped(packet, entity->legstime * 256);
    G_PacketBuffer_WriteShortClamped(packet, entity->torsotime * 256);
}

void Infantry_ReadPacket(G_Entity *entity, G_PacketBuffer *packet, int isNew)
{
    int health;

    entity->playerindex = G_CodeClass_ReadPlayerSlot(packet);
    if (entity->playerindex >= 0)
        G_World.players[entity->playerindex].entity = entity;
    entity->team = (uint32_t)G_PacketBuffer_ReadByte(packet);
    G_PacketBuffer_ReadMotion(packet, &entity->motion, 1, 0, 0, 1, 0);
    G_PacketBuffer_ReadAngles(packet, entity->viewangles);
    health = G_PacketBuffer_ReadShort(packet);
    entity->health = (float)(health >= 32768 ? health - 65536 : health);
    entity->legsstate = G_PacketBuffer_ReadByte(packet);
    entity->torsostate = (uint32_t)G_PacketBuffer_ReadByte(packet);
    entity->legstime = G_PacketBuffer_ReadShortAsDouble(packet) / 256;
    entity->torsotime = G_PacketBuffer_ReadShortAsDouble(packet) / 256;
    if (isNew) {
        G_Entity_AllocPose(entity);
        Infantry_SetBox(entity);
    }
}
