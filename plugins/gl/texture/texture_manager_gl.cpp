// The OpenGL renderer's texture manager: entries, size rules, uploads of every kind, the
// placeholder, palettised entries and video frames.
#include "plugins/gl/texture/texture_manager_gl.h"

#include "core/file_manager.h"
#include "plugins/gl/gl_device.h"
#include "render/avi_file.h"
#include "render/renderer.h"
#include "render/picture_scaling.h"
#include "render/texture_files.h"
#include "platform/text_compare.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace qelt::gl
{

// ---- entries and handles ----------------------------------------------------------------------

cTextureEntryGL::~cTextureEntryGL()
{
    // Logs the entry's address and name before its GL texture is released. createPlaceholder
    // zeroes texture before this runs, so the texture it takes over is not the one passed here.
    gl->debug("cTextureEntryGL::~cTextureEntryGL() %08x %s\n",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), name.c_str());
    gl->deleteTexture(texture);
}

// The handle stands for one reference on the entry at slot entry. addEntry and shareExisting count
// that reference before making the handle.
cTextureHandleGL::cTextureHandleGL(cGlDevice& device, int entry)
    : cTextureHandle(&device.owner(), entry), gl_(device)
{
}

// Gives back the handle's one reference. When the owner no longer has a texture manager, nothing
// is released.
cTextureHandleGL::~cTextureHandleGL()
{
    if (cTextureManager* manager = gl_.owner().textureManager())
        manager->DecreaseReference(entry_);
}

void cTextureHandleGL::info(cTextureInfo& out)
{
    auto* manager = static_cast<cTextureManagerGL*>(gl_.owner().textureManager());
    const cTextureEntryGL* entry = manager ? manager->entryAt(entry_) : nullptr;
    // A slot out of range or holding null leaves out unchanged, so the caller's values stay as
    // they were.
    if (!entry)
        return;
    // The texture's sizes are reported, not the picture's, so a reduced, scaled or padded upload
    // shows the GL size.
    out.width = entry->textureWidth;
    out.height = entry->textureHeight;
    out.depth = entry->textureDepth;
    out.flags = entry->flags;
}

cTextureManagerGL::cTextureManagerGL(cGlDevice& device)
    : cTextureManager(&device.owner()), gl_(device)
{
}

cTextureEntryGL* cTextureManagerGL::entryAt(int index)
{
    // Any index outside entries_ gives null. A slot inside can still hold null, which is returned
    // as it is.
    if (index < 0 || index >= int(entries_.size()))
        return nullptr;
    return static_cast<cTextureEntryGL*>(entries_[std::size_t(index)]);
}

cTextureEntryGL* cTextureManagerGL::entryOf(const cTextureHandle* handle)
{
    // A null handle gives null without touching entries_.
    return handle ? entryAt(handle->entry()) : nullptr;
}

cTextureHandle* cTextureManagerGL::addEntry(cTextureEntryGL* entry, const char* name)
{
    // Names are stored lower-cased, so shareExisting's lower-cased lookup matches any casing of
    // the same name.
    const int slot = allocateSlot();
    entries_[std::size_t(slot)] = entry;
    entry->name = platform::lowerCase(name ? name : "");
    // The new handle carries this first reference; each handle shared later adds one more.
    entry->refCount = 1;
    return new cTextureHandleGL(gl_, slot);
}

// ---- uploads ----------------------------------------------------------------------------------

