/*
 * g_entityclass.cpp -- the entity-class table, loaded from the
 * tab-separated spreadsheet that g_gamedef names, and its lookups.
 *
 * File format: text, one row per line (LF, CR LF or CR), cells separated
 * by single tabs. The first row names the columns; each header cell is
 * matched ignoring case against the column names below ("^5no field
 * named" for the others, whose cells are then ignored). Every further row
 * is one entity class, numbered from 1 in file order: that number is the
 * class number on the network. The n-th cell of a row fills the n-th
 * header column; missing cells leave fields empty, extra cells are
 * ignored. Cells are text, numbers (strtod in the C locale), integers
 * (atoi) or booleans (1 for "TRUE" or "YES" in any case, else 0). An
 * empty line is a class without a name, so the numbers of the rows after
 * it stay put; the last row counts with or without a final line break.
 */
#include "g_entityclass.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "console.h"
#include "cvar.h"
#include "g_main.h"
#include "model.h"
#include "nfile.h"
#include "nstring.h"
#include "system.h"

// Turns tab-separated text into a fixed table of entity classes and answers lookups by name or row
// number. Loading empties the table, sets up class 0, maps the header cells to field descriptors
// and sends each later cell through its column's descriptor into the current row. Names of other
// classes stay text until the rows are in; one pass then turns them into pointers and another runs
// the code classes' init hooks. A failed class lookup gives class 0, so callers get a table entry
// rather than null.
G_EntityClassTable G_EntityClasses;

// Picks the conversion in G_EntityClass_SetField and with it the C type written: a char pointer
// for text, a double for numbers, an int32_t for both integers and booleans.
typedef enum G_EntityClassFieldType {
    G_FIELD_TEXT,
    G_FIELD_NUMBER,
    G_FIELD_INT,
    G_FIELD_BOOL
} G_EntityClassFieldType;

// Ties a column name to a byte offset in G_EntityClass, so one setter can fill every listed
// member. The type must agree with the member's C type, because the setter casts the address
// unchecked: G_FIELD_NUMBER on an int32_t would write eight bytes over four.
typedef struct G_EntityClassField {
    const char *name;
    size_t offset;
    G_EntityClassFieldType type;
} G_EntityClassField;

#define FIELD(name, member, type) {name, offsetof(G_EntityClass, member), type}
// Adjacent string literals join, so WEAPON("2", 1) makes "2Max" for weapons[1].max: column names
// count from 1, array indexes from 0.
#define WEAPON(n, i)                                                                                             \
    FIELD(n "Max", weapons[i].max, G_FIELD_NUMBER), FIELD(n "Regen", weapons[i].regen, G_FIELD_NUMBER),           \
        FIELD(n "ClipName", weapons[i].clipname, G_FIELD_TEXT),                                                   \
        FIELD(n "Projectile", weapons[i].projectile, G_FIELD_TEXT),                                               \
        FIELD(n "Shots", weapons[i].shots, G_FIELD_NUMBER), FIELD(n "Spread", weapons[i].spread, G_FIELD_NUMBER), \
        FIELD(n "Refire", weapons[i].refire, G_FIELD_NUMBER), FIELD(n "Reload", weapons[i].reload, G_FIELD_NUMBER)
// ITEM("3", 3) makes the columns I3B, I3S, I3Q and I3C, which fill items[3].
#define ITEM(n, i)                                                                                          \
    FIELD("I" n "B", items[i].joint, G_FIELD_TEXT), FIELD("I" n "S", items[i].s, G_FIELD_TEXT),             \
        FIELD("I" n "Q", items[i].quantity, G_FIELD_NUMBER), FIELD("I" n "C", items[i].classname, G_FIELD_TEXT)

