// Game controllers through SDL2's joystick subsystem. SDL2 is found when a controller may be
// attached: most starts have none, and would otherwise load SDL2 and what it brings for nothing.
#include "platform/joystick.h"

#include "platform/library_functions.h"
#include "platform/system.h"

#include <SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace qelt::platform
{

namespace
{

#define QELT_SDL_FUNCTIONS(X)                                                                      \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_JoystickClose)                                                                           \
    X(SDL_JoystickGetAttached)                                                                     \
    X(SDL_JoystickGetAxis)                                                                         \
    X(SDL_JoystickGetButton)                                                                       \
    X(SDL_JoystickGetHat)                                                                          \
    X(SDL_JoystickName)                                                                            \
    X(SDL_JoystickNumAxes)                                                                         \
    X(SDL_JoystickNumButtons)                                                                      \
    X(SDL_JoystickNumHats)                                                                         \
    X(SDL_JoystickOpen)                                                                            \
    X(SDL_JoystickUpdate)                                                                          \
    X(SDL_NumJoysticks)                                                                            \
    X(SDL_Quit)                                                                                    \
    X(SDL_TLSCleanup)

struct cSDL
{
    QELT_SDL_FUNCTIONS(QELT_LIBRARY_POINTER)
};

constexpr const char* kSDLFileName = "libSDL2-2.0.so.0";

const cSDL* sdl()
{
    static const cSDL* const loaded = []() -> const cSDL*
    {
        static cSDL table;
        return findLibraryFunctions(kSDLFileName, "Joysticks",
                                    {QELT_SDL_FUNCTIONS(QELT_LIBRARY_ENTRY)})
                   ? &table
                   : nullptr;
    }();
    return loaded;
}

// Whether a controller may be attached: the kernel's joystick devices, the device records the
// device manager keeps (SDL finds controllers through them), or SDL already in the process
// (a program that made a controller of its own through it).
bool controllerMayBeAttached()
{
    if (void* loaded = ::dlopen(kSDLFileName, RTLD_NOW | RTLD_NOLOAD))
    {
        ::dlclose(loaded);
        return true;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator it("/sys/class/input", error), end; !error && it != end;
         it.increment(error))
        if (it->path().filename().string().rfind("js", 0) == 0)
            return true;
    for (fs::directory_iterator it("/run/udev/data", error), end; !error && it != end;
         it.increment(error))
    {
        // Input devices are character devices of major 13.
        if (it->path().filename().string().rfind("c13:", 0) != 0)
            continue;
        std::ifstream record(it->path());
        for (std::string line; std::getline(record, line);)
            if (line == "E:ID_INPUT_JOYSTICK=1")
                return true;
    }
    return false;
}

std::mutex g_lock; // guards g_starts and g_initialised
int g_starts = 0;
bool g_initialised = false;

uint32_t hatAngle(uint8_t hat)
{
    switch (hat)
    {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return 65535;
    }
}

class cJoystickSDL final : public cJoystick
{
  public:
    cJoystickSDL(SDL_Joystick* joystick, int number) : joystick_(joystick), number_(number) {}
    ~cJoystickSDL() override { sdl()->SDL_JoystickClose(joystick_); }
    int number() const override { return number_; }
    std::string name() const override
    {
        const char* name = sdl()->SDL_JoystickName(joystick_);
        return name != nullptr ? name : "";
    }
    int axisCount() const override { return sdl()->SDL_JoystickNumAxes(joystick_); }
    int buttonCount() const override { return sdl()->SDL_JoystickNumButtons(joystick_); }
    int hatCount() const override { return sdl()->SDL_JoystickNumHats(joystick_); }
    bool read(cJoystickState& state) override
    {
        if (!sdl()->SDL_JoystickGetAttached(joystick_))
            return false;
        state.axes.resize(static_cast<std::size_t>(std::max(axisCount(), 0)));
        for (std::size_t i = 0; i < state.axes.size(); ++i)
            state.axes[i] = static_cast<uint32_t>(
                sdl()->SDL_JoystickGetAxis(joystick_, static_cast<int>(i)) + 32768);
        state.buttons.resize(static_cast<std::size_t>(std::max(buttonCount(), 0)));
        for (std::size_t i = 0; i < state.buttons.size(); ++i)
            state.buttons[i] = sdl()->SDL_JoystickGetButton(joystick_, static_cast<int>(i));
        state.hats.resize(static_cast<std::size_t>(std::max(hatCount(), 0)));
        for (std::size_t i = 0; i < state.hats.size(); ++i)
            state.hats[i] = hatAngle(sdl()->SDL_JoystickGetHat(joystick_, static_cast<int>(i)));
        return true;
    }

  private:
    SDL_Joystick* joystick_; // owned
    int number_;
};

} // namespace

std::vector<std::unique_ptr<cJoystick>> openJoysticks()
{
    std::vector<std::unique_ptr<cJoystick>> opened;
    {
        std::lock_guard guard(g_lock);
        if (!g_initialised)
        {
            // The joystick subsystem brings SDL's event subsystem, which would otherwise take
            // over SIGINT and SIGTERM from the program. Given through the environment, not as a
            // hint, so SDL allocates nothing that could outlive it.
            if (!getEnvironment("SDL_NO_SIGNAL_HANDLERS"))
                setEnvironment("SDL_NO_SIGNAL_HANDLERS", std::string("1"));
            if (!controllerMayBeAttached())
            {
                debugOutput("Joysticks: none attached\n");
                return opened;
            }
            if (sdl() == nullptr)
                return opened;
            if (sdl()->SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
            {
                debugOutput("Joysticks: the SDL joystick subsystem did not start\n");
                return opened;
            }
            g_initialised = true;
        }
        ++g_starts;
    }
    const int count = sdl()->SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
    {
        if (SDL_Joystick* joystick = sdl()->SDL_JoystickOpen(i))
            opened.push_back(std::make_unique<cJoystickSDL>(joystick, i));
        else
            debugOutput("Joysticks: a joystick could not be opened\n");
    }
    // SDL keeps its error text in per-thread data that it frees only for threads it started;
    // this thread's goes now, so nothing is left behind when the engine is unloaded.
    sdl()->SDL_TLSCleanup();
    return opened;
}

void closeJoystickSystem()
{
    // The last stop shuts SDL down completely (hints and lists too): the engine library, and SDL
    // with it, may be unloaded afterwards, and nothing of SDL may be left behind.
    std::lock_guard guard(g_lock);
    if (g_starts > 0 && --g_starts == 0 && g_initialised)
    {
        // SDL keeps per-thread data (its error text) for threads it did not start; the thread
        // that used the joysticks lets go of its own here.
        sdl()->SDL_TLSCleanup();
        sdl()->SDL_Quit();
        g_initialised = false;
    }
}

void updateJoysticks()
{
    {
        std::lock_guard guard(g_lock);
        if (!g_initialised)
            return;
    }
    sdl()->SDL_JoystickUpdate();
    sdl()->SDL_TLSCleanup();
}

} // namespace qelt::platform