// The lower levels are made here rather than by the driver's generation: a software rasteriser
// builds and compiles a drawing program for that generation, which costs the renderer's start
// more than averaging the pixels does.
void cTextureManagerGL::setMipmapRules(cTextureEntryGL& entry, bool oneLevel)
{
    // Acts on entry.target as currently bound, so callers bind the texture first. The driver's own
    // level generation is turned off where it exists, since levels come from uploadLowerLevels.
    const cGlCapabilities& caps = gl_.caps();
    glTexParameteri(entry.target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (caps.generateMipmap)
        glTexParameteri(entry.target, GL_GENERATE_MIPMAP, GL_FALSE);
    // lowerLevels is what afterUpload reads later. It is true only when more than one level is
    // wanted and the capabilities allow mipmaps.
    entry.lowerLevels = !oneLevel && caps.mipmapsAllowed;
    if (!entry.lowerLevels)
    {
        // With one level, filtering is plain linear and MAX_LEVEL is 0, so the texture is complete
        // with level 0 alone.
        glTexParameteri(entry.target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(entry.target, GL_TEXTURE_MAX_LEVEL, 0);
        return;
    }
    // With MAX_LEVEL left high, the texture is complete only once every level down to 1 x 1 is
    // given. uploadLowerLevels supplies them after each level-0 upload.
    glTexParameteri(entry.target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(entry.target, GL_TEXTURE_MAX_LEVEL, 1000);
}

// Must follow a level-0 upload while the texture is still bound, because the levels go to the
// current 2D binding.
void cTextureManagerGL::afterUpload(cTextureEntryGL& entry)
{
    if (entry.lowerLevels)
        uploadLowerLevels(entry);
}

void cTextureManagerGL::uploadLowerLevels(const cTextureEntryGL& entry)
{
    const int bytes = entry.bytesPerTexel;
    int width = entry.textureWidth;
    int height = entry.textureHeight;
    // Levels are made only for 2D entries whose copy holds the whole of level 0 at the texture's
    // size.
    if (entry.target != GL_TEXTURE_2D || width < 1 || height < 1 ||
        entry.copy.size() < std::size_t(width) * std::size_t(height) * std::size_t(bytes))
        return;
    // Two halves of the scratch take the levels in turn: each is read while the next is made.
    const std::size_t first = std::size_t(std::max(width / 2, 1)) *
                              std::size_t(std::max(height / 2, 1)) * std::size_t(bytes);
    // For 256 x 64 at 4 bytes, first is 128 x 32 x 4 = 16384 bytes for level 1 and second is 64 x
    // 16 x 4 = 4096 bytes for level 2. Level 3 (32 x 8) goes back into the first half, which is
    // larger than any later level.
    const std::size_t second = std::size_t(std::max(width / 4, 1)) *
                               std::size_t(std::max(height / 4, 1)) * std::size_t(bytes);
    scratch_.resize(first + second);
    // scratch_ is shared with uploadCubeFace, so its contents last only for this call.
    uint8_t* halves[2] = {scratch_.data(), scratch_.data() + first};
    const uint8_t* above = entry.copy.data();
    // Runs until 1 x 1, and a side already at 1 stays 1. So 256 x 64 gives 128 x 32, 64 x 16, 32 x
    // 8, 16 x 4, 8 x 2, 4 x 1, 2 x 1 and 1 x 1: eight levels.
    for (int level = 1; width > 1 || height > 1; ++level)
    {
        // Odd levels go to the first half and even ones to the second. This way above, the level
        // just made, is never the buffer being written.
        uint8_t* made = halves[(level - 1) % 2];
        halvePicture(above, width, height, bytes, made);
        width = std::max(width / 2, 1);
        height = std::max(height / 2, 1);
        glTexImage2D(GL_TEXTURE_2D, level, entry.internalFormat, width, height, 0,
                     entry.sourceFormat, GL_UNSIGNED_BYTE, made);
        above = made;
    }
}

bool cTextureManagerGL::uploadPicture(cTextureEntryGL& entry, const uint8_t* pixels, int width,
                                      int height, int pitch, bool hasAlpha, bool reduce)
{
    // Rejects null pixels, empty sizes and a pitch shorter than one row; on these returns the
    // entry is untouched.
    if (!pixels || width < 1 || height < 1)
        return false;
    // Source pixels are 4 bytes (BGRA) with alpha, else 3 (BGR).
    const int bytes = hasAlpha ? 4 : 3;
    if (pitch < width * bytes)
        return false;
    const cGlCapabilities& caps = gl_.caps();
    int wanted[2] = {width, height};
    const int level = gl_.owner().textureReduction();
    // Reduction applies only when asked and only on entries with no flags. It divides each side by
    // 2 to the level, rounding up: at level 2, 300 becomes (300 + 3) >> 2 = 75 and 301 becomes 76.
    if (reduce && entry.flags == 0 && level > 0)
    {
        for (int& side : wanted)
            side = int((int64_t(side) + (int64_t(1) << level) - 1) >> level);
    }
    // textureSide turns each wanted side into the texture's side within the maximum. The picture
    // is then scaled to it, not padded.
    const int textureWidth = textureSide(wanted[0], caps.maxTextureSize);
    const int textureHeight = textureSide(wanted[1], caps.maxTextureSize);
    if (textureWidth != width || textureHeight != height)
        gl_.debug("-> (%d x %d) ", textureWidth, textureHeight);

    entry.hasAlpha = hasAlpha;
    entry.bytesPerTexel = bytes;
    entry.sourceFormat = hasAlpha ? GL_BGRA : GL_BGR;
    entry.internalFormat = hasAlpha ? GL_RGBA8 : GL_RGB8;
    // Compression happens only when the entry's compress setting is on and S3TC is supported: DXT5
    // with alpha, DXT1 without.
    if (entry.compress && caps.compressionS3tc)
        entry.internalFormat =
            hasAlpha ? GL_COMPRESSED_RGBA_S3TC_DXT5_EXT : GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
    entry.pictureWidth = width;
    entry.pictureHeight = height;
    entry.pictureDepth = 1;
    entry.textureWidth = textureWidth;
    entry.textureHeight = textureHeight;
    entry.textureDepth = 1;
    entry.width = textureWidth;
    entry.height = textureHeight;
    entry.depth = 1;
    // memory counts the uncompressed copy, whatever the internal format.
    entry.memory = std::size_t(textureWidth) * std::size_t(textureHeight) * std::size_t(bytes);
    // copy keeps the scaled level 0 in the source format. uploadLowerLevels halves it and
    // updateEntryRect patches it.
    entry.copy.resize(entry.memory);
    scalePicture(pixels, width, height, pitch, bytes, entry.copy.data(), textureWidth,
                 textureHeight);

    // An existing GL texture is reused, so uploading again keeps the same texture name.
    if (!entry.texture)
        glGenTextures(1, &entry.texture);
    entry.target = GL_TEXTURE_2D;
    // Binding on unit 0 comes before the parameters and the image, because both act on the current
    // binding.
    gl_.state().bindTexture(0, GL_TEXTURE_2D, entry.texture);
    // Palettised entries get one level only, so expandIndices needs to refresh level 0 alone.
    setMipmapRules(entry, entry.palettised);
    glTexImage2D(GL_TEXTURE_2D, 0, entry.internalFormat, textureWidth, textureHeight, 0,
                 entry.sourceFormat, GL_UNSIGNED_BYTE, entry.copy.data());
    afterUpload(entry);
    // Success is read from the GL error state after all the calls above, the lower levels
    // included.
    return glGetError() == GL_NO_ERROR;
}

bool cTextureManagerGL::uploadPadded(cTextureEntryGL& entry, const uint8_t* pixels, int width,
                                     int height, int pitch, bool hasAlpha)
{
    if (!pixels || width < 1 || height < 1)
        return false;
    const int bytes = hasAlpha ? 4 : 3;
    if (pitch < width * bytes)
        return false;
    // Gives the smallest power of two not below the side: 300 gives 512, 256 stays 256 and 1 stays
    // 1.
    auto powerAbove = [](int side) {
        int power = 1;
        while (power < side)
            power *= 2;
        return power;
    };
    const int textureWidth = powerAbove(width);
    const int textureHeight = powerAbove(height);
    const int maximum = gl_.caps().maxTextureSize;
    // A texture too big for the maximum fails before the entry is changed, since nothing is scaled
    // here.
    if (textureWidth > maximum || textureHeight > maximum)
        return false;
    // The flag makes later whole updates through updateEntryPixels take this path again.
    entry.flags |= cTextureEntry::FlagPadded;
    entry.hasAlpha = hasAlpha;
    entry.bytesPerTexel = bytes;
    entry.sourceFormat = hasAlpha ? GL_BGRA : GL_BGR;
    entry.internalFormat = hasAlpha ? GL_RGBA8 : GL_RGB8;
    entry.pictureWidth = width;
    entry.pictureHeight = height;
    entry.textureWidth = entry.width = textureWidth;
    entry.textureHeight = entry.height = textureHeight;
    entry.textureDepth = entry.depth = 1;
    entry.memory = std::size_t(textureWidth) * std::size_t(textureHeight) * std::size_t(bytes);
    // The copy is zeroed first, so texels to the right of and below the picture are zero. A 300 x
    // 200 picture sits in the top-left of a 512 x 256 texture.
    entry.copy.assign(entry.memory, 0);
    // Rows are read at the caller's pitch and written into rows of the texture's width.
    for (int y = 0; y < height; ++y)
        std::memcpy(entry.copy.data() + std::size_t(y) * std::size_t(textureWidth) * std::size_t(bytes),
                    pixels + std::size_t(y) * std::size_t(pitch), std::size_t(width) * std::size_t(bytes));
    if (!entry.texture)
        glGenTextures(1, &entry.texture);
    entry.target = GL_TEXTURE_2D;
    gl_.state().bindTexture(0, GL_TEXTURE_2D, entry.texture);
    // One level only, and afterUpload is not called, so padded entries never get lower levels.
    setMipmapRules(entry, true);
    glTexImage2D(GL_TEXTURE_2D, 0, entry.internalFormat, textureWidth, textureHeight, 0,
                 entry.sourceFormat, GL_UNSIGNED_BYTE, entry.copy.data());
    return glGetError() == GL_NO_ERROR;
}

bool cTextureManagerGL::uploadCubeFace(cTextureEntryGL& entry, int face, const uint8_t* pixels,
                                       int width, int height, int pitch, bool hasAlpha)
{
    const cGlCapabilities& caps = gl_.caps();
    // Faces run from 0 to 5. Without cube map support every face fails.
    if (!caps.cubeMap || face < 0 || face > 5 || !pixels || width < 1 || height < 1)
        return false;
    const int bytes = hasAlpha ? 4 : 3;
    if (pitch < width * bytes)
        return false;
    // Cube faces are square: the smaller side decides.
    const int side = textureSide(std::min(width, height), caps.maxCubeTextureSize);
    // Face 0, a missing texture or a target that is not a cube starts the cube afresh: format,
    // side and flags come from this face, and the face mask is cleared.
    if (face == 0 || !entry.texture || entry.target != GL_TEXTURE_CUBE_MAP)
    {
        if (!entry.texture)
            glGenTextures(1, &entry.texture);
        entry.target = GL_TEXTURE_CUBE_MAP;
        entry.flags |= cTextureEntry::FlagCubeMap;
        entry.hasAlpha = hasAlpha;
        entry.bytesPerTexel = bytes;
        entry.sourceFormat = hasAlpha ? GL_BGRA : GL_BGR;
        entry.internalFormat = hasAlpha ? GL_RGBA8 : GL_RGB8;
        entry.textureWidth = entry.textureHeight = entry.width = entry.height = side;
        entry.textureDepth = entry.depth = 1;
        // memory counts all six faces of level 0.
        entry.memory = std::size_t(side) * std::size_t(side) * std::size_t(bytes) * 6;
        gl_.state().bindTexture(0, GL_TEXTURE_CUBE_MAP, entry.texture);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Levels are made once all six faces are in: the driver's automatic generation on an
        // incomplete cube is not safe.
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 0);
        if (caps.generateMipmap)
            glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_GENERATE_MIPMAP, GL_FALSE);
        // cubeFaces holds one bit for each face uploaded since the cube was started.
        entry.cubeFaces = 0;
    }
    else
    {
        gl_.state().bindTexture(0, GL_TEXTURE_CUBE_MAP, entry.texture);
    }
    // s is the side fixed when the cube was started, so later faces are scaled to it whatever
    // their own sizes.
    const int s = entry.textureWidth;
    // The face's square from the top-left of the picture, scaled to the side.
    const int square = std::min(width, height);
    // The scratch holds two s x s faces: the scaled square first, then the arranged face right
    // after it.
    scratch_.resize(std::size_t(s) * std::size_t(s) * std::size_t(bytes) * 2);
    uint8_t* scaled = scratch_.data();
    uint8_t* arranged = scaled + std::size_t(s) * std::size_t(s) * std::size_t(bytes);
    // A 640 x 480 face gives a 480-pixel square of columns 0 to 479, read at the picture's own
    // pitch and scaled to s x s.
    scalePicture(pixels, square, square, pitch, bytes, scaled, s, s);
    // The faces of the files are turned into the cube's orientation.
    arrangeCubeFace(scaled, s, bytes, face, arranged);
    // kCubeFaceSlot maps the file's face number to the GL face target, counted from positive X.
    glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + kCubeFaceSlot[face]), 0,
                 entry.internalFormat, s, s, 0, entry.sourceFormat, GL_UNSIGNED_BYTE, arranged);
    entry.cubeFaces |= uint8_t(1u << face);
    // 0x3F means all six bits are set. Levels are generated only then, and only when mipmaps are
    // allowed and framebuffer objects are present. A face other than 0 uploaded after that
    // generates them again.
    if (entry.cubeFaces == 0x3F && caps.mipmapsAllowed && caps.framebufferObject)
    {
        // MAX_LEVEL is raised only now, so until the levels exist the cube stays complete with
        // level 0 alone.
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, 1000);
        glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    }
    return glGetError() == GL_NO_ERROR;
}

