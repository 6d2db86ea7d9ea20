/* The menu widget tree, the widgets and the three menus, on the game's registration without a window. */
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "console.h"
#include "g_client.h"
#include "g_input.h"
#include "g_main.h"
#include "m_menucore.h"
#include "nstring.h"
#include "r_drawmode.h"
#include "r_dyngl.h"
#include "r_main.h"
#include "r_state.h"
#include "system.h"
#include "texture.h"
#include "test_gl.h"
#include "test_support.h"
#include "test_world.h"

namespace {

const int KEY = SYSTEM_BUTTON_KEY;
const int MOUSE = SYSTEM_BUTTON_MOUSE;
const int ESCAPE = 27, ENTER = 13, BACKSPACE = 8, UP = 273, DOWN = 274, RIGHT = 275, LEFT = 276, HOME = 278,
          END = 279;

void Mouse(int x, int y)
{
    System_State.mouseX = x;
    System_State.mouseY = y;
}

/* One frame of the tree: hover focus from the mouse, thinks, drawing. */
void Frame(void)
{
    Menu_Draw();
}

int Event(int type, int number, int pressed, int unicode = 0)
{
    return Menu_KeyEvent(type, 0, number, unicode, pressed);
}

int Press(int type, int number, int unicode = 0)
{
    return Event(type, number, 1, unicode);
}

std::vector<Menu_Item *> Children(const Menu_Container *container)
{
    std::vector<Menu_Item *> items;
    for (Menu_Item *item = container->first; item; item = item->next)
        items.push_back(item);
    return items;
}

Menu_Container *TopMenu(void)
{
    std::vector<Menu_Item *> menus = Children(&Menu_State.root);
    return menus.empty() ? nullptr : (Menu_Container *)menus.back();
}

/* The first text of a menu's text buttons in list order: its title for the three menus' last button. */
std::string Title(const Menu_Container *menu)
{
    std::string title;
    for (Menu_Item *item : Children(menu))
        if (item->type == MENU_ITEM_TEXTBUTTON)
            title = ((Menu_TextButton *)item)->text;
    return title;
}

Menu_TextButton *Button(const Menu_Container *menu, const char *text)
{
    for (Menu_Item *item : Children(menu))
        if (item->type == MENU_ITEM_TEXTBUTTON && !strcmp(((Menu_TextButton *)item)->text, text))
            return (Menu_TextButton *)item;
    return nullptr;
}

/* Points the mouse into the middle of a button of a top-level menu and draws a frame. */
void HoverButton(const Menu_Container *menu, const char *text)
{
    Menu_TextButton *button = Button(menu, text);
    ASSERT_NE(button, nullptr) << text;
    Mouse(menu->item.x + button->item.x + button->item.width / 2,
          menu->item.y + button->item.y + button->item.height / 2);
    Frame();
}

/* Clicks a button of the top menu; what the click printed. */
std::string Click(const char *text)
{
    HoverButton(TopMenu(), text);
    return Test_Captured([] {
        Press(MOUSE, 1);
        Event(MOUSE, 1, 0);
    });
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Test_GameUp();
        System_State.width = 800;
        System_State.height = 600;
        Mouse(-1, -1);
    }
    void TearDown() override
    {
        Test_GameDown();
        memset(&System_State, 0, sizeof(System_State));
    }

    /* A container at the root with a position and size of its own. */
    Menu_Container *Box(int x, int y, int width, int height)
    {
        Menu_Container *box = Menu_Container_New(&Menu_State.root);
        box->item.x = x;
        box->item.y = y;
        box->item.width = width;
        box->item.height = height;
        return box;
    }
};

struct LayoutCase {
    int axis, alignment;
    int x[3], y[3], size[3]; /* A, B, C; size along the alignment axis */
};

TEST_F(MenuTest, LayoutStacksChildrenInCreationOrderAndAlignsThem)
{
    /* Widths 16, 32, 48, height 16; margins (10, 6), spacing (3, 2), gap 1. */
    const LayoutCase cases[] = {
        {0, 1, {10, 10, 10}, {10, 29, 48}, {16, 32, 48}},
        {0, 2, {26, 18, 10}, {10, 29, 48}, {16, 32, 48}},
        {0, 3, {42, 26, 10}, {10, 29, 48}, {16, 32, 48}},
        {0, 4, {0, 0, 0}, {10, 29, 48}, {68, 68, 68}},
        /* Stacked left to right from the margin of the aligned axis, centred vertically. */
        {1, 2, {6, 26, 62}, {6, 6, 6}, {16, 16, 16}},
    };
    for (const LayoutCase &c : cases) {
        Menu_Container *box = Menu_Container_New(NULL);
        box->marginX = 10;
        box->marginY = 6;
        box->spacingX = 3;
        box->spacingY = 2;
        Menu_TextButton *b[3] = {Menu_TextButton_New(box, 0, 0, "A", "", NULL),
                                 Menu_TextButton_New(box, 0, 0, "BB", "", NULL),
                                 Menu_TextButton_New(box, 0, 0, "CCC", "", NULL)};
        Menu_Container_UpdateSize(box);
        EXPECT_EQ(box->item.width, 58);
        EXPECT_EQ(box->item.height, 22);
        EXPECT_EQ(box->contentWidth, 68);
        EXPECT_EQ(box->contentHeight, 28);
        Menu_Container_Layout(box, c.axis, 1, c.alignment);
        for (int i = 0; i < 3; i++) {
            SCOPED_TRACE(testing::Message() << "axis " << c.axis << " alignment " << c.alignment << " child " << i);
            EXPECT_EQ(b[i]->item.x, c.x[i]);
            EXPECT_EQ(b[i]->item.y, c.y[i]);
            EXPECT_EQ(c.axis ? b[i]->item.height : b[i]->item.width, c.size[i]);
        }
        Menu_Container_Destroy(&box->item);
    }

    /* An empty container is as large as its margins, with a negative content size. */
    Menu_Container *empty = Menu_Container_New(NULL);
    Menu_Container_UpdateSize(empty);
    EXPECT_EQ(empty->item.width, 4);
    EXPECT_EQ(empty->item.height, 4);
    EXPECT_EQ(empty->contentWidth, 8 - 0x32767);
    EXPECT_EQ(empty->contentHeight, 8 - 0x32767);
    Menu_Container_Layout(empty, 0, 0, 2);
    Menu_Container_Destroy(&empty->item);
}

