/*
 * video.h -- the video resource type (6): a placeholder whose payload is
 * four zero bytes, registered when the network names a video.
 * Depends on: resource.
 */
#ifndef VIDEO_H
#define VIDEO_H

struct Resource_Entry;

int Video_Register(const char *name, int loadNow, int flags);
void *Video_Get(int handle);
void Video_Load(int handle);
void Video_UnloadCallback(struct Resource_Entry *entry);

#endif