bool cTextureManagerGL::uploadVolume(cTextureEntryGL& entry, const uint8_t* pixels, int width,
                                     int height, int depth, int rowPitch, int slicePitch,
                                     bool hasAlpha)
{
    const cGlCapabilities& caps = gl_.caps();
    // No 3D texture support, null pixels or an empty side fails with the entry unchanged.
    if (!caps.texture3D || !pixels || width < 1 || height < 1 || depth < 1)
        return false;
    const int bytes = hasAlpha ? 4 : 3;
    // Each row must hold width texels and each slice all of its rows. The slice check runs in 64
    // bits, so rowPitch times height cannot overflow.
    if (rowPitch < width * bytes || int64_t(slicePitch) < int64_t(rowPitch) * height)
        return false;
    const int w = textureSide(width, caps.max3DTextureSize);
    const int h = textureSide(height, caps.max3DTextureSize);
    const int d = textureSide(depth, caps.max3DTextureSize);
    // Volumes are never scaled: every side must already equal what textureSide gives, or the
    // upload is refused with a log line.
    if (w != width || h != height || d != depth)
    {
        gl_.logf("Width, Height and Depth must be power of two (3D texture / Pencil effect)\n");
        return false;
    }
    entry.flags |= cTextureEntryGL::FlagVolume;
    entry.hasAlpha = hasAlpha;
    entry.bytesPerTexel = bytes;
    entry.sourceFormat = hasAlpha ? GL_BGRA : GL_BGR;
    entry.internalFormat = hasAlpha ? GL_RGBA8 : GL_RGB8;
    entry.textureWidth = entry.width = w;
    entry.textureHeight = entry.height = h;
    entry.textureDepth = entry.depth = d;
    entry.memory = std::size_t(w) * std::size_t(h) * std::size_t(d) * std::size_t(bytes);
    // The slices are repacked into copy without the caller's pitches, with rows of w texels back
    // to back, slice after slice.
    entry.copy.resize(entry.memory);
    const std::size_t row = std::size_t(w) * std::size_t(bytes);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            std::memcpy(entry.copy.data() + (std::size_t(z) * std::size_t(h) + std::size_t(y)) * row,
                        pixels + std::size_t(z) * std::size_t(slicePitch) + std::size_t(y) * std::size_t(rowPitch),
                        row);
    if (!entry.texture)
        glGenTextures(1, &entry.texture);
    entry.target = GL_TEXTURE_3D;
    gl_.state().bindTexture(0, GL_TEXTURE_3D, entry.texture);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // One level only, so volumes get no lower levels.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
    // Depth chooses among slices like a level (the pencil's hatch by brightness): repeating it
    // would blend the last slice into the first at the top end. Effects set only u and v.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexImage3D(GL_TEXTURE_3D, 0, entry.internalFormat, w, h, d, 0, entry.sourceFormat,
                 GL_UNSIGNED_BYTE, entry.copy.data());
    return glGetError() == GL_NO_ERROR;
}