struct ClipCase {
    Menu_Rect parent;
    int x, y, width, height, scrollX, scrollY;
    Menu_Rect expected;
};

TEST_F(MenuTest, ClipRectanglesAreWhatLiesInsideTheParentAndEmptyWhenNothingDoes)
{
    const ClipCase cases[] = {
        {{100, 50, 0, 0, 800, 600}, 10, 20, 200, 100, 0, 0, {110, 70, 110, 70, 200, 100}},
        {{100, 50, 0, 0, 800, 600}, 10, 20, 200, 100, -5, 7, {105, 77, 110, 70, 200, 100}},
        {{0, 0, 0, 0, 800, 600}, -30, -10, 100, 50, 0, 0, {0, 0, 0, 0, 70, 40}},
        {{0, 0, 0, 0, 800, 600}, 750, 580, 100, 50, 0, 0, {750, 580, 750, 580, 50, 20}},
        /* Beside the parent, or scrolled out of a clipped one: empty, not a wrapped size. */
        {{0, 0, 0, 0, 800, 600}, 900, 0, 50, 50, 0, 0, {900, 0, 900, 0, 0, 50}},
        {{-40, 0, 10, 10, 100, 100}, 0, 0, 40, 40, 0, 0, {10, 10, 10, 10, 0, 30}},
    };
    for (const ClipCase &c : cases) {
        Menu_Container *box = Menu_Container_New(NULL);
        box->item.x = c.x;
        box->item.y = c.y;
        box->item.width = c.width;
        box->item.height = c.height;
        box->scrollX = c.scrollX;
        box->scrollY = c.scrollY;
        Menu_Rect r = Menu_Container_ClipRect(box, &c.parent);
        SCOPED_TRACE(testing::Message() << "container at " << c.x << ", " << c.y);
        EXPECT_EQ(r.originX, c.expected.originX);
        EXPECT_EQ(r.originY, c.expected.originY);
        EXPECT_EQ(r.clipX, c.expected.clipX);
        EXPECT_EQ(r.clipY, c.expected.clipY);
        EXPECT_EQ(r.clipWidth, c.expected.clipWidth);
        EXPECT_EQ(r.clipHeight, c.expected.clipHeight);
        Menu_Container_Destroy(&box->item);
    }
}

TEST_F(MenuTest, MenuCenterStaysInsideTheWindowsTopLeftEdge)
{
    struct {
        int windowWidth, windowHeight, width, height, x, y;
    } cases[] = {
        {800, 600, 242, 233, 279, 183},
        {200, 100, 242, 233, 0, 0}, /* larger than the window */
        {800, 100, 242, 233, 279, 0},
        {0, 0, 242, 233, 0, 0}, /* built before the window opened */
    };
    for (auto &c : cases) {
        System_State.width = c.windowWidth;
        System_State.height = c.windowHeight;
        Menu_Container *box = Menu_Container_New(NULL);
        box->item.width = c.width;
        box->item.height = c.height;
        box->scrollX = 3;
        box->scrollY = 4;
        EXPECT_EQ(Menu_Center(box), box);
        EXPECT_EQ(box->item.x, c.x) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(box->item.y, c.y) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(box->scrollX, 0);
        EXPECT_EQ(box->scrollY, 0);
        Menu_Container_Destroy(&box->item);
    }
}

TEST_F(MenuTest, HoverFocusFollowsTheMouseEachFrame)
{
    Menu_Container *a = Box(100, 100, 200, 100);
    Menu_TextButton *button = Menu_TextButton_New(a, 10, 10, "Button", "", NULL);
    Menu_TextButton *label = Menu_TextButton_New(a, 10, 40, "Label", NULL, NULL);
    Menu_Container *b = Box(250, 150, 200, 100); /* overlaps a, on top */

    Mouse(120, 115);
    Frame();
    EXPECT_EQ(Menu_State.root.focused, &a->item);
    EXPECT_EQ(a->focused, &button->item);
    EXPECT_TRUE(Menu_Item_IsFocused(&button->item));

    Mouse(120, 145); /* a label takes no focus */
    Frame();
    EXPECT_EQ(a->focused, nullptr);
    EXPECT_FALSE(Menu_Item_IsFocused(&label->item));

    Mouse(260, 160); /* under both: the last in list order wins */
    Frame();
    EXPECT_EQ(Menu_State.root.focused, &b->item);

    Mouse(120, 115);
    Frame();
    Mouse(700, 500); /* over nothing: a stale focus goes with the next think */
    Frame();
    EXPECT_EQ(Menu_State.root.focused, nullptr);
    EXPECT_EQ(a->focused, nullptr);

    /* An event brings the focused menu to the front. */
    Mouse(120, 115);
    Frame();
    EXPECT_EQ(Event(KEY, 'x', 0), 0);
    EXPECT_EQ(Children(&Menu_State.root).back(), &a->item);
    EXPECT_EQ(Menu_State.root.focused, &a->item);
}

TEST_F(MenuTest, FindByPathDescendsThroughNamedContainers)
{
    Menu_Container *menu = Box(0, 0, 10, 10);
    Menu_Container *panel = Menu_Container_New(menu);
    Menu_TextButton *ok = Menu_TextButton_New(panel, 0, 0, "OK", "", NULL);
    strcpy(menu->item.name, "options");
    strcpy(panel->item.name, "video");
    strcpy(ok->item.name, "ok");

    EXPECT_EQ(Menu_FindByPath(&Menu_State.root, "options"), &menu->item);
    EXPECT_EQ(Menu_FindByPath(&Menu_State.root, "options.video.ok"), &ok->item);
    EXPECT_EQ(Menu_FindByPath(&Menu_State.root, "options.video.ok.more"), nullptr); /* ok is no container */
    EXPECT_EQ(Menu_FindByPath(&Menu_State.root, "options.vid"), nullptr);
    EXPECT_EQ(Menu_FindByPath(&Menu_State.root, "video"), nullptr);
    EXPECT_EQ(Menu_FindByPath(&Menu_State.root, std::string(100, 'o').c_str()), nullptr);
}

