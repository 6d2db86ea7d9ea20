/* The typed field-table parser over small texts. */
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "material.h"
#include "nfile.h"
#include "nmemory.h"
#include "parse.h"
#include "resource.h"
#include "shell_lang.h"
#include "test_support.h"
#include "texture.h"

namespace {

// The member type that kInnerFields describes. Record holds it twice, so that a whole nested
// structure ("inner") and a single sub-field ("one") fill separate copies and can be told apart.
struct Inner {
    float a;
    int32_t b;
};

// The structure the tables write into through byte offsets. The tests clear it with memset and
// compare it with memcmp, so it has to stay plain data: a member with a constructor, such as
// std::string, would break both.
struct Record {
    float f;
    float v[3];
    int32_t i;
    float fc;
    int32_t ic;
    char *s;
    int32_t flags;
    Inner inner;
    Inner one;
    int32_t sound;
};

// Each value is a separate bit, so names and numbers can be ORed together: "A | 4 | b" gives 1 | 4
// | 2 = 7. The entry with the null name ends the list.
const Parse_FlagName kFlags[] = {{"A", 1}, {"B", 2}, {"C", 4}, {NULL, 0}};
// A constant carries a float and an integer, and the row type picks one: "half" through fconst
// stores 0.5, while "FULL" through iconst stores 10, not 1.
const Parse_Constant kConstants[] = {{"half", 0.5f, 5}, {"full", 1, 10}, {NULL, 0, 0}};

// Owns the strings that parsing stores in Record::s. It lives from SetUp to TearDown, so such a
// pointer is good for the length of one test.
Mem_Zone *g_stringZone;

// For rows that need just a name, a type and an offset into Record. Rows with a sub-table, flags,
// constants, a callback or a resource type are written out in full.
#define ROW(name, type, field) {name, type, offsetof(Record, field), NULL, NULL, 0, 0, NULL, NULL, NULL, NULL}
#define END {NULL, 0, 0, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL}

// The offsets count from the start of an Inner, so this table must go together with a data pointer
// to an Inner, not to a Record.
const Parse_FieldDef kInnerFields[] = {
    {"a", PARSE_FIELD_FLOAT, offsetof(Inner, a), NULL, NULL, 0, 0, NULL, NULL, NULL, NULL},
    {"b", PARSE_FIELD_INT, offsetof(Inner, b), NULL, NULL, 0, 0, NULL, NULL, NULL, NULL},
    END,
};

/* The callback reads one word and goes on with the inner table in the record's inner structure. */
void SwitchToInner(Shell_Lexer *lexer, const char *, void **data, const Parse_FieldDef **table)
{
    // Takes the word after "switch". Left unread, it would be looked up as a field name. The data
    // pointer and the table are then changed together, because the offsets of one fit just the
    // structure of the other.
    Shell_Lexer_NextToken(lexer);
    *data = &((Record *)*data)->inner;
    *table = kInnerFields;
}

// Not const, because SetUp writes the string zone and the extra object into it. The order of rows
// matters: SetUp reaches the "string" row by its index, 5. The offsets of "image" and "height" are
// those of Material, since these rows fill the extra object instead of the record. "bad" has a
// type number the parser rejects.
Parse_FieldDef g_fields[] = {
    ROW("float", PARSE_FIELD_FLOAT, f),
    ROW("vector", PARSE_FIELD_FLOAT3, v),
    ROW("int", PARSE_FIELD_INT, i),
    {"fconst", PARSE_FIELD_FLOATCONST, offsetof(Record, fc), NULL, NULL, 0, 0, NULL, NULL, NULL, kConstants},
    {"iconst", PARSE_FIELD_INTCONST, offsetof(Record, ic), NULL, NULL, 0, 0, NULL, NULL, NULL, kConstants},
    ROW("string", PARSE_FIELD_STRING, s),
    {"flags", PARSE_FIELD_FLAGS, offsetof(Record, flags), NULL, NULL, 0, 0, NULL, NULL, kFlags, NULL},
    {"inner", PARSE_FIELD_STRUCT, offsetof(Record, inner), kInnerFields, NULL, 0, 0, NULL, NULL, NULL, NULL},
    {"one", PARSE_FIELD_SUBFIELD, offsetof(Record, one), kInnerFields, NULL, 0, 0, NULL, NULL, NULL, NULL},
    {"sound", PARSE_FIELD_RESOURCE, offsetof(Record, sound), NULL, NULL, RESOURCE_TYPE_SOUND, 0, NULL, NULL, NULL,
     NULL},
    {"image", PARSE_FIELD_RESOURCE, offsetof(Material, glow), NULL, NULL, RESOURCE_TYPE_TEXTURE, TEXTUREFLAG_MIPMAP,
     NULL, NULL, NULL, NULL},
    {"height", PARSE_FIELD_RESOURCE, offsetof(Material, normal), NULL, NULL, RESOURCE_TYPE_TEXTURE,
     TEXTUREFLAG_HEIGHTMAP, NULL, NULL, NULL, NULL},
    {"switch", PARSE_FIELD_CALLBACK, 0, NULL, SwitchToInner, 0, 0, NULL, NULL, NULL, NULL},
    ROW("bad", 3, f),
    END,
};

// Brings up the engine parts that parsing needs and ties the shared table to this test's own zone
// and Material. The tests then go through Parse, comparing the printed text as well as the stored
// values.
class ParseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Test_EngineUp();
        File_Init();
        Resource_Init();
        g_stringZone = Mem_CreateZone("parse test", NULL, 0, 0, __FILE__, __LINE__);
        // Index 5 must stay the "string" row. A row inserted before it in g_fields would send the
        // zone to the wrong field.
        g_fields[5].stringZone = g_stringZone;
        memset(&extra, 0, sizeof(extra));
        // Gives the texture rows their target. It is cleared above, so a test can tell a
        // registered texture from an untouched member.
        Parse_SetResourceExtra(g_fields, &extra);
    }
    void TearDown() override
    {
        // The table is global and outlives the fixture object, so the pointer to its member has to
        // be taken out before that object goes. The remaining steps undo SetUp in reverse order.
        Parse_SetResourceExtra(g_fields, NULL);
        Mem_FreeZone(g_stringZone);
        Resource_Shutdown();
        File_Shutdown();
        Test_EngineDown();
    }
    /* Parses text into a fresh record (or into nothing) and gives what was printed. */
    std::string Parse(const char *text, Record *record, const Parse_FieldDef *table = g_fields, int depth = 0)
    {
        // A new lexer for each call makes line numbers in messages start again at 1. With the
        // default depth of 0 an unknown word is reported; at a greater depth it is handed back to
        // the caller.
        return Test_Captured([&] {
            Shell_Lexer lexer;
            Shell_Lexer_Init(&lexer, text, NULL);
            Parse_Fields(&lexer, "test.txt", record, table, depth);
            Shell_Lexer_Free(&lexer);
        });
    }

    // Target of the "image" and "height" rows, whose offsets are taken from Material.
    Material extra;
};

} // namespace

