/*
 * effect.h -- the effect resource type (7): a placeholder whose payload is
 * four zero bytes, registered when the network names an effect.
 * Depends on: resource.
 */
#ifndef EFFECT_H
#define EFFECT_H

struct Resource_Entry;

int Effect_Register(const char *name, int loadNow);
void *Effect_Get(int handle);
void Effect_Load(int handle);
void Effect_UnloadCallback(struct Resource_Entry *entry);

#endif