TEST_F(MenuTest, EscapeClosesTheFocusedMenuOnItsPressAndOpensOneOverNoMenu)
{
    Test_RunScript("menu_main; menu_main");
    std::vector<Menu_Item *> menus = Children(&Menu_State.root);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_TRUE(Menu_IsOpen());

    /* Over no menu: nothing focused, so menu_close closes nothing. */
    Mouse(5, 5);
    Frame();
    Test_RunScript("menu_close");
    EXPECT_EQ(Children(&Menu_State.root).size(), 2u);

    Mouse(400, 300);
    Frame();
    EXPECT_EQ(Event(KEY, ESCAPE, 0), 0); /* a release closes nothing */
    EXPECT_EQ(Press(KEY, ESCAPE), 1);
    EXPECT_EQ(Children(&Menu_State.root), std::vector<Menu_Item *>{menus[0]}); /* the second, on top, went */
    Frame();
    Test_RunScript("menu_close");
    EXPECT_FALSE(Menu_IsOpen());

    /* Through the router: an Escape no menu takes opens the main menu; its release leaves it open. */
    G_Input_KeyEvent(KEY, 0, ESCAPE, ESCAPE, 1);
    EXPECT_EQ(Children(&Menu_State.root).size(), 1u);
    Frame(); /* the mouse is over the new menu */
    G_Input_KeyEvent(KEY, 0, ESCAPE, ESCAPE, 0);
    EXPECT_EQ(Children(&Menu_State.root).size(), 1u);
    Mouse(5, 5);
    Frame();
    G_Input_KeyEvent(KEY, 0, ESCAPE, ESCAPE, 1);
    EXPECT_EQ(Children(&Menu_State.root).size(), 2u);
    Mouse(400, 300);
    Frame();
    G_Input_KeyEvent(KEY, 0, ESCAPE, ESCAPE, 1);
    EXPECT_EQ(Children(&Menu_State.root).size(), 1u);
}

TEST_F(MenuTest, WhileAMenuIsOpenItTakesWhatItHandlesAndAxesReadZero)
{
    Test_RunScript("input yaw 1 mouseaxis 0; bind mouse any 1 \"echo clicked\"; bind key any 119 \"echo w\"");
    Test_RunScript("menu_main");
    Mouse(5, 5);
    Frame();
    G_Input_AxisEvent(SYSTEM_BUTTON_MOUSEAXIS, 0, 7, 1);
    EXPECT_EQ(G_Input_GetAxis("yaw"), 0);
    /* A click over no menu, and keys no widget takes, still reach the binds. */
    EXPECT_EQ(Test_Captured([] { G_Input_KeyEvent(MOUSE, 0, 1, 0, 1); }), "clicked\n");
    HoverButton(TopMenu(), "Exit Brasmok");
    EXPECT_EQ(Test_Captured([] { G_Input_KeyEvent(KEY, 0, 119, 'w', 1); }), "w\n");
    EXPECT_EQ(Test_Captured([] { G_Input_KeyEvent(MOUSE, 0, 1, 0, 1); }), "");
    EXPECT_EQ(G_Globals.quit, 1);
    Test_RunScript("menu_close");
    G_Input_AxisEvent(SYSTEM_BUTTON_MOUSEAXIS, 0, 7, 1);
    EXPECT_EQ(G_Input_GetAxis("yaw"), 7);
}

TEST_F(MenuTest, AMovableContainerFollowsItsGrabAndTheArrowKeys)
{
    Menu_Container *box = Box(100, 100, 50, 50);
    Menu_TextButton_New(box, 0, 0, "AB", "", NULL);
    box->movable = 1;
    box->closeOnEscape = 0;

    Mouse(110, 140);
    Frame();
    EXPECT_EQ(Press(MOUSE, 1), 1);
    EXPECT_EQ(Menu_State.grab, &box->item);
    Mouse(500, 300); /* the grab holder gets the events wherever the mouse is */
    Frame();
    EXPECT_EQ(box->item.x, 490);
    EXPECT_EQ(box->item.y, 260);
    EXPECT_EQ(Event(MOUSE, 1, 0), 1);
    EXPECT_EQ(Menu_State.grab, nullptr);
    Mouse(600, 400);
    Frame();
    EXPECT_EQ(box->item.x, 490);

    Mouse(500, 300);
    Frame();
    struct {
        int key, pressed, x, y;
    } moves[] = {{LEFT, 1, 486, 260}, {LEFT, 0, 482, 260}, {UP, 1, 482, 256}, {RIGHT, 1, 486, 256},
                 {DOWN, 0, 486, 260}};
    for (auto &m : moves) {
        EXPECT_EQ(Event(KEY, m.key, m.pressed), 1);
        EXPECT_EQ(box->item.x, m.x);
        EXPECT_EQ(box->item.y, m.y);
    }
    EXPECT_EQ(box->item.width, 32 + 4); /* resized from its children */
    EXPECT_EQ(Press(KEY, ESCAPE), 0);    /* this one stays on Escape */
    EXPECT_EQ(Press(KEY, 'a', 'a'), 0);

    /* Freeing the grab holder frees the grab. */
    Press(MOUSE, 1);
    ASSERT_EQ(Menu_State.grab, &box->item);
    Menu_Item_Unlink(&box->item);
    box->item.callbacks.destroy(&box->item);
    EXPECT_EQ(Menu_State.grab, nullptr);
    EXPECT_EQ(Press(MOUSE, 1), 0);
}

struct TextInputStep {
    int type, number, unicode, pressed;
    int handled;
    const char *text;
    int cursor;
};

