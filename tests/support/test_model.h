/*
 * test_model.h -- what the model tests share: the engine services with a
 * game folder, the file layer and the resource cache; models read from
 * text, and text with one edit; the console lines a call prints.
 */
#ifndef TEST_MODEL_H
#define TEST_MODEL_H

#include <memory>
#include <string>
#include <vector>

#include "model.h"
#include "test_support.h"

/* Engine, file layer on a fresh game folder and resource cache; all taken down again. */
struct TestModelFiles {
    std::unique_ptr<TestGameFolders> folders;
    Mem_Zone *zone = nullptr; /* for models the test builds itself */

    TestModelFiles();
    ~TestModelFiles();
    TestModelFiles(const TestModelFiles &) = delete;
    TestModelFiles &operator=(const TestModelFiles &) = delete;

    /* Writes a file below the game folder; false when it could not. */
    bool Put(const std::string &name, const std::string &contents);
};

/* Begins model in zone and reads text named name through Model_Build_Import (which finishes it); its result. */
int Test_ImportModel(Model *model, Mem_Zone *zone, const std::string &text, const char *name);

/* Positions of triangle t's corners, in corner order, as (x, y, z) triples. */
std::vector<std::vector<float>> Test_TriangleCorners(const Model *model, uint32_t t);

/* text with the first find replaced by replace; a test failure, and text unchanged, when find is not in it. */
std::string Test_Edited(const std::string &text, const char *find, const char *replace);

/* Boxes of a test model: lower corner, extent along x, y, z, and the material of the box's own batch. */
struct TestBox {
    float x, y, z;    /* the lower corner */
    float w, d, h;    /* its extent along x, y, z */
    const char *material;
};

/* One joint at the origin, as model's whole skeleton (a skeletal model being built in zone). */
void Test_ModelOneJoint(Model *m, Mem_Zone *zone);

/*
 * A model of boxes, one batch per box in order, handed to the resource cache
 * as loaded. A skeletal model has one joint at the origin that every vertex
 * follows.
 */
int Test_BoxModel(const char *name, const std::vector<TestBox> &boxes, bool skeletal);

#endif
