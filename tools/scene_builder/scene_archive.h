// The files of a built scene and their archive: "mode.dat", "core.dat" (header and scene stream)
// and every file the scene names, stored under the names the scene uses.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qelt
{
class cScene;
}

namespace qelt::builder
{

// The window mode the viewer takes from "mode.dat".
struct cViewMode
{
    int32_t width = 800;
    int32_t height = 600;
    bool fullscreen = false;
    bool stereo = false;
};

// The 18 bytes of "mode.dat": width, height, full screen, stereo, dr 0, snd 1.
std::vector<uint8_t> modeFile(const cViewMode& mode);

// "core.dat": the scene file header (magic, version 3, the mode's size, two unused flags, play on
// start) followed by the scene written with the stream writer.
std::vector<uint8_t> coreFile(cScene& scene, const cViewMode& mode, bool playOnStart);

// Files the scene names, by the name it uses for them (names compare without regard to case when
// the viewer opens them, so two names that differ only in case are one file).
class cSceneFiles
{
  public:
    // Adds a file's bytes under `name`; false when another file already uses the name (in any case).
    bool add(const std::string& name, std::vector<uint8_t> bytes);
    // Reads a file from disk under a name derived from its base name, made unique when another file
    // already has it; returns the name, or empty with `error` set when the file cannot be read.
    std::string addFromDisk(const std::string& path, std::string& error);
    const std::map<std::string, std::vector<uint8_t>>& files() const { return files_; }

  private:
    std::map<std::string, std::vector<uint8_t>> files_;   // name -> bytes
    std::map<std::string, std::string> lowerNames_;       // lower-case name -> name
    std::map<std::string, std::string> fromDisk_;         // resolved path -> name
};

// The whole scene archive: "mode.dat", "core.dat", then the scene's files by name.
std::vector<uint8_t> sceneArchive(const std::vector<uint8_t>& mode, const std::vector<uint8_t>& core,
                                  const cSceneFiles& files);

} // namespace qelt::builder
