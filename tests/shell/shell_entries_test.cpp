// Tests of the table of shell entries: every row registered by one owner, every entry gone with it.
#include "shell/shell_entries.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

// A shell of its own, a counter a made variable reads, and the texts the commands ran with.
class ShellEntriesTest : public ::testing::Test
{
  protected:
    // A command row goes into the group of the nearest group or enter row above it; shellCommand
    // names its own.
    cShellEntries table()
    {
        // The table is expected to hold eight entries, though nine rows are given: the
        // shellEnter("tools") row only switches the group for later rows and makes no entry of its
        // own. Row order decides placement: "fill" still lands in "tools.deep" after the explicit
        // root "hello", and "stop" goes back into "tools".
        return cShellEntries(&shell_,
                             {
                                 shellGroup(nullptr, "tools", "Tool Commands"),
                                 {"run", recorder("run"), "Runs the tool"},
                                 shellMade(
                                     [this](cShell& shell)
                                     {
                                         // The made variable keeps the address of count_, so
                                         // reading "tools.count" gives whatever count_ holds at
                                         // that moment (7 in these tests).
                                         return std::make_unique<cShellVariableGeneral<int32_t>>(
                                             &count_, "tools", "count", "How many", &shell);
                                     }),
                                 shellGroup("tools", "deep", "Deeper tools"),
                                 {"dig", recorder("dig"), "Digs"},
                                 shellCommand(nullptr, "hello", recorder("hello"), "Says hello"),
                                 {"fill", recorder("fill"), "Fills"},
                                 shellEnter("tools"),
                                 {"stop", recorder("stop"), "Stops the tool"},
                             });
    }

    // The handler records only the label and ignores the arguments, so calls_ shows which commands
    // ran and in what order.
    cShellHandler recorder(const std::string& label)
    {
        return [this, label](cShellCall&) { calls_.push_back(label); };
    }

    std::string help(const std::string& path)
    {
        // The lookup starts with no starting group. Both a missing path and a found expression
        // that is not a cShellName give "none", so a failed comparison prints a readable value.
        auto* name = dynamic_cast<cShellName*>(shell_.findPath(path, nullptr).get());
        return name != nullptr ? name->help() : "none";
    }

    cShell shell_;
    int32_t count_ = 7;
    std::vector<std::string> calls_;
};

TEST_F(ShellEntriesTest, RegistersEveryRowInItsGroupInTableOrder)
{
    const cShellEntries entries = table();
    // The expected count is 8: two group rows, five command rows and one made variable, with
    // nothing for the enter row.
    EXPECT_EQ(entries.size(), 8u);
    const struct
    {
        const char* path;
        const char* help;
    } placed[] = {
        {"tools", "Tool Commands"},   {"tools.run", "Runs the tool"},
        {"tools.count", "How many"},  {"tools.deep", "Deeper tools"},
        {"tools.deep.dig", "Digs"},   {"hello", "Says hello"},
        {"tools.deep.fill", "Fills"}, {"tools.stop", "Stops the tool"},
    };
    for (const auto& entry : placed)
        EXPECT_EQ(help(entry.path), entry.help) << entry.path;

    // All five commands run from one text, by full path and separated by semicolons; the recorded
    // order must match the text order.
    EXPECT_TRUE(
        shell_.executeText("tools.run; tools.deep.dig; hello; tools.deep.fill; tools.stop"));
    EXPECT_EQ(calls_, (std::vector<std::string>{"run", "dig", "hello", "fill", "stop"}));
    int32_t count = 0;
    // findPath is dereferenced without a check, which relies on the earlier expectation that
    // "tools.count" was found.
    ASSERT_TRUE(shell_.findPath("tools.count", nullptr)->getInt(count));
    EXPECT_EQ(count, 7);

    auto names = [](cShellGroup* group)
    {
        std::vector<std::string> out;
        // A null group, as when findGroup fails, gives an empty list instead of a crash.
        for (int i = 0; group != nullptr && i < group->size(); ++i)
            out.push_back(*group->nameAt(i));
        return out;
    };
    EXPECT_EQ(names(&shell_.rootGroup()), (std::vector<std::string>{"tools", "hello"}));
    // "count" sits between "run" and "deep" because the made row came between those rows in the
    // table.
    EXPECT_EQ(names(shell_.findGroup("tools")),
              (std::vector<std::string>{"run", "count", "deep", "stop"}));
    EXPECT_EQ(names(shell_.findGroup("tools.deep")), (std::vector<std::string>{"dig", "fill"}));
}

TEST_F(ShellEntriesTest, EveryEntryLeavesWithItsOwner)
{
    {
        const cShellEntries entries = table();
        // This lookup places the queued rows, so the block checks how entries that were already
        // placed are removed.
        ASSERT_TRUE(shell_.findPath("tools.run", nullptr));
    }
    for (const char* path : {"tools", "tools.run", "tools.count", "tools.deep.dig", "hello"})
        EXPECT_FALSE(shell_.findPath(path, nullptr)) << path;
    // A size of 0 shows that the groups "tools" and "tools.deep" left as well, not only the
    // commands.
    EXPECT_EQ(shell_.rootGroup().size(), 0);
    EXPECT_FALSE(shell_.executeText("hello"));
    EXPECT_TRUE(calls_.empty());

    // Never placed (no lookup while the owner lived): the entries leave the queue as well.
    {
        const cShellEntries entries = table();
    }
    EXPECT_FALSE(shell_.findPath("tools.run", nullptr));
    EXPECT_EQ(shell_.rootGroup().size(), 0);
}

TEST_F(ShellEntriesTest, AMovedTableKeepsItsEntries)
{
    // The std::optional lets the test destroy the moved-from table on purpose with reset() while
    // second is still alive.
    std::optional<cShellEntries> first(table());
    ASSERT_TRUE(shell_.findPath("tools.run", nullptr));
    const cShellEntries second(std::move(*first));
    // Destroying the moved-from table must not unregister anything, because the entries now belong
    // to second.
    first.reset();
    EXPECT_EQ(second.size(), 8u);
    EXPECT_TRUE(shell_.executeText("tools.run"));
    EXPECT_EQ(calls_, std::vector<std::string>{"run"});
}

TEST(ShellEntries, NoShellMakesNothing)
{
    bool made = false;
    // With a null shell, no row is registered and the made row's factory is never called, so
    // size() stays 0 although two rows were given.
    const cShellEntries entries(nullptr, {shellGroup(nullptr, "lost", "Never made"),
                                          shellMade(
                                              [&made](cShell&)
                                              {
                                                  made = true;
                                                  return std::unique_ptr<cShellName>();
                                              })});
    EXPECT_EQ(entries.size(), 0u);
    EXPECT_FALSE(made);
}

} // namespace
} // namespace qelt