// A new column needs a member in G_EntityClass and a row here. G_EntityClass_FreeAll walks this
// table too, so a zone string kept in a member without a text row here would not be freed by it.
static const G_EntityClassField G_EntityClassFields[] = {
    FIELD("CodeName", codename, G_FIELD_TEXT),
    FIELD("EnglishName", englishname, G_FIELD_TEXT),
    FIELD("Class", codeclassname, G_FIELD_TEXT),
    FIELD("Model", modelname, G_FIELD_TEXT),
    FIELD("AnimationPrefix", animationprefix, G_FIELD_TEXT),
    FIELD("Price", price, G_FIELD_NUMBER),
    FIELD("Mass", mass, G_FIELD_NUMBER),
    FIELD("Health", health, G_FIELD_NUMBER),
    FIELD("FuelMax", fuelmax, G_FIELD_NUMBER),
    FIELD("FuelRegen", fuelregen, G_FIELD_NUMBER),
    FIELD("JetPackFuel", jetpackfuel, G_FIELD_NUMBER),
    FIELD("Heal", heal, G_FIELD_NUMBER),
    FIELD("PainRecover", painrecover, G_FIELD_NUMBER),
    FIELD("ArmorType", armortype, G_FIELD_INT),
    FIELD("Placeable", placeable, G_FIELD_BOOL),
    FIELD("Respawn", respawn, G_FIELD_NUMBER),
    FIELD("PlayerClass", playerclassname, G_FIELD_TEXT),
    FIELD("ItemClass", itemclassname, G_FIELD_TEXT),
    FIELD("ItemCategory", itemcategory, G_FIELD_TEXT),
    FIELD("WNum", wnum, G_FIELD_NUMBER),
    /* The weapon columns come in pairs (1Max, 2Max, ...); their order does not matter for matching. */
    WEAPON("1", 0),
    WEAPON("2", 1),
    FIELD("LifeTime", lifetime, G_FIELD_NUMBER),
    FIELD("ImpactDelay", impactdelay, G_FIELD_NUMBER),
    FIELD("StepHeight", stepheight, G_FIELD_NUMBER),
    FIELD("JumpVelocity", jumpvelocity, G_FIELD_NUMBER),
    FIELD("Gravity", gravity, G_FIELD_NUMBER),
    FIELD("Speed", speed, G_FIELD_NUMBER),
    FIELD("TopSpeed", topspeed, G_FIELD_NUMBER),
    FIELD("Acceleration", acceleration, G_FIELD_NUMBER),
    FIELD("Friction", friction, G_FIELD_NUMBER),
    FIELD("StopSpeed", stopspeed, G_FIELD_NUMBER),
    FIELD("AirSpeed", airspeed, G_FIELD_NUMBER),
    FIELD("AirAcceleration", airacceleration, G_FIELD_NUMBER),
    FIELD("AirFriction", airfriction, G_FIELD_NUMBER),
    FIELD("AirStopSpeed", airstopspeed, G_FIELD_NUMBER),
    FIELD("HoverThrust", hoverthrust, G_FIELD_NUMBER),
    FIELD("HoverAltitude", hoveraltitude, G_FIELD_NUMBER),
    FIELD("JetUp", jetup, G_FIELD_NUMBER),
    FIELD("JetMove", jetmove, G_FIELD_NUMBER),
    FIELD("JumpFlight", jumpflight, G_FIELD_BOOL),
    FIELD("CrouchShield", crouchshield, G_FIELD_BOOL),
    FIELD("ExplosionCodeName", explosioncodename, G_FIELD_TEXT),
    FIELD("Damage0", damage[0], G_FIELD_NUMBER),
    FIELD("Damage1", damage[1], G_FIELD_NUMBER),
    FIELD("Damage2", damage[2], G_FIELD_NUMBER),
    FIELD("Damage3", damage[3], G_FIELD_NUMBER),
    FIELD("Damage4", damage[4], G_FIELD_NUMBER),
    FIELD("Damage5", damage[5], G_FIELD_NUMBER),
    FIELD("Damage6", damage[6], G_FIELD_NUMBER),
    FIELD("Damage7", damage[7], G_FIELD_NUMBER),
    FIELD("Damage8", damage[8], G_FIELD_NUMBER),
    FIELD("Damage9", damage[9], G_FIELD_NUMBER),
    FIELD("Force", force, G_FIELD_NUMBER),
    FIELD("DamageRadius", damageradius, G_FIELD_NUMBER),
    FIELD("Shake", shake, G_FIELD_NUMBER),
    FIELD("ShakeRadius", shakeradius, G_FIELD_NUMBER),
    FIELD("Editor", editor, G_FIELD_BOOL),
    ITEM("0", 0),
    ITEM("1", 1),
    ITEM("2", 2),
    ITEM("3", 3),
    ITEM("4", 4),
    ITEM("5", 5),
    ITEM("6", 6),
    ITEM("7", 7),
    ITEM("8", 8),
    ITEM("9", 9),
    FIELD("Holdable", holdable, G_FIELD_BOOL),
    FIELD("C00", carriernames[0], G_FIELD_TEXT),
    FIELD("C01", carriernames[1], G_FIELD_TEXT),
    FIELD("C02", carriernames[2], G_FIELD_TEXT),
    FIELD("C03", carriernames[3], G_FIELD_TEXT),
    FIELD("C04", carriernames[4], G_FIELD_TEXT),
    FIELD("C05", carriernames[5], G_FIELD_TEXT),
    FIELD("C06", carriernames[6], G_FIELD_TEXT),
    FIELD("C07", carriernames[7], G_FIELD_TEXT),
    FIELD("C08", carriernames[8], G_FIELD_TEXT),
    FIELD("C09", carriernames[9], G_FIELD_TEXT),
};

