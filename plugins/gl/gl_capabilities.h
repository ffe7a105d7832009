// The OpenGL renderer's capability record: the driver strings and one flag per extension, read
// once when the device starts. Every optional path of the renderer is behind one of these flags:
// libepoxy aborts the process on an entry point whose extension is absent.
#pragma once

#include <string>

namespace qelt::gl
{

// True when the blank-separated list holds the whole name: "GL_EXT_texture" is not found in a
// list that only has "GL_EXT_texture3D".
bool hasExtensionToken(const std::string& list, const char* name);

struct cGlCapabilities
{
    std::string vendor;
    std::string renderer;
    std::string version;
    std::string extensions;
    std::string windowExtensions; // the window-system binding's list (EGL here)
    float versionNumber = 0.0f;   // from the first three characters of the version
    std::string avoidList;        // extensions not to use (whole names)
    int textureUnits = 1;
    int maxTextureSize = 64;
    int max3DTextureSize = 0;
    int maxCubeTextureSize = 0;
    int maxRenderbufferSize = 0;
    bool mipmapsAllowed = true;
    bool noExtensions = false;
    bool hasStencil = false;

    // Extensions of the design, each true when present and not avoided.
    bool vertexArray = false;
    bool blendColour = false;
    bool generateMipmap = false;
    bool stencilWrap = false;
    bool nvFence = false;
    bool vertexArrayRange = false;
    bool cubeMap = false;
    bool textureEnvCombine = false;
    bool textureEnvDot3 = false;
    bool textureEnvCombine4 = false;
    bool textureEnvCombine3 = false; // the ATI extension, same tokens as its ATIX name
    bool arbVertexProgram = false;
    bool nvVertexProgram = false;
    bool multitexture = false;
    bool compressionS3tc = false;
    bool texture3D = false;
    bool palettedTexture = false;
    bool pbuffer = false;
    bool multisample = false;

    // What this platform offers instead of the window-system pieces.
    bool vertexBufferObject = false;
    bool framebufferObject = false;
    bool fragmentProgram = false;
    bool sync = false;

    // True when the extension is in the list and not avoided.
    bool usable(const char* name) const;
    // Reads everything from the current context; environment decides the avoid list and modes.
    void read(const std::string& windowSystemExtensions);
    // The "These OpenGL extensions may be used" lines of the information log, in log order.
    std::string usableLines() const;
};

} // namespace qelt::gl
