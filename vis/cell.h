// What a cell holds: its objects, those whose matrix is unusable, and the hierarchy over the
// rest, rebuilt when an object comes, goes or moves.
#pragma once

#include "vis/bvh.h"
#include "vis/dpvs.h"

#include <vector>

namespace DPVS
{

struct Cell::Contents
{
    std::vector<Object*> objects; // not owned; each knows its slot
    Bvh hierarchy;
    std::vector<Object*> unusable; // rebuilt with the hierarchy
    bool changed = true;

    // Brings the hierarchy up to date with the objects.
    void refresh();
};

} // namespace DPVS
