// The pipelines a scene's draws will most likely ask for, made on a thread of the plug-in's own
// while the scene loads, so that its first frame finds them made instead of making them itself.
//
// Threads: the warmer's thread only calls cPipelineCache::prepare (which is safe beside the
// drawing thread) and reads the effect store, which does not change once built.
#pragma once

#include "plugins/dx8/effect_store_dx8.h"
#include "plugins/dx8/pipelines_dx8.h"

#include <atomic>
#include <thread>
#include <vector>

namespace qelt::dx8
{

struct cLikelyPipeline
{
    cPipelineKey key;
    const std::vector<cStreamElement>* streams = nullptr; // the pass's program's, kept by the store
};

// The pipelines of every effect's chosen technique as a material that sets nothing draws it
// from a buffer of the effect's vertex format with its texture loaded, as triangles: without
// fog first, then with it. Each key once. wireframeAllowed: the device draws polygons as lines.
std::vector<cLikelyPipeline> likelyPipelines(const cEffectStoreDX8& effects,
                                             bool wireframeAllowed);

class cPipelineWarmer
{
  public:
    cPipelineWarmer() = default;
    cPipelineWarmer(const cPipelineWarmer&) = delete;
    cPipelineWarmer& operator=(const cPipelineWarmer&) = delete;
    ~cPipelineWarmer() { stop(); }

    // Makes the pipelines of wanted in order on a thread of its own; cache outlives the thread.
    void start(cPipelineCache& cache, std::vector<cLikelyPipeline> wanted);
    // Ends the thread: the pipeline being made is finished, the rest are left to their draws.
    void stop();
    // Waits until every pipeline wanted has been made.
    void wait();

  private:
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

} // namespace qelt::dx8
