/*
 * m_widgets.cpp -- the menu widgets: text buttons and titles, pictures,
 * spacers, text inputs, drop-downs with their popup list, sliders with drag,
 * and the slider callbacks that bind a container's scroll.
 *
 * Buttons, labels and titles draw their text in square cells as high as the
 * button; text inputs, drop-downs and sliders in 8 x 8 cells. The parent's
 * focused child draws in red (colour 1 of the console's table), the rest in
 * white. A drop-down's popup is a container of its own at the root holding
 * the mouse grab; the drop-down tracks it so that at most one is open and
 * none outlives the drop-down.
 */
#include "m_menucore.h"

#include <math.h>
#include <string.h>

#include "console.h"
#include "nstring.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"
#include "shell.h"
#include "system.h"
#include "texture.h"

#define MENU_KEY_BACKSPACE 8
#define MENU_KEY_TAB 9
#define MENU_KEY_ENTER 13
#define MENU_KEY_RIGHT 275
#define MENU_KEY_LEFT 276
#define MENU_KEY_HOME 278
#define MENU_KEY_END 279
#define MENU_MOUSE_LEFT 1
// Eight rows of 8 pixels. A longer list keeps this height and scrolls: ten options need 80 pixels,
// so 16 of them are reached by the slider.
#define MENU_POPUP_MAXHEIGHT 64

/* A drop-down's popup: a container that tells its drop-down when it goes. */
typedef struct Menu_DropDownPopup {
    // Must stay the first member: the popup is passed around as a Menu_Container and a Menu_Item,
    // and Menu_DropDown_PopupDestroy casts the item back to this record.
    Menu_Container container;
    Menu_DropDown *owner;
} Menu_DropDownPopup;

// The type is tested along with the number because 1 means the left button only in a mouse event;
// a key event may carry the same number.
static int Menu_IsMouseLeft(int type, int number)
{
    return type == SYSTEM_BUTTON_MOUSE && number == MENU_MOUSE_LEFT;
}

static int Menu_IsKey(int type, int number, int key)
{
    return type == SYSTEM_BUTTON_KEY && number == key;
}

/* ---------------------------------------------------------------------- */
/* Drawing. */

/* Text in square cells at (x, y), red when focused; at most count characters (0: all). */
static void Menu_DrawText(const char *text, int count, int x, int y, int cell, int focused)
{
    R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    R_SetTexture(0, R_State.fontTexture);
    R_DrawString(text ? text : "", count, (float)x, (float)y, (float)cell, (float)cell, Con_ColorTable, Con_NumColors,
                 focused ? 1 : 0);
}

/* ---------------------------------------------------------------------- */
/* Text buttons. */

static Menu_TextButton *Menu_TextButton_Make(Menu_Container *parent, int x, int y, const char *text,
                                             const char *command, Menu_Action action, int cell)
{
    // The text and command pointers are kept as given, so both must outlive the button. The
    // popup's buttons rely on this: they point into the drop-down's own option texts.
    Menu_TextButton *button =
        (Menu_TextButton *)Menu_Item_New(parent, MENU_ITEM_TEXTBUTTON, x, y, sizeof(Menu_TextButton));

    button->item.callbacks.draw = Menu_TextButton_Draw;
    button->text = text ? text : "";
    button->command = command;
    button->action = action;
    button->item.width = (int)strlen(button->text) * cell;
    // The height doubles as the cell size when drawing, so changing it later resizes the letters
    // but leaves the width as computed here.
    button->item.height = cell;
    /* Without a command the button is a label: it neither highlights nor reacts. */
    if (command) {
        button->item.callbacks.mouseMove = Menu_Item_HoverFocus;
        button->item.callbacks.event = Menu_TextButton_Event;
        // A command without an action is run as console text, as "quit" is in the main menu. With
        // an action given, the command is merely handed to it, and the action may ignore it or
        // read it as something else.
        if (!action)
            button->action = Menu_TextButton_RunCommand;
    }
    return button;
}