TEST_F(MenuTest, TextInputKeysEditAtTheCursor)
{
    const TextInputStep steps[] = {
        {KEY, LEFT, 0, 1, 1, "abc", 2},
        {KEY, LEFT, 0, 0, 1, "abc", 2},
        {KEY, HOME, 0, 1, 1, "abc", 0},
        {KEY, LEFT, 0, 1, 1, "abc", 0},
        {KEY, BACKSPACE, 8, 1, 1, "bc", 0}, /* at the start the first character goes */
        {KEY, BACKSPACE, 0, 0, 1, "bc", 0},
        {KEY, END, 0, 1, 1, "bc", 2},
        {KEY, RIGHT, 0, 1, 1, "bc", 2},
        {KEY, 'x', 'x', 1, 1, "bcx", 3},
        {KEY, 'x', 'x', 0, 1, "bcx", 3},
        {KEY, HOME, 0, 0, 1, "bcx", 0},
        {KEY, RIGHT, 0, 1, 1, "bcx", 1},
        {KEY, 'y', 'Y', 1, 1, "bYcx", 2},
        {KEY, 233, 233, 1, 1, "bY\xe9" "cx", 3}, /* one byte of the font */
        {KEY, BACKSPACE, 8, 1, 1, "bYcx", 2},
        {KEY, ENTER, 13, 1, 1, "bYcx", 2},
        {KEY, 9, 9, 1, 0, "bYcx", 2},          /* tab */
        {KEY, 304, 0, 1, 0, "bYcx", 2},        /* shift: no character */
        {KEY, ESCAPE, 27, 1, 0, "bYcx", 2},    /* no text: left to the menu */
        {KEY, 0, 8364, 1, 0, "bYcx", 2},       /* more than one byte */
        {MOUSE, 1, 0, 1, 1, "bYcx", 2},
        {MOUSE, 3, 0, 1, 0, "bYcx", 2},
        {SYSTEM_BUTTON_JOY, 1, 0, 1, 0, "bYcx", 2},
    };
    Menu_Container *box = Box(0, 0, 100, 100);
    Menu_TextInput *input = Menu_TextInput_New(box, 0, 0, "abc");
    EXPECT_EQ(input->item.width, 24);
    EXPECT_EQ(input->item.height, 8);
    EXPECT_EQ(input->cursor, 3);
    for (const TextInputStep &s : steps) {
        SCOPED_TRACE(testing::Message() << "button " << s.number << " unicode " << s.unicode << " pressed " << s.pressed);
        EXPECT_EQ(Menu_TextInput_Event(&input->item, s.type, 0, s.number, s.unicode, s.pressed), s.handled);
        EXPECT_STREQ(input->text, s.text);
        EXPECT_EQ(input->cursor, s.cursor);
    }

    input->maxLength = 4;
    EXPECT_EQ(Menu_TextInput_Event(&input->item, KEY, 0, 'z', 'z', 1), 1);
    EXPECT_STREQ(input->text, "bYcx");
    Menu_TextInput *empty = Menu_TextInput_New(box, 0, 10, "");
    EXPECT_EQ(Menu_TextInput_Event(&empty->item, KEY, 0, BACKSPACE, 8, 1), 1);
    EXPECT_STREQ(empty->text ? empty->text : "", "");
    EXPECT_EQ(empty->cursor, 0);
}

TEST_F(MenuTest, DropDownPopupListsTheOptionsAndAChoiceSetsTheText)
{
    Menu_Container *menu = Box(100, 100, 200, 100);
    Menu_DropDown *dd = Menu_DropDown_New(menu, 10, 20, 80, "a long text typed in", "low|medium|high");
    Menu_DropDown *none = Menu_DropDown_New(menu, 10, 40, 80, "x", "");
    EXPECT_EQ(none->options, nullptr);
    std::vector<std::string> options;
    std::vector<int> indices;
    for (Menu_DropDownOption *o = dd->options; o; o = o->next) {
        options.push_back(o->text);
        indices.push_back(o->index);
    }
    EXPECT_EQ(options, (std::vector<std::string>{"high", "medium", "low"}));
    EXPECT_EQ(indices, (std::vector<int>{2, 1, 0}));

    Mouse(115, 122);
    Frame();
    ASSERT_EQ(menu->focused, &dd->input.item);
    EXPECT_EQ(Press(KEY, ENTER), 1);
    Menu_Container *popup = dd->popup;
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(TopMenu(), popup);
    EXPECT_EQ(Menu_State.root.focused, &popup->item);
    EXPECT_EQ(Menu_State.grab, &popup->item);
    EXPECT_EQ(popup->item.x, 115);
    EXPECT_EQ(popup->item.y, 122);
    std::vector<Menu_Item *> parts = Children(popup);
    ASSERT_EQ(parts.size(), 2u);
    Menu_Slider *slider = (Menu_Slider *)parts[0];
    Menu_Container *list = (Menu_Container *)parts[1];
    ASSERT_EQ(slider->item.type, MENU_ITEM_SLIDER);
    ASSERT_EQ(list->item.type, MENU_ITEM_CONTAINER);
    EXPECT_FALSE(list->closeOnEscape);
    EXPECT_EQ(list->item.height, 24);
    EXPECT_TRUE(slider->vertical);
    EXPECT_EQ(slider->item.x, 72);
    EXPECT_EQ(slider->item.width, 8);
    EXPECT_EQ(slider->item.height, 24);
    EXPECT_EQ(slider->minimum, 0);
    EXPECT_EQ(slider->maximum, 0);
    EXPECT_EQ(slider->bound, &list->item);
    EXPECT_EQ(list->item.width, 72);
    std::vector<std::pair<std::string, int>> rows;
    for (Menu_Item *item : Children(list)) {
        rows.push_back({((Menu_TextButton *)item)->text, item->y});
        EXPECT_EQ(item->width, 72);
        EXPECT_EQ(item->height, 8);
    }
    /* Made in option-list order from the top, so listed bottom first. */
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, int>>{{"low", 16}, {"medium", 8}, {"high", 0}}));

    /* A drag along the three-cell slider of three options scrolls nothing. */
    Mouse(115 + 72 + 2, 122 + 20);
    Frame();
    EXPECT_EQ(Press(MOUSE, 1), 1);
    EXPECT_EQ(Menu_State.grab, &slider->item);
    Frame();
    EXPECT_EQ(slider->value, 0);
    EXPECT_EQ(list->scrollY, 0);
    EXPECT_EQ(Event(MOUSE, 1, 0), 1);
    EXPECT_EQ(Menu_State.grab, nullptr);

    /* "low" lies in the third row of the popup's list. */
    Mouse(115 + 4, 122 + 16 + 3);
    Frame();
    EXPECT_EQ(Press(MOUSE, 1), 1);
    EXPECT_EQ(dd->popup, nullptr);
    EXPECT_EQ(TopMenu(), menu);
    EXPECT_STREQ(dd->input.text, "low");
    ASSERT_NE(dd->selected, nullptr);
    EXPECT_EQ(dd->selected->index, 0);
    /* The cursor moved to the end of the shorter text: Backspace removes its last character. */
    EXPECT_EQ(dd->input.cursor, 3);
    EXPECT_EQ(Menu_DropDown_Event(&dd->input.item, KEY, 0, BACKSPACE, 8, 1), 1);
    EXPECT_STREQ(dd->input.text, "lo");
    EXPECT_EQ(dd->selected->index, 0);
    Menu_DropDown_SetText(dd, "lo");
    EXPECT_EQ(dd->selected, nullptr);

    /* Keys other than Enter edit the text. */
    EXPECT_EQ(Menu_DropDown_Event(&dd->input.item, KEY, 0, 'w', 'w', 1), 1);
    EXPECT_STREQ(dd->input.text, "low");
}

