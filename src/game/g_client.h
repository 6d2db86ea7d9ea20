/*
 * g_client.h -- the client: its sockets, the handshake with a server (also
 * the local one, over the loopback), the one connection to it, the server's
 * resource indexes mapped to local ones, and the player's input message
 * once per simulation pass. The same block holds the main loop's mouse-grab
 * wish and frame-rate figures. The client's sound output (g_client_sound)
 * opens the audio device and mixes the entities' sounds on the audio thread.
 * Depends on: vxnet, g_network, g_util (info strings), g_world, resource, cvar,
 * sound, mixer, system (audio device and lock).
 */
#ifndef G_CLIENT_H
#define G_CLIENT_H

#include <stdint.h>

#include "g_hud.h"
#include "matrix.h"
#include "nmemory.h"
#include "vxnet.h"

#define G_CLIENT_SOCKETS 3 /* [0] loopback, [1] UDP, [2] never opened */
#define G_CLIENT_LOOPBACKPORT 2
#define G_CLIENT_RESOURCETYPES 8   /* types 1..7 are used */
#define G_CLIENT_MAXNETINDEX 65536 /* server resource indexes beyond this are refused */
#define G_CLIENT_MAXSPEAKERS 8
#define G_CLIENT_SPEEDOFSOUND 331.46 /* units per second */
#define G_CLIENT_SOUNDLAG 0.05       /* seconds the mixed sound trails the newest world time */

struct G_NetConnection;
struct G_NetHandlers;

/* Per resource type: the server's index -> the local handle (Client zone). */
typedef struct G_ClientNetIndex {
    uint32_t size;
    int32_t *local;
} G_ClientNetIndex;

/* What G_Client_ClearWorld zeroes. */
typedef struct G_ClientWorldView {
    Mat4 viewtransform;
    double inputclock; /* milliseconds of world time already sent as input */
} G_ClientWorldView;

typedef struct G_ClientGlobalsBlock {
    Mem_Zone *zone; /* "Client" */
    int open;       /* sockets open */
    int grabWish;
    int framesThisSecond;
    double framesPerSecond;
    double secondStart;

    struct G_NetConnection *connection; /* null: not connected */
    int connecting;
    VXNET_Address connectaddress;
    VXNET_Socket *sockets[G_CLIENT_SOCKETS];
    char protocol[16];
    G_ClientNetIndex netindex[G_CLIENT_RESOURCETYPES];
    int playerindex;
    int maxclients;
    double anglechanges[3]; /* pitch, yaw, roll in degrees since the last input message */
    G_ClientWorldView world;
    G_HudLayout hudlayout; /* the live HUD slots */
} G_ClientGlobalsBlock;

extern G_ClientGlobalsBlock G_ClientGlobals;

/*
 * One output channel's speaker: its direction in the listener's frame
 * (x forward, y left, z up) and its gains for a sound straight from that
 * direction (gain[0]) and from the opposite one (gain[1]). A speaker whose
 * gains are both 0 stays silent.
 */
typedef struct G_ClientSpeaker {
    double direction[3];
    double gain[2];
} G_ClientSpeaker;

typedef struct G_ClientSpeakerLayout {
    const char *name; /* null in the end row */
    int channels;
    G_ClientSpeaker speakers[G_CLIENT_MAXSPEAKERS];
} G_ClientSpeakerLayout;

/* The connection layer's callbacks for the client side. */
const struct G_NetHandlers *G_Client_NetHandlers(void);

/* Opens or closes the client sockets; nothing when unchanged. Closing ends a connection with "Quitting". */
void G_Client_OpenSockets(int open);
/* On the first client socket of the destination's address type; -1 when there is none. */
int G_Client_SendConnectionless(const void *data, int length, const VXNET_Address *address);
void G_Client_Connect(const VXNET_Address *address);
void G_Client_Disconnect(const char *reason);
void G_Client_ClearWorld(void);
void G_Client_ReadPackets(void);
void G_Client_SendInput(void);
int G_Client_ResourceIndexForNetIndex(int type, uint32_t index);
/* The input message's button mask from the input axes. */
uint32_t G_Client_InputButtons(void);

/* Sound output (g_client_sound.cpp). */

/*
 * Opens the audio device with s_speed and s_speakers, falling back to the
 * mode opened before, then 48000 Hz and 44100 Hz stereo, and selects the
 * speaker layout of the opened channel count.
 */
void G_Client_OpenAudio(void);
/* The first layout row for a channel count; the end row (no name, 0 channels) when none has it. */
const G_ClientSpeakerLayout *G_Client_FindSpeakerLayout(int channels);
/* The client's copy of the selected layout (all zero until a device opened). */
const G_ClientSpeakerLayout *G_Client_GetSpeakerLayout(void);
/*
 * Main thread, once per pass: records the emitters' paths, loads their
 * sounds and hands the audio thread a snapshot of them and of the listener.
 */
void G_Client_UpdateSounds(void);
/* Audio thread, once per output channel of a callback, into the open mixer buffer of n samples. */
void G_Client_MixEntitySounds(int n);
/* Takes the snapshot away from the audio thread and clears the sound state (before the Client zone goes). */
void G_Client_StopSounds(void);

#endif
