// The text console: the output and history rings, scrolling, the input line with its keys, and
// the front end (a window or a terminal) that shows it.
#pragma once

#include "shell/line_ring.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qelt
{

class cTextConsole;

// The keys the input line hands to its console.
enum class eConsoleKey
{
    Enter,
    Tab,
    Up,
    Down,
};

// What shows a console: a window or a terminal. Made and destroyed by the console's owner; its
// threads call the console, never the other way round except through these operations.
class cConsoleFront
{
  public:
    virtual ~cConsoleFront() = default;
    // Starts its work once attached to the console.
    virtual void start() {}
    // Text was added to the output. Called under the console's lock from any thread: returns at
    // once, never waits on painting or writing, never calls back into the console.
    virtual void textAppended(const char* text, std::size_t length) = 0;
    // Whether the console is shown.
    virtual bool visible() const = 0;
    // Shows the console (and gives its input line the keyboard) or hides it.
    virtual void setVisible(bool visible) = 0;
    // How many output lines fit.
    virtual int lines() const = 0;
    // Makes room for that many lines (kMinLines..kMaxLines, checked by the console).
    virtual void setLines(int lines) = 0;
};

// The output shown at one moment: a copy, so the painter never reads the rings while other threads
// append.
struct cConsoleSnapshot
{
    std::vector<std::string> lines; // the visible lines, top to bottom
    int total = 0;                  // how many lines there are to scroll through
    int offset = 0;                 // the scroll offset from the bottom, in lines
};

// The generic console. Thread-safe: its lock guards the rings, the scroll state, the history
// cursor and the completion state, and is never held while execute or complete runs. Output
// comes from any thread (appendText); keys come from the front end's thread.
class cTextConsole
{
  public:
    static constexpr std::size_t kOutputBytes = 131072;
    static constexpr std::size_t kOutputLines = 8192;
    static constexpr std::size_t kHistoryBytes = 16384;
    // The longest input line taken, which is also the longest history line.
    static constexpr std::size_t kMaxInputLength = 1024;
    static constexpr int kMinLines = 1;
    static constexpr int kMaxLines = 500;

    // The title and two texts the window does not use; historyLines lines of history.
    cTextConsole(std::string title, std::string text1, std::string text2, int historyLines);
    virtual ~cTextConsole();
    cTextConsole(const cTextConsole&) = delete;
    cTextConsole& operator=(const cTextConsole&) = delete;

    // Runs a typed line; true when it was taken.
    virtual bool execute(const std::string& line) = 0;
    // The completion number state of partial into out; false when there is none.
    virtual bool complete(const std::string& partial, std::string& out, int state) = 0;

    // Adds text to the output: a tab is four blanks, a line feed ends the line, a carriage return
    // restarts it. Scrolls to the newest line unless the user drags the scroll thumb.
    void appendText(const char* text);
    void appendText(const char* text, std::size_t length);
    // A key in the input line that holds input; returns what the input line holds afterwards.
    std::string pressKey(eConsoleKey key, bool shift, const std::string& input);
    // The user edited the input line: a later Tab starts a new completion.
    void inputEdited();

    // ---- scrolling (from the front end) --------------------------------------------------------
    // How many lines the output area shows (clamped to kMinLines..kMaxLines).
    void setVisibleLines(int lines);
    // Moves the view by lines (positive: older).
    void scrollBy(int lines);
    // Puts the view at offset lines from the bottom.
    void scrollTo(int offset);
    // Set while the user drags the scroll thumb: new output then leaves the view where it is.
    void setDragging(bool dragging);
    cConsoleSnapshot snapshot() const;

    // ---- the front end -------------------------------------------------------------------------
    // Attaches the front end; the console keeps it until closeFront.
    void setFront(std::shared_ptr<cConsoleFront> front);
    // Detaches and destroys the front end; output goes to the rings only afterwards.
    void closeFront();
    // Whether a front end shows the console; false without one.
    bool visible() const;
    void setVisible(bool visible);
    // How many output lines fit; 0 without a front end.
    int lines() const;
    // Makes room for lines; false (with a message in the output) outside kMinLines..kMaxLines or
    // without a front end.
    bool setLines(int lines);

    const std::string& title() const { return title_; }
    // Line index of the history (0: the stored input), for tests and the window.
    std::string historyLine(std::size_t index) const;
    // Line index of the output (0: the line being written).
    std::string outputLine(std::size_t index) const;

  private:
    std::string enter(const std::string& input);
    std::string browse(int step, const std::string& input);
    std::string search(int step, const std::string& input);
    std::string completeInput(const std::string& input);
    void storeInput(const std::string& input);
    int scrollableLines() const;
    std::shared_ptr<cConsoleFront> front() const;

    const std::string title_;
    const std::string text1_;
    const std::string text2_;

    mutable std::mutex lock_;
    cLineRing output_;
    cLineRing history_;
    int visibleLines_ = 25;
    int scrollOffset_ = 0;
    bool dragging_ = false;
    int historyCursor_ = 0; // 0 when not browsing
    bool completing_ = false;
    int completionState_ = 0;
    std::shared_ptr<cConsoleFront> front_; // shared with a call in progress while closing
};

} // namespace qelt