Menu_TextButton *Menu_TextButton_New(Menu_Container *parent, int x, int y, const char *text, const char *command,
                                     Menu_Action action)
{
    return Menu_TextButton_Make(parent, x, y, text, command, action, MENU_CELL);
}

Menu_TextButton *Menu_TextButton_NewLarge(Menu_Container *parent, int x, int y, const char *text,
                                          const char *command, Menu_Action action)
{
    return Menu_TextButton_Make(parent, x, y, text, command, action, MENU_LARGECELL);
}

void Menu_TextButton_Draw(Menu_Item *item, const Menu_Rect *parent)
{
    Menu_TextButton *button = (Menu_TextButton *)item;

    Menu_DrawText(button->text, 0, parent->originX + item->x, parent->originY + item->y, item->height,
                  Menu_Item_IsFocused(item));
}

// Both the press and the release of Enter or the left mouse button are claimed, but the action
// runs on the press alone. The action's own result is ignored.
int Menu_TextButton_Event(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed)
{
    Menu_TextButton *button = (Menu_TextButton *)item;

    (void)modifiers;
    (void)unicode;
    if (!Menu_IsKey(type, number, MENU_KEY_ENTER) && !Menu_IsMouseLeft(type, number))
        return 0;
    /* The action may free the button: nothing of it is read afterwards. */
    if (pressed && button->action)
        button->action(item, button->command);
    return 1;
}

int Menu_TextButton_RunCommand(Menu_Item *item, const char *command)
{
    (void)item;
    return Shell_ExecuteText("menu text use", command ? command : "");
}

// Runs the command first and then closes the menu holding this button, whichever menu is in front
// by then. The button must still exist when the command returns, because its parent is read only
// afterwards.
int Menu_TextButton_RunCommandAndClose(Menu_Item *item, const char *command)
{
    int result = Shell_ExecuteText("menu text use", command ? command : "");
    Menu_Container *menu = item->parent;

    if (menu) {
        // The menu leaves its parent's list before it is destroyed, so the list never holds a
        // freed item. Destroying through the callback lets a container with a destroy function of
        // its own clean up. The button goes too, which is why the result waits in a local.
        Menu_Item_Unlink(&menu->item);
        menu->item.callbacks.destroy(&menu->item);
    }
    return result;
}

/* ---------------------------------------------------------------------- */
/* Pictures and spacers. */

Menu_Picture *Menu_Picture_New(Menu_Container *parent, int x, int y, int width, int height, const char *image,
                               const char *command, Menu_Action action)
{
    Menu_Picture *picture = (Menu_Picture *)Menu_Item_New(parent, MENU_ITEM_PICTURE, x, y, sizeof(Menu_Picture));

    picture->item.callbacks.draw = Menu_Picture_Draw;
    // The size comes from the caller and not from the image, so layout can use it before the
    // texture has been looked up.
    picture->item.width = width;
    picture->item.height = height;
    picture->image = image ? image : "";
    picture->command = command;
    picture->action = action;
    if (command) {
        picture->item.callbacks.mouseMove = Menu_Item_HoverFocus;
        picture->item.callbacks.event = Menu_Picture_Event;
        if (!action)
            picture->action = Menu_Picture_RunCommand;
    }
    return picture;
}

void Menu_Picture_Draw(Menu_Item *item, const Menu_Rect *parent)
{
    Menu_Picture *picture = (Menu_Picture *)item;

    R_SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    R_SetColor(1, 1, 1, 1);
    // The texture is asked for by name at each draw; the picture itself stores only the name.
    R_SetTexture(0, Texture_Register(picture->image, 1, 0, 0));
    R_DrawRect((float)(parent->originX + item->x), (float)(parent->originY + item->y), (float)item->width,
               (float)item->height);
}

int Menu_Picture_Event(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed)
{
    Menu_Picture *picture = (Menu_Picture *)item;

    (void)modifiers;
    (void)unicode;
    // A picture without an action declines the event and leaves it to others. As with text
    // buttons, the action may free the picture, so nothing of it is read after the call.
    if (!picture->action || (!Menu_IsKey(type, number, MENU_KEY_ENTER) && !Menu_IsMouseLeft(type, number)))
        return 0;
    if (pressed)
        picture->action(item, picture->command);
    return 1;
}