TEST_F(MenuTest, ADropDownPopupClosedByEscapeOrReplacedIsForgotten)
{
    Menu_Container *menu = Box(100, 100, 200, 100);
    Menu_DropDown *dd = Menu_DropDown_New(menu, 0, 0, 80, "", "a|b|c|d|e|f|g|h|i|j");
    Mouse(101, 101);

    /* Escape closes the popup, which holds the grab; the menu stays. */
    Menu_DropDown_Event(&dd->input.item, MOUSE, 0, 1, 0, 1);
    ASSERT_NE(dd->popup, nullptr);
    EXPECT_EQ(Press(KEY, ESCAPE), 1);
    EXPECT_EQ(dd->popup, nullptr);
    EXPECT_EQ(Menu_State.grab, nullptr);
    EXPECT_EQ(Children(&Menu_State.root), std::vector<Menu_Item *>{&menu->item});

    /* A second opening replaces the first popup. */
    Menu_DropDown_Event(&dd->input.item, MOUSE, 0, 1, 0, 1);
    Menu_State.grab = NULL; /* as after a press and release on its slider */
    Menu_DropDown_Event(&dd->input.item, KEY, 0, ENTER, 13, 0);
    EXPECT_NE(dd->popup, nullptr);
    EXPECT_EQ(Children(&Menu_State.root), (std::vector<Menu_Item *>{&menu->item, &dd->popup->item}));

    /* Ten options: a list of 64 pixels scrolled by its slider over 16 more. */
    std::vector<Menu_Item *> parts = Children(dd->popup);
    Menu_Slider *slider = (Menu_Slider *)parts[0];
    Menu_Container *list = (Menu_Container *)parts[1];
    EXPECT_EQ(slider->item.height, 64);
    EXPECT_EQ(slider->maximum, 16);
    EXPECT_EQ(list->item.height, 64);
    slider->value = 9.75f;
    slider->apply(slider, slider->bound);
    EXPECT_EQ(list->scrollY, -9);

    /* The menu closes with its drop-down, which takes the open popup along. */
    Mouse(250, 180); /* over the menu, beside the popup */
    Frame();
    Menu_State.grab = NULL;
    EXPECT_EQ(Press(KEY, ESCAPE), 1);
    EXPECT_FALSE(Menu_IsOpen());
}

struct SliderCase {
    int vertical, length;
    float minimum, maximum, value;
    float fraction;
    int mouse;        /* along the slider, from its start */
    float dragged;    /* the value after the drag */
};

TEST_F(MenuTest, SliderKnobAndDragStayFiniteAtTheirLimits)
{
    const SliderCase cases[] = {
        {0, 100, 0, 10, 5, 0.5f, 12 + 38, 5},  /* track of 100 - 3 x 8 */
        {0, 100, 0, 10, 5, 0.5f, 0, 0},        /* before the track: the minimum */
        {0, 100, 0, 10, 5, 0.5f, 99, 10},      /* after it: the maximum */
        {1, 64, -4, 4, 0, 0.5f, 12 + 20, 0},
        {0, 100, 3, 3, 3, 0, 50, 3},           /* no range */
        {0, 24, 0, 10, 5, 0, 20, 0},           /* three cells: no track */
        {0, 16, 0, 10, 5, 0, 10, 0},           /* shorter still */
    };
    Menu_Container *box = Box(0, 0, 200, 200);
    Menu_Container *bound = Menu_Container_New(box);
    Menu_Rect origin = {0, 0, 0, 0, 800, 600};
    for (const SliderCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.length << " range " << c.minimum << ".." << c.maximum);
        Menu_Slider *s = Menu_Slider_New(box, c.vertical, 0, 0, c.vertical ? 8 : c.length, c.vertical ? c.length : 8,
                                         c.minimum, c.maximum, c.value, Menu_Binding_GetIntA, NULL, &bound->item);
        EXPECT_EQ(s->cell, 8);
        EXPECT_FLOAT_EQ(Menu_Slider_Fraction(s), c.fraction);
        Mouse(c.vertical ? 3 : c.mouse, c.vertical ? c.mouse : 3);
        Menu_Slider_Drag(s, &origin);
        EXPECT_FLOAT_EQ(s->value, c.dragged);
        EXPECT_EQ(bound->scrollX, (int)c.dragged);
        Menu_Item_Destroy(&s->item);
    }

    /* Arrow presses step by one past the maximum and apply; releases change nothing. */
    Menu_Slider *s = Menu_Slider_NewHorizontal(box, 0, 0, 100, 8, 0, 10, 10, Menu_Binding_GetIntA, NULL,
                                               &bound->item);
    EXPECT_EQ(Menu_Slider_Event(&s->item, KEY, 0, RIGHT, 0, 1), 1);
    EXPECT_EQ(s->value, 11);
    EXPECT_EQ(bound->scrollX, 11);
    EXPECT_EQ(Menu_Slider_Event(&s->item, KEY, 0, LEFT, 0, 0), 1);
    EXPECT_EQ(s->value, 11);
    EXPECT_EQ(Menu_Slider_Event(&s->item, KEY, 0, LEFT, 0, 1), 1);
    EXPECT_EQ(s->value, 10);
    EXPECT_EQ(Menu_Slider_Event(&s->item, KEY, 0, UP, 0, 1), 0);
    EXPECT_EQ(Menu_Slider_Event(&s->item, MOUSE, 0, 1, 0, 1), 1);
    EXPECT_EQ(Menu_State.grab, &s->item);
    EXPECT_EQ(Menu_Slider_Event(&s->item, MOUSE, 0, 1, 0, 0), 1);
    EXPECT_EQ(Menu_State.grab, nullptr);

    /* The bindings both ways; what is no finite number scrolls nothing. */
    Menu_Slider *v = Menu_Slider_NewVertical(box, 0, 0, 8, 64, 0, 100, 42.9f, Menu_Binding_GetIntB, NULL,
                                             &bound->item);
    Menu_Binding_GetIntB(v, &bound->item);
    EXPECT_EQ(bound->scrollY, 42);
    bound->scrollX = -7;
    Menu_Binding_SetIntA(v, &bound->item);
    EXPECT_EQ(v->value, -7);
    bound->scrollY = 5;
    Menu_Binding_SetIntB(v, &bound->item);
    EXPECT_EQ(v->value, 5);
    for (float bad : {NAN, INFINITY, -INFINITY, 3e9f}) {
        v->value = bad;
        Menu_Binding_GetIntA(v, &bound->item);
        Menu_Binding_GetIntB(v, &bound->item);
        Menu_DropDown_GetScroll(v, &bound->item);
        EXPECT_EQ(bound->scrollX, 0);
        EXPECT_EQ(bound->scrollY, 0);
        if (!isfinite(bad)) {
            EXPECT_EQ(Menu_Slider_Fraction(v), 0);
        }
    }
    Menu_Binding_GetIntA(v, NULL); /* bound to nothing */
    Menu_Noop(v, &bound->item);
}

