// The text console's rings, keys, history, completion and scrolling.
#include "shell/text_console.h"

#include <algorithm>
#include <cstring>

namespace qelt
{

cTextConsole::cTextConsole(std::string title, std::string text1, std::string text2,
                           int historyLines)
    : title_(std::move(title)), text1_(std::move(text1)), text2_(std::move(text2)),
      output_(kOutputBytes, kOutputLines),
      history_(kHistoryBytes, static_cast<std::size_t>(std::max(historyLines, 1)) + 1,
               kMaxInputLength)
{
}

// The front end normally leaves earlier, through closeFront by the derived class, since its
// threads call execute.
cTextConsole::~cTextConsole()
{
    closeFront();
}

// ---- output ---------------------------------------------------------------------------------

void cTextConsole::appendText(const char* text)
{
    if (text != nullptr)
        appendText(text, std::strlen(text));
}

void cTextConsole::appendText(const char* text, std::size_t length)
{
    std::lock_guard<std::mutex> guard(lock_);
    const int before = scrollableLines();
    output_.write(text, length);
    // While the thumb is dragged the view stays on the same lines, further from the bottom.
    if (dragging_)
        scrollOffset_ = std::min(scrollOffset_ + scrollableLines() - before,
                                 std::max(0, scrollableLines() - visibleLines_));
    else
        scrollOffset_ = 0;
    if (front_)
        front_->textAppended(text, length);
}

std::string cTextConsole::outputLine(std::size_t index) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return output_.line(index);
}

// ---- scrolling ------------------------------------------------------------------------------

// The lines to scroll through: every kept line, less line 0 while it is empty (after a complete
// line the newest line shown is that line, not an empty one below it).
int cTextConsole::scrollableLines() const
{
    const int count = static_cast<int>(output_.lineCount());
    return output_.lineLength(0) == 0 ? count - 1 : count;
}

void cTextConsole::setVisibleLines(int lines)
{
    std::lock_guard<std::mutex> guard(lock_);
    visibleLines_ = std::clamp(lines, kMinLines, kMaxLines);
}

void cTextConsole::scrollBy(int lines)
{
    std::lock_guard<std::mutex> guard(lock_);
    const int most = std::max(0, scrollableLines() - visibleLines_);
    scrollOffset_ = std::clamp(scrollOffset_ + lines, 0, most);
}

void cTextConsole::scrollTo(int offset)
{
    std::lock_guard<std::mutex> guard(lock_);
    const int most = std::max(0, scrollableLines() - visibleLines_);
    scrollOffset_ = std::clamp(offset, 0, most);
}

void cTextConsole::setDragging(bool dragging)
{
    std::lock_guard<std::mutex> guard(lock_);
    dragging_ = dragging;
}

cConsoleSnapshot cTextConsole::snapshot() const
{
    std::lock_guard<std::mutex> guard(lock_);
    cConsoleSnapshot shot;
    shot.total = scrollableLines();
    shot.offset = std::min(scrollOffset_, std::max(0, shot.total - visibleLines_));
    const int first = static_cast<int>(output_.lineCount()) - shot.total; // 1 skips empty line 0
    const int shown = std::min(visibleLines_, shot.total - shot.offset);
    for (int row = shown - 1; row >= 0; --row)
        shot.lines.push_back(output_.line(static_cast<std::size_t>(first + shot.offset + row)));
    return shot;
}

// ---- the input line -------------------------------------------------------------------------

std::string cTextConsole::pressKey(eConsoleKey key, bool shift, const std::string& input)
{
    switch (key)
    {
    case eConsoleKey::Enter:
        return enter(input);
    case eConsoleKey::Tab:
        return completeInput(input);
    case eConsoleKey::Up:
        return shift ? search(+1, input) : browse(+1, input);
    case eConsoleKey::Down:
        return shift ? search(-1, input) : browse(-1, input);
    }
    return input;
}

void cTextConsole::inputEdited()
{
    std::lock_guard<std::mutex> guard(lock_);
    completing_ = false;
}

