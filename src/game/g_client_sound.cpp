/*
 * g_client_sound.cpp -- the client's sound output: the audio device with
 * its fallbacks and speaker layouts, and the entities' sounds mixed into
 * the device's buffers on the audio thread.
 *
 * The audio thread never reads the entity pool or the world. Once per pass
 * the main thread extends each emitter's path by the entity's position,
 * drops the part of it heard long ago, makes sure its sound is loaded, and
 * copies emitters and listener into the one of two snapshots that the audio
 * thread is not reading; it swaps that one in under the audio lock, which
 * the callback holds for its whole run. The callback looks sounds up (it
 * never loads them) under the same lock that guards every change to them.
 *
 * Each callback mixes one window of world time, t0 to t1, into buffers of
 * n samples: what a path's point emits at time t from distance d is heard
 * at buffer position (t + d / c - t0) x n / (t1 - t0). The windows abut and
 * each spans n / rate seconds, so sounds keep their pitch although world
 * time arrives in simulation steps. The window trails the newest world time
 * by about G_CLIENT_SOUNDLAG and is nudged back towards that lag; it never
 * runs past the newest time (a paused or slowed world is heard paused or
 * slowed), is pulled along when it falls too far behind (a fast world plays
 * fast) and starts afresh when world time jumps (a new level). Every output
 * channel of a callback mixes the same window, weighting each sound by the
 * direction it comes from relative to the channel's speaker.
 * Depends on: system (audio device and lock), cvar, console, sound, mixer,
 * g_entity, g_world.
 */
#include "g_client.h"

#include <math.h>
#include <string.h>

#include "console.h"
#include "cvar.h"
#include "g_entity.h"
#include "g_world.h"
#include "mixer.h"
#include "sound.h"
#include "system.h"

#define G_CLIENT_SOUNDMAXLAG 0.25        /* a window further behind is pulled along */
#define G_CLIENT_SOUNDRESYNC 1.0         /* a window start this far behind (or ahead) starts afresh */
#define G_CLIENT_SOUNDSTEER (1.0 / 32.0) /* share of the lag's error taken up per callback */
#define G_CLIENT_SOUNDKEEP 2.0           /* path points heard longer ago than this are dropped */

#define G_CLIENT_DIAGONAL 0.7071
#define G_CLIENT_SPEAKER(x, y) {{(x), (y), 0}, {0.9, 0.1}}
#define G_CLIENT_NOSPEAKER {{0, 0, 0}, {0, 0}}
#define G_CLIENT_QUAD                                                                                             \
    G_CLIENT_SPEAKER(G_CLIENT_DIAGONAL, G_CLIENT_DIAGONAL), G_CLIENT_SPEAKER(G_CLIENT_DIAGONAL, -G_CLIENT_DIAGONAL), \
        G_CLIENT_SPEAKER(-G_CLIENT_DIAGONAL, G_CLIENT_DIAGONAL),                                                   \
        G_CLIENT_SPEAKER(-G_CLIENT_DIAGONAL, -G_CLIENT_DIAGONAL)

/* In the device's channel order; centre and low-frequency channels get nothing. */
static const G_ClientSpeakerLayout G_Client_SpeakerLayouts[] = {
    {"7.1 Surround", 8,
     {G_CLIENT_QUAD, G_CLIENT_NOSPEAKER, G_CLIENT_NOSPEAKER, G_CLIENT_SPEAKER(0, 1), G_CLIENT_SPEAKER(0, -1)}},
    {"5.1 Surround", 6, {G_CLIENT_QUAD}},
    {"4.0 Surround", 4, {G_CLIENT_QUAD}},
    {"Stereo", 2, {G_CLIENT_SPEAKER(0, 1), G_CLIENT_SPEAKER(0, -1)}},
    {NULL, 0, {}},
};

typedef struct G_ClientSoundEmitter {
    int32_t sound;
    double starttime;
    double volume;
    uint32_t firstpoint; /* into the snapshot's points */
    uint32_t numpoints;
} G_ClientSoundEmitter;

