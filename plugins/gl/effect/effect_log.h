// Where the effect interpreter and the vertex-shader translation send their debug lines and their
// message boxes; the renderer points both at its own log path once at start.
#pragma once

namespace qelt
{

struct cEffectLogHooks
{
    // Takes one formatted debug text (already ending in its own newlines).
    void (*debug)(const char* text) = nullptr;
    // Shows a text to the user in a box with that caption.
    void (*messageBox)(const char* caption, const char* text) = nullptr;
};

// Replaces the hooks; a null member restores its default (the process's debug log; the
// platform's message box). Set before effects are built: the hooks are read without a lock by
// the thread that builds and draws effects.
void setEffectLogHooks(const cEffectLogHooks& hooks);

// A debug line in printf form through the debug hook.
void effectDebugf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// True when debug output is switched on at all: lines of the draw path are formatted only then.
bool effectDebugOn();
// Holds the debug lines of one effect's build on the calling thread, so a build that goes well
// writes nothing: they go out as one text through the debug hook when release is called with
// true (something failed), and are dropped otherwise. Holds nest; the outermost one decides.
class cEffectDebugHold
{
  public:
    cEffectDebugHold();
    ~cEffectDebugHold();
    cEffectDebugHold(const cEffectDebugHold&) = delete;
    cEffectDebugHold& operator=(const cEffectDebugHold&) = delete;
    // Ends the hold: writes what it holds when write is true. Later calls do nothing.
    void release(bool write);

  private:
    bool outermost_ = false;
    bool released_ = false;
};

// A box through the message-box hook.
void effectMessageBox(const char* caption, const char* text);

} // namespace qelt
