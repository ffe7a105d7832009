// Files dropped on the viewer's window: a scene archive is loaded in place of the scene shown; a
// model file is first built into a temporary scene archive, as a model named on the command line
// is, on a thread of its own so that the window keeps answering while the builder runs.
#pragma once

#include "app/model_scene.h"
#include "platform/window/window.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qelt
{

class cDroppedFiles
{
  public:
    // load opens a scene archive on the host thread. A finished model build posts builtMessage
    // to host, whose procedure then calls built().
    using LoadFunction = std::function<void(const std::string& path, const std::string& name)>;
    cDroppedFiles(std::string programPath, platform::WindowHandle host, uint32_t builtMessage,
                  LoadFunction load);
    // Stops a build still running; the temporary archives go with their folders.
    ~cDroppedFiles();
    cDroppedFiles(const cDroppedFiles&) = delete;
    cDroppedFiles& operator=(const cDroppedFiles&) = delete;

    // Opens the first file of a drop (the view shows one scene); the drop is finished here.
    void drop(uintptr_t handle);
    // A model build ended: its archive is loaded, or the reason it failed is shown.
    void built();

  private:
    void open(const std::string& path);
    void join();

    const std::string programPath_;
    const platform::WindowHandle host_;
    const uint32_t builtMessage_;
    const LoadFunction load_;

    std::thread builder_;
    std::atomic<bool> closing_{false}; // set when the window goes: a running build is cancelled
    std::mutex lock_; // guards the result of the build below while the builder runs
    std::string model_;
    std::unique_ptr<cTemporaryModelArchive> building_;
    bool buildOk_ = false;
    std::string buildError_;
    // Archives of earlier drops: the engine may still read them.
    std::vector<std::unique_ptr<cTemporaryModelArchive>> archives_;
};

} // namespace qelt