typedef struct G_ClientSoundSnapshot {
    double time;     /* world time of the listener below */
    Vec3d position;
    Vec3d axes[3];   /* the listener's forward, left and up, unit length */
    uint32_t numemitters;
    uint32_t maxemitters;
    G_ClientSoundEmitter *emitters;
    uint32_t numpoints;
    uint32_t maxpoints;
    double (*points)[4];
} G_ClientSoundSnapshot;

/*
 * Module state. The main thread writes front, layout and the window only
 * under the audio lock; the rest of the window belongs to the callback.
 */
static struct {
    G_ClientSpeakerLayout layout; /* the client's copy of the selected row */
    G_ClientSoundSnapshot snapshots[2];
    G_ClientSoundSnapshot *front; /* what the callback reads; null: nothing to hear */

    int windowvalid;  /* t0 and p0 follow on from the last callback */
    int windowactive; /* this callback's window spans time */
    double t0, t1;
    Vec3d p0, p1;
    Vec3d speakers[G_CLIENT_MAXSPEAKERS]; /* the layout's directions in the world, this callback */
    int channel;                          /* output channel of the next call */
} g_client_sound;

/* ---------------------------------------------------------------------- */
/* The device. */

const G_ClientSpeakerLayout *G_Client_FindSpeakerLayout(int channels)
{
    const G_ClientSpeakerLayout *layout = G_Client_SpeakerLayouts;

    while (layout->channels && layout->channels != channels)
        layout++;
    return layout;
}

const G_ClientSpeakerLayout *G_Client_GetSpeakerLayout(void)
{
    return &g_client_sound.layout;
}

void G_Client_OpenAudio(void)
{
    int previousRate = System_State.audioRate;
    int previousChannels = System_State.audioChannels;
    const G_ClientSpeakerLayout *layout;

    if (!System_OpenAudio(Cvar_GetValue("s_speed")->intvalue, Cvar_GetValue("s_speakers")->intvalue) &&
        !(previousRate && previousChannels && System_OpenAudio(previousRate, previousChannels)) &&
        !System_OpenAudio(48000, 2) && !System_OpenAudio(44100, 2)) {
        Con_Printf("Unable to open audio!\n");
        return;
    }
    Con_Printf("Audio Mode: %i channels %ihz\n", System_State.audioChannels, System_State.audioRate);
    layout = G_Client_FindSpeakerLayout(System_State.audioChannels);
    System_LockAudio();
    g_client_sound.layout = *layout;
    g_client_sound.windowvalid = 0;
    g_client_sound.channel = 0;
    System_UnlockAudio();
}

/* ---------------------------------------------------------------------- */
/* Main thread: paths and snapshots. */

static int G_Client_HasRotation(const Mat4 *m)
{
    int r, c;

    for (r = 0; r < 3; r++)
        for (c = 0; c < 3; c++)
            if (MAT4(m, r, c) != 0)
                return 1;
    return 0;
}

/* The local player's camera, or its body's place when it never set one; null without a player. */
static const Mat4 *G_Client_ListenerTransform(void)
{
    int slot = G_ClientGlobals.playerindex;
    const G_Entity *entity;

    if (!G_ClientGlobals.connection || slot < 0 || slot >= G_WORLD_MAXPLAYERS || !G_World.players[slot].inuse)
        return NULL;
    entity = G_World.players[slot].entity;
    if (!entity || !entity->eclass)
        return NULL;
    return G_Client_HasRotation(&entity->eyetransform) ? &entity->eyetransform : &entity->motion.transform;
}

/* Without a player the listener stands at the origin, facing +X. */
static void G_Client_SetListener(G_ClientSoundSnapshot *snapshot)
{
    const Mat4 *m = G_Client_ListenerTransform();
    Mat4 identity;
    int axis;

    if (!m) {
        Mat4_SetIdentity(&identity);
        m = &identity;
    }
    snapshot->time = G_World.time;
    Mat4_GetOrigin(m, snapshot->position);
    for (axis = 0; axis < 3; axis++) {
        Vec3d column = {MAT4(m, 0, axis), MAT4(m, 1, axis), MAT4(m, 2, axis)};
        Vec3d_Normalize(snapshot->axes[axis], column);
    }
}

