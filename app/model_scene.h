// Showing a model file (OBJ, glTF, Collada, ...) instead of a scene archive: qelt_viewer hands it
// to the scene builder program, which writes a scene archive with its default camera, light and
// navigation body, and views that archive.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace qelt
{

// True when the path names a model format the scene builder imports (by its extension, without
// regard to case); everything else is taken as a scene archive.
bool isModelFile(const std::string& path);

// The scene builder "qelt_build" the program uses: beside the program, in "tools/" beside it, or
// on PATH. Empty when there is none.
std::string findSceneBuilder(const std::string& programPath);

// Called about ten times a second while the builder runs, with how long it has run and its
// resident memory; false cancels the build.
using BuildWatch = std::function<bool(std::chrono::milliseconds elapsed, uint64_t residentBytes)>;

// What a build may take before it is stopped: kBuildWallTime, and the memory named in MiB by
// QELT_BUILD_MEMORY_MB or else half the machine's.
constexpr std::chrono::minutes kBuildWallTime{20};
uint64_t buildMemoryLimit();

// A watch that cancels the build when a close signal arrives and, once the build has run a
// second, tells on stderr every two seconds how long and how much memory it has taken
// ("PROGRAM: importing the model "MODEL": 3 s, 120 MiB (Ctrl+C cancels)").
BuildWatch buildProgressOnTerminal(const std::string& program, const std::string& model);

// Builds the model into the archive out with the builder's defaults ("qelt_build MODEL -o OUT").
// What the builder prints is not shown; false with the reason in error when the builder is
// missing, cannot be run, fails (its exit code, then the end of what it wrote to stderr), passes
// the wall time or the memory a build may take, or the watch cancels it.
bool buildSceneFromModel(const std::string& builder, const std::string& model,
                         const std::string& out, std::string* error, const BuildWatch& watch = {});

// A model built into a scene archive in a new folder under the temporary folder that only this
// user can enter ("qelt_model_XXXXXX/NAME.arc"). The folder and everything in it go when the
// object does, and when a signal ends the process at once.
class cTemporaryModelArchive
{
  public:
    cTemporaryModelArchive() = default;
    ~cTemporaryModelArchive();
    cTemporaryModelArchive(const cTemporaryModelArchive&) = delete;
    cTemporaryModelArchive& operator=(const cTemporaryModelArchive&) = delete;

    // Builds the model with the builder found for programPath; false with the reason in error.
    bool build(const std::string& programPath, const std::string& model, std::string* error,
               const BuildWatch& watch = {});
    const std::string& archive() const { return archive_; }
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
    std::string archive_;
};

} // namespace qelt
