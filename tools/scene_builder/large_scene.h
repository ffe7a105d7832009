// Large generated scenes for the visibility indices' tests and benchmarks: a building of many
// rooms joined by doors, and a town of houses along streets, as lists of boxes.
#pragma once

#include "core/vector.h"

#include <string>
#include <vector>

namespace qelt::builder
{

// One solid box of a generated scene in world space (z up), and the room or lot it belongs to.
struct cSceneBox
{
    std::string name;
    cVector3f low, high;
    int place = -1;
};

struct cGeneratedScene
{
    std::vector<cSceneBox> boxes;
    int across = 0;    // rooms or lots along each side of the square
    float spacing = 0; // metres from one room or lot to the next
    // The centre of room or lot (i, j) at eye height.
    cVector3f eyeAt(int i, int j) const;
};

// Rooms 8 m square and 3 m high in a square grid of about the number asked for (the nearest
// square): a floor, walls 0.2 m thick, a door 1 m wide and 2.2 m high in every inner wall at a
// place that changes from wall to wall, and six pieces of furniture. About 13 boxes a room.
cGeneratedScene buildingScene(int rooms);
// Houses 8 m square and 6 m high on lots 12 m apart (streets between), about the number asked
// for in a square grid: each lot a ground tile, the house, a chimney, two trees of trunk and
// crown, and a lamp post.
cGeneratedScene townScene(int houses);

} // namespace qelt::builder