/* World time at which what a path's point emits reaches the listener. */
static double G_Client_Arrival(const double *point, const Vec3d listener)
{
    return point[0] + sqrt(Vec3d_DistanceSquared(point + 1, listener)) / G_CLIENT_SPEEDOFSOUND;
}

/* Extends the path while the sound plays and drops what was heard long ago. */
static void G_Client_RecordPath(G_Entity *entity, const Sound_Data *sound, const Vec3d listener)
{
    /* A sample past the last one: the closing stretch draws the last sample whole whatever the rounding. */
    double end = entity->soundstarttime + (sound->frames + 1.0) / sound->rate;
    double horizon = G_World.time - G_CLIENT_SOUNDKEEP;
    double (*points)[4] = entity->soundpoints;
    uint32_t count = entity->numsoundpoints;
    uint32_t drop = 0;
    Vec3d origin;

    /* The point after the end closes the sound's last stretch. */
    if (points[count - 1][0] < G_World.time && points[count - 1][0] <= end) {
        Mat4_GetOrigin(&entity->motion.transform, origin);
        G_Entity_AddSoundPoint(entity, G_World.time, origin);
        points = entity->soundpoints;
        count = entity->numsoundpoints;
    }
    while (drop + 1 < count && G_Client_Arrival(points[drop], listener) < horizon &&
           G_Client_Arrival(points[drop + 1], listener) < horizon)
        drop++;
    /* Once the sound is over, a last point heard long ago plays nothing either. */
    if (drop + 1 == count && points[drop][0] > end && G_Client_Arrival(points[drop], listener) < horizon)
        drop++;
    if (drop)
        G_Entity_DropSoundPoints(entity, drop);
}

/* Room for count more items in a snapshot array of the Client zone. */
static void G_Client_Reserve(void **items, uint32_t *capacity, uint32_t used, uint32_t count, size_t size)
{
    uint32_t wanted = used + count;

    if (wanted <= *capacity)
        return;
    if (wanted < *capacity * 2)
        wanted = *capacity * 2;
    Mem_Realloc(G_ClientGlobals.zone, items, size * wanted, __FILE__, __LINE__);
    *capacity = wanted;
}

static void G_Client_CopyEmitter(G_ClientSoundSnapshot *snapshot, const G_Entity *entity)
{
    G_ClientSoundEmitter *emitter;

    G_Client_Reserve((void **)&snapshot->emitters, &snapshot->maxemitters, snapshot->numemitters, 1,
                     sizeof(*snapshot->emitters));
    G_Client_Reserve((void **)&snapshot->points, &snapshot->maxpoints, snapshot->numpoints, entity->numsoundpoints,
                     sizeof(*snapshot->points));
    emitter = &snapshot->emitters[snapshot->numemitters++];
    emitter->sound = entity->sound;
    emitter->starttime = entity->soundstarttime;
    emitter->volume = entity->soundvolume;
    emitter->firstpoint = snapshot->numpoints;
    emitter->numpoints = entity->numsoundpoints;
    memcpy(snapshot->points + snapshot->numpoints, entity->soundpoints,
           sizeof(*snapshot->points) * entity->numsoundpoints);
    snapshot->numpoints += entity->numsoundpoints;
}

void G_Client_UpdateSounds(void)
{
    G_ClientSoundSnapshot *back =
        g_client_sound.front == &g_client_sound.snapshots[0] ? &g_client_sound.snapshots[1] : &g_client_sound.snapshots[0];
    uint32_t i;

    G_Client_SetListener(back);
    back->numemitters = 0;
    back->numpoints = 0;
    for (i = 0; i < G_World.numentities; i++) {
        G_Entity *entity = &G_World.entities[i];
        const Sound_Data *sound;

        if (!entity->eclass || !(entity->flags & G_ENTITYFLAG_SOUNDEMITTER) || !entity->numsoundpoints)
            continue;
        /* Loads the sound here if the cache let it go, and keeps it in use. */
        sound = Sound_Get(entity->sound);
        if (!sound || !sound->frames)
            continue;
        G_Client_RecordPath(entity, sound, back->position);
        if (entity->numsoundpoints >= 2)
            G_Client_CopyEmitter(back, entity);
    }
    System_LockAudio();
    g_client_sound.front = back;
    System_UnlockAudio();
}

