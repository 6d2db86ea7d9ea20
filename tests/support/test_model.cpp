#include "test_model.h"

#include <gtest/gtest.h>
#include <string.h>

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
