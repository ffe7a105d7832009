// Sanitizer settings of the Vulkan test programs: the drivers' own worker threads (lavapipe with
// LLVM behind it, and the GL driver the renderer switches meet) are not built for the thread
// checker, which cannot see their synchronisation.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "race:libvulkan_lvp.so\nrace:libLLVM\nrace:libgallium\nrace:swrast_dri.so\n"
           "race:libEGL_mesa\nrace:libVkLayer_khronos_validation\nmutex:swrast_dri.so\n"
           "deadlock:swrast_dri.so\n";
}