TEST_F(MenuTest, TheMainMenuIsLaidOutAndCentred)
{
    Test_RunScript("menu_main");
    Menu_Container *menu = TopMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->closeOnEscape);
    EXPECT_FALSE(menu->movable);
    EXPECT_EQ(menu->item.width, 242);
    EXPECT_EQ(menu->item.height, 233);
    EXPECT_EQ(menu->item.x, 279);
    EXPECT_EQ(menu->item.y, 183);

    struct {
        int type;
        const char *what;
        int x, y, width, height;
    } expected[] = {
        {MENU_ITEM_PICTURE, "menu/ll.tga", 0, 183, 50, 50},
        {MENU_ITEM_PICTURE, "menu/lr.tga", 192, 183, 50, 50},
        {MENU_ITEM_PICTURE, "menu/ur.tga", 192, 0, 50, 50},
        {MENU_ITEM_PICTURE, "menu/ul.tga", 0, 0, 50, 50},
        {MENU_ITEM_TEXTBUTTON, "Exit Brasmok", 25, 192, 192, 16},
        {MENU_ITEM_SPACER, "", 121, 180, 0, 8},
        {MENU_ITEM_TEXTBUTTON, "Options", 65, 160, 112, 16},
        {MENU_ITEM_TEXTBUTTON, "Multiplayer", 33, 140, 176, 16},
        {MENU_ITEM_TEXTBUTTON, "Singleplayer", 25, 120, 192, 16},
        {MENU_ITEM_SPACER, "", 121, 110, 0, 6},
        {MENU_ITEM_PICTURE, "menu/main_logo.tga", 52, 25, 138, 81},
    };
    std::vector<Menu_Item *> items = Children(menu);
    ASSERT_EQ(items.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < items.size(); i++) {
        const Menu_Item *item = items[i];
        SCOPED_TRACE(expected[i].what);
        EXPECT_EQ(item->type, expected[i].type);
        if (item->type == MENU_ITEM_PICTURE) {
            EXPECT_STREQ(((const Menu_Picture *)item)->image, expected[i].what);
            EXPECT_EQ(((const Menu_Picture *)item)->command, nullptr);
        }
        if (item->type == MENU_ITEM_TEXTBUTTON) {
            EXPECT_STREQ(((const Menu_TextButton *)item)->text, expected[i].what);
        }
        EXPECT_EQ(item->x, expected[i].x);
        EXPECT_EQ(item->y, expected[i].y);
        EXPECT_EQ(item->width, expected[i].width);
        EXPECT_EQ(item->height, expected[i].height);
    }

    /* "Options" is a label: it neither highlights nor reacts. */
    HoverButton(menu, "Options");
    EXPECT_EQ(menu->focused, nullptr);
    EXPECT_EQ(Test_Captured([] { EXPECT_EQ(Press(MOUSE, 1), 0); }), "");
    EXPECT_EQ(TopMenu(), menu);

    /* Built before the window opened, a menu sits at the top left. */
    System_State.width = 0;
    System_State.height = 0;
    Test_RunScript("menu_main");
    EXPECT_EQ(TopMenu()->item.x, 0);
    EXPECT_EQ(TopMenu()->item.y, 0);
}

TEST_F(MenuTest, ButtonsOpenTheOtherMenusAndCloseTheirOwn)
{
    Test_RunScript("menu_main");
    Click("Singleplayer");
    ASSERT_EQ(Children(&Menu_State.root).size(), 1u);
    Menu_Container *single = TopMenu();
    EXPECT_EQ(Title(single), "SinglePlayer");
    EXPECT_EQ(single->item.width, 414);
    EXPECT_EQ(single->item.height, 122);
    EXPECT_EQ(single->item.x, 193);
    EXPECT_EQ(single->item.y, 239);
    EXPECT_EQ(Button(single, "Start a Game")->item.y, 61);
    EXPECT_EQ(Button(single, "Back")->item.x, 175);
    EXPECT_EQ(Button(single, "SinglePlayer")->item.height, 32);

    Click("Back");
    ASSERT_EQ(Children(&Menu_State.root).size(), 1u);
    EXPECT_EQ(Title(TopMenu()), "Singleplayer");

    Click("Multiplayer");
    ASSERT_EQ(Children(&Menu_State.root).size(), 1u);
    EXPECT_EQ(Title(TopMenu()), "Multiplayer");
    EXPECT_EQ(TopMenu()->item.width, 382);
    EXPECT_EQ(TopMenu()->item.height, 162);
    HoverButton(TopMenu(), "Multiplayer Settings");
    EXPECT_EQ(TopMenu()->focused, nullptr);

    /* Each level button runs its map command and closes its menu. */
    struct {
        const char *opener, *button, *level;
    } levels[] = {{"Multiplayer", "Start a Server", "maps/test.ent"},
                  {"Multiplayer", "Join a Game", "maps/islands.ent"},
                  {"Singleplayer", "Start a Game", "maps/planetoid2.ent"}};
    Test_RunScript("menu_close");
    for (auto &l : levels) {
        SCOPED_TRACE(l.button);
        Test_RunScript("menu_main");
        Click(l.opener);
        std::string printed = Click(l.button);
        EXPECT_NE(printed.find(std::string("no such entity file \"") + l.level + "\""), std::string::npos) << printed;
        EXPECT_FALSE(Menu_IsOpen());
    }

    /* Enter over a focused button acts like a click; "Exit Brasmok" quits and leaves the menu open. */
    Test_RunScript("menu_main");
    HoverButton(TopMenu(), "Exit Brasmok");
    EXPECT_EQ(Press(KEY, ENTER), 1);
    EXPECT_EQ(Event(KEY, ENTER, 0), 1);
    EXPECT_EQ(G_Globals.quit, 1);
    EXPECT_TRUE(Menu_IsOpen());
}

