// Sanitizer settings of the OpenGL test programs: the GL driver's own worker threads are not
// built for the thread checker, which cannot see their synchronisation.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\nrace:libgallium\nrace:libLLVM\nrace:libEGL_mesa\n"
           "mutex:swrast_dri.so\ndeadlock:swrast_dri.so\n";
}