TEST_F(ParseTest, EveryFieldTypeStoresItsValue)
{
    Record r;
    // The flags row ORs into the old value, so the record must start at zero for the exact sum
    // below to hold.
    memset(&r, 0, sizeof(r));
    // Names match whatever their case. "float" is no name of the inner table, so it ends "inner"
    // and stores 2.5 over the earlier 1.5. "one" takes a single pair, B 3, after which "sound" is
    // read at the top level again.
    EXPECT_EQ(Parse("FLOAT 1.5 Vector 1 -2 3 int -7 fconst half iconst FULL string \"two words\" flags A | 4 | b\n"
                    "inner a 0.25 b 9 float 2.5 one B 3 sound sounds/hit.wav",
                    &r),
              "");
    EXPECT_FLOAT_EQ(r.f, 2.5f);
    EXPECT_FLOAT_EQ(r.v[0], 1);
    EXPECT_FLOAT_EQ(r.v[1], -2);
    EXPECT_FLOAT_EQ(r.v[2], 3);
    EXPECT_EQ(r.i, -7);
    EXPECT_FLOAT_EQ(r.fc, 0.5f);
    EXPECT_EQ(r.ic, 10);
    ASSERT_NE(r.s, nullptr);
    EXPECT_STREQ(r.s, "two words");
    EXPECT_EQ(r.flags, 1 | 4 | 2);
    EXPECT_FLOAT_EQ(r.inner.a, 0.25f);
    EXPECT_EQ(r.inner.b, 9);
    EXPECT_EQ(r.one.b, 3);
    // Relies on a second registration with the same arguments giving the number of the first. The
    // next check rules out that both are merely 0.
    EXPECT_EQ(r.sound, Resource_Register(RESOURCE_TYPE_SOUND, "sounds/hit.wav", 0, 0, 0, 0));
    EXPECT_NE(r.sound, 0);

    /* Numbers where constants may stand; flags OR into what is there; a string's old copy stays in its zone. */
    char *first = r.s;
    // The same record is used again: flags go from 7 to 7 | 16 = 23, 12.9 is cut to 12, and the
    // oversized integer stops at the largest 32-bit value.
    EXPECT_EQ(Parse("fconst 2.5 iconst 12.9 flags 16 string word int 99999999999", &r), "");
    EXPECT_FLOAT_EQ(r.fc, 2.5f);
    EXPECT_EQ(r.ic, 12);
    EXPECT_EQ(r.flags, 7 | 16);
    EXPECT_STREQ(r.s, "word");
    EXPECT_STREQ(first, "two words");
    EXPECT_EQ(r.i, 2147483647);
}

