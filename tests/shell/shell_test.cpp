// Tests of the shell: placing names, lookups through groups and the search list, running texts,
// variables, macros and posted texts.
#include "shell/shell.h"

#include "core/event.h"
#include "core/event_dispatcher.h"
#include "core/event_type.h"
#include "core/frame_clock.h"
#include "core/stream.h"
#include "shell/expression_holder.h"
#include "shell/lexer.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qelt
{
namespace
{

std::string pathOf(const cRef<cExpression>& entry)
{
    auto* name = dynamic_cast<cShellName*>(entry.get());
    // The full dotted path of the found entry is returned, or "none" when the lookup gave nothing
    // or an expression that is not a name.
    return name != nullptr ? name->fullPath() : "none";
}

// Commands that record their calls, in a shell of their own.
class ShellTest : public ::testing::Test
{
  protected:
    cShellHandler recorder(const std::string& label)
    {
        return [this, label](cShellCall& call)
        {
            // The label is followed by each argument's toString, space-separated. For example, "f
            // 1, 2.5, \"t\"" records f 1 2.5 "t", so string arguments keep their quotes.
            std::string text = label;
            for (int i = 0; i < call.argumentCount(); ++i)
                text += " " + call.argument(i).toString();
            calls_.push_back(text);
        };
    }

    cShell shell_;
    std::vector<std::string> calls_;
};

TEST_F(ShellTest, PlacesAnEntryRegisteredBeforeItsGroup)
{
    // The function names "scene.action" before either group exists. Placement waits for the later
    // lookup, and by then both groups are registered, so it succeeds without a log message.
    cShellFunction play(recorder("play"), "scene.action", "play", "", &shell_);
    cShellGroup action("scene", "action", "", &shell_);
    cShellGroup scene(nullptr, "scene", "", &shell_);
    EXPECT_EQ(pathOf(shell_.findPath("scene.action.play", nullptr)), "scene.action.play");
    EXPECT_TRUE(shell_.executeText("scene.action.play 1"));
    EXPECT_EQ(calls_, std::vector<std::string>{"play 1"});
}

TEST_F(ShellTest, ReportsAnEntryWithoutGroup)
{
    testing::cLogCapture capture;
    // No group "nowhere" is ever registered, so the entry cannot be placed: findPath finds
    // nothing, and the log line is the only report.
    cShellFunction lost(recorder("lost"), "nowhere", "lost", "", &shell_);
    EXPECT_FALSE(shell_.findPath("nowhere.lost", nullptr));
    EXPECT_EQ(capture.texts(), std::vector<std::string>{
                                   "cShell: Could not find group 'nowhere' for command 'lost'\n"});
}

TEST_F(ShellTest, RootPathSpellings)
{
    // The parent names nullptr, "" and "0" all mean the root group, so all three commands are
    // found at the top level.
    cShellFunction a(recorder("a"), nullptr, "a", "", &shell_);
    cShellFunction b(recorder("b"), "", "b", "", &shell_);
    cShellFunction c(recorder("c"), "0", "c", "", &shell_);
    for (const char* word : {"a", "b", "c"})
        EXPECT_EQ(pathOf(shell_.findName(word)), word);
    // An empty name resolves to the root group object itself.
    EXPECT_EQ(shell_.findName("").get(), &shell_.rootGroup());
    EXPECT_EQ(shell_.rootGroup().getName(), "Commands");
}

TEST_F(ShellTest, LooksInTheCurrentGroupThenTheSearchListFromTheLast)
{
    cShellGroup g1(nullptr, "g1", "", &shell_);
    cShellGroup g2(nullptr, "g2", "", &shell_);
    cShellFunction inRoot(recorder("root"), nullptr, "x", "", &shell_);
    cShellFunction inG1(recorder("g1"), "g1", "x", "", &shell_);
    cShellFunction inG2(recorder("g2"), "g2", "x", "", &shell_);
    cShellFunction onlyG1(recorder("y"), "g1", "y", "", &shell_);
    EXPECT_EQ(pathOf(shell_.findName("x")), "x");
    // With an empty search list, a name is looked up only in the current group, here the root, so
    // "y" (which lives only in g1) is not found.
    EXPECT_FALSE(shell_.findName("y"));

    shell_.addSearchGroup(shell_.findGroup("g1"));
    shell_.addSearchGroup(shell_.findGroup("g2"));
    // The root group is current, so its own x is found first.
    EXPECT_EQ(pathOf(shell_.findName("x")), "x");
    // "y" is not in the root, so the search list is tried, and only g1 has it.
    EXPECT_EQ(pathOf(shell_.findName("y")), "g1.y");

    shell_.pushGroup(shell_.findGroup("g1"));
    // Once g1 is current, its own "x" wins over the root's "x".
    EXPECT_EQ(pathOf(shell_.findName("x")), "g1.x");
    shell_.popGroup();
    shell_.removeSearchGroup(shell_.findGroup("g2"));
    shell_.rootGroup().remove(&inRoot);
    // With g2 removed from the search list and the root's own "x" removed from the root, the
    // lookup falls through to the search list and finds g1's "x".
    EXPECT_EQ(pathOf(shell_.findName("x")), "g1.x");
}

TEST_F(ShellTest, GroupStack)
{
    cShellGroup g(nullptr, "g", "", &shell_);
    cShellGroup inner("g", "inner", "", &shell_);
    EXPECT_EQ(shell_.currentGroup(), &shell_.rootGroup());
    // Running a group's name as a text makes that group current; "inner" is then found because g
    // is current.
    EXPECT_TRUE(shell_.executeText("g"));
    EXPECT_EQ(shell_.currentGroup(), &g);
    EXPECT_TRUE(shell_.executeText("inner"));
    EXPECT_EQ(shell_.currentGroup(), &inner);
    shell_.popGroup();
    EXPECT_EQ(shell_.currentGroup(), &g);
    shell_.pushGroup(&inner);
    shell_.popAllGroups();
    EXPECT_EQ(shell_.currentGroup(), &shell_.rootGroup());
    // Popping while the root is current leaves the root current rather than failing.
    shell_.popGroup();
    EXPECT_EQ(shell_.currentGroup(), &shell_.rootGroup());
}

TEST_F(ShellTest, FindsGroupsAndPaths)
{
    cShellGroup scene(nullptr, "scene", "", &shell_);
    cShellGroup action("scene", "action", "", &shell_);
    cShellFunction play(recorder("play"), "scene.action", "play", "", &shell_);
    EXPECT_EQ(shell_.findGroup("scene.action"), &action);
    EXPECT_EQ(shell_.findGroup(""), &shell_.rootGroup());
    EXPECT_EQ(shell_.findGroup("scene.action.play"), nullptr);
    EXPECT_EQ(shell_.findGroup("scene.missing"), nullptr);
    // The path ends at white space; a non-group stops it.
    EXPECT_EQ(pathOf(shell_.findPath("scene.action play", nullptr)), "scene.action");
    // When a starting group is passed, a bare name resolves relative to it.
    EXPECT_EQ(pathOf(shell_.findPath("play", &action)), "scene.action.play");
    // The walk stops at the first name that is not a group, so the trailing ".more" is ignored and
    // the function itself is returned.
    EXPECT_EQ(pathOf(shell_.findPath("scene.action.play.more", nullptr)), "scene.action.play");
    EXPECT_EQ(shell_.findShellName("scene.action.play"), &play);
    EXPECT_EQ(shell_.findShellName("scene.nothing"), nullptr);
    EXPECT_EQ(cShell::namePath(play), "scene.action.play");
}

TEST_F(ShellTest, UnregistersOnDestruction)
{
    {
        cShellFunction brief(recorder("brief"), nullptr, "brief", "", &shell_);
        EXPECT_TRUE(shell_.findName("brief"));
    }
    // Destroying a placed entry removes it from its group.
    EXPECT_FALSE(shell_.findName("brief"));
    {
        // Never placed: leaves the queue.
        cShellFunction unplaced(recorder("unplaced"), nullptr, "unplaced", "", &shell_);
    }
    EXPECT_FALSE(shell_.findName("unplaced"));
    // The entry that was never placed is also gone, so the root group stays empty.
    EXPECT_EQ(shell_.rootGroup().size(), 0);
}

TEST_F(ShellTest, KeepsEntriesInRegistrationOrder)
{
    cShellFunction z(recorder("z"), nullptr, "z", "", &shell_);
    cShellGroup g(nullptr, "g", "", &shell_);
    cShellFunction a(recorder("a"), nullptr, "a", "", &shell_);
    // This lookup places the three queued entries. The expectations below show that they keep
    // registration order z, g, a rather than sorted order.
    ASSERT_TRUE(shell_.findName("a"));
    ASSERT_EQ(shell_.rootGroup().size(), 3);
    EXPECT_EQ(*shell_.rootGroup().nameAt(0), "z");
    EXPECT_EQ(*shell_.rootGroup().nameAt(1), "g");
    EXPECT_EQ(*shell_.rootGroup().nameAt(2), "a");
}

// Fields: the test-name suffix, the text to run, the expected result of executeText, the calls
// recorded in order, and the captured log lines.
struct RunCase
{
    const char* name;
    const char* text;
    bool ran;
    std::vector<std::string> calls;
    std::vector<std::string> messages;
};

class ShellRuns : public ShellTest, public ::testing::WithParamInterface<RunCase>
{
};

TEST_P(ShellRuns, RunsAndReports)
{
    cShellFunction f(recorder("f"), nullptr, "f", "", &shell_);
    cShellFunction g(recorder("g"), nullptr, "g", "", &shell_);
    testing::cLogCapture capture;
    EXPECT_EQ(shell_.executeText(GetParam().text), GetParam().ran);
    EXPECT_EQ(calls_, GetParam().calls);
    EXPECT_EQ(capture.texts(), GetParam().messages);
    // Each failing case raises failureCount by exactly one, even when two log lines were written
    // for it.
    EXPECT_EQ(shell_.failureCount(), GetParam().ran ? 0 : 1);
}

// Notes on the cases. "1 + 2 * 3" records f 7, so arguments are evaluated before the call. "f(1,
// 2)" fails to parse, so nothing runs. "f 1; 5; g" runs f 1, stops at the literal 5 (so g never
// runs) and quotes the whole text in its message.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellRuns,
    ::testing::Values(
        RunCase{"call_with_arguments", "f 1, 2.5, \"t\"", true, {"f 1 2.5 \"t\""}, {}},
        RunCase{"computed_argument", "f 1 + 2 * 3", true, {"f 7"}, {}},
        RunCase{"block_in_order", "g; f 1; g", true, {"g", "f 1", "g"}, {}},
        RunCase{"empty_text", "", true, {}, {}},
        RunCase{"parse_failure",
                "f(1, 2)",
                false,
                {},
                {"Parser: parse error\n", "Shell: No command\n"}},
        RunCase{"literal_is_no_command", "5", false, {}, {"Shell: Bad command \"5\"\n"}},
        RunCase{"block_stops_at_failure",
                "f 1; 5; g",
                false,
                {"f 1"},
                {"Shell: Bad command \"f 1; 5; g\"\n"}},
        RunCase{"unknown_word", "nothing", false, {}, {"Shell: Bad command \"nothing\"\n"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ShellTest, ExecutesStreams)
{
    cShellFunction f(recorder("f"), nullptr, "f", "", &shell_);
    testing::cLogCapture capture;
    cLexerStreamString good("f 1\nf 2;f 3");
    // In this stream the text as a whole fails to parse, so none of its commands run. All recorded
    // calls come from the next stream, where a semicolon after the line break separates the two
    // commands.
    EXPECT_FALSE(shell_.executeStream(good));
    cLexerStreamString fine("f 1\n;f 2");
    EXPECT_TRUE(shell_.executeStream(fine));
    cLexerStreamString bad("5");
    EXPECT_FALSE(shell_.executeStream(bad));
    EXPECT_EQ(calls_, (std::vector<std::string>{"f 1", "f 2"}));
    // Unlike executeText, a stream's "Bad command" message quotes no text.
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{"Parser: parse error\n", "Shell: No command\n",
                                        "Shell: Bad command\n"}));
}

TEST_F(ShellTest, VariablesChangeThroughAddAndSubOnly)
{
    cShellFunction set([](cShellCall& c) { c.argument(0).setExpression(&c.argument(1)); }, nullptr,
                       "set", "", &shell_);
    cShellFunction add([](cShellCall& c) { c.argument(0).add(c.argument(1)); }, nullptr, "add", "",
                       &shell_);
    cShellFunction sub([](cShellCall& c) { c.argument(0).subtract(c.argument(1)); }, nullptr, "sub",
                       "", &shell_);
    cShellGroup console(nullptr, "console", "", &shell_);
    int32_t lines = 20;
    cVector2f size{1, 1};
    cShellVariableGeneral<int32_t> linesVariable(&lines, "console", "lines", "", &shell_);
    cShellVariableGeneral<cVector2f> sizeVariable(&size, nullptr, "size", "", &shell_);
    const int32_t fixed = 3;
    int32_t fixedCopy = fixed;
    cShellVariableReadOnly<int32_t> fixedVariable(&fixedCopy, nullptr, "fixed", "", &shell_);

    testing::cLogCapture capture;
    // "+=" adds: 20 + 10 = 30.
    EXPECT_TRUE(shell_.executeText("console.lines += 10"));
    EXPECT_EQ(lines, 30);
    // The assignment text succeeds, yet lines stays 30, because only add and subtract change the
    // variable.
    EXPECT_TRUE(shell_.executeText("console.lines = 40"));
    EXPECT_EQ(lines, 30);
    // Parentheses around the variable still reach it. The right side is evaluated first, so 30 − 5
    // * 2 = 20.
    EXPECT_TRUE(shell_.executeText("(console.lines) -= 5 * 2"));
    EXPECT_EQ(lines, 20);
    // The bracketed literal is a two-component vector, added componentwise: {1 + 1, 1 − 2} = {2,
    // −1}.
    EXPECT_TRUE(shell_.executeText("size += [1$-2]"));
    EXPECT_EQ(size, (cVector2f{2, -1}));
    // The read-only variable accepts the text without a log line but leaves fixedCopy unchanged.
    EXPECT_TRUE(shell_.executeText("fixed += 1"));
    EXPECT_EQ(fixedCopy, fixed);
    EXPECT_TRUE(capture.texts().empty());
    // A variable is no command.
    EXPECT_FALSE(shell_.executeText("console.lines"));
}

TEST_F(ShellTest, MacroRunsItsTextUnderItsName)
{
    cShellFunction f(recorder("f"), nullptr, "f", "", &shell_);
    cShellMacro twice("f 1; f 2", nullptr, "twice", "", &shell_);
    cShellMacro broken("f(", nullptr, "broken", "", &shell_);
    testing::cLogCapture capture;
    EXPECT_TRUE(shell_.executeText("twice"));
    EXPECT_EQ(calls_, (std::vector<std::string>{"f 1", "f 2"}));
    // The macro's call counts as done even when its text fails.
    EXPECT_TRUE(shell_.executeText("broken"));
    EXPECT_EQ(capture.texts(),
              (std::vector<std::string>{"Parser: broken(1) parse error\n", "Shell: No command\n"}));
}

TEST_F(ShellTest, CompletesNothing)
{
    std::string text = "pri";
    // complete returns false and leaves the text exactly as given.
    EXPECT_FALSE(shell_.complete(text));
    EXPECT_EQ(text, "pri");
}

TEST(ShellProcess, IsSharedAndPrintsNamePaths)
{
    cShell* s = shell();
    ASSERT_NE(s, nullptr);
    // shell() returns the same process-wide shell every time. The group and entry below are made
    // without a shell argument and are registered there.
    EXPECT_EQ(s, shell());
    cShellGroup group(nullptr, "linkgroup", "");
    cShellFunction entry(nullptr, "linkgroup", "entry", "");
    // The value interface finds groups by text and prints shell names through the shell.
    cExpressionHolder<std::string, eValueString> text("linkgroup");
    cNamespace* found = nullptr;
    // getNamespace on a string value looks the text up as a group path in that shell.
    ASSERT_TRUE(text.getNamespace(found));
    EXPECT_EQ(found, &group);
    cExpressionHolder<cShellName*, eValueShellName> name(&entry);
    EXPECT_EQ(name.toString(), "linkgroup.entry");
    // Streams store shell names as paths through the same shell.
    ASSERT_TRUE(streamShellLink().findName);
    EXPECT_EQ(streamShellLink().findName("linkgroup.entry"), &entry);
    EXPECT_EQ(streamShellLink().findName("linkgroup.nothing"), nullptr);
    EXPECT_EQ(streamShellLink().namePath(entry), "linkgroup.entry");
}

// Several texts posted between two processings of events all run, once each, in posting order,
// while other events of one type, target and due time are still kept only once.
TEST(ShellProcess, PostedTextsAllRunInPostingOrder)
{
    cShell* s = shell();
    ASSERT_NE(s, nullptr);
    std::vector<std::string> seen;
    cShellFunction note([&](cShellCall& c) { seen.push_back(c.argument(0).toString()); }, nullptr,
                        "postnote", "");
    struct cInputCounter final : cEventSink
    {
        // The sink counts every event it is handed and reports each one as taken.
        int handle(cEvent&) override
        {
            ++count;
            return eEventTaken;
        }
        int count = 0;
    } input;
    cEventType moves(nullptr, "PostTestMove");
    moves.addSink(&input);

    // Both move events share type, target and due time, so only one reaches the sink (count 1).
    // All four posted texts still run, including the duplicate "postnote 3".
    frameClock().tick(1000);
    s->postCommand("postnote 1");
    eventDispatcher().post(std::make_unique<cEvent>(moves, frameClock().now()), nullptr);
    s->postCommand("postnote 2");
    eventDispatcher().post(std::make_unique<cEvent>(moves, frameClock().now()), nullptr);
    s->postCommand("postnote 3");
    s->postCommand("postnote 3");
    eventDispatcher().process(frameClock().now());
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "3"}));
    EXPECT_EQ(input.count, 1);

    frameClock().tick(1016);
    s->postCommand("postnote 4");
    eventDispatcher().process(frameClock().now());
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3", "3", "4"}));
    // Nothing is left to run twice.
    eventDispatcher().process(frameClock().now());
    EXPECT_EQ(seen.size(), 5u);
    moves.removeSink(&input);
}