void cTextureManagerGL::createPlaceholder()
{
    // The placeholder is made once; later calls keep the existing one.
    if (placeholder_)
        return;
    // A stack entry serves only to run the upload, and its destructor runs when this function
    // returns.
    cTextureEntryGL entry(gl_);
    uploadPlaceholder(entry);
    placeholder_ = entry.texture;
    // Zeroing texture before the entry's destructor runs stops the destructor from deleting the
    // texture now held in placeholder_.
    entry.texture = 0; // the manager keeps it
}

void cTextureManagerGL::uploadPlaceholder(cTextureEntryGL& entry)
{
    // An 8 x 8 white RGB picture, 3 bytes a pixel, with a tight pitch of 24.
    uint8_t white[8 * 8 * 3];
    std::memset(white, 0xFF, sizeof white);
    // palettised is cleared around the upload so that setMipmapRules gives the placeholder lower
    // levels. The entry's own setting is put back afterwards.
    const bool saved = entry.palettised;
    entry.palettised = false;
    // Called with reduce off, so the reduction level does not shrink the placeholder.
    uploadPicture(entry, white, 8, 8, 8 * 3, false, false);
    entry.palettised = saved;
}

// ---- manager slots ----------------------------------------------------------------------------

cTextureHandle* cTextureManagerGL::createFromPixels(const char* name, const void* pixels,
                                                    int width, int height, int pitch,
                                                    bool hasAlpha)
{
    // The entry is added, and its handle returned, whether or not the upload below can happen.
    auto* entry = new cTextureEntryGL(gl_);
    cTextureHandle* handle = addEntry(entry, name);
    gl_.logf(" (%d x %d %s) ", width, height, hasAlpha ? "RGBA" : "RGB");
    // The upload needs the context held by the scope. Without pixels or without the context, the
    // entry keeps no texture data.
    if (cGlContextScope held(gl_); pixels && held)
        uploadPicture(*entry, static_cast<const uint8_t*>(pixels), width, height, pitch, hasAlpha,
                      false);
    return handle;
}