std::string cTextConsole::historyLine(std::size_t index) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return history_.line(index);
}

// A line longer than the input line takes is refused whole, never cut: a cut command could do
// something else than the one typed.
std::string cTextConsole::enter(const std::string& input)
{
    if (input.size() > kMaxInputLength)
    {
        appendText(("Console: line refused, longer than " + std::to_string(kMaxInputLength) +
                    " characters\n")
                       .c_str());
        return input;
    }
    appendText((">" + input + "\n").c_str());
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (history_.lineCount() < 2 || history_.line(1) != input)
        {
            history_.replaceLine(input);
            history_.endLine();
        }
        else
            history_.restartLine();
        historyCursor_ = 0;
        completing_ = false;
    }
    execute(input);
    return {};
}

// Line 0 of the history holds the input while browsing, so going back past the newest line
// gives the typed text back. Called under the lock.
void cTextConsole::storeInput(const std::string& input)
{
    if (historyCursor_ == 0)
        history_.replaceLine(input);
}

std::string cTextConsole::browse(int step, const std::string& input)
{
    std::lock_guard<std::mutex> guard(lock_);
    completing_ = false;
    storeInput(input);
    const int index = historyCursor_ + step;
    if (index < 0 || index >= static_cast<int>(history_.lineCount()))
        return input;
    historyCursor_ = index;
    return history_.line(static_cast<std::size_t>(index));
}

std::string cTextConsole::search(int step, const std::string& input)
{
    std::lock_guard<std::mutex> guard(lock_);
    completing_ = false;
    storeInput(input);
    const std::string prefix = history_.line(0);
    for (int index = historyCursor_ + step;
         index >= 0 && index < static_cast<int>(history_.lineCount()); index += step)
    {
        std::string line = history_.line(static_cast<std::size_t>(index));
        if (line.compare(0, prefix.size(), prefix) == 0)
        {
            historyCursor_ = index;
            return line;
        }
    }
    return input;
}

// The first Tab stores the input as the text to complete; each further Tab asks for the next
// completion of that same text, until there is none and the text comes back.
std::string cTextConsole::completeInput(const std::string& input)
{
    std::string partial;
    int state = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!completing_)
        {
            historyCursor_ = 0;
            history_.replaceLine(input);
            completing_ = true;
            completionState_ = 0;
        }
        partial = history_.line(0);
        state = completionState_++;
    }
    std::string out;
    if (complete(partial, out, state))
        return out;
    std::lock_guard<std::mutex> guard(lock_);
    completing_ = false;
    return partial;
}

// ---- the front end --------------------------------------------------------------------------

void cTextConsole::setFront(std::shared_ptr<cConsoleFront> front)
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        front_ = front;
    }
    if (front)
        front->start();
}

void cTextConsole::closeFront()
{
    std::shared_ptr<cConsoleFront> closing;
    {
        std::lock_guard<std::mutex> guard(lock_);
        closing.swap(front_);
    }
    // Destroyed here, outside the lock: its threads may be in the console until they end.
}

std::shared_ptr<cConsoleFront> cTextConsole::front() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return front_;
}

bool cTextConsole::visible() const
{
    const std::shared_ptr<cConsoleFront> shown = front();
    return shown && shown->visible();
}

void cTextConsole::setVisible(bool visible)
{
    if (const std::shared_ptr<cConsoleFront> shown = front())
        shown->setVisible(visible);
}

int cTextConsole::lines() const
{
    const std::shared_ptr<cConsoleFront> shown = front();
    return shown ? shown->lines() : 0;
}

bool cTextConsole::setLines(int lines)
{
    const std::shared_ptr<cConsoleFront> shown = front();
    if (!shown)
        return false;
    if (lines < kMinLines || lines > kMaxLines)
    {
        appendText(("Console: lines must be " + std::to_string(kMinLines) + " to " +
                    std::to_string(kMaxLines) + "\n")
                       .c_str());
        return false;
    }
    shown->setLines(lines);
    return true;
}

} // namespace qelt
