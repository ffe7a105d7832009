// The console window: a scrolling output area painted from the console's lines, a scroll bar and
// an input line, made and run on the GTK UI thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qelt::platform
{

// What the window shows and where its keys go; implemented by the console. Called on the UI
// thread only, never while the window holds a lock of its own.
class cConsoleWindowClient
{
  public:
    enum class Key
    {
        Enter,
        Tab,
        Up,
        Down,
    };
    // The lines to paint, taken at once as a copy.
    struct cPicture
    {
        std::vector<std::string> lines; // visible lines, top to bottom
        int total = 0;                  // lines to scroll through
        int offset = 0;                 // the view's distance from the bottom, in lines
    };

    virtual ~cConsoleWindowClient() = default;
    // A key in the input line holding input; answers what the input line holds afterwards.
    virtual std::string keyPressed(Key key, bool shift, const std::string& input) = 0;
    // The user typed into the input line.
    virtual void inputEdited() = 0;
    virtual cPicture picture() = 0;
    // How many lines the output area shows now.
    virtual void setVisibleLines(int lines) = 0;
    // The user moved the scroll bar to offset lines from the bottom.
    virtual void scrollTo(int offset) = 0;
    // Set while the user holds the scroll bar.
    virtual void setDragging(bool dragging) = 0;
};

// The window as other threads see it. Every operation returns at once and may be called from any
// thread; none of them calls GTK on the calling thread.
class cConsoleWindow
{
  public:
    // Closes the window on the UI thread and waits for it, so the client is not called after.
    virtual ~cConsoleWindow() = default;
    // The output changed: paints again soon. At most one paint waits at a time, and the window
    // paints at most 30 times a second.
    virtual void requestRedraw() = 0;
    // Shows the window, raised, with the keyboard in the input line; or hides it.
    virtual void setVisible(bool visible) = 0;
    virtual bool visible() const = 0;
    // How many output lines fit.
    virtual int lines() const = 0;
    // Resizes the window, keeping its width, so that lines output lines fit.
    virtual void setLines(int lines) = 0;
};

// The longest input line the window's entry takes, in characters.
inline constexpr int kConsoleInputMaxLength = 1024;

// Makes the console window, hidden, on the display's UI thread; null without a display.
std::unique_ptr<cConsoleWindow> openConsoleWindow(const std::string& title,
                                                  cConsoleWindowClient& client);

} // namespace qelt::platform