int Menu_Picture_RunCommand(Menu_Item *item, const char *command)
{
    (void)item;
    return Shell_ExecuteText("console", command ? command : "");
}

Menu_Item *Menu_Spacer_New(Menu_Container *parent, int width, int height)
{
    // A bare item without extra fields: it exists for its size, which pushes its neighbours apart
    // when the rows are stacked. The empty draw function lets it be drawn like its siblings.
    Menu_Item *spacer = Menu_Item_New(parent, MENU_ITEM_SPACER, 0, 0, sizeof(Menu_Item));

    spacer->callbacks.draw = Menu_Spacer_Draw;
    spacer->width = width;
    spacer->height = height;
    return spacer;
}

void Menu_Spacer_Draw(Menu_Item *item, const Menu_Rect *parent)
{
    (void)item;
    (void)parent;
}

/* ---------------------------------------------------------------------- */
/* Text inputs. */

static void Menu_TextInput_Setup(Menu_TextInput *input, const char *text)
{
    // Shared by text inputs and drop-downs, whose record starts with a text input. The string
    // belongs to the input until Menu_TextInput_Destroy frees it; the width is left to the caller
    // because the two kinds choose it differently.
    String_Set(&input->text, Menu_State.zone, text ? text : "", __FILE__, __LINE__);
    input->cursor = (int)String_Length(input->text);
    input->item.height = MENU_SMALLCELL;
    input->item.callbacks.mouseMove = Menu_Item_HoverFocus;
}

Menu_TextInput *Menu_TextInput_New(Menu_Container *parent, int x, int y, const char *text)
{
    Menu_TextInput *input =
        (Menu_TextInput *)Menu_Item_New(parent, MENU_ITEM_TEXTINPUT, x, y, sizeof(Menu_TextInput));

    Menu_TextInput_Setup(input, text);
    // The cursor stands at the end of the text here, so it equals the length: "name" gives 4 * 8 =
    // 32 pixels. Later edits leave the width as it is.
    input->item.width = input->cursor * MENU_SMALLCELL;
    input->item.callbacks.draw = Menu_TextInput_Draw;
    input->item.callbacks.event = Menu_TextInput_Event;
    input->item.callbacks.destroy = Menu_TextInput_Destroy;
    return input;
}

/* The text in cells of 8 (at most count characters, 0: all), and the cursor while focused. */
static void Menu_TextInput_DrawCells(Menu_TextInput *input, const Menu_Rect *parent, int count)
{
    int x = parent->originX + input->item.x;
    int y = parent->originY + input->item.y;
    int focused = Menu_Item_IsFocused(&input->item);

    Menu_DrawText(input->text, count, x, y, MENU_SMALLCELL, focused);
    // The underscore marks the cell where the next character goes in. It is drawn in white so that
    // it stands out from the red text.
    if (focused)
        Menu_DrawText("_", 0, x + input->cursor * MENU_SMALLCELL, y, MENU_SMALLCELL, 0);
}

void Menu_TextInput_Draw(Menu_Item *item, const Menu_Rect *parent)
{
    Menu_TextInput_DrawCells((Menu_TextInput *)item, parent, 0);
}

