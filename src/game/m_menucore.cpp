/*
 * m_menucore.cpp -- the menu item model: tree operations, hover focus, the
 * container (clip, mouse move, think, draw, event, destroy, size and
 * layout), centring, the root with its mouse grab and the routing of input.
 *
 * Each frame Menu_Draw recomputes hover focus from the mouse: the root
 * forgets its focused child, every container under the mouse makes itself
 * its parent's focused child and passes the mouse on to its children, so the
 * last item under the mouse in list order ends up focused. Input then walks
 * down the chain of focused children from the root, or goes straight to the
 * item holding the mouse grab.
 *
 * An event callback may free its own item or menu (a button that closes
 * its menu): after calling a child's event, a container returns at once and
 * touches nothing of itself.
 */
#include "m_menucore.h"

#include <string.h>

#include "r_main.h"
#include "system.h"

#define MENU_KEY_ESCAPE 27
#define MENU_KEY_UP 273
#define MENU_KEY_DOWN 274
#define MENU_KEY_RIGHT 275
#define MENU_KEY_LEFT 276
#define MENU_MOUSE_LEFT 1
#define MENU_MOVESTEP 4
/* Where the smallest child position starts its search: 0x32767 read as a decimal number. */
#define MENU_MINSTART 0x32767

Menu_StateBlock Menu_State;

/* ---------------------------------------------------------------------- */
/* Items. */

void Menu_Item_DefaultThink(Menu_Item *item, const Menu_Rect *parent, double frameSeconds)
{
    (void)item;
    (void)parent;
    (void)frameSeconds;
}

void Menu_Item_DefaultMouseMove(Menu_Item *item, const Menu_Rect *parent)
{
    (void)item;
    (void)parent;
}

int Menu_Item_DefaultEvent(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed)
{
    (void)item;
    (void)type;
    (void)modifiers;
    (void)number;
    (void)unicode;
    (void)pressed;
    return 0;
}

Menu_Item *Menu_Item_New(Menu_Container *parent, int type, int x, int y, size_t recordSize)
{
    Menu_Item *item = (Menu_Item *)Mem_Alloc(Menu_State.zone, recordSize, __FILE__, __LINE__);

    item->callbacks.think = Menu_Item_DefaultThink;
    item->callbacks.mouseMove = Menu_Item_DefaultMouseMove;
    item->callbacks.event = Menu_Item_DefaultEvent;
    item->callbacks.destroy = Menu_Item_Destroy;
    item->type = type;
    item->x = x;
    item->y = y;
    if (parent)
        Menu_Item_PrependChild(parent, item);
    return item;
}

void Menu_Item_PrependChild(Menu_Container *container, Menu_Item *item)
{
    item->parent = container;
    item->next = container->first;
    container->first = item;
}

void Menu_Item_AppendChild(Menu_Container *container, Menu_Item *item)
{
    Menu_Item **link = &container->first;

    while (*link)
        link = &(*link)->next;
    item->parent = container;
    item->next = NULL;
    *link = item;
}

void Menu_Item_Unlink(Menu_Item *item)
{
    Menu_Container *parent = item->parent;
    Menu_Item **link;

    if (!parent)
        return;
    if (parent->focused == item)
        parent->focused = NULL;
    for (link = &parent->first; *link; link = &(*link)->next) {
        if (*link == item) {
            *link = item->next;
            break;
        }
    }
    item->parent = NULL;
    item->next = NULL;
}

void Menu_Item_BringToFront(Menu_Item *item)
{
    Menu_Container *parent = item->parent;

    if (!parent)
        return;
    Menu_Item_Unlink(item);
    Menu_Item_AppendChild(parent, item);
    parent->focused = item;
}

void Menu_Item_Destroy(Menu_Item *item)
{
    Menu_Item_Unlink(item);
    if (Menu_State.grab == item)
        Menu_State.grab = NULL;
    Mem_Free(item, __FILE__, __LINE__);
}

void Menu_Item_HoverFocus(Menu_Item *item, const Menu_Rect *parent)
{
    int left = parent->originX + item->x;
    int top = parent->originY + item->y;
    int mx = System_State.mouseX;
    int my = System_State.mouseY;

    if (item->parent && mx >= left && mx < left + item->width && my >= top && my < top + item->height)
        item->parent->focused = item;
}

int Menu_Item_IsFocused(const Menu_Item *item)
{
    return item->parent && item->parent->focused == item;
}

Menu_Item *Menu_FindByPath(Menu_Container *container, const char *path)
{
    const char *segment = path;

    if (!container || !path)
        return NULL;
    for (;;) {
        const char *dot = strchr(segment, '.');
        size_t length = dot ? (size_t)(dot - segment) : strlen(segment);
        Menu_Item *item;

        if (length >= MENU_NAMELENGTH)
            return NULL;
        for (item = container->first; item; item = item->next)
            if (!strncmp(item->name, segment, length) && item->name[length] == '\0')
                break;
        if (!item || !dot)
            return item;
        if (item->type != MENU_ITEM_CONTAINER)
            return NULL;
        container = (Menu_Container *)item;
        segment = dot + 1;
    }
}