#undef FIELD
#undef WEAPON
#undef ITEM

#define G_ENTITYCLASS_NUMFIELDS (sizeof(G_EntityClassFields) / sizeof(G_EntityClassFields[0]))

/* ---------------------------------------------------------------------- */
/* Reading cells. */

int G_EntityClass_ReadCell(const char **cursor, const char *end, char *text, int size)
{
    // For "a", tab, tab, "b", line break, successive calls give "a", an empty cell, "b" and then
    // ENDOFROW. A tab just before the line break adds no further cell.
    const char *p = *cursor;
    int kept = 0;

    // The cursor stays put here, so further calls at the end keep giving ENDOFFILE.
    if (p >= end || !*p) {
        text[0] = 0;
        return G_ENTITYCLASS_CELL_ENDOFFILE;
    }
    if (*p == '\r' || *p == '\n') {
        // CR LF must count as one break; taken as two, it would put a nameless class after every
        // row and shift the class numbers.
        if (*p == '\r' && p + 1 < end && p[1] == '\n')
            p++;
        *cursor = p + 1;
        text[0] = 0;
        return G_ENTITYCLASS_CELL_ENDOFROW;
    }
    // Characters beyond size - 1 are dropped but still stepped over, so the rest of an overlong
    // cell is not taken for the next one.
    for (; p < end && *p && *p != '\t' && *p != '\r' && *p != '\n'; p++)
        if (kept < size - 1)
            text[kept++] = *p;
    text[kept] = 0;
    /* The tab belongs to the cell before it, so an empty first cell is a cell. */
    if (p < end && *p == '\t')
        p++;
    *cursor = p;
    return G_ENTITYCLASS_CELL_READ;
}

/* ---------------------------------------------------------------------- */
/* Loading. */

static char **G_EntityClass_TextField(G_EntityClass *eclass, const G_EntityClassField *field)
{
    // The cast to char * makes the offset count in bytes. The result is only meaningful for a
    // G_FIELD_TEXT field, which the caller checks first.
    return (char **)((char *)eclass + field->offset);
}

// Converts one cell and stores it at the field's offset. Text that does not start with a number
// gives 0 for numbers and integers. If two header cells name the same field, the later column
// wins, even with an empty cell.
static void G_EntityClass_SetField(G_EntityClass *eclass, const G_EntityClassField *field, const char *text)
{
    void *target = (char *)eclass + field->offset;

    switch (field->type) {
    case G_FIELD_TEXT:
        // An empty cell must leave null, not an empty string: G_EntityClass_FinishRow tests the
        // pointers alone to see whether a name was given.
        if (text[0])
            String_Set((char **)target, G_Globals.worldZone, text, __FILE__, __LINE__);
        else
            String_Free((char **)target);
        break;
    case G_FIELD_NUMBER:
        *(double *)target = System_strtod(text, NULL);
        break;
    case G_FIELD_INT:
        *(int32_t *)target = atoi(text);
        break;
    // strcasecmp gives 0 on a match, hence the negations. A cell holding "1" is not a match and
    // stores 0.
    case G_FIELD_BOOL:
        *(int32_t *)target = !strcasecmp(text, "TRUE") || !strcasecmp(text, "YES");
        break;
    }
}

// A linear search is enough because it runs once per header cell; the rows then use the stored
// descriptors. Null means that no field has this name.
static const G_EntityClassField *G_EntityClass_FindField(const char *name)
{
    size_t i;

    for (i = 0; i < G_ENTITYCLASS_NUMFIELDS; i++)
        if (!strcasecmp(G_EntityClassFields[i].name, name))
            return &G_EntityClassFields[i];
    return NULL;
}

