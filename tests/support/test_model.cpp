/*
 * Sets up the engine, file layer and resource cache around a model test, and builds models either
 * by importing text or by adding vertices and triangles directly. TestModelFiles owns the
 * environment: its constructor starts the services in dependency order and its destructor undoes
 * them. Both building paths go through Model_Build_Begin; the box path registers a resource entry
 * first and allocates the model in that entry's zone.
 */
#include "test_model.h"

#include <gtest/gtest.h>
#include <string.h>

#include "material.h"
#include "nfile.h"
#include "resource.h"

TestModelFiles::TestModelFiles()
{
    Test_EngineUp();
    folders.reset(new TestGameFolders());
    File_Init();
    File_SetBaseDirs(folders->work.c_str(), "~/.brasmok/");
    File_AddGameDir("base/");
    Resource_Init();
    zone = Mem_CreateZone("model test", NULL, 0, 0, __FILE__, __LINE__);
}

TestModelFiles::~TestModelFiles()
{
    // The zone goes while the memory system is still up, and the folders are deleted only after
    // the file layer that was pointed at them has shut down.
    Mem_FreeZone(zone);
    Resource_Shutdown();
    File_Shutdown();
    folders.reset();
    Test_EngineDown();
}

bool TestModelFiles::Put(const std::string &name, const std::string &contents)
{
    return Test_WriteFile(folders->base + name, contents) == 1;
}

int Test_ImportModel(Model *model, Mem_Zone *zone, const std::string &text, const char *name)
{
    Model_Build_Begin(model, zone, 0, 32768, 16384);
    return Model_Build_Import(model, text.size(), text.data(), name);
}

std::vector<std::vector<float>> Test_TriangleCorners(const Model *model, uint32_t t)
{
    std::vector<std::vector<float>> corners;
    for (int c = 0; c < 3; c++) {
        // element3i holds three vertex numbers per triangle and vertex3f three floats per vertex.
        // For t = 2, c = 1 this reads element3i[7]; if that is 5, the position starts at float 15.
        // The size_t cast keeps the multiplication from wrapping in 32 bits.
        const float *p = model->vertex3f + 3 * (size_t)model->element3i[3 * (size_t)t + c];
        corners.push_back({p[0], p[1], p[2]});
    }
    return corners;
}

std::string Test_Edited(const std::string &text, const char *find, const char *replace)
{
    std::string edited = text;
    size_t at = edited.find(find);
    if (at == std::string::npos)
        ADD_FAILURE() << "no " << find;
    else
        edited.replace(at, strlen(find), replace);
    return edited;
}

void Test_ModelOneJoint(Model *m, Mem_Zone *zone)
{
    m->numtransforms = m->maxtransforms = 1;
    m->transforms = (ModelTransform *)Mem_Alloc(zone, sizeof(ModelTransform), __FILE__, __LINE__);
    m->transforms[0].parent = -1;
    Mat4_SetIdentity(&m->transforms[0].absolute);
    Mat4_SetIdentity(&m->transforms[0].inverseabsolute);
    Mat4_SetIdentity(&m->transforms[0].relative);
    Mat4_SetIdentity(&m->transforms[0].inverserelative);
}

/* The six faces of a box as corner numbers (bit 0 x, bit 1 y, bit 2 z), counter-clockwise from outside. */
static const int kFaces[6][4] = {{5, 1, 3, 7}, {6, 2, 0, 4}, {7, 3, 2, 6}, {4, 0, 1, 5}, {4, 5, 7, 6}, {1, 0, 2, 3}};

// Corner k takes the far side of each axis whose bit is set: corner 5 (binary 101) lies at x + w,
// y, z + h. The face {5, 1, 3, 7} then becomes triangles 5, 1, 3 and 5, 3, 7, which share the
// diagonal 5-3 and keep the winding. The eight corners are shared by all six faces.
int Test_BoxModel(const char *name, const std::vector<TestBox> &boxes, bool skeletal)
{
    int index = Model_Register(name, 0);
    Resource_Entry *entry = Resource_BeginLoad(RESOURCE_TYPE_MODEL, index, Model_UnloadCallback);
    Model *m = (Model *)Mem_Alloc(entry->zone, sizeof(Model), __FILE__, __LINE__);
    const unsigned char joints[4] = {0, 0, 0, 0};
    const unsigned char weights[4] = {255, 0, 0, 0};

    Model_Build_Begin(m, entry->zone, skeletal, 1024, 1024);
    if (skeletal)
        Test_ModelOneJoint(m, entry->zone);
    for (const TestBox &b : boxes) {
        int material = Material_Register(b.material, 1);
        uint32_t corner[8];
        for (int k = 0; k < 8; k++)
            corner[k] = Model_Build_AddVertex(m, b.x + ((k & 1) ? b.w : 0), b.y + ((k & 2) ? b.d : 0),
                                              b.z + ((k & 4) ? b.h : 0), 0, 0, 0, (float)(k & 1), (float)(k >> 1 & 1),
                                              -1, skeletal ? joints : NULL, skeletal ? weights : NULL);
        for (const auto &f : kFaces) {
            Model_Build_AddTriangle(m, material, corner[f[0]], corner[f[1]], corner[f[2]]);
            Model_Build_AddTriangle(m, material, corner[f[0]], corner[f[2]], corner[f[3]]);
        }
    }
    Model_Build_Finish(m);
    entry->data = m;
    return index;
}