/* ---------------------------------------------------------------------- */
/* Containers. */

Menu_Container *Menu_Container_New(Menu_Container *parent)
{
    return Menu_Container_NewRecord(parent, sizeof(Menu_Container));
}

Menu_Container *Menu_Container_NewRecord(Menu_Container *parent, size_t recordSize)
{
    Menu_Container *container = (Menu_Container *)Menu_Item_New(NULL, MENU_ITEM_CONTAINER, 0, 0, recordSize);

    container->item.callbacks.think = Menu_Container_Think;
    container->item.callbacks.draw = Menu_Container_Draw;
    container->item.callbacks.event = Menu_Container_Event;
    container->item.callbacks.mouseMove = Menu_Container_MouseMove;
    container->item.callbacks.destroy = Menu_Container_Destroy;
    container->closeOnEscape = 1;
    container->spacingX = 0;
    container->spacingY = 2;
    container->marginX = 4;
    container->marginY = 4;
    if (parent)
        Menu_Item_AppendChild(parent, &container->item);
    return container;
}

/* One axis of the clip: what of [position, position + size) lies inside the parent's visible span. */
static void Menu_Container_ClipSpan(int origin, int position, int size, int clipStart, int clipSize, int *start,
                                    int *length)
{
    long long from = (long long)origin + position;
    long long to = from + size;
    long long clipEnd = (long long)clipStart + clipSize;

    if (from < clipStart)
        from = clipStart;
    if (to > clipEnd)
        to = clipEnd;
    *start = (int)from;
    /* Spans that do not meet leave nothing visible, not a negative size. */
    *length = to > from ? (int)(to - from) : 0;
}

Menu_Rect Menu_Container_ClipRect(const Menu_Container *container, const Menu_Rect *parent)
{
    Menu_Rect rect;

    Menu_Container_ClipSpan(parent->originX, container->item.x, container->item.width, parent->clipX,
                            parent->clipWidth, &rect.clipX, &rect.clipWidth);
    Menu_Container_ClipSpan(parent->originY, container->item.y, container->item.height, parent->clipY,
                            parent->clipHeight, &rect.clipY, &rect.clipHeight);
    rect.originX = rect.clipX + container->scrollX;
    rect.originY = rect.clipY + container->scrollY;
    return rect;
}

static int Menu_Rect_HoldsMouse(const Menu_Rect *rect)
{
    int mx = System_State.mouseX;
    int my = System_State.mouseY;

    return mx >= rect->clipX && mx < rect->clipX + rect->clipWidth && my >= rect->clipY &&
           my < rect->clipY + rect->clipHeight;
}

void Menu_Container_MouseMove(Menu_Item *item, const Menu_Rect *parent)
{
    Menu_Container *container = (Menu_Container *)item;
    Menu_Rect clip;
    Menu_Item *child;

    if (Menu_State.grab == item && container->movable) {
        item->x += System_State.mouseX - container->dragX;
        item->y += System_State.mouseY - container->dragY;
        container->dragX = System_State.mouseX;
        container->dragY = System_State.mouseY;
    }
    clip = Menu_Container_ClipRect(container, parent);
    if (!Menu_Rect_HoldsMouse(&clip))
        return;
    if (item->parent)
        item->parent->focused = item;
    container->focused = NULL;
    for (child = container->first; child; child = child->next)
        child->callbacks.mouseMove(child, &clip);
}

void Menu_Container_Think(Menu_Item *item, const Menu_Rect *parent, double frameSeconds)
{
    Menu_Container *container = (Menu_Container *)item;
    Menu_Rect clip = Menu_Container_ClipRect(container, parent);
    Menu_Item *child;
    Menu_Item *next;

    if (item->parent && item->parent->focused != item)
        container->focused = NULL;
    /* A think may remove its own item. */
    for (child = container->first; child; child = next) {
        next = child->next;
        child->callbacks.think(child, &clip, frameSeconds);
    }
}

void Menu_Container_Draw(Menu_Item *item, const Menu_Rect *parent)
{
    Menu_Container *container = (Menu_Container *)item;
    Menu_Rect clip = Menu_Container_ClipRect(container, parent);
    Menu_Item *child;

    R_SetScissor(clip.clipX, clip.clipY, clip.clipWidth, clip.clipHeight);
    for (child = container->first; child; child = child->next)
        if (child->callbacks.draw)
            child->callbacks.draw(child, &clip);
    R_SetScissor(parent->clipX, parent->clipY, parent->clipWidth, parent->clipHeight);
}