// A delayed text due now and texts posted in the same frame do not swallow each other.
TEST(ShellProcess, PostedAndDelayedTextsBothRun)
{
    cShell* s = shell();
    ASSERT_NE(s, nullptr);
    std::vector<std::string> seen;
    cShellFunction note([&](cShellCall& c) { seen.push_back(c.argument(0).toString()); }, nullptr,
                        "mixnote", "");
    frameClock().tick(3000);
    s->postCommand("mixnote 1");
    // "delay 0" schedules a text due at the current time. The results are sorted because only that
    // all three ran is checked, not their order.
    EXPECT_TRUE(s->executeText("delay 0, \"mixnote 2\""));
    s->postCommand("mixnote 3");
    eventDispatcher().process(frameClock().now());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
}

// Texts posted from several threads at once all run on the processing thread, each thread's in
// its own order.
TEST(ShellProcess, TextsPostedFromOtherThreadsAllRun)
{
    cShell* s = shell();
    ASSERT_NE(s, nullptr);
    std::vector<int> seen;
    cShellFunction note(
        [&](cShellCall& c)
        {
            int32_t n = 0;
            c.argument(0).getInt(n);
            seen.push_back(n);
        },
        nullptr, "threadnote", "");
    // The first of these posts may be the one that attaches the shell, while this thread
    // dispatches.
    constexpr int kThreads = 3;
    // Three threads post 50 texts each. Each text carries t * 1000 + i, so thread 2's fifth text
    // is 2004.
    constexpr int kTexts = 50;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back(
            [s, t]
            {
                for (int i = 0; i < kTexts; ++i)
                    s->postCommand("threadnote " + std::to_string(t * 1000 + i));
            });
    // Dispatching goes on while the posters run, for at most 1000 rounds or until all 150 texts
    // are seen. The process call after the joins picks up anything still queued.
    for (int round = 0; round < 1000 && seen.size() < kThreads * kTexts; ++round)
    {
        eventDispatcher().process(frameClock().now());
        std::this_thread::yield();
    }
    for (std::thread& poster : posters)
        poster.join();
    eventDispatcher().process(frameClock().now());
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kTexts));
    for (int t = 0; t < kThreads; ++t)
    {
        std::vector<int> own;
        // n / 1000 gives the posting thread and n % 1000 its index, so each thread's texts must
        // come out as 0 through 49 in order.
        for (int n : seen)
            if (n / 1000 == t)
                own.push_back(n % 1000);
        ASSERT_EQ(own.size(), static_cast<std::size_t>(kTexts));
        for (int i = 0; i < kTexts; ++i)
            EXPECT_EQ(own[i], i);
    }
}

} // namespace
} // namespace qelt