cTextureHandle* cTextureManagerGL::createPadded(const char* name, const void* pixels, int width,
                                                int height, int format, float& scaleU,
                                                float& scaleV)
{
    auto* entry = new cTextureEntryGL(gl_);
    // Set before addEntry so that later updates through updateEntryPixels pad again.
    entry->flags = cTextureEntry::FlagPadded;
    cTextureHandle* handle = addEntry(entry, name);
    // format: 1 (the skin's composite), 4 or 32 are 4 bytes a pixel with alpha, else 3.
    const bool hasAlpha = format == 1 || format == 4 || format == 32;
    // Both scales default to 1 and stay there when the context is not held or the upload fails;
    // the handle is returned either way.
    scaleU = scaleV = 1.0f;
    // The caller's pixels are read with a tight pitch of width times bytes.
    if (cGlContextScope held(gl_); held &&
        uploadPadded(*entry, static_cast<const uint8_t*>(pixels), width, height,
                     width * (hasAlpha ? 4 : 3), hasAlpha))
    {
        // The part of the texture the picture fills. For 300 x 200 in 512 x 256, scaleU is 300 /
        // 512 = 0.5859 and scaleV is 200 / 256 = 0.78125.
        scaleU = float(width) / float(entry->textureWidth);
        scaleV = float(height) / float(entry->textureHeight);
    }
    return handle;
}

cTextureHandle* cTextureManagerGL::createEmpty(const char* name, int width, int height,
                                               bool hasAlpha, bool cube, bool compress)
{
    auto* entry = new cTextureEntryGL(gl_);
    // Only a GL name is made here, with no storage, and the sizes are recorded as given. The first
    // whole update through the handle creates the storage, as a cube face or as a picture.
    entry->flags = cube ? uint32_t(cTextureEntry::FlagCubeMap) : 0u;
    entry->target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    entry->hasAlpha = hasAlpha;
    // compress is read by uploadPicture when pixels arrive.
    entry->compress = compress;
    entry->pictureWidth = entry->width = entry->textureWidth = width;
    entry->pictureHeight = entry->height = entry->textureHeight = height;
    entry->textureDepth = entry->depth = 1;
    // Without the context the entry has no GL texture yet; the upload functions make one when it
    // is missing.
    if (cGlContextScope held(gl_); held)
        glGenTextures(1, &entry->texture);
    return addEntry(entry, name);
}

cTextureHandle* cTextureManagerGL::createVolume(const char* name, int width, int height,
                                                int depth, bool hasAlpha, bool compress)
{
    auto* entry = new cTextureEntryGL(gl_);
    // The volume flag lets updateEntryVolume accept pixels for this entry later.
    entry->flags = cTextureEntryGL::FlagVolume;
    entry->target = GL_TEXTURE_3D;
    entry->hasAlpha = hasAlpha;
    entry->compress = compress;
    entry->pictureWidth = entry->width = entry->textureWidth = width;
    entry->pictureHeight = entry->height = entry->textureHeight = height;
    entry->pictureDepth = entry->depth = entry->textureDepth = depth;
    if (cGlContextScope held(gl_); held)
        glGenTextures(1, &entry->texture);
    return addEntry(entry, name);
}

cTextureHandle* cTextureManagerGL::createIndexed(const char* name, const uint8_t* indices,
                                                 int width, int height, int pitch)
{
    auto* entry = new cTextureEntryGL(gl_);
    // palettised is set before the upload, so setMipmapRules keeps the entry to a single level.
    entry->palettised = true;
    cTextureHandle* handle = addEntry(entry, name);
    if (cGlContextScope held(gl_); held)
        uploadIndexed(*entry, indices, width, height, pitch, nullptr);
    return handle;
}

