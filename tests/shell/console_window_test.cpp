// The console window on a real display (Xvfb) inside the test: a flood of log lines from another
// thread while the window is open, paints and scrolls, and closing the front end while output
// still arrives. Run under ThreadSanitizer too.
#include "core/log_manager.h"
#include "platform/window/window.h"
#include "shell/command_console.h"
#include "shell/shell.h"
#include "shell/window_console.h"
#include "tests/support/eventually.h"
#include "tests/support/x_display_environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace qelt
{
namespace
{

class ConsoleWindow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!testing::programDisplay()->available())
            GTEST_SKIP() << testing::programDisplay()->why();
        ASSERT_STREQ(platform::windowSystemName(), "x11");
    }
    cShell shell_;
    cLogManager manager_;
};

TEST_F(ConsoleWindow, TakesAFloodOfLinesFromAnotherThreadWhileShown)
{
    cCommandConsole console(shell_, &manager_);
    auto front = cConsoleFrontWindow::open(console);
    ASSERT_NE(front, nullptr);
    console.setFront(front);
    console.setVisible(true);
    EXPECT_TRUE(console.visible());
    ASSERT_TRUE(testing::eventually([&] { return console.lines() > 0; }, std::chrono::seconds(20)));
    const int fitting = console.lines();

    std::thread flood(
        [this]
        {
            for (int i = 0; i < 10000; ++i)
                manager_.log(cLogManager::kSourceEngine, cLogManager::kLevelMessage,
                             "flood line %d \xe9\n", i);
        });
    // Meanwhile this thread scrolls, as the user would with the scroll bar.
    for (int i = 0; i < 200; ++i)
    {
        console.setDragging(true);
        console.scrollBy(5);
        console.setDragging(false);
    }
    flood.join();
    console.scrollTo(0);
    EXPECT_EQ(console.outputLine(1), "flood line 9999 \xe9");
    EXPECT_EQ(console.snapshot().lines.size(), static_cast<std::size_t>(fitting));

    // More lines fit after asking for them.
    EXPECT_TRUE(console.setLines(fitting + 5));
    EXPECT_TRUE(testing::eventually([&] { return console.lines() == fitting + 5; },
                                    std::chrono::seconds(20)))
        << console.lines();

    // Closing the window while another thread still logs.
    std::thread late(
        [this]
        {
            for (int i = 0; i < 2000; ++i)
                manager_.log(cLogManager::kSourceEngine, cLogManager::kLevelMessage, "late %d\n",
                             i);
        });
    console.setVisible(false);
    EXPECT_FALSE(console.visible());
    console.close();
    late.join();
    EXPECT_FALSE(console.visible());
}

} // namespace
} // namespace qelt
