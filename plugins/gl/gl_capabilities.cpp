// Reading the capability record from the current context and the environment.
#include "plugins/gl/gl_capabilities.h"

#include "platform/system.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>

namespace qelt::gl
{

namespace
{
// A null answer from glGetString, as with no current context or a name GL rejects, becomes an
// empty string, so every caller can keep a std::string.
std::string glString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

bool environmentTrue(const char* name)
{
    // Only the exact text "true" counts: an unset variable, or a value such as "1" or "TRUE",
    // reads as false.
    return platform::getEnvironment(name).value_or("") == "true";
}

int glInteger(GLenum name)
{
    // Starts at zero because GL leaves the output untouched on an error, so a rejected query gives
    // 0.
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}
} // namespace

bool hasExtensionToken(const std::string& list, const char* name)
{
    if (!name || !*name)
        return false;
    const std::size_t length = std::strlen(name);
    // Every occurrence is tried, since an early hit may be the start of a longer name. Looking for
    // "GL_EXT_texture" in "GL_EXT_texture3D GL_EXT_texture" fails at 0, where '3' follows, and
    // succeeds at the second hit, which ends the list.
    for (std::size_t at = list.find(name); at != std::string::npos; at = list.find(name, at + 1))
    {
        const bool starts = at == 0 || list[at - 1] == ' ';
        const bool ends = at + length == list.size() || list[at + length] == ' ';
        if (starts && ends)
            return true;
    }
    return false;
}

bool cGlCapabilities::usable(const char* name) const
{
    // Names with a WGL_ or EGL_ prefix are looked up in the window-system list and all others in
    // the context's list; the avoid list applies to both.
    const std::string& list = std::strncmp(name, "WGL_", 4) == 0 || std::strncmp(name, "EGL_", 4) == 0
                                  ? windowExtensions
                                  : extensions;
    return hasExtensionToken(list, name) && !hasExtensionToken(avoidList, name);
}

void cGlCapabilities::read(const std::string& windowSystemExtensions)
{
    vendor = glString(GL_VENDOR);
    renderer = glString(GL_RENDERER);
    version = glString(GL_VERSION);
    windowExtensions = windowSystemExtensions;
    // A core or compatibility context lists its extensions one by one; the joined string keeps the
    // whole-token rule of the old list.
    extensions.clear();
    // epoxy reports the version times ten, so 30 means OpenGL 3.0 or later, where the list is read
    // name by name through the indexed query.
    if (epoxy_gl_version() >= 30)
    {
        const int count = glInteger(GL_NUM_EXTENSIONS);
        for (int i = 0; i < count; ++i)
        {
            const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
            if (!name)
                continue;
            if (!extensions.empty())
                extensions += ' ';
            extensions += reinterpret_cast<const char*>(name);
        }
    }
    else
    {
        extensions = glString(GL_EXTENSIONS);
    }
    // Only the first three characters are parsed: "4.6.0 ..." gives 4.6 and "2.1 Mesa" gives 2.1.
    versionNumber = static_cast<float>(std::atof(version.substr(0, 3).c_str()));

    noExtensions = environmentTrue("qeltGL1.1") || environmentTrue("QELT_GL_NOEXTS");
    mipmapsAllowed = !(environmentTrue("qeltGLnomipmap") || environmentTrue("QELT_GL_NOMIPMAP"));
    avoidList.clear();
    // A renderer string that begins with "wcgdrv" gets this built-in avoid list. Each name is
    // followed by a blank, which hasExtensionToken accepts as the end of a token.
    if (renderer.rfind("wcgdrv", 0) == 0)
        avoidList = "GL_ARB_multitexture GL_ARB_texture_env_combine GL_ARB_texture_env_dot3 "
                    "GL_ARB_texture_cube_map ";
    // When the variable is set, it replaces the built-in list rather than adding to it; an empty
    // value leaves nothing avoided.
    if (const auto avoid = platform::getEnvironment("QELT_GL_AVOID_EXTS"))
        avoidList = *avoid;

    // Rows detected always.
    vertexArray = versionNumber >= 1.1f || usable("GL_EXT_vertex_array");
    blendColour = usable("GL_EXT_blend_color");
    generateMipmap = usable("GL_SGIS_generate_mipmap");
    stencilWrap = usable("GL_EXT_stencil_wrap");
    nvFence = usable("GL_NV_fence");
    vertexArrayRange = usable("GL_NV_vertex_array_range");
    pbuffer = usable("WGL_ARB_pbuffer") && usable("WGL_ARB_pixel_format");
    multisample = usable("WGL_ARB_multisample");
    // Buffer objects and framebuffer objects carry the vertex storage and every target here.
    vertexBufferObject = versionNumber >= 1.5f || usable("GL_ARB_vertex_buffer_object");
    framebufferObject = versionNumber >= 3.0f || usable("GL_ARB_framebuffer_object");
    sync = versionNumber >= 3.2f || usable("GL_ARB_sync");

    // Everything from here on is switched off as a whole by noExtensions.
    const bool extended = !noExtensions;
    cubeMap = extended && usable("GL_ARB_texture_cube_map");
    textureEnvCombine = extended && usable("GL_ARB_texture_env_combine");
    textureEnvDot3 = extended && usable("GL_ARB_texture_env_dot3");
    textureEnvCombine4 = extended && usable("GL_NV_texture_env_combine4");
    textureEnvCombine3 =
        extended && (usable("GL_ATIX_texture_env_combine3") || usable("GL_ATI_texture_env_combine3"));
    arbVertexProgram = extended && usable("GL_ARB_vertex_program");
    nvVertexProgram = extended && usable("GL_NV_vertex_program");
    fragmentProgram = extended && usable("GL_ARB_fragment_program");
    // Multitexture counts only together with combine, so a driver with GL_ARB_multitexture but no
    // combine ends with one texture unit.
    multitexture = extended && usable("GL_ARB_multitexture") && textureEnvCombine;
    compressionS3tc = extended && usable("GL_EXT_texture_compression_s3tc");
    // Version 1.2 also brings 3D textures, but they still need extensions to be allowed.
    texture3D = extended && (usable("GL_EXT_texture3D") || versionNumber >= 1.2f);
    palettedTexture = extended && usable("GL_EXT_paletted_texture");

    // At least one unit, so loops over units always cover unit 0, even if the query answers 0.
    textureUnits = multitexture ? glInteger(GL_MAX_TEXTURE_UNITS) : 1;
    if (textureUnits < 1)
        textureUnits = 1;
    maxTextureSize = glInteger(GL_MAX_TEXTURE_SIZE);
    // Each size limit is queried only when its feature is present, and is 0 otherwise.
    max3DTextureSize = texture3D ? glInteger(GL_MAX_3D_TEXTURE_SIZE) : 0;
    maxCubeTextureSize = cubeMap ? glInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE) : 0;
    maxRenderbufferSize = framebufferObject ? glInteger(GL_MAX_RENDERBUFFER_SIZE) : 0;
}