void G_Client_StopSounds(void)
{
    int i;

    System_LockAudio();
    g_client_sound.front = NULL;
    System_UnlockAudio();
    for (i = 0; i < 2; i++) {
        if (g_client_sound.snapshots[i].emitters)
            Mem_Free(g_client_sound.snapshots[i].emitters, __FILE__, __LINE__);
        if (g_client_sound.snapshots[i].points)
            Mem_Free(g_client_sound.snapshots[i].points, __FILE__, __LINE__);
    }
    System_LockAudio();
    memset(&g_client_sound, 0, sizeof(g_client_sound));
    System_UnlockAudio();
}

/* ---------------------------------------------------------------------- */
/* Audio thread: the mix. */

/* Places this callback's window: see the top of the file. */
static void G_Client_AdvanceWindow(const G_ClientSoundSnapshot *snapshot, int n)
{
    double nominal = System_State.audioRate > 0 ? (double)n / System_State.audioRate : 0;
    double newest, t1;
    int s, axis;

    g_client_sound.windowactive = 0;
    if (!snapshot) {
        g_client_sound.windowvalid = 0;
        return;
    }
    newest = snapshot->time;
    if (!g_client_sound.windowvalid || newest < g_client_sound.t0 ||
        newest - g_client_sound.t0 > G_CLIENT_SOUNDRESYNC) {
        g_client_sound.t0 = newest - G_CLIENT_SOUNDLAG - nominal;
        Vec3d_Copy(g_client_sound.p0, snapshot->position);
        g_client_sound.windowvalid = 1;
    }
    t1 = g_client_sound.t0 + nominal;
    t1 += (newest - G_CLIENT_SOUNDLAG - t1) * G_CLIENT_SOUNDSTEER;
    if (t1 < newest - G_CLIENT_SOUNDMAXLAG)
        t1 = newest - G_CLIENT_SOUNDMAXLAG;
    if (t1 > newest)
        t1 = newest;
    if (t1 < g_client_sound.t0)
        t1 = g_client_sound.t0;
    g_client_sound.t1 = t1;
    Vec3d_Copy(g_client_sound.p1, snapshot->position);
    g_client_sound.windowactive = t1 > g_client_sound.t0;

    for (s = 0; s < G_CLIENT_MAXSPEAKERS; s++) {
        Vec3d_Set(g_client_sound.speakers[s], 0, 0, 0);
        for (axis = 0; axis < 3; axis++)
            Vec3d_MA(g_client_sound.speakers[s], g_client_sound.speakers[s], snapshot->axes[axis],
                     g_client_sound.layout.speakers[s].direction[axis]);
    }
}

/*
 * A vertex of an emitter's strip: the buffer position where the point's
 * sound is heard, its time into the sound (seconds) and its gain.
 */
typedef struct G_ClientSoundVertex {
    double x;
    double offset;
    double gain;
} G_ClientSoundVertex;

static G_ClientSoundVertex G_Client_SoundVertex(const G_ClientSoundEmitter *emitter, const double *point,
                                                const G_ClientSpeaker *speaker, const double *speakerDirection,
                                                int n)
{
    double span = g_client_sound.t1 - g_client_sound.t0;
    double f = (point[0] - g_client_sound.t0) / span;
    G_ClientSoundVertex vertex;
    Vec3d listener, toSource, motion;
    double distance;

    Vec3d_Subtract(motion, g_client_sound.p1, g_client_sound.p0);
    Vec3d_MA(listener, g_client_sound.p0, motion, f);
    Vec3d_Subtract(toSource, point + 1, listener);
    distance = Vec3d_Normalize(toSource, toSource);
    vertex.x = (point[0] + distance / G_CLIENT_SPEEDOFSOUND - g_client_sound.t0) * n / span;
    vertex.offset = point[0] - emitter->starttime;
    vertex.gain = emitter->volume;
    /* From the speaker's side gain[0], from the opposite side gain[1]; at the listener halfway. */
    if (speaker)
        vertex.gain *= speaker->gain[1] + (speaker->gain[0] - speaker->gain[1]) *
                                              (1 + Vec3d_Dot(toSource, speakerDirection)) * 0.5;
    return vertex;
}