// Returns 1 for events the input keeps and 0 for those others may handle. Editing keys are sorted
// out by key number first; what remains counts as text by its character code.
int Menu_TextInput_Event(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed)
{
    Menu_TextInput *input = (Menu_TextInput *)item;
    int length = (int)String_Length(input->text);

    (void)modifiers;
    // A click is claimed so that it goes no further, but it does not move the cursor.
    if (Menu_IsMouseLeft(type, number))
        return 1;
    if (type != SYSTEM_BUTTON_KEY)
        return 0;
    switch (number) {
    case MENU_KEY_BACKSPACE:
        if (pressed && length > 0) {
            /* At the start the first character goes. */
            int at = input->cursor > 0 ? input->cursor : 1;
            // Removes the character before the cursor: in "abcd" with the cursor at 3, index 2
            // goes, leaving "abd" with the cursor at 2.
            String_Delete(&input->text, Menu_State.zone, (size_t)(at - 1), 1);
            input->cursor = at - 1;
        }
        // Claimed on release and on empty text as well, so Backspace does not reach anything else
        // while the input handles keys.
        return 1;
    case MENU_KEY_ENTER:
        return 1;
    case MENU_KEY_RIGHT:
        // The flag is used as the step, so a press moves by one and a release by nothing. This
        // needs pressed to be exactly 0 or 1.
        input->cursor += pressed;
        if (input->cursor > length)
            input->cursor = length;
        return 1;
    case MENU_KEY_END:
        input->cursor = length;
        return 1;
    case MENU_KEY_LEFT:
        input->cursor -= pressed;
        if (input->cursor < 0)
            input->cursor = 0;
        return 1;
    case MENU_KEY_HOME:
        input->cursor = 0;
        return 1;
    default:
        break;
    }
    /* Control characters (Escape among them) are no text: they stay with the menu and the router. */
    if (unicode < 32 || unicode == 127 || unicode > 255 || unicode == MENU_KEY_TAB)
        return 0;
    if (!pressed)
        return 1;
    // A limit of 0 or less means none. A full input still claims the key, so the character is
    // dropped here and not offered elsewhere.
    if (input->maxLength > 0 && length >= input->maxLength)
        return 1;
    // Codes up to 255 get this far, so each character is one byte and the cursor counts bytes.
    // Typing b into "ac" with the cursor at 1 gives "abc" with the cursor at 2.
    String_InsertChar(&input->text, Menu_State.zone, (size_t)input->cursor, (char)unicode);
    input->cursor++;
    return 1;
}

void Menu_TextInput_Destroy(Menu_Item *item)
{
    // The string has to go first, because the item must not be touched once Menu_Item_Destroy has
    // run.
    String_Free(&((Menu_TextInput *)item)->text);
    Menu_Item_Destroy(item);
}

/* ---------------------------------------------------------------------- */
/* Drop-downs. */

Menu_DropDown *Menu_DropDown_New(Menu_Container *parent, int x, int y, int width, const char *text,
                                 const char *options)
{
    Menu_DropDown *dropDown = (Menu_DropDown *)Menu_Item_New(parent, MENU_ITEM_DROPDOWN, x, y, sizeof(Menu_DropDown));
    const char *start = options;
    int index = 0;

    Menu_TextInput_Setup(&dropDown->input, text);
    dropDown->input.item.width = width;
    dropDown->input.item.callbacks.draw = Menu_DropDown_Draw;
    dropDown->input.item.callbacks.event = Menu_DropDown_Event;
    dropDown->input.item.callbacks.destroy = Menu_DropDown_Destroy;
    // Splits the options at each bar. "a||b" gives three options, the middle one empty, while a
    // bar at the very end adds none. Null or empty options leave the list empty.
    while (start && *start) {
        const char *bar = strchr(start, '|');
        size_t length = bar ? (size_t)(bar - start) : strlen(start);
        Menu_DropDownOption *option =
            (Menu_DropDownOption *)Mem_Alloc(Menu_State.zone, sizeof(Menu_DropDownOption), __FILE__, __LINE__);

        String_SetSub(&option->text, Menu_State.zone, start, 0, length, __FILE__, __LINE__);
        option->index = index++;
        // Each option goes to the head, so the list runs backwards: "a|b|c" gets the indices 0, 1
        // and 2 but is walked as c, b, a, which is also the order of the popup's rows.
        option->next = dropDown->options;
        dropDown->options = option;
        start = bar ? bar + 1 : NULL;
    }
    return dropDown;
}

void Menu_DropDown_Draw(Menu_Item *item, const Menu_Rect *parent)
{
    // A width of 80 leaves 80 / 8 - 1 = 9 cells for text. A result of 0 must not be passed on,
    // since a count of 0 means the whole text.
    int cells = item->width / MENU_SMALLCELL - 1;

    /* The text stops short of the last cell, which holds the arrow. */
    if (cells > 0)
        Menu_TextInput_DrawCells((Menu_TextInput *)item, parent, cells);
    Menu_DrawText("V", 0, parent->originX + item->x + item->width - MENU_SMALLCELL, parent->originY + item->y,
                  MENU_SMALLCELL, Menu_Item_IsFocused(item));
}