std::string cGlCapabilities::usableLines() const
{
    struct cLine
    {
        bool present;
        const char* text;
    };
    // The lines come out in this table's order, not in detection order. pbuffer prints two lines,
    // one for each window-system extension it needed.
    const cLine lines[] = {
        {multitexture, "\tGL_ARB_multitexture\n"},
        {compressionS3tc, "\tGL_ARB_texture_compression\n"},
        {textureEnvCombine, "\tGL_ARB_texture_env_combine\n"},
        {textureEnvDot3, "\tGL_ARB_texture_env_dot3\n"},
        {cubeMap, "\tGL_ARB_texture_cube_map\n"},
        {arbVertexProgram, "\tGL_ARB_vertex_program\n"},
        {vertexArray, "\tGL_EXT_vertex_array\n"},
        {blendColour, "\tGL_EXT_blend_color\n"},
        {palettedTexture, "\tGL_EXT_paletted_texture\n"},
        {stencilWrap, "\tGL_EXT_stencil_wrap\n"},
        {texture3D, "\tGL_EXT_texture3D\n"},
        {textureEnvCombine4, "\tGL_NV_texture_env_combine4\n"},
        {vertexArrayRange, "\tGL_NV_vertex_array_range\n"},
        {nvFence, "\tGL_NV_fence\n"},
        {nvVertexProgram, "\tGL_NV_vertex_program\n"},
        {generateMipmap, "\tGL_SGIS_generate_mipmap\n"},
        {textureEnvCombine3, "\tGL_ATIX_texture_env_combine3\n"},
        {pbuffer, "\tWGL_ARB_pbuffer\n"},
        {pbuffer, "\tWGL_ARB_pixel_format\n"},
        {multisample, "\tWGL_ARB_multisample\n"},
    };
    std::string text;
    for (const cLine& line : lines)
    {
        if (line.present)
            text += line.text;
    }
    // An empty line closes the block, even when no flag is set.
    return text + "\n";
}

} // namespace qelt::gl
