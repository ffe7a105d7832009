// Scene streams: the byte encoding of every item, the component record with its numbers, the
// references by shell name, expression and field, and damaged streams.
#include "core/stream.h"

#include "core/stream_load.h"
#include "core/stream_save.h"
#include "tests/core/shapes.h"
#include "tests/core/stream_probe.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>

namespace qelt
{
namespace
{

using testing::cFileBuffer;
using testing::cStreamLeaf;
using testing::cStreamNumber;
using testing::cStreamProbe;
using Bytes = std::vector<uint8_t>;

// Builds expected and hand-made streams.
struct cBytes
{
    // Holds the bytes built so far. Every builder returns *this, so calls can be chained.
    Bytes b;
    cBytes& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // Writes the low byte first (little-endian): 0x12345678 becomes 78 56 34 12.
    cBytes& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    // Writes each float's IEEE bit pattern through u32, so 1.0f becomes 00 00 80 3F.
    cBytes& f32(std::initializer_list<float> values)
    {
        for (float v : values)
            u32(std::bit_cast<uint32_t>(v));
        return *this;
    }
    // Writes the characters and then a zero terminator, so "ab" becomes 'a', 'b', 0. No length
    // limit is applied, so this can build texts longer than a writer would write.
    cBytes& text(const std::string& t)
    {
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
        return *this;
    }
    // A definition's head: the number with the top bit, the type, the instance name.
    cBytes& define(uint32_t number, const std::string& type, const std::string& name)
    {
        // The top bit marks a definition, for example 2 becomes 0x80000002. A reference to an
        // object already defined is the number without that bit.
        return u32(number | 0x80000000u).text(type).text(name);
    }
    // The component body of an unconnected component.
    cBytes& plainBody(bool enabled = false) { return u8(enabled ? 1 : 0).u32(0); }
};

// A fixture shared by the stream tests. It registers the probe types and clears the global shell
// link after each test.
class StreamTest : public ::testing::Test
{
  protected:
    // Runs once for the whole suite, before any test reads these types back by their type names.
    static void SetUpTestSuite()
    {
        testing::registerStreamProbes();
        testing::brokenType();
    }
    // setStreamShellLink sets shared state. A FakeShell's link captures the address of a shell
    // that dies with its test, so clearing the link here keeps later tests from calling into it.
    void TearDown() override { setStreamShellLink({}); }

