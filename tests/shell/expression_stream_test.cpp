// Expressions through scene streams: each expression class's body after the component body, and
// whole trees written and read back.
#include "core/file.h"
#include "core/stream_load.h"
#include "core/stream_save.h"
#include "shell/expression_block.h"
#include "shell/expression_factory.h"
#include "shell/expression_function.h"
#include "shell/expression_holder.h"
#include "shell/expression_pool_name.h"
#include "tests/support/file_buffer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <ostream>

namespace qelt
{
namespace
{

using cBuffer = testing::cFileBuffer;

// Builds the bytes a saved expression starts with: a fixed four-byte prefix, then the component
// type as "Component.Expression." plus the class's type text, then the component body.
std::vector<uint8_t> head(const std::string& type)
{
    std::vector<uint8_t> b = {0x01, 0x00, 0x00, 0x80};
    const std::string full = "Component.Expression." + type;
    // The type text is written without its own terminator; the leading 0 of the next insert ends
    // it, just as strings in the bodies below end in 0.
    b.insert(b.end(), full.begin(), full.end());
    b.insert(b.end(), {0, '-', 0, 0, 0, 0, 0, 0}); // name "-", not enabled, no listener lists
    return b;
}

// Encodes each float as its four IEEE-754 bytes, low byte first; for example, 1.5f has the bits
// 0x3FC00000 and gives 00 00 C0 3F.
std::vector<uint8_t> floats(std::initializer_list<float> values)
{
    std::vector<uint8_t> b;
    for (float v : values)
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(std::bit_cast<uint32_t>(v) >> (8 * i)));
    return b;
}

// One row per expression class: the expression to save, the type text the stream must name, the
// exact body bytes, and how the value read back must print.
struct HolderCase
{
    const char* name;
    cRef<cExpression> expression;
    const char* type;
    std::vector<uint8_t> body; // after the component body
    const char* printed;       // the value read back, printed
};

// Lets gtest print a row by its name in failure messages instead of dumping the whole struct.
void PrintTo(const HolderCase& row, std::ostream* out)
{
    *out << row.name;
}

// Wraps a value in a holder of the given value kind, so each row picks its C++ type and kind
// together.
template <typename T, int Kind> cRef<cExpression> held(T value)
{
    return new cExpressionHolder<T, Kind>(value);
}

std::vector<HolderCase> holderCases()
{
    // The quaternion and matrix rows show the body order differs from the constructor's: {0,0,0,1}
    // is written with the 1 first, and the matrix built from 1,2,3,4 is written as 1,3,2,4 but
    // still prints by rows as [[1,2][3,4]].
    return {
        {"bool", held<bool, eValueBool>(true), "Holder<bool, eValueBool>", {1}, "true"},
        {"int",
         held<int32_t, eValueNumber>(-2),
         "Holder<int, eValueNumber>",
         {0xFE, 0xFF, 0xFF, 0xFF},
         "-2"},
        {"float", held<float, eValueReal>(1.5f), "Holder<float, eValueReal>", floats({1.5f}),
         "1.5"},
        {"string",
         held<std::string, eValueString>("hi"),
         "Holder<std::string, eValueString>",
         {'h', 'i', 0},
         "\"hi\""},
        {"identifier",
         held<std::string, eValueIdentifier>("id"),
         "Holder<std::string, eValueIdentifier>",
         {'i', 'd', 0},
         "id"},
        {"vector3", held<cVector3f, eValueVector3>({1, 2, 3}), "Holder<cVector3f, eValueVector3>",
         floats({1, 2, 3}), "[1,2,3]"},
        {"quaternion", held<cQuaternionf, eValueQuaternion>({0, 0, 0, 1}),
         "Holder<cQuaternionf, eValueQuaternion>", floats({1, 0, 0, 0}), "[1,0,0,0]"},
        {"matrix2", held<cMatrix2f, eValueMatrix2>(cMatrix2f{{1, 2, 3, 4}}),
         "Holder<cMatrix2f, eValueMatrix2>", floats({1, 3, 2, 4}), "[[1,2][3,4]]"},
        {"pool_name",
         new cExpressionPoolName("pool", "entry"),
         "PoolName",
         {'p', 'o', 'o', 'l', 0, 'e', 'n', 't', 'r', 'y', 0},
         "\"entry\""},
    };
}

class ExpressionStreamHolders : public ::testing::TestWithParam<HolderCase>
{
};

TEST_P(ExpressionStreamHolders, BodyIsTheHeldItem)
{
    const HolderCase& row = GetParam();
    cBuffer file;
    {
        // The save lives in its own scope, so it is gone before the buffer is compared and read
        // back.
        cStreamSave save(file);
        save.writeExpression(row.expression.get());
    }
    std::vector<uint8_t> expected = head(row.type);
    expected.insert(expected.end(), row.body.begin(), row.body.end());
    EXPECT_EQ(file.bytes, expected);

    // Rewinds the buffer so the load reads the bytes just written, from the first one.
    file.seek(0, cFile::Begin);
    cStreamLoad load(file);
    cRef<cExpression> read = load.readExpression(nullptr);
    // On failure, the loader's error text is printed with the assertion.
    ASSERT_TRUE(read) << load.error();
    EXPECT_EQ(read->kind(), row.expression->kind());
    EXPECT_EQ(read->toString(), row.printed);
    // The read must use up the whole buffer: the body holds nothing beyond what the row lists.
    EXPECT_TRUE(file.eof());
}

// Names each instance by its row name, so a failing case shows as, say,
// Holders/ExpressionStreamHolders.BodyIsTheHeldItem/matrix2.
INSTANTIATE_TEST_SUITE_P(Holders, ExpressionStreamHolders, ::testing::ValuesIn(holderCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExpressionStream, CallsBlocksAndReferenceHoldersRoundTrip)
{
    // A pool name serves as the component a reference holder points at, so the read-back component
    // can be checked by its entry name.
    cRef<cComponent> target = new cExpressionPoolName("pool", "target");
    cRef<cExpression> number = held<int32_t, eValueNumber>(7);
    cRef<cExpression> call =
        newCall(newPoolName("group", "callee").get(), {number, newRefHolder(target.get()), number});
    // The null statement checks that an empty slot in a block survives the stream as null, not as
    // a void expression.
    cRef<cExpression> block = newBlock({call, nullptr, newVoidExpression()});

    cBuffer file;
    {
        cStreamSave save(file);
        save.writeExpression(block.get());
    }
    file.seek(0, cFile::Begin);
    cStreamLoad load(file);
    cRef<cExpression> read = load.readExpression(nullptr);
    // The check is the loader's failure flag, not the result pointer, so a partial read with an
    // error still stops the test here.
    ASSERT_TRUE(load.failed() == false) << load.error();
    auto* readBlock = dynamic_cast<cExpressionBlock*>(read.get());
    ASSERT_NE(readBlock, nullptr);
    ASSERT_EQ(readBlock->statements().size(), 3u);
    EXPECT_EQ(readBlock->statements()[1], nullptr);
    EXPECT_EQ(readBlock->statements()[2]->kind(), eValueVoid);

    auto* readCall = dynamic_cast<cExpressionFunction*>(readBlock->statements()[0].get());
    ASSERT_NE(readCall, nullptr);
    ASSERT_NE(readCall->callee(), nullptr);
    EXPECT_EQ(readCall->callee()->toString(), "\"callee\"");
    ASSERT_EQ(readCall->arguments().size(), 3u);
    // Equal pointers mean the loader rebuilt the shared argument once and handed the same object
    // to both slots.
    EXPECT_EQ(readCall->arguments()[0], readCall->arguments()[2]) << "one shared argument";
    EXPECT_EQ(readCall->arguments()[0]->toString(), "7");
    cComponent* held = nullptr;
    ASSERT_TRUE(readCall->arguments()[1]->getComponent(held));
    ASSERT_NE(held, nullptr);
    // The referenced component is read back as a new object, not the original target; only its
    // entry name carries over.
    EXPECT_NE(held, target.get());
    EXPECT_EQ(dynamic_cast<cExpressionPoolName*>(held)->entryName(), "target");
    EXPECT_TRUE(file.eof());
}

TEST(ExpressionStream, ShellNameHolderUsesTheShellLink)
{
    alignas(8) static char storage[8];
    cShellName* const name = reinterpret_cast<cShellName*>(storage);
    const cStreamShellLink processLink = streamShellLink(); // put back for the tests that follow
    // The link is swapped for one that maps only the path "a.b" to the test's name pointer and
    // names every shell name "a.b", so the body is just that path.
    setStreamShellLink({[&](const std::string& path) { return path == "a.b" ? name : nullptr; },
                        [](const cShellName&) { return std::string("a.b"); }});
    cRef<cExpression> holder = held<cShellName*, eValueShellName>(name);
    cBuffer file;
    {
        cStreamSave save(file);
        save.writeExpression(holder.get());
    }
    std::vector<uint8_t> expected = head("Holder<cShellName*, eValueShellName>");
    expected.insert(expected.end(), {'a', '.', 'b', 0});
    EXPECT_EQ(file.bytes, expected);

    file.seek(0, cFile::Begin);
    cStreamLoad load(file);
    cRef<cExpression> read = load.readExpression(nullptr);
    // The process link is restored before any ASSERT, because a failing ASSERT returns at once and
    // would leave the test link in place for later tests.
    setStreamShellLink(processLink);
    ASSERT_TRUE(read);
    cShellName* readName = nullptr;
    EXPECT_TRUE(read->getShellName(readName));
    // Reading resolves the stored path through the link's lookup, so the same pointer comes back;
    // only the address is compared.
    EXPECT_EQ(readName, name);
}

} // namespace
} // namespace qelt