bool cTextureManagerGL::uploadIndexed(cTextureEntryGL& entry, const uint8_t* indices, int width,
                                      int height, int pitch, const uint8_t* palette)
{
    // pitch counts bytes and each index is one byte, so pitch must be at least width.
    if (!indices || width < 1 || height < 1 || pitch < width)
        return false;
    entry.palettised = true;
    // The indices keep the picture's size rule (nearest index, never averaged).
    const int textureWidth = textureSide(width, gl_.caps().maxTextureSize);
    const int textureHeight = textureSide(height, gl_.caps().maxTextureSize);
    std::vector<uint8_t> kept(std::size_t(textureWidth) * std::size_t(textureHeight));
    // Each texel takes the nearest index at x * width / textureWidth, computed in 64 bits. For
    // width 100 and a texture width of 64, x = 63 reads column 98.
    for (int y = 0; y < textureHeight; ++y)
        for (int x = 0; x < textureWidth; ++x)
            kept[std::size_t(y) * std::size_t(textureWidth) + std::size_t(x)] =
                indices[std::size_t(int64_t(y) * height / textureHeight) * std::size_t(pitch) +
                        std::size_t(int64_t(x) * width / textureWidth)];
    // Without a palette every texel is opaque white. With one, each index picks 4 bytes from the
    // palette, which must have an entry for every index used.
    std::vector<uint8_t> colours(kept.size() * 4, 0xFF);
    if (palette)
    {
        for (std::size_t i = 0; i < kept.size(); ++i)
            std::memcpy(colours.data() + i * 4, palette + std::size_t(kept[i]) * 4, 4);
    }
    // Uploaded as BGRA at the already sized sides, with a tight pitch of textureWidth * 4.
    const bool uploaded = uploadPicture(entry, colours.data(), textureWidth, textureHeight,
                                        textureWidth * 4, true, false);
    // indices hold one byte per texel at the texture's size, which expandIndices relies on when it
    // writes copy.
    entry.indices = std::move(kept);
    entry.appliedVersion = 0; // shown through no palette of ours yet
    // Set after uploadPicture, which records the sized texture's sides as the picture's; the
    // caller's sides replace them.
    entry.pictureWidth = width;
    entry.pictureHeight = height;
    return uploaded;
}

void cTextureManagerGL::expandIndices(cTextureEntryGL& entry, const cPaletteColour* colours,
                                      uint64_t version)
{
    // Nothing is done for entries that are not palettised, have no indices or have no GL texture.
    if (!entry.palettised || entry.indices.empty() || !entry.texture)
        return;
    // A version equal to the last one applied means the texture already shows these colours, so
    // nothing is uploaded.
    if (entry.appliedVersion == version)
        return;
    // colours must have an entry for each index that appears, which can be up to 256.
    const std::size_t texels = entry.indices.size();
    entry.copy.resize(texels * 4);
    for (std::size_t i = 0; i < texels; ++i)
    {
        const cPaletteColour& colour = colours[entry.indices[i]];
        uint8_t* out = entry.copy.data() + i * 4;
        // Written as BGRA to match the GL_BGRA upload below, with the colour's flags byte used as
        // alpha.
        out[0] = colour.blue;
        out[1] = colour.green;
        out[2] = colour.red;
        out[3] = colour.flags;
    }
    gl_.state().bindTexture(0, GL_TEXTURE_2D, entry.texture);
    // Only level 0 is replaced, which is the only level a palettised entry has.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, entry.textureWidth, entry.textureHeight, GL_BGRA,
                    GL_UNSIGNED_BYTE, entry.copy.data());
    entry.appliedVersion = version;
}

// ---- named textures ---------------------------------------------------------------------------

cTextureHandle* cTextureManagerGL::shareExisting(const char* name)
{
    // The lookup uses the lower-cased name, as addEntry stores it, and the first matching slot
    // wins.
    const std::string wanted = platform::lowerCase(name ? name : "");
    for (std::size_t i = 0; i < entries_.size(); ++i)
    {
        cTextureEntry* existing = entries_[i];
        if (existing && existing->name == wanted)
        {
            // Each shared handle adds a reference, which its destructor gives back.
            ++existing->refCount;
            return new cTextureHandleGL(gl_, int(i));
        }
    }
    return nullptr;
}

// ---- binding and video ------------------------------------------------------------------------

void cTextureManagerGL::bind(int unit, const cTextureHandle* handle, int64_t timeMs)
{
    // Eight units are tracked; any other unit is ignored and nothing is bound.
    if (unit < 0 || unit >= 8)
        return;
    cTextureEntryGL* entry = entryOf(handle);
    // bound_ records the entry, or null, that boundEntry later checks against the state.
    bound_[unit] = entry;
    if (!entry)
    {
        // A null or unknown handle unbinds the 2D target on that unit.
        gl_.state().bindTexture(unit, GL_TEXTURE_2D, 0);
        return;
    }
    // A video entry moves to the frame for timeMs before the bind. If that update fails, the
    // texture is still bound as it was.
    if ((entry->flags & cTextureEntry::FlagAviVideo) != 0)
        updateVideo(*entry, timeMs);
    gl_.state().bindTexture(unit, entry->target, entry->texture);
}

