// The generated building and town: boxes placed by fixed rules, so the same call makes the same
// scene every time.
#include "tools/scene_builder/large_scene.h"

#include <algorithm>
#include <cmath>

namespace qelt::builder
{
namespace
{

// Sizes are in metres; a wall reaches kWall to each side of its line, so walls are 0.2 m thick,
// and a door leaves a lintel from 2.2 m up to 3 m.
constexpr float kRoom = 8, kHeight = 3, kWall = 0.1f, kDoorWidth = 1, kDoorHeight = 2.2f;
constexpr float kEye = 1.7f;

int sideOf(int count)
{
    // The nearest whole square root, at least 1: 10 rooms gives a side of 3 (9 rooms), 0 gives 1.
    return std::max(1, static_cast<int>(std::lround(std::sqrt(static_cast<double>(count)))));
}

// A wall along axis (0 x, 1 y) from a to b at the other coordinate c; with a door at door (its
// low edge along the wall) unless door is negative.
void addWall(std::vector<cSceneBox>& boxes, int axis, float a, float b, float c, float door,
             int place)
{
    const auto piece = [&](float from, float to, float bottom, float top, const char* name)
    {
        // A span with no length, or one that runs backwards, adds no box.
        if (to - from <= 0)
            return;
        cSceneBox box{name, {}, {}, place};
        box.low =
            axis == 0 ? cVector3f{from, c - kWall, bottom} : cVector3f{c - kWall, from, bottom};
        box.high = axis == 0 ? cVector3f{to, c + kWall, top} : cVector3f{c + kWall, to, top};
        boxes.push_back(box);
    };
    if (door < 0)
    {
        piece(a, b, 0, kHeight, "wall");
        return;
    }
    // The wall is split around the door: one piece from a to the door, one from the door's far
    // edge to b, and a lintel over the opening.
    piece(a, door, 0, kHeight, "wall");
    piece(door + kDoorWidth, b, 0, kHeight, "wall");
    piece(door, door + kDoorWidth, kDoorHeight, kHeight, "lintel");
}

} // namespace

cVector3f cGeneratedScene::eyeAt(int i, int j) const
{
    // This is the centre of cell (i, j); for example, building room (1, 2) with 8 m spacing gives
    // (12, 20, 1.7).
    return {(static_cast<float>(i) + 0.5f) * spacing, (static_cast<float>(j) + 0.5f) * spacing,
            kEye};
}

cGeneratedScene buildingScene(int rooms)
{
    cGeneratedScene scene;
    scene.across = sideOf(rooms);
    scene.spacing = kRoom;
    const int n = scene.across;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            // Places are numbered row by row, so the boxes come out grouped by place in that
            // order.
            const int place = j * n + i;
            const float x0 = static_cast<float>(i) * kRoom, y0 = static_cast<float>(j) * kRoom;
            std::vector<cSceneBox>& boxes = scene.boxes;
            boxes.push_back({"floor", {x0, y0, -0.1f}, {x0 + kRoom, y0 + kRoom, 0}, place});
            // The walls on the low sides of each room; the outer walls on the high sides.
            const float doorX = x0 + 1 + static_cast<float>((i * 7 + j * 13) % 6);
            const float doorY = y0 + 1 + static_cast<float>((i * 11 + j * 5 + 3) % 6);
            // Each room adds only its low-x and low-y walls, so a wall shared by two rooms is made
            // once. The first row and first column get outer walls with no door. The door offset
            // is 1 + (0..5), so the door lies between 1 m and 7 m along the 8 m wall. For example,
            // i = 1, j = 1 gives 20 % 6 = 2, so the door starts at x0 + 3.
            addWall(boxes, 0, x0, x0 + kRoom, y0, j == 0 ? -1 : doorX, place);
            addWall(boxes, 1, y0, y0 + kRoom, x0, i == 0 ? -1 : doorY, place);
            // The high-side outer walls come only from the last row and the last column.
            if (j == n - 1)
                addWall(boxes, 0, x0, x0 + kRoom, y0 + kRoom, -1, place);
            if (i == n - 1)
                addWall(boxes, 1, y0, y0 + kRoom, x0 + kRoom, -1, place);
            // A table with four chairs and a cabinet, placed by the room's number.
            const float tx = x0 + 2.5f + static_cast<float>((place * 3) % 3);
            // The table's y shifts by (place·5) % 3; for example, place 1 gives 2, so ty = y0 +
            // 4.5.
            const float ty = y0 + 2.5f + static_cast<float>((place * 5) % 3);
            boxes.push_back({"table", {tx, ty, 0}, {tx + 1.2f, ty + 0.8f, 0.75f}, place});
            // These are chair corners relative to the table's low corner: left, right, front and
            // back of the 1.2 by 0.8 m top, each chair 0.45 m square.
            const float chairs[4][2] = {
                {-0.6f, 0.15f}, {1.35f, 0.15f}, {0.35f, -0.6f}, {0.35f, 0.95f}};
            for (const auto& c : chairs)
                boxes.push_back({"chair",
                                 {tx + c[0], ty + c[1], 0},
                                 {tx + c[0] + 0.45f, ty + c[1] + 0.45f, 0.9f},
                                 place});
            // The cabinet stands 0.4 to 1.0 m in from the room's high-x edge, near its low-y wall,
            // and is 1.8 m tall.
            boxes.push_back({"cabinet",
                             {x0 + kRoom - 1.0f, y0 + 0.5f, 0},
                             {x0 + kRoom - 0.4f, y0 + 0.9f, 1.8f},
                             place});
        }
    return scene;
}

cGeneratedScene townScene(int houses)
{
    // The house is set 2 m into a 12 m lot, leaving 2 m on each side, so 4 m lies between
    // neighbouring houses.
    constexpr float kLot = 12, kHouse = 8, kHouseHeight = 6;
    cGeneratedScene scene;
    scene.across = sideOf(houses);
    scene.spacing = kLot;
    const int n = scene.across;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            const int place = j * n + i;
            const float x0 = static_cast<float>(i) * kLot, y0 = static_cast<float>(j) * kLot;
            std::vector<cSceneBox>& boxes = scene.boxes;
            boxes.push_back({"ground", {x0, y0, -0.2f}, {x0 + kLot, y0 + kLot, 0}, place});
            const float hx = x0 + 2, hy = y0 + 2;
            boxes.push_back(
                {"house", {hx, hy, 0}, {hx + kHouse, hy + kHouse, kHouseHeight}, place});
            boxes.push_back({"chimney",
                             {hx + 1, hy + 1, kHouseHeight},
                             {hx + 1.8f, hy + 1.8f, kHouseHeight + 1.5f},
                             place});
            // Trees stand near the lot's front edge at both ends; each crown reaches 0.1 m past
            // the lot's low-y edge.
            for (const float t : {0.3f, 10.7f})
            {
                boxes.push_back(
                    {"trunk", {x0 + t, y0 + 0.5f, 0}, {x0 + t + 0.3f, y0 + 0.8f, 2}, place});
                boxes.push_back({"crown",
                                 {x0 + t - 0.6f, y0 - 0.1f, 2},
                                 {x0 + t + 0.9f, y0 + 1.4f, 3.5f},
                                 place});
            }
            // The lamp post is 0.15 m square and 3 m tall, midway along the front edge.
            boxes.push_back({"lamp", {x0 + 6, y0 + 0.3f, 0}, {x0 + 6.15f, y0 + 0.45f, 3}, place});
        }
    return scene;
}

} // namespace qelt::builder