int Menu_Container_Event(Menu_Item *item, int type, int modifiers, int number, int unicode, int pressed)
{
    Menu_Container *container = (Menu_Container *)item;
    Menu_Item *focused;

    Menu_Item_BringToFront(item);
    focused = container->focused;
    /* The child's event may have freed this container: nothing of it is touched afterwards. */
    if (focused && focused->callbacks.event(focused, type, modifiers, number, unicode, pressed))
        return 1;
    /*
     * Only the press closes: the release of the Escape that opened a menu
     * must not close it again, nor the release of one that closed the menu
     * above close the one below.
     */
    if (type == SYSTEM_BUTTON_KEY && number == MENU_KEY_ESCAPE && container->closeOnEscape) {
        if (!pressed)
            return 0;
        Menu_Item_Unlink(item);
        item->callbacks.destroy(item);
        return 1;
    }
    if (!container->movable)
        return 0;
    if (type == SYSTEM_BUTTON_KEY) {
        switch (number) {
        case MENU_KEY_LEFT:
            item->x -= MENU_MOVESTEP;
            break;
        case MENU_KEY_UP:
            item->y -= MENU_MOVESTEP;
            break;
        case MENU_KEY_RIGHT:
            item->x += MENU_MOVESTEP;
            break;
        case MENU_KEY_DOWN:
            item->y += MENU_MOVESTEP;
            break;
        default:
            return 0;
        }
        Menu_Container_UpdateSize(container);
        return 1;
    }
    if (type == SYSTEM_BUTTON_MOUSE && number == MENU_MOUSE_LEFT) {
        if (pressed)
            Menu_State.grab = item;
        else if (Menu_State.grab == item)
            Menu_State.grab = NULL;
        container->dragX = System_State.mouseX;
        container->dragY = System_State.mouseY;
        return 1;
    }
    return 0;
}

void Menu_Container_Destroy(Menu_Item *item)
{
    Menu_Container *container = (Menu_Container *)item;

    /* Every destroy unlinks its item; the first child is read again since one may take others along. */
    while (container->first)
        container->first->callbacks.destroy(container->first);
    Menu_Item_Destroy(item);
}

void Menu_Container_UpdateSize(Menu_Container *container)
{
    int maxX = 0, maxY = 0;
    int minX = MENU_MINSTART, minY = MENU_MINSTART;
    const Menu_Item *child;

    for (child = container->first; child; child = child->next) {
        if (child->x + child->width > maxX)
            maxX = child->x + child->width;
        if (child->y + child->height > maxY)
            maxY = child->y + child->height;
        if (child->x < minX)
            minX = child->x;
        if (child->y < minY)
            minY = child->y;
    }
    container->item.width = maxX + container->marginX;
    container->item.height = maxY + container->marginY;
    container->contentWidth = maxX + 2 * container->marginX - minX;
    container->contentHeight = maxY + 2 * container->marginY - minY;
}

void Menu_Container_Layout(Menu_Container *container, int axis, int gap, int alignment)
{
    /* Axis 0 stacks along y and aligns along x; axis 1 the other way round. */
    int margin = axis ? container->marginY : container->marginX;
    int spacing = axis ? container->spacingX : container->spacingY;
    int content = axis ? container->contentHeight : container->contentWidth;
    int position = margin;
    Menu_Item *child;

    for (child = container->first; child; child = child->next)
        position += gap + (axis ? child->width : child->height) + spacing;
    /* Children are prepended, so walking back from the end puts them in creation order. */
    for (child = container->first; child; child = child->next) {
        int *stack = axis ? &child->x : &child->y;
        int *along = axis ? &child->y : &child->x;
        int *size = axis ? &child->height : &child->width;

        position -= gap + (axis ? child->width : child->height) + spacing;
        *stack = position;
        switch (alignment) {
        case 1:
            *along = margin;
            break;
        case 2:
            *along = (content - 2 * margin - *size) / 2 + margin;
            break;
        case 3:
            *along = content - *size - margin;
            break;
        case 4:
            *along = 0;
            *size = content;
            break;
        default:
            break;
        }
    }
}

Menu_Container *Menu_Center(Menu_Container *container)
{
    int x = (System_State.width - container->item.width) / 2;
    int y = (System_State.height - container->item.height) / 2;

    /* A menu larger than the window (or built before it opened) starts at its top-left edge. */
    container->item.x = x > 0 ? x : 0;
    container->item.y = y > 0 ? y : 0;
    container->scrollX = 0;
    container->scrollY = 0;
    return container;
}

/* ---------------------------------------------------------------------- */
/* Root and routing. */

int Menu_IsOpen(void)
{
    return Menu_State.root.first != NULL;
}

int Menu_KeyEvent(int type, int modifiers, int number, int unicode, int pressed)
{
    Menu_Item *target = Menu_State.grab ? Menu_State.grab : &Menu_State.root.item;

    if (!target->callbacks.event)
        return 0;
    return target->callbacks.event(target, type, modifiers, number, unicode, pressed);
}

void Menu_Draw(void)
{
    Menu_Container *root = &Menu_State.root;
    Menu_Rect window;

    if (!root->item.callbacks.draw)
        return;
    root->item.width = System_State.width;
    root->item.height = System_State.height;
    root->contentWidth = System_State.width;
    root->contentHeight = System_State.height;
    root->focused = NULL;
    memset(&window, 0, sizeof(window));
    window.clipWidth = System_State.width;
    window.clipHeight = System_State.height;
    root->item.callbacks.mouseMove(&root->item, &window);
    root->item.callbacks.think(&root->item, &window, 0);
    root->item.callbacks.draw(&root->item, &window);
}