/* Draws an emitter's path as one strip, from its first stretch that is heard in this buffer. 1 when a source was bound. */
static int G_Client_MixEmitter(const G_ClientSoundSnapshot *snapshot, const G_ClientSoundEmitter *emitter,
                               const G_ClientSpeaker *speaker, const double *speakerDirection, int n)
{
    const Sound_Data *sound = NULL;
    G_ClientSoundVertex previous = {0, 0, 0}, vertex;
    double toFraction = 0;
    uint32_t j;

    for (j = 0; j < emitter->numpoints; j++) {
        vertex = G_Client_SoundVertex(emitter, snapshot->points[emitter->firstpoint + j], speaker, speakerDirection, n);
        if (sound) {
            Mixer_Vertex(vertex.x, vertex.offset * toFraction, vertex.gain);
        } else if (j >= 1 && fmax(previous.x, vertex.x) > 0 && fmin(previous.x, vertex.x) < n) {
            /* Loaded by the main thread before the snapshot named it; gone only if the cache let it go since. */
            sound = Sound_Get(emitter->sound);
            if (!sound || !sound->frames)
                return 0;
            /* The mixer's source positions run from 0 at the first sample to 1 past the last. */
            toFraction = (double)sound->rate / sound->frames;
            Mixer_BindSource(sound->sources[0]);
            Mixer_Begin(MIXER_SEGMENT_STRIP);
            Mixer_Vertex(previous.x, previous.offset * toFraction, previous.gain);
            Mixer_Vertex(vertex.x, vertex.offset * toFraction, vertex.gain);
        }
        previous = vertex;
    }
    if (sound)
        Mixer_End();
    return sound != NULL;
}

static void G_Client_MixChannel(const G_ClientSoundSnapshot *snapshot, int channel, int n)
{
    const G_ClientSpeaker *speaker = NULL;
    const double *direction = NULL;
    int bound = 0;
    uint32_t i;

    /* A layout without speakers (none matched the device) plays every sound on every channel. */
    if (g_client_sound.layout.channels > 0) {
        if (channel >= G_CLIENT_MAXSPEAKERS)
            return;
        speaker = &g_client_sound.layout.speakers[channel];
        direction = g_client_sound.speakers[channel];
        if (speaker->gain[0] == 0 && speaker->gain[1] == 0)
            return;
    }
    for (i = 0; i < snapshot->numemitters; i++)
        bound |= G_Client_MixEmitter(snapshot, &snapshot->emitters[i], speaker, direction, n);
    if (bound)
        Mixer_BindSource(0);
}

void G_Client_MixEntitySounds(int n)
{
    int channels = System_State.audioChannels > 0 ? System_State.audioChannels : 1;
    const G_ClientSoundSnapshot *snapshot = g_client_sound.front;

    if (g_client_sound.channel <= 0 || g_client_sound.channel >= channels) {
        g_client_sound.channel = 0;
        G_Client_AdvanceWindow(snapshot, n);
    }
    if (g_client_sound.windowactive && snapshot)
        G_Client_MixChannel(snapshot, g_client_sound.channel, n);
    if (++g_client_sound.channel < channels)
        return;
    /* The callback's last channel: the window moves on. */
    g_client_sound.channel = 0;
    if (g_client_sound.windowvalid) {
        g_client_sound.t0 = g_client_sound.t1;
        Vec3d_Copy(g_client_sound.p0, g_client_sound.p1);
    }
}
