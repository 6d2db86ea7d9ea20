/*
 * model.cpp -- stand-in: no index has a model.
 */
#include "model.h"

#include <stddef.h>

Model *Model_Get(int index)
{
    (void)index;
    return NULL;
}
