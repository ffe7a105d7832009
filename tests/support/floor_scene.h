// A small scene for the program tests, built by qelt_build: a 320 x 240 view, the visitor at the
// origin looking along +y, and a 60 m floor; descriptions add their own parts after the head.
// Needs QELT_BUILD_PATH.
#pragma once

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

namespace qelt::testing
{

inline const std::string kFloorSceneHead = R"(
[view]
width = 320
height = 240

[start]
position = [0, 0, 0]
heading = 0
eye_height = 1.5

[[model]]
file = "floor.obj"
name = "Floor"
)";

inline const char* const kFloorModel =
    "o Floor\n"
    "v -30 -30 -0.1\nv 30 -30 -0.1\nv 30 30 -0.1\nv -30 30 -0.1\n"
    "v -30 -30 0\nv 30 -30 0\nv 30 30 0\nv -30 30 0\n"
    "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n";

// Builds the scene of description (the head and what follows) with the floor into scene.arc in
// folder; the other files it names are the caller's to write first.
inline void buildFloorScene(const cTempFolder& folder, const std::string& description)
{
    std::ofstream(folder / "floor.obj") << kFloorModel;
    std::ofstream(folder / "scene.toml") << description;
    const cProcessResult built =
        runProcess(QELT_BUILD_PATH, {folder / "scene.toml", "-o", folder / "scene.arc"}, {},
                   folder.path(), std::chrono::seconds(120));
    ASSERT_EQ(built.exitCode, 0) << built.err;
}

} // namespace qelt::testing
