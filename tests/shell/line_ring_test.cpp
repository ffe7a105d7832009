// Tests of the line ring: wrapping by lines and by bytes, carriage returns, tabs and long lines,
// checked against the lines a plain list keeps.
#include "shell/line_ring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qelt
{
namespace
{

// The three sizes are passed to the ring in this order: byte capacity, line count, and longest
// kept line.
struct cRingCase
{
    const char* name;
    std::size_t bytes;
    std::size_t lines;
    std::size_t lineLimit;
    std::vector<std::string> writes;   // each through write
    std::vector<std::string> expected; // line 0 first
};

std::vector<std::string> linesOf(const cLineRing& ring)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < ring.lineCount(); ++i)
        lines.push_back(ring.line(i));
    return lines;
}

class LineRing : public ::testing::TestWithParam<cRingCase>
{
};

TEST_P(LineRing, KeepsTheNewestLines)
{
    const cRingCase& c = GetParam();
    cLineRing ring(c.bytes, c.lines, c.lineLimit);
    for (const std::string& text : c.writes)
        ring.write(text);
    EXPECT_EQ(linesOf(ring), c.expected);
    // Asking for the index one past the last line gives an empty string instead of failing.
    EXPECT_EQ(ring.line(ring.lineCount()), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineRing,
    ::testing::Values(
        cRingCase{"empty", 64, 4, 64, {}, {""}},
        cRingCase{"one_line_being_written", 64, 4, 64, {"abc"}, {"abc"}},
        cRingCase{"lines_newest_first", 64, 4, 64, {"a\nb\nc"}, {"c", "b", "a"}},
        cRingCase{"a_line_written_in_pieces", 64, 4, 64, {"ab", "c\nd", "e"}, {"de", "abc"}},
        cRingCase{"the_line_ring_wraps", 64, 3, 64, {"1\n2\n3\n4\n"}, {"", "4", "3"}},
        cRingCase{
            "the_line_ring_wraps_many_times", 64, 2, 64, {"1\n2\n3\n4\n5\n6\n7\n8\n9"}, {"9", "8"}},
        cRingCase{
            "the_byte_buffer_just_full", 10, 8, 10, {"aaaa\nbbbb\ncc"}, {"cc", "bbbb", "aaaa"}},
        // The eleventh byte pushes out the oldest line.
        cRingCase{"the_byte_buffer_wraps", 10, 8, 10, {"aaaa\nbbbb\nccc"}, {"ccc", "bbbb"}},
        cRingCase{
            "the_byte_buffer_wraps_twice", 10, 8, 10, {"aaaa\nbbbb\ncccc\nddd"}, {"ddd", "cccc"}},
        cRingCase{"a_carriage_return_overwrites_the_line", 64, 4, 64, {"old text\rnew"}, {"new"}},
        cRingCase{"a_carriage_return_keeps_earlier_lines",
                  64,
                  4,
                  64,
                  {"kept\n10%\r20%\r30%\n"},
                  {"", "30%", "kept"}},
        cRingCase{"a_carriage_return_across_writes",
                  64,
                  4,
                  64,
                  {"progress 1", "\r", "done\n"},
                  {"", "done"}},
        cRingCase{"a_tab_is_four_blanks", 64, 4, 64, {"a\tb"}, {"a    b"}},
        cRingCase{
            "a_line_past_the_limit_keeps_its_start", 64, 4, 4, {"abcdefgh\nxy"}, {"xy", "abcd"}},
        cRingCase{"a_line_past_the_limit_after_a_carriage_return",
                  64,
                  4,
                  4,
                  {"abcdefgh\rwxyz12"},
                  {"wxyz"}},
        cRingCase{"a_line_as_long_as_the_buffer", 8, 4, 8, {"a\n12345678"}, {"12345678"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The ring against a plain list of lines, for many line and byte sizes: after every write the
// ring holds a newest part of the list's lines, the byte and line bounds hold, and nothing that
// fits is lost.
TEST(LineRingOracle, MatchesAListOfLines)
{
    for (std::size_t bytes : {16u, 37u, 100u})
        for (std::size_t count : {1u, 2u, 5u, 9u})
        {
            cLineRing ring(bytes, count, bytes);
            // The list starts with one empty line, matching the single empty line of a new ring.
            std::vector<std::string> all{""};
            for (int step = 0; step < 300; ++step)
            {
                // Piece lengths cycle through 0 to 6, with the letter changing each step; step 0
                // writes an empty piece.
                const std::string piece =
                    std::string(static_cast<std::size_t>(step % 7), 'a' + step % 26);
                ring.write(piece);
                // Models the line limit, which equals the byte size here: only as much of the
                // piece is added as still fits. With 16 bytes and a 14-character line, a
                // 5-character piece adds 2.
                all.back() += piece.substr(0, bytes - std::min(bytes, all.back().size()));
                // Every third step, starting at step 0, ends the line, so lines of many lengths,
                // and empty ones, arise.
                if (step % 3 == 0)
                {
                    ring.write("\n");
                    all.emplace_back();
                }
                std::size_t used = 0;
                for (std::size_t i = 0; i < ring.lineCount(); ++i)
                {
                    const std::string line = ring.line(i);
                    // Ring line i must equal the i-th newest list line; the sizes and step go into
                    // the message to locate a failure.
                    ASSERT_EQ(line, all[all.size() - 1 - i])
                        << bytes << " " << count << " " << step;
                    used += line.size();
                }
                ASSERT_LE(ring.lineCount(), count);
                ASSERT_LE(used, bytes);
                // The oldest line kept is the oldest that fits with the newer ones.
                if (ring.lineCount() < count && ring.lineCount() < all.size() &&
                    !all[all.size() - 1 - ring.lineCount()].empty())
                {
                    // When the ring has free line slots but dropped an older nonempty line, that
                    // line must not have fitted alongside the kept ones; empty older lines are
                    // left out of this check.
                    ASSERT_GT(used + all[all.size() - 1 - ring.lineCount()].size(), bytes);
                }
            }
        }
}

TEST(LineRingReplace, ReplacesLineZeroOnly)
{
    cLineRing ring(64, 4, 16);
    ring.write("first\nsecond");
    ring.replaceLine("third");
    EXPECT_EQ(linesOf(ring), (std::vector<std::string>{"third", "first"}));
    ring.replaceLine("a much longer line than sixteen");
    // The replacement is cut to the 16-character line limit: "a much longer li" is its first 16
    // characters.
    EXPECT_EQ(ring.line(0), "a much longer li");
    ring.clear();
    // After clear, the ring is back to its starting state of one empty line.
    EXPECT_EQ(linesOf(ring), std::vector<std::string>{""});
}

} // namespace
} // namespace qelt