static void Menu_DropDown_PopupDestroy(Menu_Item *item)
{
    Menu_DropDownPopup *popup = (Menu_DropDownPopup *)item;

    // Runs however the popup goes, be it by a choice, a replacement or Menu_Shutdown, so the
    // drop-down is never left with a pointer to a freed popup. The comparison spares a newer popup
    // that has already taken the place of this one.
    if (popup->owner && popup->owner->popup == &popup->container)
        popup->owner->popup = NULL;
    Menu_Container_Destroy(item);
}

static void Menu_DropDown_ClosePopup(Menu_DropDown *dropDown)
{
    Menu_Container *popup = dropDown->popup;

    if (!popup)
        return;
    Menu_Item_Unlink(&popup->item);
    popup->item.callbacks.destroy(&popup->item);
    dropDown->popup = NULL;
}

// Builds a popup of two parts side by side: an inner list with one button per option, and a slider
// that scrolls that list. The popup is placed at the root, not inside the drop-down's menu, so the
// drop-down has to close it itself.
static void Menu_DropDown_OpenPopup(Menu_DropDown *dropDown)
{
    Menu_DropDownPopup *popup;
    Menu_Container *list;
    Menu_DropDownOption *option;
    // One cell is kept for the slider: a drop-down 80 pixels wide gets rows of 72 and a slider of
    // 8.
    int width = dropDown->input.item.width - MENU_SMALLCELL;
    int count = 0;
    int height;
    int y = 0;

    /* One popup per drop-down: another press replaces it. */
    Menu_DropDown_ClosePopup(dropDown);
    // Made without a parent, so that its destroy function and owner are in place before it joins
    // the root.
    popup = (Menu_DropDownPopup *)Menu_Container_NewRecord(NULL, sizeof(Menu_DropDownPopup));
    popup->container.item.callbacks.destroy = Menu_DropDown_PopupDestroy;
    popup->owner = dropDown;
    Menu_Item_AppendChild(&Menu_State.root, &popup->container.item);
    Menu_Item_BringToFront(&popup->container.item);
    Menu_State.grab = &popup->container.item;
    // The popup opens at the mouse position, even when Enter opened it.
    popup->container.item.x = System_State.mouseX;
    popup->container.item.y = System_State.mouseY;
    dropDown->popup = &popup->container;

    list = Menu_Container_New(&popup->container);
    // The list is only a part of the popup; closing it alone would leave the frame and the slider
    // behind.
    list->closeOnEscape = 0;
    for (option = dropDown->options; option; option = option->next) {
        // The command slot carries the drop-down's address, not text. Being non-null it makes the
        // button react, and Menu_DropDown_Choose casts it back; no other action may be used with
        // it.
        Menu_TextButton *button = Menu_TextButton_New(list, 0, y, option->text, (const char *)dropDown,
                                                      Menu_DropDown_Choose);
        // Overrides the size taken from the text: a row as wide as the list reacts along its whole
        // length, and the smaller height also shrinks its letters.
        button->item.width = width;
        button->item.height = MENU_SMALLCELL;
        y += MENU_SMALLCELL;
        count++;
    }
    // Three options give a height of 24 and a slider range of 0 to 0; ten give 64 and a range of 0
    // to 80 - 64 = 16, just enough to bring the last row into view.
    height = count * MENU_SMALLCELL < MENU_POPUP_MAXHEIGHT ? count * MENU_SMALLCELL : MENU_POPUP_MAXHEIGHT;
    Menu_Slider_NewVertical(&popup->container, width, 0, MENU_SMALLCELL, height, 0,
                            (float)(count * MENU_SMALLCELL - height), 0, Menu_DropDown_GetScroll, NULL,
                            &list->item);
    /* The list ends where the slider begins, so that all of the slider takes the mouse. */
    list->item.width = width;
    // The list's size is set by hand and not computed from its rows, which may reach further down.
    // Only the popup is then measured, from the list and the slider.
    list->item.height = height;
    Menu_Container_UpdateSize(&popup->container);
}