// The strings must go before the memset, which wipes both their pointers and the count that bounds
// the loop. Before the first load the count is 0, so nothing is freed.
void G_EntityClass_FreeAll(void)
{
    uint32_t i;
    size_t f;

    for (i = 0; i < G_EntityClasses.count; i++)
        for (f = 0; f < G_ENTITYCLASS_NUMFIELDS; f++)
            if (G_EntityClassFields[f].type == G_FIELD_TEXT)
                String_Free(G_EntityClass_TextField(&G_EntityClasses.classes[i], &G_EntityClassFields[f]));
    // Clears the resolved pointers and numbers too, so a field whose column is absent from the
    // next file reads as 0 or null, not as its value from the last load.
    memset(&G_EntityClasses, 0, sizeof(G_EntityClasses));
}

/* The row's code class by its Class column, once the row is complete. */
static void G_EntityClass_FinishRow(G_EntityClass *eclass)
{
    const G_CodeClass *codeclass;

    // Keeps armortype within 0 to 9, the index range of the damage array, which has the same size
    // constant. A cell of 10 or -1 becomes 0.
    if (eclass->armortype < 0 || eclass->armortype >= G_ENTITYCLASS_ARMORTYPES)
        eclass->armortype = 0;
    // Set before the early returns, so a row always has a code class; G_EntityClass_LoadAll
    // follows this pointer without a null test.
    eclass->codeclass = &G_CodeClasses[0];
    // Empty lines and rows lacking either name end here without a message and with inuse still 0.
    if (!eclass->codename || !eclass->codeclassname)
        return;
    codeclass = G_CodeClass_FindByName(eclass->codeclassname);
    // The row keeps its number and can still be found by its code name, but inuse stays 0 and the
    // null code class stays in place.
    if (!codeclass) {
        Con_Printf("^3Parse error in entityclass ^7%s^3 - no codeclass named ^7%s\n", eclass->codename,
                   eclass->codeclassname);
        return;
    }
    eclass->codeclass = codeclass;
    eclass->inuse = 1;
}

/* Reads the header and the rows; the table already holds class 0. */
static void G_EntityClass_Parse(const char *text, size_t length, const char *filename)
{
    // Maps a cell's position in a row to its field, so header names are compared only once.
    const G_EntityClassField *columns[G_ENTITYCLASS_MAXCOLUMNS];
    const char *cursor = text, *end = text + length;
    char cell[G_ENTITYCLASS_CELLSIZE];
    int numColumns = 0, line = 2, result;

    while ((result = G_EntityClass_ReadCell(&cursor, end, cell, sizeof(cell))) == G_ENTITYCLASS_CELL_READ) {
        const G_EntityClassField *field = G_EntityClass_FindField(cell);
        // Goes on reading without storing, so that the cursor still gets past the whole header to
        // the first row.
        if (numColumns >= G_ENTITYCLASS_MAXCOLUMNS)
            continue;
        if (!field)
            Con_Printf("^5no field named ^7%s\n", cell);
        // An unknown column is stored as null to hold its place; leaving it out would move the
        // cells of later columns into the wrong fields.
        columns[numColumns++] = field;
    }
    if (result == G_ENTITYCLASS_CELL_ENDOFFILE)
        return;

    for (;;) {
        G_EntityClass *eclass;
        int numCells = 0;
        // Checked before a row is begun, so a final line break does not add a nameless class. An
        // empty line further up still makes one.
        if (cursor >= end || !*cursor)
            return;
        if (G_EntityClasses.count >= G_MAX_ENTITYCLASSES) {
            Con_Printf("^6G_EntityClass_LoadAll: ^7%s^6 has more than %i entity classes; rows from line %i on are "
                       "ignored\n",
                       filename, G_MAX_ENTITYCLASSES - 1, line);
            return;
        }
        // The entry just past the count is still zeroed from G_EntityClass_FreeAll, so fields
        // without a cell in this row stay 0 or null.
        eclass = &G_EntityClasses.classes[G_EntityClasses.count];
        while ((result = G_EntityClass_ReadCell(&cursor, end, cell, sizeof(cell))) == G_ENTITYCLASS_CELL_READ) {
            if (numCells < numColumns && columns[numCells])
                G_EntityClass_SetField(eclass, columns[numCells], cell);
            numCells++;
        }
        G_EntityClass_FinishRow(eclass);
        G_EntityClasses.count++;
        line++;
        // A last row without a line break ends in ENDOFFILE; it has been finished and counted by
        // now like the others.
        if (result == G_ENTITYCLASS_CELL_ENDOFFILE)
            return;
    }
}

