// The start-up timeline of a built scene.
#include "tools/scene_builder/startup_timeline.h"

#include "scene/scene.h"
#include "scene/segment_dummy.h"
#include "scene/timeline.h"

#include <algorithm>

namespace qelt::builder
{

bool addStartupTimeline(cScene& scene, const cStartupCommands& commands,
                        const cComponentFinder& find, std::string& problem)
{
    if (commands.empty())
        return true;
    cRef<cTimeline> timeline(new cTimeline("StartupTimeline"));
    timeline->loop = false;
    timeline->in = 0;
    timeline->out = 1;
    for (const auto& [time, text] : commands)
    {
        // A second beyond the last command, so that the last one is crossed before the end.
        timeline->out = std::max(timeline->out, time + 1000);
        cRef<cExpression> compiled = compileAction(text, find, problem);
        if (!compiled)
            return false;
        timeline->actions[0].emplace(time, compiled);
    }
    cRef<cSegmentDummy> holder(new cSegmentDummy("Startup"));
    scene.worldRoot()->addChild(holder.get());
    timeline->setFreeRunning(true);
    timeline->attachTo(*holder);
    holder->addTimeline(timeline.get());
    return true;
}

} // namespace qelt::builder
