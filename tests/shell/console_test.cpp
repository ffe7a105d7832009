// Tests of the text console and the command console: the input line's keys (Enter, history
// browsing, prefix search, completion), scrolling, the log handler and the "console" group.
#include "shell/command_console.h"

#include "core/event_dispatcher.h"
#include "core/frame_clock.h"
#include "shell/shell.h"
#include "shell/text_console.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qelt
{
namespace
{

// A console that records what it runs and completes from a fixed word list.
class cRecordingConsole final : public cTextConsole
{
  public:
    cRecordingConsole() : cTextConsole("Test", "", "", 5) {}
    bool execute(const std::string& line) override
    {
        executed.push_back(line);
        return true;
    }
    // The state-th word that starts with partial.
    bool complete(const std::string& partial, std::string& out, int state) override
    {
        for (const char* word : {"scene.play", "scene.stop", "sound.volume"})
            if (std::string(word).compare(0, partial.size(), partial) == 0 && state-- == 0)
            {
                out = word;
                return true;
            }
        return false;
    }
    // Types each line and presses Enter.
    void type(const std::vector<std::string>& lines)
    {
        for (const std::string& line : lines)
            EXPECT_EQ(pressKey(eConsoleKey::Enter, false, line), "");
    }
    std::vector<std::string> executed;
};

// A front end that keeps what it is shown.
class cRecordingFront final : public cConsoleFront
{
  public:
    void textAppended(const char* text, std::size_t length) override { shown.append(text, length); }
    bool visible() const override { return visible_; }
    void setVisible(bool visible) override { visible_ = visible; }
    int lines() const override { return lines_; }
    void setLines(int lines) override { lines_ = lines; }

    std::string shown;
    bool visible_ = false;
    int lines_ = 25;
};

TEST(TextConsole, EnterEchoesRunsAndRemembersTheLine)
{
    cRecordingConsole console;
    console.type({"print 1", "print 1", "print 2"});
    EXPECT_EQ(console.executed, (std::vector<std::string>{"print 1", "print 1", "print 2"}));
    EXPECT_EQ(console.outputLine(1), ">print 2");
    EXPECT_EQ(console.outputLine(3), ">print 1");
    // The same line twice is one history line.
    EXPECT_EQ(console.historyLine(1), "print 2");
    EXPECT_EQ(console.historyLine(2), "print 1");
    EXPECT_EQ(console.historyLine(3), "");
}

TEST(TextConsole, RefusesALineLongerThanTheInputTakes)
{
    cRecordingConsole console;
    const std::string longest(cTextConsole::kMaxInputLength, 'x');
    const std::string tooLong = longest + "y";
    EXPECT_EQ(console.pressKey(eConsoleKey::Enter, false, tooLong), tooLong);
    EXPECT_TRUE(console.executed.empty());
    EXPECT_EQ(console.outputLine(1), "Console: line refused, longer than 1024 characters");
    EXPECT_EQ(console.pressKey(eConsoleKey::Enter, false, longest), "");
    EXPECT_EQ(console.executed, std::vector<std::string>{longest});
    EXPECT_EQ(console.historyLine(1), longest);
}

struct cKeyCase
{
    const char* name;
    std::string typed; // in the input line before the keys
    std::vector<std::pair<eConsoleKey, bool>> keys;
    std::vector<std::string> shown; // the input line after each key
};

class HistoryKeys : public ::testing::TestWithParam<cKeyCase>
{
};

constexpr std::pair<eConsoleKey, bool> kUp{eConsoleKey::Up, false};
constexpr std::pair<eConsoleKey, bool> kDown{eConsoleKey::Down, false};
constexpr std::pair<eConsoleKey, bool> kShiftUp{eConsoleKey::Up, true};
constexpr std::pair<eConsoleKey, bool> kShiftDown{eConsoleKey::Down, true};
constexpr std::pair<eConsoleKey, bool> kTab{eConsoleKey::Tab, false};

// After typing "scene.play", "print 1", "scene.stop", "sound.volume 3" (newest last).
TEST_P(HistoryKeys, ShowTheLinesInTurn)
{
    const cKeyCase& c = GetParam();
    cRecordingConsole console;
    console.type({"scene.play", "print 1", "scene.stop", "sound.volume 3"});
    std::string input = c.typed;
    std::vector<std::string> shown;
    for (const auto& [key, shift] : c.keys)
    {
        input = console.pressKey(key, shift, input);
        shown.push_back(input);
    }
    EXPECT_EQ(shown, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryKeys,
    ::testing::Values(
        // The first Up shows the newest line.
        cKeyCase{"up_up_down",
                 "",
                 {kUp, kUp, kDown},
                 {"sound.volume 3", "scene.stop", "sound.volume 3"}},
        cKeyCase{"down_past_the_newest_gives_the_typed_text_back",
                 "half typed",
                 {kUp, kDown, kDown},
                 {"sound.volume 3", "half typed", "half typed"}},
        cKeyCase{"up_past_the_oldest_stays",
                 "",
                 {kUp, kUp, kUp, kUp, kUp},
                 {"sound.volume 3", "scene.stop", "print 1", "scene.play", "scene.play"}},
        cKeyCase{"shift_up_skips_other_prefixes",
                 "sc",
                 {kShiftUp, kShiftUp, kShiftUp},
                 {"scene.stop", "scene.play", "scene.play"}},
        cKeyCase{"shift_down_comes_back_to_the_typed_prefix",
                 "sc",
                 {kShiftUp, kShiftUp, kShiftDown, kShiftDown},
                 {"scene.stop", "scene.play", "scene.stop", "sc"}},
        cKeyCase{"shift_up_without_a_match_keeps_the_input", "xyz", {kShiftUp}, {"xyz"}},
        cKeyCase{"tab_cycles_the_completions_then_gives_the_text_back",
                 "scene",
                 {kTab, kTab, kTab, kTab},
                 {"scene.play", "scene.stop", "scene", "scene.play"}},
        cKeyCase{"tab_without_completion_keeps_the_input", "zz", {kTab}, {"zz"}},
        // Browsing ends a completion: the next Tab completes what the line then holds.
        cKeyCase{"browsing_ends_a_completion",
                 "sc",
                 {kTab, kUp, kDown, kTab},
                 {"scene.play", "sound.volume 3", "scene.play", "scene.play"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Browsing stores the typed text in history line 0, replacing what an earlier browse stored.
TEST(TextConsole, BrowsingReplacesTheStoredInput)
{
    cRecordingConsole console;
    console.type({"one"});
    EXPECT_EQ(console.pressKey(eConsoleKey::Up, false, "first"), "one");
    EXPECT_EQ(console.pressKey(eConsoleKey::Down, false, "one"), "first");
    // Enter ends browsing; the next browse stores the new input.
    console.type({"two"});
    EXPECT_EQ(console.pressKey(eConsoleKey::Up, false, "second"), "two");
    EXPECT_EQ(console.historyLine(0), "second");
    EXPECT_EQ(console.pressKey(eConsoleKey::Down, false, "two"), "second");
}

TEST(TextConsole, HistoryKeepsTheNewestLines)
{
    cRecordingConsole console; // five lines of history
    console.type({"1", "2", "3", "4", "5", "6", "7"});
    std::string input;
    std::vector<std::string> shown;
    for (int i = 0; i < 6; ++i)
        shown.push_back(input = console.pressKey(eConsoleKey::Up, false, input));
    EXPECT_EQ(shown, (std::vector<std::string>{"7", "6", "5", "4", "3", "3"}));
}

TEST(TextConsole, ScrollingAndTheSnapshot)
{
    cRecordingConsole console;
    console.setVisibleLines(3);
    for (int i = 1; i <= 10; ++i)
        console.appendText(("line " + std::to_string(i) + "\n").c_str());
    cConsoleSnapshot shot = console.snapshot();
    EXPECT_EQ(shot.lines, (std::vector<std::string>{"line 8", "line 9", "line 10"}));
    EXPECT_EQ(shot.total, 10);
    EXPECT_EQ(shot.offset, 0);

    console.scrollBy(2);
    EXPECT_EQ(console.snapshot().lines, (std::vector<std::string>{"line 6", "line 7", "line 8"}));
    console.scrollBy(100); // stops at the oldest page
    EXPECT_EQ(console.snapshot().lines, (std::vector<std::string>{"line 1", "line 2", "line 3"}));
    EXPECT_EQ(console.snapshot().offset, 7);

    // While the thumb is dragged new output leaves the view; afterwards output scrolls down.
    console.setDragging(true);
    console.appendText("line 11\n");
    EXPECT_EQ(console.snapshot().lines.front(), "line 1");
    console.setDragging(false);
    console.appendText("partial");
    shot = console.snapshot();
    EXPECT_EQ(shot.lines, (std::vector<std::string>{"line 10", "line 11", "partial"}));
    EXPECT_EQ(shot.total, 12);

    console.scrollTo(-5);
    EXPECT_EQ(console.snapshot().offset, 0);
    // The visible line count is clamped: a window too small for a line still shows one.
    console.setVisibleLines(-4);
    EXPECT_EQ(console.snapshot().lines, std::vector<std::string>{"partial"});
}

TEST(TextConsole, MoreThanTheOutputLinesDropsTheOldest)
{
    cRecordingConsole console;
    for (std::size_t i = 0; i < cTextConsole::kOutputLines + 10; ++i)
        console.appendText((std::to_string(i) + "\n").c_str());
    EXPECT_EQ(console.outputLine(1), std::to_string(cTextConsole::kOutputLines + 9));
    EXPECT_EQ(console.outputLine(cTextConsole::kOutputLines - 1), "11");
    EXPECT_EQ(console.outputLine(cTextConsole::kOutputLines), "");
}

TEST(TextConsole, TheFrontEndSeesTheOutputAndAnswersTheVariables)
{
    cRecordingConsole console;
    EXPECT_FALSE(console.visible());
    EXPECT_EQ(console.lines(), 0);
    EXPECT_FALSE(console.setLines(10));

    auto front = std::make_shared<cRecordingFront>();
    console.setFront(front);
    console.appendText("hello\n");
    console.type({"run"});
    EXPECT_EQ(front->shown, "hello\n>run\n");
    console.setVisible(true);
    EXPECT_TRUE(console.visible());
    EXPECT_TRUE(console.setLines(40));
    EXPECT_EQ(console.lines(), 40);
    // Outside the range: refused with a line in the output, the front end unchanged.
    EXPECT_FALSE(console.setLines(0));
    EXPECT_FALSE(console.setLines(cTextConsole::kMaxLines + 1));
    EXPECT_EQ(console.lines(), 40);
    EXPECT_EQ(console.outputLine(1), "Console: lines must be 1 to 500");

    console.closeFront();
    console.appendText("after\n");
    EXPECT_EQ(front->shown.find("after"), std::string::npos);
    EXPECT_FALSE(console.visible());
}

// ---- the command console --------------------------------------------------------------------

class CommandConsole : public ::testing::Test
{
  protected:
    cShell shell_;
    cLogManager manager_;
};

TEST_F(CommandConsole, EchoesEveryLogTextUntilClosed)
{
    {
        cCommandConsole console(shell_, &manager_);
        EXPECT_EQ(console.title(), "Console");
        manager_.log(cLogManager::kSourceRenderer, cLogManager::kLevelDebug, "debug %d\n", 1);
        manager_.log(cLogManager::kSourceEngine, cLogManager::kLevelMessage, "tab\there\rover");
        EXPECT_EQ(console.outputLine(1), "debug 1");
        EXPECT_EQ(console.outputLine(0), "over");
        console.close();
        EXPECT_EQ(manager_.log(cLogManager::kSourceEngine, cLogManager::kLevelMessage, "gone\n"),
                  0);
        EXPECT_EQ(console.outputLine(0), "over");
        console.close(); // twice is harmless
    }
    // Destroyed without close: the handler leaves the manager with it.
    {
        cCommandConsole console(shell_, &manager_);
    }
    EXPECT_EQ(manager_.log(cLogManager::kSourceEngine, cLogManager::kLevelMessage, "none\n"), 0);
}

// Typed lines are posted: nothing runs on the typing thread, and the posted texts run in order
// where events are processed.
TEST_F(CommandConsole, TypedLinesRunWhereEventsAreProcessed)
{
    cShell* commands = shell();
    ASSERT_NE(commands, nullptr);
    std::vector<std::string> ran;
    cShellFunction say([&ran](cShellCall& call) { ran.push_back(call.argument(0).toString()); },
                       nullptr, "consolesay", "", commands);
    cCommandConsole console(*commands, &manager_);
    std::thread typing(
        [&console]
        {
            for (const char* line : {"consolesay 1", "consolesay 2", "consolesay 3"})
                console.pressKey(eConsoleKey::Enter, false, line);
        });
    typing.join();
    EXPECT_TRUE(ran.empty());
    eventDispatcher().process(frameClock().now());
    EXPECT_EQ(ran, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(console.outputLine(1), ">consolesay 3");
}

// The shell never completes: Tab leaves the typed text as it is.
TEST_F(CommandConsole, CompletionThroughTheShellKeepsTheText)
{
    cCommandConsole console(shell_, &manager_);
    EXPECT_EQ(console.pressKey(eConsoleKey::Tab, false, "sce"), "sce");
    EXPECT_EQ(console.pressKey(eConsoleKey::Tab, false, "sce"), "sce");
}

TEST_F(CommandConsole, TheConsoleGroupReachesTheConsole)
{
    cCommandConsole console(shell_, &manager_);
    cCommandConsole* reached = nullptr;
    const auto entries = makeConsoleCommands(shell_, [&reached] { return reached; });
    cRef<cExpression> visible = shell_.findPath("console.visible", nullptr);
    cRef<cExpression> lines = shell_.findPath("console.lines", nullptr);
    ASSERT_TRUE(visible && lines);
    auto* group = dynamic_cast<cShellName*>(shell_.findPath("console", nullptr).get());
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->help(), "Command console");
    EXPECT_EQ(dynamic_cast<cShellName*>(visible.get())->help(), "window on/off");
    EXPECT_EQ(dynamic_cast<cShellName*>(lines.get())->help(),
              "Number of lines in console output window");

    // Without a console: false and 0, and writing fails.
    bool shown = true;
    int32_t count = -1;
    EXPECT_TRUE(visible->getBool(shown));
    EXPECT_FALSE(shown);
    EXPECT_TRUE(lines->getInt(count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(visible->setBool(true));

    reached = &console;
    auto front = std::make_shared<cRecordingFront>();
    console.setFront(front);
    EXPECT_TRUE(visible->setBool(true));
    EXPECT_TRUE(front->visible_);
    EXPECT_TRUE(visible->getBool(shown));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(lines->setInt(30));
    EXPECT_EQ(front->lines_, 30);
    EXPECT_TRUE(lines->getInt(count));
    EXPECT_EQ(count, 30);
    EXPECT_FALSE(lines->setInt(0));
    EXPECT_EQ(front->lines_, 30);
    console.close();
}

// Many threads log while another types and one paints: the rings are only read through
// snapshots, under the console's lock (run under ThreadSanitizer).
TEST_F(CommandConsole, LoggingTypingAndPaintingAtOnce)
{
    cCommandConsole console(shell_, &manager_);
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back(
            [this, t]
            {
                for (int i = 0; i < 2000; ++i)
                    manager_.log(cLogManager::kSourceEngine, cLogManager::kLevelMessage,
                                 "thread %d line %d\n", t, i);
            });
    std::thread painter(
        [&console, &done]
        {
            while (!done)
                EXPECT_LE(console.snapshot().lines.size(), 25u);
        });
    for (int i = 0; i < 100; ++i)
        console.pressKey(eConsoleKey::Enter, false, "say " + std::to_string(i));
    for (std::thread& thread : threads)
        thread.join();
    done = true;
    painter.join();
    const cConsoleSnapshot shot = console.snapshot();
    EXPECT_EQ(shot.total, 6100);
    console.close();
}

} // namespace
} // namespace qelt