/* Every name a class refers to, looked up once all classes exist. */
static void G_EntityClass_Resolve(G_EntityClass *eclass)
{
    int i;

    eclass->model = (uint32_t)Model_Register(eclass->modelname, 0);
    // A null name gives class 0 silently, an unknown one gives class 0 with a message, so these
    // pointers are never null in a resolved row.
    eclass->playerclass = G_EntityClass_FindByCodeName(eclass->playerclassname);
    eclass->itemclass = G_EntityClass_FindByCodeName(eclass->itemclassname);
    eclass->explosionclass = G_EntityClass_FindByCodeName(eclass->explosioncodename);
    for (i = 0; i < G_ENTITYCLASS_WEAPONS; i++) {
        eclass->weapons[i].clipclass = G_EntityClass_FindByCodeName(eclass->weapons[i].clipname);
        eclass->weapons[i].projectileclass = G_EntityClass_FindByCodeName(eclass->weapons[i].projectile);
    }
    for (i = 0; i < G_ENTITYCLASS_CARRIERS; i++)
        eclass->carriers[i] = G_EntityClass_FindByCodeName(eclass->carriernames[i]);
}

static const char *G_EntityClass_FileName(void)
{
    const Cvar_Value *value;

    // The default applies only while the cvar does not exist; once it does, its own string is
    // used.
    if (!Cvar_Find("g_gamedef"))
        return G_ENTITYCLASS_GAMEDEF;
    value = Cvar_GetValue("g_gamedef");
    return value->string ? value->string : "";
}

// The steps depend on their order: free, build class 0, parse, resolve names, run the init hooks.
// If the file can't be read, the table is left with class 0 alone.
void G_EntityClass_LoadAll(void)
{
    const char *filename = G_EntityClass_FileName();
    G_EntityClass *null;
    size_t length = 0;
    char *text;
    uint32_t i;

    G_EntityClass_FreeAll();
    // Class 0 gets just a name and a code class. The loops below start at 1, so its model and
    // class pointers stay zero and no init hook runs for it.
    null = &G_EntityClasses.classes[0];
    String_Set(&null->codename, G_Globals.worldZone, "null", __FILE__, __LINE__);
    null->codeclass = &G_CodeClasses[0];
    G_EntityClasses.count = 1;

    text = (char *)File_LoadFile(filename, &length);
    if (!text) {
        Con_Printf("^6G_EntityClass_LoadAll: can not read entity class file ^7%s\n", filename);
        return;
    }
    G_EntityClass_Parse(text, length, filename);
    Mem_Free(text, __FILE__, __LINE__);

    // Waits for the whole file because a row may name a class further down: row 2 can have row 900
    // as its projectile.
    for (i = 1; i < G_EntityClasses.count; i++)
        G_EntityClass_Resolve(&G_EntityClasses.classes[i]);
    // A separate loop, so that a hook looking at other classes finds their pointers already
    // resolved.
    for (i = 1; i < G_EntityClasses.count; i++) {
        G_EntityClass *eclass = &G_EntityClasses.classes[i];
        if (eclass->codeclass->classInit)
            eclass->codeclass->classInit(eclass);
    }
}

/* ---------------------------------------------------------------------- */
/* Lookups. */

G_EntityClass *G_EntityClass_FindByCodeName(const char *name)
{
    uint32_t i;

    if (!name || !name[0])
        return &G_EntityClasses.classes[0];
    // Scans in row order, so of two rows with the same code name the first is found. The test for
    // null skips nameless rows, and inuse is not looked at.
    for (i = 0; i < G_EntityClasses.count; i++)
        if (G_EntityClasses.classes[i].codename && !strcasecmp(G_EntityClasses.classes[i].codename, name))
            return &G_EntityClasses.classes[i];
    Con_Printf("^1No entityclass found for codename ^7%s\n", name);
    return &G_EntityClasses.classes[0];
}

G_EntityClass *G_EntityClass_GetByIndex(uint32_t index)
{
    // The index is unsigned, so a negative number converted to it is huge and gives class 0 as
    // well.
    if (index >= G_EntityClasses.count)
        return &G_EntityClasses.classes[0];
    return &G_EntityClasses.classes[index];
}

uint32_t G_EntityClass_GetIndex(const G_EntityClass *eclass)
{
    if (!eclass)
        return 0;
    // Pointer subtraction counts whole entries: &classes[7] gives 7. The pointer must come from
    // this table; only null is checked.
    return (uint32_t)(eclass - G_EntityClasses.classes);
}