int Menu_DropDown_Event(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed)
{
    // Tested before the text input sees the event, since that would swallow Enter and clicks.
    // Everything else goes on to it, so the text can also be typed freely and need not match an
    // option.
    if (Menu_IsKey(type, number, MENU_KEY_ENTER) || Menu_IsMouseLeft(type, number)) {
        Menu_DropDown_OpenPopup((Menu_DropDown *)item);
        return 1;
    }
    return Menu_TextInput_Event(item, type, modifiers, number, unicode, pressed);
}

void Menu_DropDown_Destroy(Menu_Item *item)
{
    Menu_DropDown *dropDown = (Menu_DropDown *)item;
    Menu_DropDownOption *option = dropDown->options;

    // The popup must go before the options: its buttons point at their texts and carry this
    // drop-down's address.
    Menu_DropDown_ClosePopup(dropDown);
    while (option) {
        // Read before the option is freed, because the link lies inside it.
        Menu_DropDownOption *next = option->next;
        String_Free(&option->text);
        Mem_Free(option, __FILE__, __LINE__);
        option = next;
    }
    dropDown->options = NULL;
    Menu_TextInput_Destroy(item);
}

void Menu_DropDown_SetText(Menu_DropDown *dropDown, const char *text)
{
    Menu_DropDownOption *option;

    String_Set(&dropDown->input.text, Menu_State.zone, text ? text : "", __FILE__, __LINE__);
    /* The old cursor may lie past the end of a shorter text. */
    dropDown->input.cursor = (int)String_Length(dropDown->input.text);
    dropDown->selected = NULL;
    // Looks for an option equal to the new text; with no match the selection stays null. Among
    // duplicates the first in list order wins, which is the last one written: for "a|b|a" it is
    // index 2.
    for (option = dropDown->options; option; option = option->next) {
        if (!String_Compare(option->text, dropDown->input.text)) {
            dropDown->selected = option;
            break;
        }
    }
}

int Menu_DropDown_Choose(Menu_Item *button, const char *dropDown)
{
    Menu_DropDown *owner = (Menu_DropDown *)dropDown;

    // The text is taken from the button before the popup closes, while both still exist.
    Menu_DropDown_SetText(owner, ((Menu_TextButton *)button)->text);
    /* Frees the button too. */
    Menu_DropDown_ClosePopup(owner);
    return 1;
}

/* ---------------------------------------------------------------------- */
/* Sliders. */

Menu_Slider *Menu_Slider_New(Menu_Container *parent, int vertical, int x, int y, int width, int height,
                             float minimum, float maximum, float value, Menu_SliderCallback apply,
                             Menu_SliderCallback sync, Menu_Item *bound)
{
    Menu_Slider *slider = (Menu_Slider *)Menu_Item_New(parent, MENU_ITEM_SLIDER, x, y, sizeof(Menu_Slider));

    slider->item.callbacks.draw = Menu_Slider_Draw;
    slider->item.callbacks.mouseMove = Menu_Item_HoverFocus;
    slider->item.callbacks.event = Menu_Slider_Event;
    slider->item.width = width;
    slider->item.height = height;
    slider->vertical = vertical ? 1 : 0;
    slider->minimum = minimum;
    slider->maximum = maximum;
    slider->value = value;
    // The two callbacks work in opposite directions: apply carries a value changed by the user out
    // to the bound item, and sync fetches the item's value before each draw. Either may be null.
    // The bound item is not owned and must outlive the slider's use of it.
    slider->apply = apply;
    slider->sync = sync;
    slider->bound = bound;
    // The thickness across the direction of travel, used as the size of the arrows and the knob: a
    // vertical slider of 8 by 64 has cells of 8.
    slider->cell = vertical ? width : height;
    return slider;
}

