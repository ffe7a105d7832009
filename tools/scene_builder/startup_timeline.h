// Commands a built scene runs once when it starts, from a timeline of their own that plays by
// itself whether or not the scene's other timelines start.
#pragma once

#include "tools/scene_builder/action_text.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qelt
{
class cScene;
}

namespace qelt::builder
{

// A command text and the milliseconds after the start at which it runs.
using cStartupCommands = std::vector<std::pair<int32_t, std::string>>;

// Hangs the segment "Startup" with the timeline "StartupTimeline" under the world root, running
// the commands at their times; nothing when there are none. False with the compiler's one-line
// problem when a command does not compile.
bool addStartupTimeline(cScene& scene, const cStartupCommands& commands,
                        const cComponentFinder& find, std::string& problem);

} // namespace qelt::builder
