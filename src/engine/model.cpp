/* model.cpp -- model resources (the loader is still to come). */
#include "model.h"

Model *Model_Get(int index)
{
    (void)index;
    return NULL;
}
