// Texture files as both renderers read them: a found file's kind (picture, video, six cube
// faces, volume slices, volume DDS), the names of a cube's faces and a volume's slices, the turn
// that brings a face file into the cube's orientation, and a volume gathered from its slices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qelt
{

class cRenderer;

// A path cut into folder (with its separator), base name and extension (without the dot).
struct cTexturePath
{
    std::string folder;
    std::string base;
    std::string extension;
};

cTexturePath splitTexturePath(const std::string& path);

enum class eTextureFileKind
{
    Picture,
    Video,        // an AVI file
    CubeFaces,    // six files: a base name ending "_UP", or a DDS whose header says cube map
    VolumeSlices, // files "_v0", "_v1", ... until one is missing
    VolumeDds,    // a DDS whose header gives a depth above 1
};

// The kind of a found texture file, from its name and, for a DDS, its header. A DDS that holds
// a whole cube map is read as the six face files named from it (the DDS loader refuses cube
// maps), so both renderers show the same thing for it.
eTextureFileKind textureFileKind(const std::string& path);

// The number of faces of a cube and the file of face n (0 .. 5: "_UP", "_DN", "_RT", "_LF",
// "_BK", "_FR"), named from the path of the "_UP" face.
inline constexpr int kCubeFaceCount = 6;
std::string cubeFaceFile(const cTexturePath& upFace, int face);
// The cube face, in the devices' order +X, -X, +Y, -Y, +Z, -Z, that face file n fills.
inline constexpr int kCubeFaceSlot[kCubeFaceCount] = {4, 5, 0, 1, 3, 2};
// Turns a square face picture (side x side pixels of bytes each, rows packed) from its file's
// orientation into the cube's.
void arrangeCubeFace(const uint8_t* square, int side, int bytes, int face, uint8_t* arranged);

// A volume from slice files: width x height x depth pixels of 3 bytes (4 with alpha), packed.
struct cVolumePicture
{
    std::vector<uint8_t> texels;
    int width = 0;
    int height = 0;
    int depth = 0;
    bool hasAlpha = false;
};
// Reads the slices of a "_v0" path in turn until one is missing, logging "\nLoading 3D
// texture: %s" for each, each brought to the first slice's layout and its power-of-two size
// within maxSide. False when no slice loads or the whole volume is beyond the picture limit
// (measured before any slice is scaled).
bool readVolumeSlices(cRenderer& log, const cTexturePath& firstSlice, int maxSide,
                      cVolumePicture& out);

} // namespace qelt