    // What a writer makes of write.
    static Bytes save(const std::function<void(cStream&)>& write)
    {
        // Mode 0 makes a writer (see CreateStreamByMode), and the returned bytes are everything
        // that write put into the buffer.
        cFileBuffer file;
        std::unique_ptr<cStream> stream = createStream(0, file);
        write(*stream);
        return file.bytes;
    }
};

// ---- items --------------------------------------------------------------------------------------

struct ItemCase
{
    const char* name;
    std::function<void(cStream&)> write; // writes the item from a fixed value
    Bytes expected;
    std::function<void(cStream&)> readAndCheck; // reads it back and checks the value
};

// Builds an identity matrix and puts the offset in elements 12 to 14, where translationMatrix puts
// it in the math tests.
cMatrix4f translation(float x, float y, float z)
{
    cMatrix4f m = cMatrix4f::identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

std::vector<ItemCase> itemCases()
{
    // Each writer lambda keeps its own copy of the value. It is mutable because io takes its item
    // by reference, since the same call reads into it when loading.
    auto item = [](auto value) { return [value](cStream& s) mutable { s.io(value); }; };
    auto check = [](auto expected)
    {
        return [expected](cStream& s)
        {
            // decltype gives got the type of the value that was written, so the same io overload
            // reads it back.
            decltype(expected) got{};
            s.io(got);
            EXPECT_EQ(got, expected);
        };
    };
    cMatrix3f m3;
    for (int i = 0; i < 9; ++i)
        m3.m[i] = float(i + 1);
    // m2 holds 1, 2, 3, 4 in storage order. The stream writes matrices by column, so it becomes 1,
    // 3, 2, 4.
    const cMatrix2f m2{{1, 2, 3, 4}};
    // The offset sits in elements 12 and 13. Because matrices are written by column, it appears as
    // the 4th, 8th and 12th floats, at indices 3, 7 and 11.
    const cMatrix4f moved = translation(-22.0018f, 3.1254f, 0);
    // Integers are little-endian and two's complement (int8 -2 is 0xFE). A text is cut to 511
    // bytes plus its terminator, and a 0xFF byte ends it. Quaternions are written with w first,
    // and colours as red, green, blue, alpha even though they are stored as argb.
    return {
        {"bool_true", item(true), {1}, check(true)},
        {"bool_false", item(false), {0}, check(false)},
        {"u8", item(uint8_t{0xAB}), {0xAB}, check(uint8_t{0xAB})},
        {"i8", item(int8_t{-2}), {0xFE}, check(int8_t{-2})},
        {"u16", item(uint16_t{0x1234}), {0x34, 0x12}, check(uint16_t{0x1234})},
        {"i16", item(int16_t{-2}), {0xFE, 0xFF}, check(int16_t{-2})},
        {"u32", item(uint32_t{0x12345678}), cBytes().u32(0x12345678).b,
         check(uint32_t{0x12345678})},
        {"i32", item(int32_t{-2}), {0xFE, 0xFF, 0xFF, 0xFF}, check(int32_t{-2})},
        {"float", item(1.0f), {0, 0, 0x80, 0x3F}, check(1.0f)},
        {"text", item(std::string("ab")), {'a', 'b', 0}, check(std::string("ab"))},
        {"text_empty", item(std::string()), {0}, check(std::string())},
        {"text_511", item(std::string(511, 'x')), cBytes().text(std::string(511, 'x')).b,
         check(std::string(511, 'x'))},
        {"text_cut_to_511", item(std::string(600, 'y')), cBytes().text(std::string(511, 'y')).b,
         check(std::string(511, 'y'))},
        {"text_cut_at_ff",
         item(std::string("ab\xFF"
                          "cd")),
         {'a', 'b', 0},
         check(std::string("ab"))},
        {"vector2", item(cVector2f{1, 2}), cBytes().f32({1, 2}).b, check(cVector2f{1, 2})},
        {"vector3", item(cVector3f{1, 2, 3}), cBytes().f32({1, 2, 3}).b, check(cVector3f{1, 2, 3})},
        {"vector4", item(cVector4f{1, 2, 3, 4}), cBytes().f32({1, 2, 3, 4}).b,
         check(cVector4f{1, 2, 3, 4})},
        {"quaternion_w_first", item(cQuaternionf{1, 2, 3, 4}), cBytes().f32({4, 1, 2, 3}).b,
         check(cQuaternionf{1, 2, 3, 4})},
        {"colour_rgba",
         item(cColouri::fromBytes(0xFF, 0x20, 0x10, 0x80)),
         {0xFF, 0x20, 0x10, 0x80},
         check(cColouri::fromBytes(0xFF, 0x20, 0x10, 0x80))},
        {"box", item(cBox3f{{1, 2, 3}, {4, 5, 6}}), cBytes().f32({1, 2, 3, 4, 5, 6}).b,
         check(cBox3f{{1, 2, 3}, {4, 5, 6}})},
        {"matrix4_translation_at_3_7_11", item(moved),
         cBytes().f32({1, 0, 0, -22.0018f, 0, 1, 0, 3.1254f, 0, 0, 1, 0, 0, 0, 0, 1}).b,
         check(moved)},
        {"matrix3_by_column", item(m3), cBytes().f32({1, 4, 7, 2, 5, 8, 3, 6, 9}).b, check(m3)},
        {"matrix2_by_column", item(m2), cBytes().f32({1, 3, 2, 4}).b, check(m2)},
        {"count_and_element",
         [](cStream& s)
         {
             // A count is a plain 32-bit word, and the elements it counts follow it.
             s.writeCount(1);
             uint8_t element = 9;
             s.io(element);
         },
         cBytes().u32(1).u8(9).b,
         [](cStream& s)
         {
             EXPECT_EQ(s.readCount(), 1u);
             uint8_t element = 0;
             s.io(element);
             EXPECT_EQ(element, 9);
         }},
    };
}

void PrintTo(const ItemCase& c, std::ostream* out)
{
    *out << c.name;
}

class StreamItemTest : public StreamTest, public ::testing::WithParamInterface<ItemCase>
{
};

// Each item must write exactly its expected bytes, read back to the same value, and use up every
// byte it wrote.
TEST_P(StreamItemTest, WritesItsBytesAndReadsThemBack)
{
    const ItemCase& c = GetParam();
    const Bytes bytes = save(c.write);
    EXPECT_EQ(bytes, c.expected);

    // Reading starts from a fresh buffer that holds only the written bytes, so tell at the end
    // shows how far the reader went.
    cFileBuffer file(bytes);
    cStreamLoad load(file);
    c.readAndCheck(load);
    EXPECT_FALSE(load.failed()) << load.error();
    EXPECT_EQ(file.tell(), static_cast<int64_t>(bytes.size())) << "item not read to its end";
}

INSTANTIATE_TEST_SUITE_P(Items, StreamItemTest, ::testing::ValuesIn(itemCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The raw bytes are 07, then a b FF c d 00, then 512 'z' followed by "tail" 00. The reader takes 7
// as true, stops "ab" at FF, starts "cd" right after it, and cuts the 512 z's from "tail" with no
// terminator between them.
TEST_F(StreamTest, ReadingTextsFollowsTheReaderRules)
{
    // Any non-zero byte is true; 0xFF ends a text and what follows is the next item; 512 bytes
    // without a terminator are taken whole and the next item starts right after them.
    const Bytes bytes = cBytes()
                            .u8(7)
                            .text("ab\xFF"
                                  "cd")
                            .text(std::string(512, 'z') + "tail")
                            .b;
    cFileBuffer file(bytes);
    cStreamLoad load(file);
    bool flag = false;
    std::string first, second, third, fourth;
    load.io(flag).io(first).io(second).io(third).io(fourth);
    EXPECT_TRUE(flag);
    EXPECT_EQ(first, "ab");
    EXPECT_EQ(second, "cd");
    EXPECT_EQ(third, std::string(512, 'z'));
    EXPECT_EQ(fourth, "tail");
    EXPECT_FALSE(load.failed());

    // Texts are taken in blocks: one that ends in a later block is still whole, and data that
    // ends in the middle of a text, in the first block or a later one, is an early end.
    for (const std::size_t length : {63u, 64u, 65u, 200u})
    {
        // The lengths fall just before, on and just after 64 and also well beyond it, so the
        // terminator lands in different places for the reader.
        const std::string text(length, 't');
        const Bytes whole = cBytes().text(text).text("next").b;
        cFileBuffer wholeFile(whole);
        cStreamLoad wholeLoad(wholeFile);
        std::string read, next;
        wholeLoad.io(read).io(next);
        EXPECT_EQ(read, text) << length;
        EXPECT_EQ(next, "next") << length;

        // The same text with its terminator dropped. Reading it must throw cFileException rather
        // than return part of the text.
        const Bytes cut(text.begin(), text.end());
        cFileBuffer cutFile(cut);
        cStreamLoad cutLoad(cutFile);
        EXPECT_THROW(cutLoad.io(read), cFileException) << length;
    }
}

// A run of 16-bit items is the same bytes as one item at a time, both ways; the reader takes it
// whole, and data that ends inside it is an early end.
TEST_F(StreamTest, RunsAreTheBytesOfTheirItems)
{
    // Each value is two little-endian bytes, and run[1] written again adds 01 00 after the run,
    // giving 12 bytes.
    std::vector<uint16_t> run = {0, 1, 0x1234, 0x8000, 0xFFFF};
    const Bytes bytes = save([&](cStream& s) { s.ioRun(run.data(), run.size()).io(run[1]); });
    const Bytes expected = {0x00, 0x00, 0x01, 0x00, 0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF, 0x01, 0x00};
    EXPECT_EQ(bytes, expected);

    cFileBuffer file(bytes);
    cStreamLoad load(file);
    std::vector<uint16_t> read(run.size());
    uint16_t after = 0;
    load.ioRun(read.data(), read.size()).io(after);
    EXPECT_EQ(read, run);
    EXPECT_EQ(after, 1);

    // Seven bytes end inside the fourth value (0x8000 takes bytes 6 and 7), so the run cannot be
    // completed and the read throws.
    cFileBuffer cut(Bytes(bytes.begin(), bytes.begin() + 7));
    cStreamLoad cutLoad(cut);
    EXPECT_THROW(cutLoad.ioRun(read.data(), read.size()), cFileException);
}

// A file that cannot move back, as a network file may be.
class cFileForwardOnly final : public cFileBuffer
{
  public:
    using cFileBuffer::cFileBuffer;
    // Every seek fails, so a reader cannot move back over bytes it has already taken and must read
    // forward only.
    bool seek(int64_t, Origin) override { return false; }
};

TEST_F(StreamTest, TextsReadTheSameFromAFileThatCannotSeek)
{
    const Bytes bytes = cBytes()
                            .text("ab\xFF"
                                  "cd")
                            .text(std::string(512, 'z') + "tail")
                            .b;
    // The same texts as in ReadingTextsFollowsTheReaderRules, without the leading flag, and they
    // must give the same results.
    cFileForwardOnly file(bytes);
    cStreamLoad load(file);
    std::string first, second, third, fourth;
    load.io(first).io(second).io(third).io(fourth);
    EXPECT_EQ(first, "ab");
    EXPECT_EQ(second, "cd");
    EXPECT_EQ(third, std::string(512, 'z'));
    EXPECT_EQ(fourth, "tail");
    // After "tail" the data is used up, so one more text read throws.
    EXPECT_THROW(load.io(first), cFileException);
}

// A root leaf whose listener list holds many leaves, hand-made: names of every length from 0 to
// 12, and now and then one of 512 bytes stored without its terminator (all a text can be). Large
// enough that the reader's blocks end inside words and texts of every kind. names receives what
// a reader must make of them, as leafNames gives it. The root's name is rootNameLength bytes, so
// each length moves everything after it against the blocks, which start with the root.
Bytes manyLeaves(std::vector<std::string>& names, std::size_t rootNameLength = 4)
{
    // Each leaf is defined inline inside the root's listener list under its own number, so the
    // whole tree is one definition.
    cBytes bytes;
    constexpr uint32_t kLeaves = 6000;
    // The root's body is: not enabled, one channel, then the count of kLeaves listeners.
    bytes.define(1, "Component.StreamLeaf", std::string(rootNameLength, 'r'))
        .u8(0)
        .u32(1)
        .u32(kLeaves);
    for (uint32_t i = 0; i < kLeaves; ++i)
    {
        // Every 31st leaf (i % 31 == 30) gets a name of kFileTextLimit bytes with no terminator.
        // The others get names of i % 13 bytes, from 0 to 12.
        const bool longest = i % 31 == 30;
        std::string name(longest ? kFileTextLimit : i % 13, char('a' + i % 26));
        // Leaf i is numbered i + 2 because the root holds number 1, and leafNames looks leaves up
        // by the same numbers.
        bytes.u32((i + 2) | 0x80000000u).text("Component.StreamLeaf");
        bytes.b.insert(bytes.b.end(), name.begin(), name.end());
        if (!longest)
            bytes.u8(0);
        // Even leaves are enabled. This is the flag byte of plainBody, and an empty channel list
        // follows it.
        bytes.plainBody(i % 2 == 0);
        names.push_back(std::move(name));
        // Pushes the name and the on/off flag as a pair, in the order leafNames produces them.
        names.push_back(i % 2 == 0 ? "on" : "off");
    }
    return bytes.b;
}

// What a reader read from manyLeaves: each leaf's name, looked up by the number it was defined
// under, then whether it is enabled, in the listener list's order; empty when the load failed.
std::vector<std::string> leafNames(cFile& file)
{
    cStreamLoad load(file);
    cRef<cComponent> root;
    // Returns an empty list when the load fails or the shape is unexpected, so the comparison with
    // expected fails and shows everything.
    if (!load.readRoot(root) || root->channelCount() != 1)
        return {};
    std::vector<std::string> names;
    const auto& leaves = root->listeners(0);
    for (std::size_t i = 0; i < leaves.size(); ++i)
    {
        // A number the reader does not know produces a marker text instead of dereferencing null,
        // so the failure shows which leaf is missing.
        const cComponent* numbered = load.component(static_cast<uint32_t>(i + 2));
        names.push_back(numbered == nullptr ? "(no leaf " + std::to_string(i + 2) + ")"
                                            : numbered->name());
        names.push_back(leaves[i]->isEnabled() ? "on" : "off");
    }
    return names;
}

// Inside a root the reader takes the file in blocks: wherever the blocks' edges fall in the
// items (the root's name moves them) and whatever bytes come before the root, every item reads
// as it does from a file that cannot seek (read without blocks), and the file stands right after
// the root, where the next data is read whole.
TEST_F(StreamTest, RootsReadInBlocksMatchAFileThatCannotSeek)
{
    std::vector<std::string> expected;
    {
        const Bytes stream = manyLeaves(expected);
        // More than four times 64 KiB, so reading the root crosses several block edges.
        ASSERT_GT(stream.size(), 4u * 64 * 1024);
        cFileForwardOnly forwardOnly(stream);
        // The forward-only file reads without blocks, so it is the reference the block reads below
        // are compared against.
        EXPECT_EQ(leafNames(forwardOnly), expected);
    }
    // Each root name length from 0 to 47 shifts every later byte by one against the block edges.
    for (std::size_t rootNameLength = 0; rootNameLength < 48; ++rootNameLength)
    {
        SCOPED_TRACE(rootNameLength);
        std::vector<std::string> names;
        const Bytes stream = manyLeaves(names, rootNameLength);
        // Two lengths in three put 17 bytes of 0x55 before the stream, so the root does not always
        // start at offset 0 of the file.
        const std::size_t before = rootNameLength % 3 == 0 ? 0 : 17;
        Bytes bytes(before, 0x55);
        bytes.insert(bytes.end(), stream.begin(), stream.end());
        const Bytes after = cBytes().text("after the root").b;
        bytes.insert(bytes.end(), after.begin(), after.end());

        cFileBuffer file(bytes);
        // The reader starts wherever the file stands, so the padding is skipped by seeking past it
        // first.
        ASSERT_TRUE(file.seek(static_cast<int64_t>(before), cFile::Begin));
        EXPECT_EQ(leafNames(file), expected);
        // Even though the reader took the file in blocks, it must leave the position exactly at
        // the root's last byte, with no bytes read ahead still held back.
        EXPECT_EQ(file.tell(), static_cast<int64_t>(before + stream.size()));
        // This read goes straight to the file, so it checks that the position left by the reader
        // is right.
        EXPECT_EQ(file.readText(), "after the root");
    }
}

// Cut anywhere, in the first block or a later one, at a block's edge or not, the load ends with a
// clear error instead of reading past the data; the whole stream still reads.
TEST_F(StreamTest, LargeStreamCutAnywhereEndsWithAClearError)
{
    std::vector<std::string> expected;
    const Bytes whole = manyLeaves(expected);
    constexpr std::size_t kEdge = 64 * 1024;
    // Cuts are placed one byte before, on and after the first 64 KiB edge, partway into the third
    // block, and one byte short of the whole stream.
    std::vector<std::size_t> lengths = {
        1, 5, kEdge - 1, kEdge, kEdge + 1, 2 * kEdge + 3, whole.size() - 1};
    // About 23 more evenly spaced cut points, starting at byte 7, cover the rest of the stream.
    for (std::size_t length = 7; length < whole.size(); length += whole.size() / 23)
        lengths.push_back(length);
    for (const std::size_t length : lengths)
    {
        SCOPED_TRACE(length);
        cFileBuffer file(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        cStreamLoad load(file);
        cRef<cComponent> root;
        EXPECT_FALSE(load.readRoot(root));
        const std::string& error = load.error();
        // Either message is accepted: an early end, or a count found to be larger than the bytes
        // left, which a cut inside a container can produce.
        EXPECT_TRUE(error.starts_with("Stream load abandoned at offset ") &&
                    (error.ends_with(": the stream ends early") ||
                     error.find("bytes left") != std::string::npos))
            << error;
        // The reader must never report a position past the bytes it was given.
        EXPECT_LE(file.tell(), static_cast<int64_t>(length));
    }
}

TEST_F(StreamTest, CreateStreamByMode)
{
    cFileBuffer file;
    // Mode 0 makes a writer and mode 1 a reader. Any other mode, negative ones included, gives
    // nullptr.
    const std::unique_ptr<cStream> writer = createStream(0, file);
    const std::unique_ptr<cStream> reader = createStream(1, file);
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(writer->isLoading());
    EXPECT_TRUE(reader->isLoading());
    EXPECT_EQ(createStream(2, file), nullptr);
    EXPECT_EQ(createStream(-1, file), nullptr);
    // The writer's reads and the reader's writes take and give no bytes.
    EXPECT_EQ(writer->readCount(), 0u);
    EXPECT_EQ(writer->readComponent(nullptr), nullptr);
    reader->writeCount(3);
    reader->writeComponent(nullptr);
    EXPECT_TRUE(file.bytes.empty());
}

// ---- the component record -----------------------------------------------------------------------

TEST_F(StreamTest, NullReferenceIsFourZeroBytesAndClearsTheVariable)
{
    cRef<cComponent> none;
    // A null reference is written as the number 0, which is four zero bytes.
    EXPECT_EQ(save([&](cStream& s) { ioComponent(s, none); }), Bytes(4, 0));

    cFileBuffer file(Bytes(4, 0));
    cStreamLoad load(file);
    // The variable already holds an object, so the test shows that reading a null reference
    // replaces it with nullptr.
    cRef<cComponent> variable = new cStreamLeaf("old");
    ioComponent(load, variable);
    EXPECT_EQ(variable, nullptr);
    EXPECT_FALSE(load.failed());
}

TEST_F(StreamTest, DefinitionCarriesNumberTypeNameAndBody)
{
    cRef<cComponent> leaf = new cStreamLeaf("leaf");
    leaf->setEnabled(true);
    // The definition head is 0x80000001, the type and the name, followed by the body: enabled 1
    // and zero channels.
    const Bytes expected = cBytes().define(1, "Component.StreamLeaf", "leaf").plainBody(true).b;
    EXPECT_EQ(save([&](cStream& s) { ioComponent(s, leaf); }), expected);

    cFileBuffer file(expected);
    cStreamLoad load(file);
    cRef<cComponent> read;
    ASSERT_TRUE(load.readRoot(read)) << load.error();
    ASSERT_NE(dynamic_cast<cStreamLeaf*>(read.get()), nullptr);
    EXPECT_EQ(read->name(), "leaf");
    EXPECT_TRUE(read->isEnabled());
    // The reader records each definition under its number, so number 1 gives back the root.
    EXPECT_EQ(load.component(1), read.get());
}

TEST_F(StreamTest, EveryProbeItemRoundTrips)
{
    cRef<cStreamProbe> probe = new cStreamProbe("probe");
    probe->quaternion = {0.5f, -1, 2, 0.25f};
    probe->colour = cColouri::fromBytes(1, 2, 3, 4);
    probe->box = {{-1, -2, -3}, {1, 2, 3}};
    probe->matrix4 = translation(7, 8, 9);
    // Only single elements are set, so a layout error in the matrix would move them and show in
    // the comparison.
    probe->matrix3.m[5] = 6;
    probe->matrix2.m[1] = -2;
    probe->vector4 = {1, 2, 3, 4};
    probe->vector3 = {5, 6, 7};
    probe->vector2 = {8, 9};
    probe->real = 3.5f;
    // These values sit near the ends of their types' ranges, so any sign or width error in the
    // encoding shows up.
    probe->unsigned32 = 0xFFFFFFF0u;
    probe->number = -123456;
    probe->unsigned16 = 65000;
    probe->signed16 = -300;
    probe->unsigned8 = 200;
    probe->signed8 = -100;
    probe->flag = true;
    probe->text = "text with spaces";

    cFileBuffer file;
    cStreamSave save(file);
    cRef<cStreamProbe> written = probe;
    // ioComponent takes its reference variable so that loading can assign it, and a separate
    // variable keeps probe itself out of that call.
    ioComponent(save, written);

    // Rewinds the same buffer so the reader reads what was just written.
    file.seek(0, cFile::Begin);
    cStreamLoad load(file);
    cRef<cComponent> root;
    ASSERT_TRUE(load.readRoot(root)) << load.error();
    const auto* read = dynamic_cast<cStreamProbe*>(root.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->quaternion, probe->quaternion);
    EXPECT_EQ(read->colour, probe->colour);
    EXPECT_EQ(read->box, probe->box);
    EXPECT_EQ(read->matrix4, probe->matrix4);
    EXPECT_EQ(read->matrix3, probe->matrix3);
    EXPECT_EQ(read->matrix2, probe->matrix2);
    EXPECT_EQ(read->vector4, probe->vector4);
    EXPECT_EQ(read->vector3, probe->vector3);
    EXPECT_EQ(read->vector2, probe->vector2);
    EXPECT_EQ(read->real, probe->real);
    EXPECT_EQ(read->unsigned32, probe->unsigned32);
    EXPECT_EQ(read->number, probe->number);
    EXPECT_EQ(read->unsigned16, probe->unsigned16);
    EXPECT_EQ(read->signed16, probe->signed16);
    EXPECT_EQ(read->unsigned8, probe->unsigned8);
    EXPECT_EQ(read->signed8, probe->signed8);
    EXPECT_TRUE(read->flag);
    EXPECT_EQ(read->text, probe->text);
    // The reader must use the record to its very last byte.
    EXPECT_EQ(file.tell(), static_cast<int64_t>(file.bytes.size()));
}

TEST_F(StreamTest, SharedComponentIsDefinedOnceAndReadAsOneObject)
{
    cRef<cStreamProbe> probe = new cStreamProbe("probe");
    cRef<cComponent> leaf = new cStreamLeaf("shared");
    probe->children = {leaf, leaf};
    probe->other = leaf;

    cFileBuffer file;
    cStreamSave save(file);
    // Numbers are handed out as objects are first met: probe gets 1 and the shared leaf gets 2.
    save.writeComponent(probe.get());
    EXPECT_EQ(save.numberOf(probe.get()), 1u);
    EXPECT_EQ(save.numberOf(leaf.get()), 2u);

    // The leaf's definition is written once; the later references are its number alone.
    const Bytes definition = cBytes().define(2, "Component.StreamLeaf", "shared").b;
    // Finds the leaf's definition head, and the search from one byte past it must find no second
    // copy.
    const auto at =
        std::search(file.bytes.begin(), file.bytes.end(), definition.begin(), definition.end());
    ASSERT_NE(at, file.bytes.end());
    EXPECT_EQ(std::search(at + 1, file.bytes.end(), definition.begin(), definition.end()),
              file.bytes.end());

    file.seek(0, cFile::Begin);
    cStreamLoad load(file);
    cRef<cComponent> root;
    ASSERT_TRUE(load.readRoot(root)) << load.error();
    const auto* read = dynamic_cast<cStreamProbe*>(root.get());
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->children.size(), 2u);
    EXPECT_NE(read->children[0], nullptr);
    // Both children and other must read back as the same object, not as three copies.
    EXPECT_EQ(read->children[0], read->children[1]);
    EXPECT_EQ(read->other, read->children[0]);
    EXPECT_EQ(read->other->name(), "shared");
}

TEST_F(StreamTest, SelfAndCircularReferencesRoundTrip)
{
    cRef<cStreamProbe> a = new cStreamProbe("a");
    cRef<cStreamProbe> b = new cStreamProbe("b");
    // a refers to itself, and b refers back to a, so the stream has to refer to definitions that
    // are still being read.
    a->other = a; // itself
    a->children = {b};
    b->other = a; // back through another
    // attachTo makes b a listener of a, which is checked in listeners(0) after reading.
    b->attachTo(*a);

    cFileBuffer file;
    cStreamSave save(file);
    save.writeComponent(a.get());
    a->other = nullptr; // the cycles are not broken by counting
    b->other = nullptr;
    a->setListeners({});

    file.seek(0, cFile::Begin);
    cRef<cComponent> root;
    {
        // The reader lives in its own scope and is destroyed before the checks, so root alone
        // keeps the read graph alive.
        cStreamLoad load(file);
        ASSERT_TRUE(load.readRoot(root)) << load.error();
    }
    auto* readA = dynamic_cast<cStreamProbe*>(root.get());
    ASSERT_NE(readA, nullptr);
    EXPECT_EQ(readA->other, readA);
    ASSERT_EQ(readA->children.size(), 1u);
    auto* readB = dynamic_cast<cStreamProbe*>(readA->children[0].get());
    ASSERT_NE(readB, nullptr);
    EXPECT_EQ(readB->other, readA);
    ASSERT_EQ(readA->listeners(0).size(), 1u);
    EXPECT_EQ(readA->listeners(0)[0], readB);
    // The read objects form the same cycles as the originals, so they are broken by hand in the
    // same way.
    readA->other = nullptr;
    readB->other = nullptr;
    readA->setListeners({});
}

TEST_F(StreamTest, ListenerListsKeepChannelsAndOrder)
{
    cRef<cStreamLeaf> source = new cStreamLeaf("source");
    cRef<cStreamLeaf> first = new cStreamLeaf("first");
    cRef<cStreamLeaf> second = new cStreamLeaf("second");
    // Channel 0 is empty, and channel 1 holds first, second and then first again.
    source->setListeners({{}, {first, second, first}});

    const Bytes bytes = save([&](cStream& s) { s.writeComponent(source.get()); });
    cBytes expected;
    // source's body is: not enabled, two channels, a count of 0 for channel 0 and a count of 3 for
    // channel 1. first and second are defined inline where they first appear.
    expected.define(1, "Component.StreamLeaf", "source").u8(0).u32(2).u32(0).u32(3);
    expected.define(2, "Component.StreamLeaf", "first").plainBody();
    expected.define(3, "Component.StreamLeaf", "second").plainBody();
    // The repeat of first is its number 2 alone, without the top bit.
    expected.u32(2);
    EXPECT_EQ(bytes, expected.b);

    cFileBuffer file(bytes);
    cStreamLoad load(file);
    cRef<cComponent> root;
    ASSERT_TRUE(load.readRoot(root)) << load.error();
    ASSERT_EQ(root->channelCount(), 2);
    EXPECT_TRUE(root->listeners(0).empty());
    const auto& list = root->listeners(1);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->name(), "first");
    EXPECT_EQ(list[1]->name(), "second");
    EXPECT_EQ(list[0], list[2]);
}

TEST_F(StreamTest, CandidateKeepsItsIdentityAndNameAndReadsTheBody)
{
    const Bytes bytes = cBytes().define(1, "Component.StreamLeaf", "from-stream").plainBody(true).b;
    cFileBuffer file(bytes);
    cStreamLoad load(file);
    // When the variable already holds an object, the reader fills that object instead of creating
    // one. The stream's name is ignored, but the body, including enabled, is applied.
    cRef<cComponent> existing = new cStreamLeaf("mine");
    cComponent* const before = existing.get();
    ioComponent(load, existing);
    EXPECT_FALSE(load.failed()) << load.error();
    EXPECT_EQ(existing.get(), before);
    EXPECT_EQ(existing->name(), "mine");
    EXPECT_TRUE(existing->isEnabled());
}

TEST_F(StreamTest, DuplicateNumberKeepsTheFirstDefinition)
{
    testing::cLogCapture log;
    cBytes bytes;
    // The root, number 1, lists two listeners: a second definition that also uses number 1, then a
    // plain reference to 1.
    bytes.define(1, "Component.StreamLeaf", "first").u8(0).u32(1).u32(2);
    bytes.define(1, "Component.StreamLeaf", "second").plainBody();
    bytes.u32(1);
    cFileBuffer file(bytes.b);
    cStreamLoad load(file);
    cRef<cComponent> root;
    ASSERT_TRUE(load.readRoot(root)) << load.error();
    const auto& list = root->listeners(0);
    ASSERT_EQ(list.size(), 2u);
    // The duplicate definition still creates an object where it stands, but number 1 keeps
    // pointing at the first definition, so the reference reads back as the root.
    EXPECT_EQ(list[0]->name(), "second");
    EXPECT_EQ(list[1], root);
    EXPECT_EQ(load.component(1), root.get());
    // The root lists itself, so its listeners are cleared to break that cycle.
    root->setListeners({});
}

// Numbers need not run from 1 upwards: far-apart ones, 0, and one met before the numbers around
// it all resolve, and a second definition of any of them still keeps the first.
TEST_F(StreamTest, NumbersInAnyOrderAndSizeResolveToTheirDefinitions)
{
    testing::cLogCapture log;
    constexpr uint32_t kRun = 1500;
    cBytes bytes;
    // The count kRun + 7 = 1507 is four inline leaves, 1499 run leaves, the second 1200 and three
    // references: 4 + 1499 + 1 + 3 = 1507.
    bytes.define(kRun + 1, "Component.StreamLeaf", "root").u8(0).u32(1).u32(kRun + 7);
    bytes.define(0x7FFFFFFFu, "Component.StreamLeaf", "highest").plainBody();
    bytes.define(0, "Component.StreamLeaf", "zero").plainBody();
    bytes.define(3000000, "Component.StreamLeaf", "far").plainBody();
    bytes.define(1200, "Component.StreamLeaf", "early").plainBody(); // before 1 to 1199
    for (uint32_t n = 1; n <= kRun; ++n)
        if (n != 1200)
            bytes.define(n, "Component.StreamLeaf", "run" + std::to_string(n)).plainBody();
    // This second definition of 1200 sits at list index 4 + 1499 = kRun + 3, and it does not
    // replace the first one.
    bytes.define(1200, "Component.StreamLeaf", "again").plainBody();
    // A reference cannot name 0: four zero bytes are the null reference.
    bytes.u32(0x7FFFFFFFu).u32(3000000).u32(1200);
    cFileBuffer file(bytes.b);
    cStreamLoad load(file);
    cRef<cComponent> root;
    ASSERT_TRUE(load.readRoot(root)) << load.error();
    const auto& list = root->listeners(0);
    ASSERT_EQ(list.size(), kRun + 7);
    EXPECT_EQ(list[kRun + 3]->name(), "again");
    const struct
    {
        uint32_t number;
        const char* name;
        std::size_t firstAt;
        std::size_t againAt;
    } expected[] = {{0x7FFFFFFFu, "highest", 0, kRun + 4},
                    {3000000, "far", 2, kRun + 5},
                    {1200, "early", 3, kRun + 6}};
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.name);
        ASSERT_NE(load.component(e.number), nullptr);
        EXPECT_EQ(load.component(e.number)->name(), e.name);
        EXPECT_EQ(list[e.firstAt], load.component(e.number));
        EXPECT_EQ(list[e.againAt], load.component(e.number));
    }
    ASSERT_NE(load.component(0), nullptr);
    EXPECT_EQ(load.component(0), list[1]);
    EXPECT_EQ(load.component(0)->name(), "zero");
    EXPECT_EQ(load.component(kRun)->name(), "run" + std::to_string(kRun));
    // kRun + 2 was never defined (kRun + 1 is the root), so looking it up gives nullptr.
    EXPECT_EQ(load.component(kRun + 2), nullptr);
    // 2999999 lies next to far's number but was never defined. The count below is the root, four
    // leaves, 1499 run leaves and the second 1200: 1 + 4 + 1499 + 1 = kRun + 5.
    EXPECT_EQ(load.component(2999999), nullptr);
    // Every definition once, the second one of 1200 included.
    EXPECT_EQ(load.components().size(), kRun + 5);
    root->setListeners({});
}

TEST_F(StreamTest, ReaderKeepsWhatItReadAliveUntilDestroyed)
{
    const Bytes bytes = cBytes().define(1, "Component.StreamLeaf", "leaf").plainBody().b;
    cFileBuffer file(bytes);
    cRef<cComponent> kept;
    {
        // Mode 1 makes a reader, and it keeps its own reference to each object it reads, so while
        // it lives the count is 2.
        auto load = createStream(1, file);
        kept = load->readComponent(nullptr);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->refCount(), 2);
    }
    // Destroying the reader drops its reference, which leaves kept as the only owner.
    EXPECT_EQ(kept->refCount(), 1);
}

TEST_F(StreamTest, ComponentOfAnotherClassReadsAsNull)
{
    const Bytes bytes = cBytes().define(1, "Component.StreamLeaf", "leaf").plainBody().b;
    cFileBuffer file(bytes);
    cStreamLoad load(file);
    cRef<cStreamProbe> probe;
    // A leaf is not a cStreamProbe, so the typed variable reads as null. This is not a failure,
    // and the leaf is still recorded under number 1.
    ioComponent(load, probe);
    EXPECT_FALSE(load.failed());
    EXPECT_EQ(probe, nullptr);
    EXPECT_NE(load.component(1), nullptr);
}

// ---- other references ---------------------------------------------------------------------------

// A shell of two names for the hook.
struct FakeShell
{
    // Each byte's address stands for one shell name. The link maps the path scene.play to the
    // first, ui.update to the second and any other path to null, and maps the names back to their
    // paths.
    alignas(8) char names[2] = {};
    cShellName* name(int i) { return reinterpret_cast<cShellName*>(&names[i]); }
    cStreamShellLink link()
    {
        return {[this](const std::string& path) -> cShellName*
                {
                    if (path == "scene.play")
                        return name(0);
                    if (path == "ui.update")
                        return name(1);
                    return nullptr;
                },
                [this](const cShellName& n) -> std::string
                { return &n == name(0) ? "scene.play" : "ui.update"; }};
    }
};

TEST_F(StreamTest, ShellNamesTravelAsTheirPaths)
{
    FakeShell shell;
    // Installs the shared hook, which TearDown clears again.
    setStreamShellLink(shell.link());
    const Bytes bytes = save(
        [&](cStream& s)
        {
            s.writeShellName(shell.name(1));
            s.writeShellName(nullptr);
        });
    // A name is written as its path text, and a null name as an empty text.
    EXPECT_EQ(bytes, cBytes().text("ui.update").text("").b);

    cFileBuffer file(cBytes().text("ui.update").text("").text("no.such").text("scene.play").b);
    cStreamLoad load(file);
    EXPECT_EQ(load.readShellName(), shell.name(1));
    EXPECT_EQ(load.readShellName(), nullptr);
    // The unknown path no.such reads as null without failing the load.
    EXPECT_EQ(load.readShellName(), nullptr);
    setStreamShellLink({});
    // With the link cleared, even a known path such as scene.play reads as null.
    EXPECT_EQ(load.readShellName(), nullptr) << "no shell, no names";
    EXPECT_FALSE(load.failed());
    EXPECT_TRUE(file.eof());
}

TEST_F(StreamTest, ShellNameWithoutAShellWritesAnEmptyPath)
{
    FakeShell shell;
    // No link is set, because TearDown cleared it, so a name that exists still writes only the
    // terminator.
    EXPECT_EQ(save([&](cStream& s) { s.writeShellName(shell.name(0)); }), Bytes{0});
}

TEST_F(StreamTest, ExpressionReferencesNarrowToExpressions)
{
    cRef<cStreamNumber> number = new cStreamNumber;
    number->value = 42;
    cRef<cComponent> leaf = new cStreamLeaf("leaf");
    const Bytes bytes = save(
        [&](cStream& s)
        {
            s.writeExpression(number.get());
            s.writeComponent(leaf.get());
            s.writeExpression(nullptr);
        });
    // The expression is defined like any component, named "-" with an empty body, and then its
    // value 42 follows. The null expression is written as 0.
    EXPECT_EQ(bytes, cBytes()
                         .define(1, "Component.Expression.StreamNumber", "-")
                         .plainBody()
                         .u32(42)
                         .define(2, "Component.StreamLeaf", "leaf")
                         .plainBody()
                         .u32(0)
                         .b);

    // The trailing 2 refers to the leaf again, this time read as an expression.
    cFileBuffer file(cBytes(bytes).u32(2).b);
    cStreamLoad load(file);
    cExpression* read = load.readExpression(nullptr);
    ASSERT_NE(read, nullptr);
    int32_t value = 0;
    EXPECT_TRUE(read->getInt(value));
    EXPECT_EQ(value, 42);
    EXPECT_NE(load.readComponent(nullptr), nullptr);
    // This is the null expression that was written third.
    EXPECT_EQ(load.readExpression(nullptr), nullptr);
    EXPECT_EQ(load.readExpression(nullptr), nullptr) << "a leaf is no expression";
    EXPECT_FALSE(load.failed());
}

TEST_F(StreamTest, FieldValuesTravelAsOwnerAndFieldName)
{
    cRef<cStreamProbe> owner = new cStreamProbe("owner");
    owner->number = 7;
    std::unique_ptr<cFieldValue> field = owner->fieldValue("number");
    ASSERT_NE(field, nullptr);
    const Bytes bytes = save(
        [&](cStream& s)
        {
            s.writeFieldValue(field.get());
            s.writeFieldValue(nullptr);
        });
    ASSERT_GT(bytes.size(), 16u);
    // The last 12 bytes are "number" with its terminator (7 bytes), then the null field as a null
    // owner (4 bytes) and an empty name (1 byte). A field is written as its owner's record
    // followed by the field name.
    EXPECT_EQ(Bytes(bytes.end() - 12, bytes.end()), cBytes().text("number").u32(0).text("").b);

    cBytes more(bytes);
    more.u32(1).text("nothing"); // the known owner, an unknown field
    cFileBuffer file(more.b);
    cStreamLoad load(file);
    std::unique_ptr<cFieldValue> read = load.readFieldValue();
    ASSERT_NE(read, nullptr);
    int32_t value = 0;
    EXPECT_TRUE(read->getInt(value));
    EXPECT_EQ(value, 7);
    EXPECT_EQ(read->owner()->name(), "owner");
    // The first null comes from the written null field. The second comes from owner 1 with the
    // unknown field name "nothing", and neither of them fails the load.
    EXPECT_EQ(load.readFieldValue(), nullptr);
    EXPECT_EQ(load.readFieldValue(), nullptr);
    EXPECT_FALSE(load.failed());
    EXPECT_TRUE(file.eof());
}

// ---- damaged streams ----------------------------------------------------------------------------

// A small stream with items and references of each kind.
Bytes smallStream()
{
    cRef<cStreamProbe> probe = new cStreamProbe("probe");
    cRef<cStreamNumber> number = new cStreamNumber;
    probe->text = "some text";
    // The null child makes sure a null reference inside a container is covered too.
    probe->children = {new cStreamLeaf("leaf"), nullptr};
    probe->other = probe->children[0];
    probe->expression = number;
    probe->field = probe->fieldValue("number");
    cFileBuffer file;
    cStreamSave save(file);
    save.writeComponent(probe.get());
    return file.bytes;
}

TEST_F(StreamTest, TruncatedAtEveryOffsetEndsWithAClearError)
{
    const Bytes whole = smallStream();
    // Every length short of the whole stream, from 0 up, must fail with one of the two messages,
    // and the full stream must then load.
    for (std::size_t length = 0; length < whole.size(); ++length)
    {
        cFileBuffer file(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
        cStreamLoad load(file);
        cRef<cComponent> root;
        EXPECT_FALSE(load.readRoot(root)) << "length " << length;
        // Cut inside a container, the count is what gives the truncation away.
        const std::string& error = load.error();
        EXPECT_TRUE(error.starts_with("Stream load abandoned at offset ") &&
                    (error.ends_with(": the stream ends early") ||
                     error.find("bytes left") != std::string::npos))
            << "length " << length << ": " << error;
    }
    cFileBuffer file(whole);
    cStreamLoad load(file);
    cRef<cComponent> root;
    EXPECT_TRUE(load.readRoot(root)) << load.error();
}

struct DamageCase
{
    const char* name;
    Bytes bytes;
    std::string error; // what error() says
    int64_t stopsAt;   // where reading stopped
};

// Builds the exact text that error() must return for a load abandoned at offset.
std::string abandonedAt(int64_t offset, const std::string& reason)
{
    return "Stream load abandoned at offset " + std::to_string(offset) + ": " + reason;
}

std::vector<DamageCase> damageCases()
{
    // The inner definition's type is unknown: nothing after its instance name is read.
    cBytes unknownInBody;
    // outer is enabled and has one channel with one listener, an inner leaf of an unknown type.
    // The 0x80000003 and "more" after inner's name must stay unread, so the read stops at
    // innerEnd.
    unknownInBody.define(1, "Component.StreamLeaf", "outer").u8(1).u32(1).u32(2);
    const auto innerAt = static_cast<int64_t>(unknownInBody.b.size());
    unknownInBody.define(2, "Component.Nothing", "inner");
    const auto innerEnd = static_cast<int64_t>(unknownInBody.b.size());
    unknownInBody.u32(0x80000003).text("more");

    cBytes undefined;
    // outer's only listener is number 7, which was never defined. Reading stops right after those
    // 4 bytes, and the final 0 is never reached.
    undefined.define(1, "Component.StreamLeaf", "outer").u8(0).u32(1).u32(1);
    const auto undefinedAt = static_cast<int64_t>(undefined.b.size());
    undefined.u32(7).u32(0);

    cBytes hugeCount;
    hugeCount.define(1, "Component.StreamLeaf", "outer").u8(0);
    const auto countAt = static_cast<int64_t>(hugeCount.b.size());
    // A channel count of 0xFFFFFFF0 (4294967280) with only the trailing 4 bytes left is rejected
    // when the count is read.
    hugeCount.u32(0xFFFFFFF0u).u32(0);

    // An expression listed among its own listeners: a reference back into a definition still being
    // read, which other components may make but an expression may not.
    cBytes selfListening;
    // The expression's one listener is its own number 1, which refers back into a definition that
    // is still being read.
    selfListening.define(1, "Component.Expression.StreamNumber", "-").u8(0).u32(1).u32(1);
    const auto selfAt = static_cast<int64_t>(selfListening.b.size());
    selfListening.u32(1).u32(42);

    // Where reading stops for an unknown type is the 4-byte number plus the type text and "x" with
    // their terminators: "Component.Nothing" is 18 bytes, "Component" is 10, "Component.Broken" is
    // 17, and "x" is 2.
    return {
        {"expression_containing_itself", selfListening.b,
         abandonedAt(selfAt, "expression number 1 contains itself"), selfAt + 4},
        {"unknown_type", cBytes().define(1, "Component.Nothing", "x").u32(0).b,
         abandonedAt(0, "Could not create x (Component.Nothing)"), 4 + 18 + 2},
        {"abstract_type", cBytes().define(1, "Component", "x").u32(0).b,
         abandonedAt(0, "Could not create x (Component)"), 4 + 10 + 2},
        {"create_fails", cBytes().define(1, "Component.Broken", "x").u32(0).b,
         abandonedAt(0, "Could not create x (Component.Broken)"), 4 + 17 + 2},
        {"unknown_type_in_a_body", unknownInBody.b,
         abandonedAt(innerAt, "Could not create inner (Component.Nothing)"), innerEnd},
        {"undefined_number", undefined.b,
         abandonedAt(undefinedAt, "component number 7 was never defined"), undefinedAt + 4},
        {"huge_count", hugeCount.b,
         abandonedAt(countAt, "count 4294967280 is larger than the 4 bytes left"), countAt + 4},
    };
}

TEST_F(StreamTest, DamagedStreamsAbandonTheLoadNamingTheCauseAndOffset)
{
    for (const DamageCase& c : damageCases())
    {
        SCOPED_TRACE(c.name);
        // Collects the log for this case, and the test then requires the error text, ending in a
        // newline, to be among the logged lines.
        testing::cLogCapture log;
        cFileBuffer file(c.bytes);
        cStreamLoad load(file);
        load.setShowMessageBox(false);
        cRef<cComponent> root;
        EXPECT_FALSE(load.readRoot(root));
        EXPECT_EQ(load.error(), c.error);
        // The file position shows that the reader stopped right at the damage and read nothing
        // beyond it.
        EXPECT_EQ(file.tell(), c.stopsAt) << "read on after the damage";
        const std::vector<std::string> texts = log.texts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.error + "\n"), texts.end());
    }
}