TEST_F(ParseTest, ValueErrorsNameTheFieldAndLeaveIt)
{
    // One faulty text, the exact output it must print, and a check of the record afterwards.
    struct Case {
        const char *text;
        std::string output;
        std::function<void(const Record &)> check;
    };
    // The expected texts must match to the character, including the two spacings "test.txt:1:" and
    // "test.txt: 1:". In the last case the line given is 4, where the bad token x stands, not 3,
    // where the field name is.
    const Case cases[] = {
        {"float .5 float 4", "^3test.txt:1: Error: floating point value expected for field ^7float\n",
         [](const Record &r) { EXPECT_FLOAT_EQ(r.f, 4); }},
        {"vector 1 x 3", "^3test.txt:1: Error: floating point value expected for field ^7vector\n",
         [](const Record &r) {
             // A bad component is skipped by itself: x uses up the second place, which keeps its
             // 42, and 3 still lands in the third.
             EXPECT_FLOAT_EQ(r.v[0], 1);
             EXPECT_FLOAT_EQ(r.v[1], 42);
             EXPECT_FLOAT_EQ(r.v[2], 3);
         }},
        {"vector \"1\" 2", /* the end of the text stands for the third number */
         "^3test.txt:1: Error: floating point value expected for field ^7vector\n"
         "^3test.txt:1: Error: floating point value expected for field ^7vector\n",
         [](const Record &r) { EXPECT_FLOAT_EQ(r.v[1], 2); }},
        {"int 1e3", "^3test.txt:1: Error: integer value expected for field ^7int\n",
         [](const Record &r) { EXPECT_EQ(r.i, 42); }},
        {"fconst nope", "^3test.txt: 1: Error: Unknown constant ^7nope^3 for field ^7fconst\n",
         [](const Record &r) { EXPECT_FLOAT_EQ(r.fc, 42); }},
        {"iconst {5}", "^3test.txt: 1: Error: Constant or integer value expected for field ^7iconst\n",
         [](const Record &r) { EXPECT_EQ(r.ic, 42); }},
        {"string 12", "^3test.txt:1: Error: String expected\n", [](const Record &r) { EXPECT_EQ(r.s, nullptr); }},
        {"flags A|B", "^3test.txt: 1: Error: Unknown flag ^7A|B^3 for field ^7flags\n",
         [](const Record &r) { EXPECT_EQ(r.flags, 42); }},
        {"flags C | ( float 1",
         "^3test.txt: 1: Error: Flagname or integer value expected for field ^7flags\n",
         [](const Record &r) {
             // C was ORed in before the bad token turned up, and it stays: 42 | 4 = 46. The "(" is
             // consumed, so "float 1" after it is read as usual.
             EXPECT_EQ(r.flags, 42 | 4);
             EXPECT_FLOAT_EQ(r.f, 1);
         }},
        {"flags A |", "^3test.txt: 1: Error: Flagname or integer value expected for field ^7flags\n",
         [](const Record &r) { EXPECT_EQ(r.flags, 43); }},
        {"sound 5", "^3test.txt:1: Error: string expected for field ^7sound\n",
         [](const Record &r) { EXPECT_EQ(r.sound, 42); }},
        {"bad 1", "^3test.txt:1: Engine error, invalid field type 3\n^3test.txt:1 Error: Unexpected token ^71\n",
         [](const Record &r) { EXPECT_FLOAT_EQ(r.f, 42); }},
        {"float 1\n\n  float\n x", "^3test.txt:4: Error: floating point value expected for field ^7float\n",
         [](const Record &r) { EXPECT_FLOAT_EQ(r.f, 1); }},
    };
    for (const Case &c : cases) {
        Record r;
        memset(&r, 0, sizeof(r));
        // 42 marks a member as untouched, which a zero could not do for a parser that stores 0 on
        // error. The string pointer stays null and is checked as such.
        r.f = r.v[0] = r.v[1] = r.v[2] = r.fc = 42;
        r.i = r.ic = r.flags = r.sound = 42;
        EXPECT_EQ(Parse(c.text, &r), c.output) << c.text;
        c.check(r);
    }
}

