// Opening files dropped on the viewer's window.
#include "app/dropped_files.h"

#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/window/message_queue.h"

#include <filesystem>
#include <utility>

namespace qelt
{

using namespace platform;

cDroppedFiles::cDroppedFiles(std::string programPath, WindowHandle host, uint32_t builtMessage,
                             LoadFunction load)
    : programPath_(std::move(programPath)), host_(host), builtMessage_(builtMessage),
      load_(std::move(load))
{
}

cDroppedFiles::~cDroppedFiles()
{
    // closing_ is set before join so the build watch returns false and a running builder stops,
    // letting join return.
    closing_ = true;
    join();
}

void cDroppedFiles::join()
{
    if (builder_.joinable())
        builder_.join();
}

void cDroppedFiles::drop(uintptr_t handle)
{
    const std::vector<std::string> files = droppedFiles(handle);
    // The drop is finished as soon as its file names have been copied out, including when the list
    // is empty.
    finishDrop(handle);
    if (files.empty())
        return;
    if (files.size() > 1)
        debugOutput("Viewer: several files dropped; the first is opened\n");
    open(files.front());
}

void cDroppedFiles::open(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
    {
        messageBox("Error", "Cannot open the dropped file \"" + path + "\": no such file");
        return;
    }
    if (!isModelFile(path))
    {
        // A scene archive is loaded directly, with its path also used as its name.
        load_(path, path);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Only one model build runs at a time: building_ stays set until built() takes it, so a
        // second model drop is refused meanwhile.
        if (building_)
        {
            messageBox("Error", "The model \"" + model_ + "\" is still being imported");
            return;
        }
        model_ = path;
        building_ = std::make_unique<cTemporaryModelArchive>();
    }
    // The previous builder thread has already finished its work here, but it must be joined before
    // thread_ is assigned, since assigning to a joinable thread terminates the program.
    join();
    debugOutput(("Viewer: importing the dropped model \"" + path + "\"\n").c_str());
    builder_ = std::thread(
        [this, path]
        {
            std::string error;
            cTemporaryModelArchive* archive = nullptr;
            {
                std::lock_guard<std::mutex> guard(lock_);
                archive = building_.get();
            }
            // Only this thread touches the archive until the message below is handled.
            const bool ok = archive->build(programPath_, path, &error,
                                           [this](auto, auto) { return !closing_; });
            {
                std::lock_guard<std::mutex> guard(lock_);
                buildOk_ = ok;
                buildError_ = std::move(error);
            }
            // The result is stored under the lock before the message is posted, so built() finds
            // it once the host handles the message.
            postMessage(host_, builtMessage_, 0, 0);
        });
}

void cDroppedFiles::built()
{
    // Joining first guarantees that the builder thread has ended before its archive is taken.
    join();
    std::unique_ptr<cTemporaryModelArchive> archive;
    std::string model, error;
    bool ok = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        archive = std::move(building_);
        model = std::move(model_);
        error = std::move(buildError_);
        ok = buildOk_;
    }
    // With no archive, for example after a second call for the same build, there is nothing to
    // load.
    if (!archive)
        return;
    if (!ok)
    {
        messageBox("Error", "Cannot import the model \"" + model + "\": " + error);
        return;
    }
    const std::string path = archive->archive();
    // The archive is kept rather than destroyed because the engine may still be reading its file.
    archives_.push_back(std::move(archive));
    load_(path, model);
}

} // namespace qelt