TEST_F(StreamTest, AbandonedLoadTakesNoMoreBytes)
{
    // The first word is 5 with no top bit, a reference to a number that was never defined, so the
    // load fails at offset 0.
    cFileBuffer file(cBytes().u32(5).u32(1).text("rest").b);
    cStreamLoad load(file);
    EXPECT_EQ(load.readComponent(nullptr), nullptr);
    ASSERT_TRUE(load.failed());
    const int64_t at = file.tell();
    int32_t number = -1;
    std::string text = "kept";
    // Once the load has failed, every read takes no bytes, leaves its variable as it was and
    // returns zero or null.
    load.io(number).io(text);
    EXPECT_EQ(load.readCount(), 0u);
    EXPECT_EQ(load.readComponent(nullptr), nullptr);
    EXPECT_EQ(load.readFieldValue(), nullptr);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(file.tell(), at);
    EXPECT_EQ(load.error(),
              "Stream load abandoned at offset 0: component number 5 was never defined");
}

TEST_F(StreamTest, DeepNestingIsRefused)
{
    cBytes bytes;
    // Each leaf has one channel whose single listener is the next leaf, defined inline, so the
    // definitions nest kMaxDepth + 1 deep. The error must name the depth limit, not the early end
    // that the last leaf's missing listener would cause.
    for (int i = 1; i <= cStreamLoad::kMaxDepth + 1; ++i)
        bytes.define(i, "Component.StreamLeaf", "").u8(0).u32(1).u32(1);
    cFileBuffer file(bytes.b);
    cStreamLoad load(file);
    cRef<cComponent> root;
    EXPECT_FALSE(load.readRoot(root));
    EXPECT_NE(load.error().find("nest deeper than 1024"), std::string::npos) << load.error();
}

} // namespace
} // namespace qelt