TEST_F(MenuTest, PicturesRunTheirCommandAsConsoleText)
{
    Menu_Container *box = Box(0, 0, 100, 100);
    Menu_Picture *picture = Menu_Picture_New(box, 10, 10, 20, 20, "menu/ul.tga", "echo picture", NULL);
    Menu_Picture *plain = Menu_Picture_New(box, 40, 10, 20, 20, "menu/ul.tga", NULL, NULL);
    EXPECT_EQ(picture->action, Menu_Picture_RunCommand);
    EXPECT_EQ(Test_Captured([&] { EXPECT_EQ(Menu_Picture_Event(&picture->item, MOUSE, 0, 1, 0, 1), 1); }),
              "picture\n");
    EXPECT_EQ(Test_Captured([&] { EXPECT_EQ(Menu_Picture_Event(&picture->item, KEY, 0, ENTER, 13, 0), 1); }), "");
    EXPECT_EQ(Menu_Picture_Event(&picture->item, KEY, 0, 'a', 'a', 1), 0);
    EXPECT_EQ(Menu_Picture_Event(&plain->item, MOUSE, 0, 1, 0, 1), 0);
    /* The source name tells the two apart in an error. */
    picture->command = "nosuchword";
    EXPECT_NE(Test_Captured([&] { Menu_Picture_Event(&picture->item, MOUSE, 0, 1, 0, 1); }).find("console"),
              std::string::npos);
    Menu_TextButton *button = Menu_TextButton_New(box, 0, 50, "x", "nosuchword", NULL);
    EXPECT_NE(Test_Captured([&] { Menu_TextButton_Event(&button->item, MOUSE, 0, 1, 0, 1); }).find("menu text use"),
              std::string::npos);
}

/* The same on the renderer over the tests' recording GL table, with an 800 x 600 2D screen as the HUD sets it. */
class MenuDrawTest : public MenuTest {
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        TestGL_Reset();
        ASSERT_TRUE(TestGL_BindTable());
        R_Init();
        ASSERT_EQ(R_State.initialised, 1);
        R_Set2DScreen(0, 0, 800, 600);
        R_SetDrawMode(R_DRAWMODE_GENERIC);
        TestGL_ClearCalls();
    }
    void TearDown() override
    {
        R_Shutdown();
        DynGL_UnloadLibrary();
        TestGL_Reset();
        MenuTest::TearDown();
    }

    /* Frames drawn from a clean record. */
    static void DrawFrame(void)
    {
        TestGL_ClearCalls();
        Frame();
    }
    /* The rectangles drawn over a whole texture (pictures), in drawing order: x, y, width, height. */
    static std::vector<std::vector<float>> Rects(void)
    {
        std::vector<std::vector<float>> rects;
        for (const TestGLDraw &d : TestGL_Draws()) {
            if (d.vertices.size() != 6 || d.vertices[0].s != 0 || d.vertices[0].t != 0 || d.vertices[2].s != 1)
                continue;
            rects.push_back({d.vertices[0].x, d.vertices[0].y, d.vertices[2].x - d.vertices[0].x,
                             d.vertices[2].y - d.vertices[0].y});
        }
        return rects;
    }
    /* The colour index of the glyphs on a row from x in cells of w (-1 when they differ or none is there). */
    static int RowColour(float y, float x, float w, size_t count)
    {
        int colour = -2;
        for (const TestGLGlyph &g : TestGL_Glyphs()) {
            long cell = lround((g.x - x) / w);
            if (fabsf(g.y - y) > 0.01f || cell < 0 || (size_t)cell >= count)
                continue;
            EXPECT_EQ(g.width, w);
            EXPECT_EQ(g.height, w);
            int index = -1;
            for (int c = Con_NumColors - 1; c >= 0; c--) /* the first of equal colours */
                if (!memcmp(g.color, Con_ColorTable[c], sizeof(g.color)))
                    index = c;
            if (colour == -2)
                colour = index;
            else if (colour != index)
                return -1;
        }
        return colour;
    }
    /* Where the first glyph of a byte is drawn on a row; -1 when it is not. */
    static float GlyphX(int byte, float y)
    {
        for (const TestGLGlyph &g : TestGL_Glyphs())
            if (g.byte == byte && fabsf(g.y - y) < 0.01f)
                return g.x;
        return -1;
    }
};

