/*
 * m_menucore.h -- the menus: a small retained widget tree drawn over the
 * game in window pixels, and the main, single-player and multiplayer menus
 * built from it.
 *
 * Every widget is a Menu_Item with five callbacks; containers hold children,
 * clip and scissor them, pass input to their focused child and close on
 * Escape. A root container holds the open menus. Input arrives through
 * Menu_KeyEvent from the input router, hover focus follows the platform's
 * mouse position, and Menu_Draw (called last by the HUD) draws the tree.
 * Depends on: nmemory, nstring, shell (commands and actions), console
 * (colour table), system (window size, mouse), r_main (scissor, 2D drawing),
 * texture (pictures).
 */
#ifndef M_MENUCORE_H
#define M_MENUCORE_H

#include "nmemory.h"

/* Item kinds. */
#define MENU_ITEM_CONTAINER 1
#define MENU_ITEM_SLIDER 2
#define MENU_ITEM_TEXTINPUT 3
#define MENU_ITEM_DROPDOWN 4
#define MENU_ITEM_TEXTBUTTON 5
#define MENU_ITEM_PICTURE 6
#define MENU_ITEM_SPACER 7

#define MENU_NAMELENGTH 64
#define MENU_CELL 16       /* glyph cell of text buttons */
#define MENU_LARGECELL 32  /* glyph cell of titles */
#define MENU_SMALLCELL 8   /* glyph cell of text inputs, drop-downs and sliders */

/*
 * Where a parent's children count from and what of it is visible, in window
 * pixels from the top-left. Signed: scrolled or moved content may start
 * left of or above the window.
 */
typedef struct Menu_Rect {
    int originX, originY;
    int clipX, clipY, clipWidth, clipHeight;
} Menu_Rect;

struct Menu_Item;
struct Menu_Container;

typedef struct Menu_ItemCallbacks {
    void (*think)(struct Menu_Item *item, const Menu_Rect *parent, double frameSeconds);
    void (*draw)(struct Menu_Item *item, const Menu_Rect *parent);
    int (*event)(struct Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed);
    void (*mouseMove)(struct Menu_Item *item, const Menu_Rect *parent);
    void (*destroy)(struct Menu_Item *item);
} Menu_ItemCallbacks;

typedef struct Menu_Item {
    Menu_ItemCallbacks callbacks;
    int type;
    char name[MENU_NAMELENGTH];
    int x, y; /* relative to the parent's content origin */
    int width, height;
    struct Menu_Container *parent;
    struct Menu_Item *next;
} Menu_Item;

typedef struct Menu_Container {
    Menu_Item item;
    int scrollX, scrollY;
    int contentWidth, contentHeight;
    int movable;
    int closeOnEscape;
    int dragX, dragY; /* mouse position the last move counted from */
    Menu_Item *focused;
    Menu_Item *first;
    int spacingX, spacingY;
    int marginX, marginY;
} Menu_Container;

/* A button action: gets the button and its command text; what it returns is not used. */
typedef int (*Menu_Action)(Menu_Item *item, const char *command);

/* Text buttons and pictures keep the caller's texts: pass texts that outlive the item. */
typedef struct Menu_TextButton {
    Menu_Item item;
    const char *text;
    const char *command;
    Menu_Action action;
} Menu_TextButton;

typedef struct Menu_Picture {
    Menu_Item item;
    const char *image;
    const char *command;
    Menu_Action action;
} Menu_Picture;

typedef struct Menu_TextInput {
    Menu_Item item;
    char *text; /* zone string owned by the item */
    int cursor; /* byte position, 0 .. length */
    int maxLength; /* 0: unlimited */
} Menu_TextInput;

typedef struct Menu_DropDownOption {
    char *text;
    int index; /* 0-based position in the options text */
    struct Menu_DropDownOption *next;
} Menu_DropDownOption;

typedef struct Menu_DropDown {
    Menu_TextInput input;
    Menu_DropDownOption *options; /* last option of the text first */
    Menu_DropDownOption *selected;
    Menu_Container *popup; /* the open choice list, or null */
} Menu_DropDown;

struct Menu_Slider;
typedef void (*Menu_SliderCallback)(struct Menu_Slider *slider, Menu_Item *bound);

typedef struct Menu_Slider {
    Menu_Item item;
    int vertical;
    Menu_Item *bound;
    float value, minimum, maximum;
    int cell; /* width of a vertical slider, height of a horizontal one */
    Menu_SliderCallback apply;
    Menu_SliderCallback sync;
} Menu_Slider;

/* Zeroed by Menu_Init and Menu_Shutdown. */
typedef struct Menu_StateBlock {
    Mem_Zone *zone; /* "MenuZone" */
    Menu_Container root; /* the open menus, the last one on top */
    Menu_Item *grab;     /* the item that gets every event, or null */
} Menu_StateBlock;

extern Menu_StateBlock Menu_State;

/* Tree. */
Menu_Item *Menu_Item_New(Menu_Container *parent, int type, int x, int y, size_t recordSize);
void Menu_Item_PrependChild(Menu_Container *container, Menu_Item *item);
void Menu_Item_AppendChild(Menu_Container *container, Menu_Item *item);
void Menu_Item_Unlink(Menu_Item *item);
void Menu_Item_BringToFront(Menu_Item *item);
void Menu_Item_Destroy(Menu_Item *item);
void Menu_Item_DefaultThink(Menu_Item *item, const Menu_Rect *parent, double frameSeconds);
void Menu_Item_DefaultMouseMove(Menu_Item *item, const Menu_Rect *parent);
int Menu_Item_DefaultEvent(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed);
void Menu_Item_HoverFocus(Menu_Item *item, const Menu_Rect *parent);
/* 1 when the item is its parent's focused child. */
int Menu_Item_IsFocused(const Menu_Item *item);
Menu_Item *Menu_FindByPath(Menu_Container *container, const char *path);

