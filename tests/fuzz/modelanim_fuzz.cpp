/*
 * Fuzzes the MD5 animation reader; an animation it takes must have the
 * arrays its counts promise, and is evaluated at a few positions with and
 * without loop over all joints. Everything it made lives in one zone,
 * which is emptied after each input.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz_model.h"
#include "modelanim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const double positions[] = {0, 0.3, 0.999, 1, -0.5, 1e30};
    char *copy = (char *)malloc(size ? size : 1);
    ModelAnim anim;

    memcpy(copy, data, size);
    if (ModelAnim_ParseText(&anim, fuzz_model_zone, copy, size, "fuzz.md5anim")) {
        Mat4 *pose;
        if (!anim.numJoints || !anim.numFrames || !anim.joints || !anim.baseframe || !(anim.frameRate > 0) ||
            (anim.numAnimatedComponents && !anim.framedata) || anim.numAnimatedComponents > 6 * anim.numJoints)
            abort();
        pose = (Mat4 *)malloc(sizeof(Mat4) * anim.numJoints);
        for (double position : positions)
            for (int loop = 0; loop < 2; loop++)
                ModelAnim_EvaluateFrames(&anim, position, pose, 1, loop);
        free(pose);
    }
    Mem_FreeZone(fuzz_model_zone);
    fuzz_model_zone = Mem_CreateZone("fuzz", NULL, 0, 0, __FILE__, __LINE__);
    free(copy);
    return 0;
}