TEST_F(MenuDrawTest, TheMainMenuDrawsItsPicturesAndTextWhereItsLayoutPutsThem)
{
    Test_RunScript("menu_main");
    Mouse(310, 310); /* over "Singleplayer" */
    DrawFrame();

    /* The corners first (added last, so first in the list), the logo last. */
    EXPECT_EQ(Rects(), (std::vector<std::vector<float>>{{279, 366, 50, 50},
                                                         {471, 366, 50, 50},
                                                         {471, 183, 50, 50},
                                                         {279, 183, 50, 50},
                                                         {331, 208, 138, 81}}));
    struct {
        const char *text;
        float x, y;
        int colour;
    } rows[] = {{"Singleplayer", 304, 303, 1}, {"Multiplayer", 312, 323, 0}, {"Options", 344, 343, 0},
                {"Exit Brasmok", 304, 375, 0}};
    for (auto &r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(TestGL_GlyphRow(r.y, r.x, 16), r.text);
        EXPECT_EQ(RowColour(r.y, r.x, 16, strlen(r.text)), r.colour);
    }
    /* The menu's clip (y counted up from the window's bottom), then the root's again. */
    EXPECT_EQ(TestGL_CallTexts({DYNGL_SLOT_glScissor}),
              (std::vector<std::string>{"glScissor(0, 0, 800, 600)", "glScissor(279, 184, 242, 233)",
                                        "glScissor(0, 0, 800, 600)", "glScissor(0, 0, 800, 600)"}));

    /* The highlight follows the mouse from one frame to the next; a label never takes it. */
    Mouse(310, 383);
    DrawFrame();
    EXPECT_EQ(RowColour(303, 304, 16, 12), 0);
    EXPECT_EQ(RowColour(375, 304, 16, 12), 1);
    Mouse(350, 350);
    DrawFrame();
    EXPECT_EQ(RowColour(343, 344, 16, 7), 0);

    /* A title's cells are 32 pixels. */
    Click("Singleplayer");
    DrawFrame();
    EXPECT_EQ(TestGL_GlyphRow(239 + 15, 193 + 15, 32), "SinglePlayer");
    EXPECT_EQ(RowColour(239 + 15, 193 + 15, 32, 12), 0);
}

TEST_F(MenuDrawTest, TextInputsDropDownsAndSlidersDrawInEightPixelCells)
{
    Menu_Container *box = Box(100, 100, 400, 300);
    Menu_TextInput_New(box, 10, 10, "abc");
    Menu_DropDown_New(box, 10, 30, 48, "abcdefgh", "x|y");
    Menu_Slider_NewHorizontal(box, 10, 50, 100, 8, 0, 10, 5, NULL, NULL, NULL);
    Menu_Slider_NewHorizontal(box, 10, 70, 24, 8, 0, 10, 5, NULL, NULL, NULL); /* three cells */
    Menu_Slider_NewHorizontal(box, 10, 90, 100, 8, 2, 2, 2, NULL, NULL, NULL); /* no range */
    Menu_Slider_NewVertical(box, 300, 210, 8, 64, -1, 1, 0.5f, NULL, NULL, NULL);

    Mouse(112, 112); /* over the text input */
    DrawFrame();
    EXPECT_EQ(TestGL_GlyphRow(110, 110, 8), "abc_");
    EXPECT_EQ(RowColour(110, 110, 8, 3), 1);
    EXPECT_EQ(RowColour(110, 134, 8, 1), 0); /* the cursor */
    /* The drop-down's text stops a cell short of its arrow. */
    EXPECT_EQ(TestGL_GlyphRow(130, 110, 8), "abcdeV");
    EXPECT_EQ(RowColour(130, 110, 8, 6), 0);
    struct {
        float y, left, knob, right;
    } sliders[] = {{150, 110, 110 + 8 + 38, 110 + 92}, {170, 110, 118, 126}, {190, 110, 118, 202}};
    for (auto &s : sliders) {
        SCOPED_TRACE(s.y);
        EXPECT_EQ(GlyphX('<', s.y), s.left);
        EXPECT_EQ(GlyphX('x', s.y), s.knob);
        EXPECT_EQ(GlyphX('>', s.y), s.right);
    }
    EXPECT_EQ(GlyphX('A', 310), 400);
    EXPECT_EQ(GlyphX('x', 310 + 8 + 30), 400); /* three quarters along a track of 40 */
    EXPECT_EQ(GlyphX('V', 310 + 56), 400);

    Mouse(115, 132); /* focused, the drop-down's arrow turns red too */
    DrawFrame();
    EXPECT_EQ(RowColour(130, 110, 8, 6), 1);
    EXPECT_EQ(TestGL_GlyphRow(110, 110, 8), "abc");
}

/* The shipped pictures are what tools/make_menu_art.py writes, at the sizes the menus draw without resampling. */
TEST(MenuArt, TheGeneratorWritesTheShippedPictures)
{
    Test_EngineUp();
    std::string out = Test_MakeTempDir("menuart");
    std::string command = std::string("python3 " BRASMOK_SOURCE_DIR "/tools/make_menu_art.py ") + out;
    ASSERT_EQ(system(command.c_str()), 0) << command;
    struct {
        const char *name;
        int width, height;
    } pictures[] = {{"ul.tga", 64, 64}, {"ur.tga", 64, 64}, {"lr.tga", 64, 64}, {"ll.tga", 64, 64},
                    {"main_logo.tga", 256, 128}};
    for (auto &p : pictures) {
        SCOPED_TRACE(p.name);
        std::string made = Test_ReadFile(out + "/" + p.name);
        std::string shipped = Test_ReadFile(std::string(BRASMOK_SOURCE_DIR "/base/menu/") + p.name);
        ASSERT_EQ(made.size(), 18u + 4u * p.width * p.height);
        EXPECT_TRUE(made == shipped) << "run tools/make_menu_art.py and commit base/menu";
        const unsigned char *h = (const unsigned char *)made.data();
        EXPECT_EQ(h[2], 2);                /* uncompressed true colour */
        EXPECT_EQ(h[12] | h[13] << 8, p.width);
        EXPECT_EQ(h[14] | h[15] << 8, p.height);
        EXPECT_EQ(h[16], 32);
        EXPECT_EQ(h[17], 0x28);            /* 8 alpha bits, top row first */

        /* The texture reader takes them, with see-through and opaque pixels, and something bright on black. */
        int width = 0, height = 0;
        char *error = NULL;
        unsigned char *pixels = LoadTarga((const unsigned char *)shipped.data(), shipped.size(), &width, &height, &error);
        ASSERT_NE(pixels, nullptr) << (error ? error : "");
        EXPECT_EQ(width, p.width);
        EXPECT_EQ(height, p.height);
        int clear = 0, opaque = 0, bright = 0;
        for (int i = 0; i < width * height; i++) {
            const unsigned char *px = pixels + 4 * i;
            clear += px[3] == 0;
            opaque += px[3] == 255;
            bright += px[3] == 255 && px[0] + px[1] + px[2] > 400;
        }
        EXPECT_GT(clear, width * height / 2);
        EXPECT_GT(opaque, width * height / 20);
        EXPECT_GT(bright, width * height / 50);
        Mem_Free(pixels, __FILE__, __LINE__);
    }
    Test_RemoveTree(out);
    Test_EngineDown();
}

} // namespace