/* Containers. */
Menu_Container *Menu_Container_New(Menu_Container *parent);
/* The same for a record that begins with a container and carries more fields. */
Menu_Container *Menu_Container_NewRecord(Menu_Container *parent, size_t recordSize);
Menu_Rect Menu_Container_ClipRect(const Menu_Container *container, const Menu_Rect *parent);
void Menu_Container_Think(Menu_Item *item, const Menu_Rect *parent, double frameSeconds);
void Menu_Container_Draw(Menu_Item *item, const Menu_Rect *parent);
int Menu_Container_Event(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed);
void Menu_Container_MouseMove(Menu_Item *item, const Menu_Rect *parent);
void Menu_Container_Destroy(Menu_Item *item);
void Menu_Container_UpdateSize(Menu_Container *container);
/* Stacks the children along the other axis in creation order; axis 0 stacks top to bottom. */
void Menu_Container_Layout(Menu_Container *container, int axis, int gap, int alignment);
/* Centres the container in the window, never left of or above its edges. */
Menu_Container *Menu_Center(Menu_Container *container);

/* Root and routing. */
int Menu_IsOpen(void);
int Menu_KeyEvent(int type, int modifiers, int number, int unicode, int pressed);
void Menu_Draw(void);

/* Widgets (m_widgets.cpp). */
Menu_TextButton *Menu_TextButton_New(Menu_Container *parent, int x, int y, const char *text, const char *command,
                                     Menu_Action action);
Menu_TextButton *Menu_TextButton_NewLarge(Menu_Container *parent, int x, int y, const char *text,
                                          const char *command, Menu_Action action);
void Menu_TextButton_Draw(Menu_Item *item, const Menu_Rect *parent);
int Menu_TextButton_Event(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed);
int Menu_TextButton_RunCommand(Menu_Item *item, const char *command);
int Menu_TextButton_RunCommandAndClose(Menu_Item *item, const char *command);

Menu_Picture *Menu_Picture_New(Menu_Container *parent, int x, int y, int width, int height, const char *image,
                               const char *command, Menu_Action action);
void Menu_Picture_Draw(Menu_Item *item, const Menu_Rect *parent);
int Menu_Picture_Event(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed);
int Menu_Picture_RunCommand(Menu_Item *item, const char *command);

Menu_Item *Menu_Spacer_New(Menu_Container *parent, int width, int height);
void Menu_Spacer_Draw(Menu_Item *item, const Menu_Rect *parent);

Menu_TextInput *Menu_TextInput_New(Menu_Container *parent, int x, int y, const char *text);
void Menu_TextInput_Draw(Menu_Item *item, const Menu_Rect *parent);
int Menu_TextInput_Event(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed);
void Menu_TextInput_Destroy(Menu_Item *item);

Menu_DropDown *Menu_DropDown_New(Menu_Container *parent, int x, int y, int width, const char *text,
                                 const char *options);
void Menu_DropDown_Draw(Menu_Item *item, const Menu_Rect *parent);
int Menu_DropDown_Event(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed);
void Menu_DropDown_Destroy(Menu_Item *item);
/* Copies text, selects the option of exactly that text (or none), and puts the cursor at its end. */
void Menu_DropDown_SetText(Menu_DropDown *dropDown, const char *text);
/* A popup button's action: the command text is the drop-down. */
int Menu_DropDown_Choose(Menu_Item *button, const char *dropDown);
void Menu_DropDown_GetScroll(Menu_Slider *slider, Menu_Item *bound);

Menu_Slider *Menu_Slider_New(Menu_Container *parent, int vertical, int x, int y, int width, int height,
                             float minimum, float maximum, float value, Menu_SliderCallback apply,
                             Menu_SliderCallback sync, Menu_Item *bound);
Menu_Slider *Menu_Slider_NewHorizontal(Menu_Container *parent, int x, int y, int width, int height, float minimum,
                                       float maximum, float value, Menu_SliderCallback apply,
                                       Menu_SliderCallback sync, Menu_Item *bound);
Menu_Slider *Menu_Slider_NewVertical(Menu_Container *parent, int x, int y, int width, int height, float minimum,
                                     float maximum, float value, Menu_SliderCallback apply,
                                     Menu_SliderCallback sync, Menu_Item *bound);
void Menu_Slider_Draw(Menu_Item *item, const Menu_Rect *parent);
int Menu_Slider_Event(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed);
/* Follows the mouse while the slider holds the grab (run by its draw). */
void Menu_Slider_Drag(Menu_Slider *slider, const Menu_Rect *parent);
/* Where the knob's track position lies, 0 at the first cell; 0 when the slider has no range or no track. */
float Menu_Slider_Fraction(const Menu_Slider *slider);

/* Slider callbacks binding a container's scroll (A: x, B: y). */
void Menu_Binding_GetIntA(Menu_Slider *slider, Menu_Item *bound);
void Menu_Binding_SetIntA(Menu_Slider *slider, Menu_Item *bound);
void Menu_Binding_GetIntB(Menu_Slider *slider, Menu_Item *bound);
void Menu_Binding_SetIntB(Menu_Slider *slider, Menu_Item *bound);
void Menu_Noop(Menu_Slider *slider, Menu_Item *bound);

/* Menus (m_menus.cpp). */
void Menu_Init(void);
/* Closes every menu and frees the menu zone. */
void Menu_Shutdown(void);
void Menu_Cmd_MenuMain(void *data);
void Menu_Cmd_MenuClose(void *data);
int Menu_OpenSinglePlayer(Menu_Item *button, const char *command);
int Menu_OpenMultiplayer(Menu_Item *button, const char *command);

#endif