cTextureEntryGL* cTextureManagerGL::boundEntry(int unit) const
{
    if (unit < 0 || unit >= 8 || !bound_[unit])
        return nullptr;
    // Returns the entry only while the state still has its texture on that unit, so a binding
    // changed elsewhere gives null.
    return gl_.state().boundTexture(unit) == bound_[unit]->texture ? bound_[unit] : nullptr;
}

bool cTextureManagerGL::updateVideo(cTextureEntryGL& entry, int64_t timeMs)
{
    // A negative frame means nothing to show at this time and is returned as failure. The same
    // frame as last time needs no upload.
    const int frame = videoFrameShownAt(entry, timeMs);
    if (frame < 0)
        return false;
    if (frame == entry.lastVideoFrame)
        return true;
    cVideoFrame picture;
    // videoFrameOf fills picture for this frame. On failure the texture keeps its last frame.
    if (!videoFrameOf(entry.avi->frame(frame), picture))
        return false;
    const int frameWidth = picture.width;
    const int frameHeight = picture.height;
    const bool bottomUp = picture.bottomUp;
    const std::size_t pitch = picture.pitch;
    const uint8_t* rows = picture.rows;
    const int maximum = gl_.caps().maxTextureSize;
    // The size check applies only after a first frame has been shown. It compares the sides
    // textureSide gives for this frame with the texture's.
    if (entry.lastVideoFrame >= 0 && entry.texture &&
        (textureSide(frameWidth, maximum) != entry.textureWidth ||
         textureSide(frameHeight, maximum) != entry.textureHeight))
    {
        // A stream may change its frame size; the texture keeps the size of its first frame, and
        // a frame that does not cover it is not shown (its rows would be read past their end).
        gl_.debug("video frame %d is %d x %d, the texture %d x %d: not shown\n", frame, frameWidth,
                   frameHeight, entry.textureWidth, entry.textureHeight);
        return false;
    }
    // On the first frame, or with no texture yet, storage is sized from this frame and created
    // empty with null data. The sub-image below fills it.
    if (entry.lastVideoFrame < 0 || !entry.texture)
    {
        entry.textureWidth = entry.width = textureSide(frameWidth, maximum);
        entry.textureHeight = entry.height = textureSide(frameHeight, maximum);
        entry.textureDepth = entry.depth = 1;
        gl_.debug(" (%d x %d) -> (%d x %d) ", frameWidth, frameHeight, entry.textureWidth,
                   entry.textureHeight);
        // Video is always uploaded as 3-byte BGR with a single level.
        entry.bytesPerTexel = 3;
        entry.sourceFormat = GL_BGR;
        entry.internalFormat = GL_RGB8;
        entry.memory = std::size_t(entry.textureWidth) * std::size_t(entry.textureHeight) * 3;
        if (!entry.texture)
            glGenTextures(1, &entry.texture);
        entry.target = GL_TEXTURE_2D;
        gl_.state().bindTexture(0, GL_TEXTURE_2D, entry.texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, entry.textureWidth, entry.textureHeight, 0, GL_BGR,
                     GL_UNSIGNED_BYTE, nullptr);
    }
    // The top-left part of the frame, picture rows from the top down.
    const std::size_t row = std::size_t(entry.textureWidth) * 3;
    // copy receives textureHeight rows of textureWidth * 3 bytes each.
    entry.copy.resize(row * std::size_t(entry.textureHeight));
    for (int y = 0; y < entry.textureHeight; ++y)
    {
        // A bottom-up frame is read from its last row upward, so row 0 of copy is the top of the
        // picture. With 240 rows, y = 0 reads row 239.
        const int source = bottomUp ? frameHeight - 1 - y : y;
        std::memcpy(entry.copy.data() + std::size_t(y) * row,
                    rows + std::size_t(source) * pitch, row);
    }
    // The texture is bound again, since the storage branch may have been skipped and unit 0 may
    // hold another texture.
    gl_.state().bindTexture(0, GL_TEXTURE_2D, entry.texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, entry.textureWidth, entry.textureHeight, GL_BGR,
                    GL_UNSIGNED_BYTE, entry.copy.data());
    // Recorded only after the upload, so a frame that failed is tried again on the next bind.
    entry.lastVideoFrame = frame;
    return true;
}

// ---- handle updates ---------------------------------------------------------------------------

bool cTextureHandleGL::updatePixels(const void* pixels, bool hasAlpha, int width, int height,
                                    int pitch, int cubeFace)
{
    auto* manager = static_cast<cTextureManagerGL*>(gl_.owner().textureManager());
    cTextureEntryGL* entry = manager ? manager->entryAt(entry_) : nullptr;
    // The context scope is taken before the checks and lasts through the upload below.
    cGlContextScope held(gl_);
    // A missing manager, entry or pixels, or no context, fails with nothing changed.
    if (!entry || !pixels || !held)
        return false;
    return manager->updateEntryPixels(*entry, static_cast<const uint8_t*>(pixels), hasAlpha, width,
                                      height, pitch, cubeFace);
}