Menu_Slider *Menu_Slider_NewHorizontal(Menu_Container *parent, int x, int y, int width, int height, float minimum,
                                       float maximum, float value, Menu_SliderCallback apply,
                                       Menu_SliderCallback sync, Menu_Item *bound)
{
    return Menu_Slider_New(parent, 0, x, y, width, height, minimum, maximum, value, apply, sync, bound);
}

Menu_Slider *Menu_Slider_NewVertical(Menu_Container *parent, int x, int y, int width, int height, float minimum,
                                     float maximum, float value, Menu_SliderCallback apply,
                                     Menu_SliderCallback sync, Menu_Item *bound)
{
    return Menu_Slider_New(parent, 1, x, y, width, height, minimum, maximum, value, apply, sync, bound);
}

/* Pixels the knob can travel: the length less the two arrow cells and the knob's own; 0 or less: none. */
static int Menu_Slider_Track(const Menu_Slider *slider)
{
    // A vertical slider 64 high with cells of 8 has 64 - 24 = 40 pixels of travel.
    return (slider->vertical ? slider->item.height : slider->item.width) - 3 * slider->cell;
}

float Menu_Slider_Fraction(const Menu_Slider *slider)
{
    float a;

    // An empty range would divide by zero, and without a track there is nowhere to move; both
    // count as the start.
    if (slider->maximum == slider->minimum || Menu_Slider_Track(slider) <= 0)
        return 0;
    a = (slider->value - slider->minimum) / (slider->maximum - slider->minimum);
    // Catches values that are infinite or not a number. The result is not clamped: a value outside
    // the range gives a fraction below 0 or above 1.
    return isfinite(a) ? a : 0;
}

void Menu_Slider_Drag(Menu_Slider *slider, const Menu_Rect *parent)
{
    int track = Menu_Slider_Track(slider);
    double start = slider->vertical ? parent->originY + slider->item.y : parent->originX + slider->item.x;
    // One cell for the arrow and half a cell for the knob, so that the knob's middle follows the
    // mouse. With the slider at y 100, cells of 8 and the mouse at 132, t is 132 - 112 = 20.
    double t = (slider->vertical ? System_State.mouseY : System_State.mouseX) - (start + 1.5 * slider->cell);

    if (track <= 0) {
        slider->value = slider->minimum;
    } else {
        if (t < 0)
            t = 0;
        if (t > track)
            t = track;
        // Continuing that example, a track of 40 and a range of 0 to 16 give 20 * 16 / 40 = 8. The
        // range is computed in double so that two large limits of opposite sign do not overflow a
        // float.
        slider->value = (float)(slider->minimum + t * ((double)slider->maximum - slider->minimum) / track);
    }
    if (slider->apply)
        slider->apply(slider, slider->bound);
}

void Menu_Slider_Draw(Menu_Item *item, const Menu_Rect *parent)
{
    Menu_Slider *slider = (Menu_Slider *)item;

    int x = parent->originX + item->x;
    int y = parent->originY + item->y;
    int cell = slider->cell;
    int focused;
    int knob;

    // Dragging is done while drawing, where the parent's origin is known, and goes on as long as
    // the grab is held, even with the mouse off the slider. It comes before sync so that the bound
    // item has the new value when it is read back.
    if (Menu_State.grab == item)
        Menu_Slider_Drag(slider, parent);
    if (slider->sync)
        slider->sync(slider, slider->bound);
    focused = Menu_Item_IsFocused(item);
    /* The fraction is 0 without a track, so the knob then stays in the first cell after the arrow. */
    knob = cell + (int)((float)Menu_Slider_Track(slider) * Menu_Slider_Fraction(slider));
    // With a track of 40 and cells of 8, a fraction of 0.5 puts the knob at 8 + 20 = 28, and a
    // fraction of 1 at 48, directly before the end arrow at 56.
    if (slider->vertical) {
        Menu_DrawText("A", 0, x, y, cell, focused);
        Menu_DrawText("x", 0, x, y + knob, cell, focused);
        Menu_DrawText("V", 0, x, y + item->height - cell, cell, focused);
    } else {
        Menu_DrawText("<", 0, x, y, cell, focused);
        Menu_DrawText("x", 0, x + knob, y, cell, focused);
        Menu_DrawText(">", 0, x + item->width - cell, y, cell, focused);
    }
}