TEST_F(ParseTest, NamesAndTokensOutsideTheTable)
{
    // The three numbers are the values expected afterwards in r.f, r.inner.a and r.one.a. As the
    // record starts cleared, 0 means that nothing was stored there.
    struct Case {
        const char *text;
        std::string output;
        float f;
        float innerA;
        float oneA;
    };
    // An unknown word is dropped without its value, which is then reported by itself. In "one a 6
    // a 7" the sub-field takes a 6, the second a is unknown at the top level, and 7 is left over
    // as an unexpected token.
    const Case cases[] = {
        /* At the top an unknown word is reported and the next entry read. */
        {"nosuch float 2", "^3test.txt:1: Error: Unknown field type: ^7nosuch\n", 2, 0, 0},
        /* A nested structure ends quietly at a name of the enclosing table. */
        {"inner a 1 float 3 a 4", "^3test.txt:1: Error: Unknown field type: ^7a\n"
                                  "^3test.txt:1 Error: Unexpected token ^74\n",
         3, 1, 0},
        /* One sub-field: an unknown word is reported there and the top level goes on after it. */
        {"one zzz float 5", "^3test.txt:1: Error: Unknown subfield type: ^7zzz\n", 5, 0, 0},
        {"one a 6 a 7", "^3test.txt:1: Error: Unknown field type: ^7a\n^3test.txt:1 Error: Unexpected token ^77\n", 0,
         0, 6},
        {"one 8 float 9", "^3test.txt:1 Error: Unexpected token ^78\n", 9, 0, 0},
        {"5 \"text\" {block} ( \"\" float 1",
         "^3test.txt:1 Error: Unexpected token ^75\n^3test.txt:1 Error: Unexpected token ^7text\n"
         "^3test.txt:1 Error: Unexpected token ^7block\n^3test.txt:1 Error: Unexpected token ^7(\n"
         "^3test.txt:1 Error: Unexpected data.\n",
         1, 0, 0},
        /* A callback reads its own tokens and may change what the rest of the call fills. */
        {"switch anything a 2.5", "", 0, 2.5f, 0},
        {"", "", 0, 0, 0},
    };
    for (const Case &c : cases) {
        Record r;
        memset(&r, 0, sizeof(r));
        EXPECT_EQ(Parse(c.text, &r), c.output) << c.text;
        EXPECT_FLOAT_EQ(r.f, c.f) << c.text;
        EXPECT_FLOAT_EQ(r.inner.a, c.innerA) << c.text;
        EXPECT_FLOAT_EQ(r.one.a, c.oneA) << c.text;
    }

    /* Below the top level the first unknown word is put back for the caller, line and all. */
    Record r;
    memset(&r, 0, sizeof(r));
    Shell_Lexer lexer;
    Shell_Lexer_Init(&lexer, "a 1\nb 2\nfloat 3", NULL);
    // Depth 1 stands for a nested call, and the data pointer is the Inner that the table's offsets
    // count from.
    EXPECT_EQ(Test_Captured([&] { Parse_Fields(&lexer, "test.txt", &r.inner, kInnerFields, 1); }), "");
    EXPECT_EQ(r.inner.b, 2);
    // Reads from the same lexer as a caller would. Had the nested call kept the word, this token
    // would be 3 instead of "float".
    Shell_Lexer_NextToken(&lexer);
    EXPECT_STREQ(lexer.tokenText, "float");
    EXPECT_EQ(lexer.line, 3);
    Shell_Lexer_Free(&lexer);
}