bool cTextureHandleGL::updateVolumePixels(const void* pixels, bool hasAlpha,
                                          const cTextureBox& box, int rowPitch, int slicePitch)
{
    auto* manager = static_cast<cTextureManagerGL*>(gl_.owner().textureManager());
    cTextureEntryGL* entry = manager ? manager->entryAt(entry_) : nullptr;
    cGlContextScope held(gl_);
    if (!entry || !pixels || !held)
        return false;
    // The box gives only the sizes; uploadVolume replaces the whole volume from these pixels.
    const int width = box.right - box.left;
    const int height = box.bottom - box.top;
    const int depth = box.back - box.front;
    // An empty or inverted box fails.
    if (width < 1 || height < 1 || depth < 1)
        return false;
    return manager->updateEntryVolume(*entry, static_cast<const uint8_t*>(pixels), hasAlpha,
                                      width, height, depth, rowPitch, slicePitch);
}

bool cTextureHandleGL::updateRectPixels(const void* pixels, bool hasAlpha,
                                        const cTextureRect& rect, int pitch)
{
    auto* manager = static_cast<cTextureManagerGL*>(gl_.owner().textureManager());
    cTextureEntryGL* entry = manager ? manager->entryAt(entry_) : nullptr;
    cGlContextScope held(gl_);
    if (!entry || !pixels || !held)
        return false;
    return manager->updateEntryRect(*entry, static_cast<const uint8_t*>(pixels), hasAlpha, rect,
                                    pitch);
}

bool cTextureManagerGL::updateEntryPixels(cTextureEntryGL& entry, const uint8_t* pixels,
                                          bool hasAlpha, int width, int height, int pitch,
                                          int cubeFace)
{
    // A cube entry takes the pixels as face cubeFace and a padded entry is padded again. Anything
    // else is scaled as a picture, without reduction.
    if ((entry.flags & cTextureEntry::FlagCubeMap) != 0)
        return uploadCubeFace(entry, cubeFace, pixels, width, height, pitch, hasAlpha);
    if ((entry.flags & cTextureEntry::FlagPadded) != 0)
        return uploadPadded(entry, pixels, width, height, pitch, hasAlpha);
    return uploadPicture(entry, pixels, width, height, pitch, hasAlpha, false);
}

bool cTextureManagerGL::updateEntryVolume(cTextureEntryGL& entry, const uint8_t* pixels,
                                          bool hasAlpha, int width, int height, int depth,
                                          int rowPitch, int slicePitch)
{
    // Only entries made as volumes accept volume pixels.
    if ((entry.flags & cTextureEntryGL::FlagVolume) == 0)
        return false;
    return uploadVolume(entry, pixels, width, height, depth, rowPitch, slicePitch, hasAlpha);
}

bool cTextureManagerGL::updateEntryRect(cTextureEntryGL& entry, const uint8_t* pixels,
                                        bool hasAlpha, const cTextureRect& rect, int pitch)
{
    // A rectangle that covers the texture replaces it whole.
    if (rect.left <= 0 && rect.top <= 0 && rect.right >= entry.textureWidth &&
        rect.bottom >= entry.textureHeight && entry.target == GL_TEXTURE_2D)
    {
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        return width > 0 && height > 0 &&
               updateEntryPixels(entry, pixels, hasAlpha, width, height, pitch, 0);
    }
    // A partial update needs a 2D target, the CPU copy and the same alpha setting as the texture,
    // because the pixels are written into copy in its format.
    if (entry.target != GL_TEXTURE_2D || entry.copy.empty() || hasAlpha != entry.hasAlpha)
        return false;
    // Clipped to the texture; the caller's pixels start at the rectangle's corner.
    const int left = std::max(rect.left, 0);
    const int top = std::max(rect.top, 0);
    const int right = std::min(rect.right, entry.textureWidth);
    const int bottom = std::min(rect.bottom, entry.textureHeight);
    if (right <= left || bottom <= top)
        return false;
    const int bytes = entry.bytesPerTexel;
    // The pitch is checked against the full rectangle's width, because the caller's rows span all
    // of it even where clipped.
    if (pitch < (rect.right - rect.left) * bytes)
        return false;
    const std::size_t row = std::size_t(entry.textureWidth) * std::size_t(bytes);
    for (int y = top; y < bottom; ++y)
    {
        // Clipping on the left skips that many caller pixels: with left at -2, each row starts 2
        // pixels in. Rows start y - rect.top rows down.
        const uint8_t* source = pixels + std::size_t(y - rect.top) * std::size_t(pitch) +
                                std::size_t(left - rect.left) * std::size_t(bytes);
        std::memcpy(entry.copy.data() + std::size_t(y) * row + std::size_t(left) * std::size_t(bytes),
                    source, std::size_t(right - left) * std::size_t(bytes));
    }
    gl_.state().bindTexture(0, GL_TEXTURE_2D, entry.texture);
    // ROW_LENGTH set to the texture width lets the sub-image be read straight out of copy. It is
    // reset to 0 afterwards, so later uploads read tight rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, entry.textureWidth);
    glTexSubImage2D(GL_TEXTURE_2D, 0, left, top, right - left, bottom - top, entry.sourceFormat,
                    GL_UNSIGNED_BYTE,
                    entry.copy.data() + std::size_t(top) * row + std::size_t(left) * std::size_t(bytes));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // When the entry has lower levels, they are rebuilt from the whole patched copy.
    afterUpload(entry);
    return glGetError() == GL_NO_ERROR;
}

} // namespace qelt::gl
