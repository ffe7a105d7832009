// Writing a built scene: mode file, scene file and the archive that carries them with the media.
#include "tools/scene_builder/scene_archive.h"

#include "core/file_buffer.h"
#include "core/stream_save.h"
#include "platform/path.h"
#include "platform/text_compare.h"
#include "scene/scene.h"
#include "tools/pack_writer.h"

#include <algorithm>

namespace qelt::builder
{

namespace
{

// Writes the value as four bytes, lowest byte first, whatever the host's byte order; the cast to
// unsigned keeps the shifts of negative values well defined. For example, 800 (0x320) becomes 20
// 03 00 00.
void putInt(std::vector<uint8_t>& bytes, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

} // namespace

std::vector<uint8_t> modeFile(const cViewMode& mode)
{
    // The layout is 4 + 4 + 1 + 1 + 4 + 4 = 18 bytes, in exactly this order.
    std::vector<uint8_t> bytes;
    putInt(bytes, mode.width);
    putInt(bytes, mode.height);
    bytes.push_back(mode.fullscreen ? 1 : 0);
    bytes.push_back(mode.stereo ? 1 : 0);
    putInt(bytes, 0); // dr
    putInt(bytes, 1); // snd
    return bytes;
}

std::vector<uint8_t> coreFile(cScene& scene, const cViewMode& mode, bool playOnStart)
{
    cFileBuffer file;
    cStreamSave stream(file);
    // The magic packs four characters into one integer, the first character in the lowest byte.
    int32_t magic = 'Q' | 'E' << 8 | 'L' << 16 | 'T' << 24, version = 3;
    int32_t width = mode.width, height = mode.height;
    // One false value fills both unused header flags.
    bool unused = false, play = playOnStart;
    stream.io(magic).io(version).io(width).io(height);
    stream.io(unused).io(unused).io(play);
    stream.writeComponent(&scene);
    // The buffer is local, so its bytes are moved out rather than copied.
    return std::move(file.bytes);
}

bool cSceneFiles::add(const std::string& name, std::vector<uint8_t> bytes)
{
    // The lower-case map decides uniqueness and is filled first, so a clash leaves files_
    // untouched. For example, "Wood.tga" is refused after "wood.TGA".
    if (!lowerNames_.emplace(platform::lowerCase(name), name).second)
        return false;
    files_[name] = std::move(bytes);
    return true;
}

std::string cSceneFiles::addFromDisk(const std::string& path, std::string& error)
{
    const std::string resolved = platform::resolvePath(path);
    // A path already read returns its earlier name without being read again, so a texture shared
    // by several materials is stored once.
    if (auto known = fromDisk_.find(resolved); known != fromDisk_.end())
        return known->second;
    std::vector<uint8_t> bytes;
    if (!tools::readWholeFile(resolved, bytes, &error))
        return {};
    const std::string base = platform::baseName(resolved);
    // The last dot splits the name, so "a.b.tga" gives the stem "a.b" and the extension ".tga";
    // with no dot the whole base is the stem.
    const size_t dot = base.rfind('.');
    const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : base.substr(dot);
    std::string name = base;
    // Tries "wall.tga", then "wall_2.tga", "wall_3.tga", and so on until no name clashes in any
    // case, so the add below cannot be refused.
    for (int n = 2; lowerNames_.count(platform::lowerCase(name)); ++n)
        name = stem + "_" + std::to_string(n) + extension;
    add(name, std::move(bytes));
    fromDisk_[resolved] = name;
    return name;
}

std::vector<uint8_t> sceneArchive(const std::vector<uint8_t>& mode, const std::vector<uint8_t>& core,
                                  const cSceneFiles& files)
{
    // The files follow the two fixed entries in the map's order, which is sorted by name.
    std::vector<tools::cArchiveItem> items{{"mode.dat", mode}, {"core.dat", core}};
    for (const auto& [name, bytes] : files.files())
        items.push_back({name, bytes});
    return tools::buildArchive(items);
}

} // namespace qelt::builder
