/*
 * g_editor.cpp -- the level editor's state.
 */
#include "g_editor.h"

G_EditorState G_Editor;
