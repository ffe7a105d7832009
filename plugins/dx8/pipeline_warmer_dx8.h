// The pipelines a scene's draws will most likely ask for, made on a thread of the plug-in's own
// while the scene loads, so that its first frame finds them made instead of making them itself.
//
// Threads: the warmer's thread only calls cPipelineCache::prepare (which is safe beside the
// drawing thread) and reads the effect store, which does not change once built. add, stop and
// wait are called from one thread at a time (the renderer's owner).
#pragma once

#include "plugins/dx8/effect_store_dx8.h"
#include "plugins/dx8/pipelines_dx8.h"

#include <atomic>
#include <deque>
#include <mutex>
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
// from a buffer of the effect's vertex format with its texture loaded, as triangles, with fog on
// or off. Each key once. wireframeAllowed: the device draws polygons as lines.
std::vector<cLikelyPipeline> likelyPipelines(const cEffectStoreDX8& effects,
                                             bool wireframeAllowed, bool fog);

class cPipelineWarmer
{
  public:
    cPipelineWarmer() = default;
    cPipelineWarmer(const cPipelineWarmer&) = delete;
    cPipelineWarmer& operator=(const cPipelineWarmer&) = delete;
    ~cPipelineWarmer() { stop(); }

    // Makes the pipelines of wanted in order, after those asked for before, on a thread of its
    // own (which ends when it has made them all); cache outlives the thread.
    void add(cPipelineCache& cache, std::vector<cLikelyPipeline> wanted);
    // Ends the thread: the pipeline being made is finished, the rest are left to their draws.
    void stop();
    // Waits until every pipeline asked for has been made.
    void wait();

  private:
    void makeAll(cPipelineCache& cache);

    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::deque<cLikelyPipeline> wanted_; // guarded by lock_
    bool running_ = false;               // the thread works on wanted_; guarded by lock_
};

} // namespace qelt::dx8
