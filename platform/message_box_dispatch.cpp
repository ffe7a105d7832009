// Message boxes for every module: through the presenter the window system installs, or, without
// one, as a line on stderr answered from a scripted list.
#include "platform/message_box.h"

#include "platform/system.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace qelt::platform
{

namespace
{

std::atomic<MessageBoxPresenter> g_presenter{nullptr};

// The comma-separated answers of QELT_MESSAGEBOX_ANSWERS, read once, taken one word per box.
class cScriptedAnswers
{
  public:
    // The next word in lower case; empty when the list is used up.
    std::string next()
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (next_ >= answers_.size())
        {
            return {};
        }
        std::size_t end = answers_.find(',', next_);
        if (end == std::string::npos)
        {
            end = answers_.size();
        }
        std::string word = answers_.substr(next_, end - next_);
        next_ = end + 1;
        for (char& c : word)
        {
            if (c >= 'A' && c <= 'Z')
            {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return word;
    }

  private:
    std::mutex lock_;
    const std::string answers_ = getEnvironment("QELT_MESSAGEBOX_ANSWERS").value_or("");
    std::size_t next_ = 0; // guarded by lock_
};

cScriptedAnswers& scriptedAnswers()
{
    static cScriptedAnswers answers;
    return answers;
}

} // namespace

std::string nextScriptedAnswer()
{
    return scriptedAnswers().next();
}

MessageBoxAnswer defaultAnswer(MessageBoxButtons buttons)
{
    return buttons == MessageBoxButtons::Ok ? MessageBoxAnswer::Ok : MessageBoxAnswer::Yes;
}

void setMessageBoxPresenter(MessageBoxPresenter presenter)
{
    g_presenter.store(presenter);
}

// One line per box, whether or not the text brings its own line feed.
MessageBoxAnswer answerWithoutDisplay(const std::string& caption, const std::string& text,
                                      MessageBoxButtons buttons)
{
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
    {
        line.pop_back();
    }
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), line.c_str());
    std::fflush(stderr);

    const std::string word = nextScriptedAnswer();
    if (buttons == MessageBoxButtons::YesNo && word == "no")
    {
        return MessageBoxAnswer::No;
    }
    return defaultAnswer(buttons);
}

MessageBoxAnswer messageBox(const std::string& caption, const std::string& text,
                            MessageBoxButtons buttons, MessageBoxIcon icon)
{
    if (const MessageBoxPresenter presenter = g_presenter.load())
    {
        return presenter(caption, text, buttons, icon);
    }
    return answerWithoutDisplay(caption, text, buttons);
}

} // namespace qelt::platform
