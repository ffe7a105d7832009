// Texture files of the OpenGL renderer: finding a named texture and loading it by kind (picture,
// DDS, six cube faces, volume slices, AVI video) into an entry. The caller holds the context.
// The texture manager's two file entry points (loadTexture, createFromMemoryFile) are defined
// with them, so that the manager itself needs nothing of the files.
#pragma once

namespace qelt
{
class cFile;
}

namespace qelt::gl
{

class cTextureEntryGL;
class cTextureManagerGL;

// The extensions a texture name is looked up with.
inline constexpr const char* kTextureExtensions = "jpg,tga,bmp,dds,png,avi,mpg";

// Loads the file of a texture name into the entry, logging the steps; a missing file gives the
// white placeholder. False when the file was there and could not be loaded.
bool loadTextureFile(cTextureManagerGL& manager, cTextureEntryGL& entry, const char* name);
// Loads a picture file held in memory (its format from the name's extension or its contents).
bool loadTextureFromMemory(cTextureManagerGL& manager, cTextureEntryGL& entry, const char* name,
                           cFile& file);

} // namespace qelt::gl