TEST_F(ParseTest, NullDataIsReadAndCheckedButNothingStored)
{
    extra.glow = 0;
    // None of the values shows up as an unexpected token, so they are consumed even with nowhere
    // to store them. The flag name is still looked up, hence the last message.
    EXPECT_EQ(Parse("float 1 inner a 2 one b 3 image x.tga flags Q", NULL),
              "^3test.txt:1: (nil) data pointer, you probably defined data without creating it first\n"
              "^3test.txt:1: (nil) data pointer, you probably defined data without creating it first\n"
              "^3test.txt:1: (nil) data pointer, you probably defined data without creating it first\n"
              "^3test.txt:1: (nil) data pointer, you probably defined data without creating it first\n"
              "^3test.txt:1: (nil) data pointer, you probably defined data without creating it first\n"
              "^3test.txt:1: (nil) data pointer, you probably defined data without creating it first\n"
              "^3test.txt: 1: Error: Unknown flag ^7Q^3 for field ^7flags\n");
    // The extra object is set here, yet a null record also keeps the texture row from storing into
    // it.
    EXPECT_EQ(extra.glow, 0);
    EXPECT_EQ(Resource_GetCount(RESOURCE_TYPE_TEXTURE), 1);
}

TEST_F(ParseTest, TextureRowsRegisterIntoTheExtraObject)
{
    Record r, untouched;
    memset(&r, 0, sizeof(r));
    memset(&untouched, 0, sizeof(untouched));
    EXPECT_EQ(Parse("image \"models/a b.tga\" height h.tga 2.5", &r), "");
    // Compares the whole bytes, padding included, which is why both records were cleared with
    // memset. It shows that the Material offsets were not applied to the record.
    EXPECT_EQ(memcmp(&r, &untouched, sizeof(r)), 0);
    EXPECT_EQ(extra.glow, Texture_Register("models/a b.tga", 0, TEXTUREFLAG_MIPMAP, 0));
    EXPECT_EQ(extra.normal, Texture_Register("h.tga", 0, TEXTUREFLAG_HEIGHTMAP, 2.5));

    /* The extra object's material flags adjust the row's texture flags. */
    extra.flags = MATERIALFLAG_NO_MIPMAP;
    EXPECT_EQ(Parse("image b.tga", &r), "");
    // The row asks for TEXTUREFLAG_MIPMAP and the material flag takes it away, so the matching
    // registration has texture flags 0.
    EXPECT_EQ(extra.glow, Texture_Register("b.tga", 0, 0, 0));

    /* A height map needs its number; the token read in its place is consumed. */
    EXPECT_EQ(Parse("height h2.tga float 7", &r), "^3test.txt:1: Error: Bumpintensity expected after texture file.\n"
                                                  "^3test.txt:1 Error: Unexpected token ^77\n");
    // The texture is registered in spite of the error, with an intensity of 0. The word "float"
    // was used up as the missing number, so r.f stays 0 below.
    EXPECT_EQ(extra.normal, Texture_Register("h2.tga", 0, TEXTUREFLAG_HEIGHTMAP, 0));
    EXPECT_FLOAT_EQ(r.f, 0);

    /* Without an extra object a texture row stores nothing. */
    Parse_SetResourceExtra(g_fields, NULL);
    // Holds the number of b.tga from above. If c.tga were stored after all, the value would
    // differ.
    int glow = extra.glow;
    EXPECT_EQ(Parse("image c.tga", &r), "");
    EXPECT_EQ(extra.glow, glow);
    EXPECT_EQ(memcmp(&r, &untouched, sizeof(r)), 0);
}
