/*
 * g_client.cpp -- the client.
 */
#include "g_client.h"

G_ClientGlobalsBlock G_ClientGlobals;
