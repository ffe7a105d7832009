// The GoogleTest fixture of the navigation tests over the in-memory room of tests/support/room.h.
#pragma once

#include "tests/support/room.h"

#include <gtest/gtest.h>

namespace qelt::testing
{

struct RoomTest : ::testing::Test, cRoom
{
    void SetUp() override { setUp(); }
    void TearDown() override { tearDown(); }
};

} // namespace qelt::testing