int Menu_Slider_Event(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed)
{
    Menu_Slider *slider = (Menu_Slider *)item;

    (void)modifiers;
    (void)unicode;
    // A press only takes the grab; the next draw moves the knob to the mouse, also when an arrow
    // was hit. A release gives the grab up only if this slider holds it, leaving another item's
    // grab alone.
    if (Menu_IsMouseLeft(type, number)) {
        if (pressed)
            Menu_State.grab = item;
        else if (Menu_State.grab == item)
            Menu_State.grab = NULL;
        return 1;
    }
    if (Menu_IsKey(type, number, MENU_KEY_LEFT) || Menu_IsKey(type, number, MENU_KEY_RIGHT)) {
        if (pressed) {
            // The same two keys serve vertical sliders. The step is 1 in units of the value,
            // whatever the range, and is not held to the limits here.
            slider->value += number == MENU_KEY_RIGHT ? 1.0f : -1.0f;
            // Applied at once: with a sync callback the next draw would otherwise overwrite the
            // step with the bound item's old value.
            if (slider->apply)
                slider->apply(slider, slider->bound);
        }
        return 1;
    }
    return 0;
}

/* ---------------------------------------------------------------------- */
/* Bindings. */

/* The bound container, or null when the bound item is none. */
static Menu_Container *Menu_Binding_Container(Menu_Item *bound)
{
    // The type is checked before the cast, so a slider bound to another kind of item scrolls
    // nothing.
    return bound && bound->type == MENU_ITEM_CONTAINER ? (Menu_Container *)bound : NULL;
}

/* The integer part of a slider value; what is no finite number or no int scrolls nothing. */
static int Menu_Binding_Int(float value)
{
    // Converting a float outside the range of int is undefined, so such values are stopped first.
    // As a float the limit rounds to 2147483648, hence the test includes equality.
    if (!isfinite(value) || value >= 2147483647.0f || value <= -2147483647.0f)
        return 0;
    // Cuts towards zero: 2.9 becomes 2 and -2.9 becomes -2.
    return (int)value;
}

// Get reads the slider and writes the container, so it fits as apply; the matching Set goes the
// other way and fits as sync. Used together they snap the slider to whole numbers: 8.7 is stored
// as 8 and read back as 8.
void Menu_Binding_GetIntA(Menu_Slider *slider, Menu_Item *bound)
{
    Menu_Container *container = Menu_Binding_Container(bound);

    if (container)
        container->scrollX = Menu_Binding_Int(slider->value);
}

void Menu_Binding_SetIntA(Menu_Slider *slider, Menu_Item *bound)
{
    Menu_Container *container = Menu_Binding_Container(bound);

    if (container)
        slider->value = (float)container->scrollX;
}

// The vertical counterpart of the pair above, working on scrollY.
void Menu_Binding_GetIntB(Menu_Slider *slider, Menu_Item *bound)
{
    Menu_Container *container = Menu_Binding_Container(bound);

    if (container)
        container->scrollY = Menu_Binding_Int(slider->value);
}

void Menu_Binding_SetIntB(Menu_Slider *slider, Menu_Item *bound)
{
    Menu_Container *container = Menu_Binding_Container(bound);

    if (container)
        slider->value = (float)container->scrollY;
}

void Menu_DropDown_GetScroll(Menu_Slider *slider, Menu_Item *bound)
{
    Menu_Container *container = Menu_Binding_Container(bound);

    // Negated so that the rows move up as the knob goes down: at 16 the tenth row, at y 72, lands
    // at 56 and just fits a list 64 high.
    if (container)
        container->scrollY = -Menu_Binding_Int(slider->value);
}

// Has the form of a slider callback and changes nothing, so it can stand in for apply or sync; a
// null pointer there is skipped as well.
void Menu_Noop(Menu_Slider *slider, Menu_Item *bound)
{
    (void)slider;
    (void)bound;
}
