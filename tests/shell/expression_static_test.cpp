// Tests of stored shell calls: the type records of shell entries, command trees written to a
// scene stream and read back through lookups in the process's shell, and the streams a reader
// must refuse.
#include "shell/expression_static.h"

#include "core/event_dispatcher.h"
#include "core/file.h"
#include "core/stream_load.h"
#include "core/stream_save.h"
#include "shell/expression_block.h"
#include "shell/expression_function.h"
#include "shell/expression_holder.h"
#include "shell/shell.h"
#include "tests/support/file_buffer.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace qelt
{
namespace
{

using cBuffer = testing::cFileBuffer;
using Texts = std::vector<std::string>;

// ---- the type records ---------------------------------------------------------------------------

struct RecordCase
{
    std::string fullName;
    bool creates; // lookup records have a create function, the abstract ones none
};

class ExpressionRecords : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(ExpressionRecords, AreRegisteredAtStartUp)
{
    const cComponentType* type = findComponentType(GetParam().fullName);
    ASSERT_NE(type, nullptr) << GetParam().fullName;
    EXPECT_EQ(type->createFunction() != nullptr, GetParam().creates);
}

std::vector<RecordCase> recordCases()
{
    std::vector<RecordCase> rows = {
        {"Component.Expression.Static", false},
        {"Component.Expression.Static.ShellFunction", true},
        {"Component.Expression.Static.ShellMacro", true},
    };
    static const char* const typedNames[] = {
        "Typed<void>",        "Typed<bool>",        "Typed<int>",        "Typed<float>",
        "Typed<std::string>", "Typed<cVector2f>",   "Typed<cVector3f>",  "Typed<cVector4f>",
        "Typed<cMatrix2f>",   "Typed<cMatrix3f>",   "Typed<cMatrix4f>",  "Typed<cQuaternionf>",
        "Typed<cColouri>",    "Typed<cShellName*>", "Typed<cComponent*>"};
    std::vector<std::string> names;
    for (const char* typed : typedNames)
    {
        names.push_back(std::string("Component.Expression.") + typed);
        names.push_back(std::string("Component.Expression.Static.") + typed);
    }
    for (const char* value : {"bool", "int", "float", "cVector2f", "cVector3f", "cVector4f",
                              "cMatrix2f", "cMatrix3f", "cMatrix4f"})
    {
        const std::string typed = std::string("Component.Expression.Static.Typed<") + value + ">.";
        names.push_back(typed + "ShellVariableGeneral<" + value + ">");
        names.push_back(typed + "ShellVariableGeneralRO<" + value + ">");
    }
    names.push_back(
        "Component.Expression.Static.Typed<std::string>.ShellVariableGeneral<std::string>");
    for (const std::string& name : names)
        rows.push_back({name, name.find("ShellVariable") != std::string::npos});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, ExpressionRecords, ::testing::ValuesIn(recordCases()),
                         [](const auto& info)
                         {
                             std::string name;
                             for (const char c : info.param.fullName)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(ExpressionRecords, TheShellEventTypeExistsBeforeAnythingIsPosted)
{
    EXPECT_NE(eventDispatcher().findType("Shell"), nullptr);
}

TEST(ExpressionRecords, EntriesReportTheirRecords)
{
    int32_t number = 0;
    std::string text;
    float fixed = 0;
    cShellFunction function(nullptr, nullptr, "recordfunction", "");
    cShellMacro macro("print 1", nullptr, "recordmacro", "");
    cShellVariableGeneral<int32_t> variable(&number, nullptr, "recordnumber", "");
    cShellVariableGeneral<std::string> textVariable(&text, nullptr, "recordtext", "");
    cShellVariableReadOnly<float> readOnly(&fixed, nullptr, "recordfixed", "");
    EXPECT_EQ(function.getType().fullName(), "Component.Expression.Static.ShellFunction");
    EXPECT_EQ(macro.getType().fullName(), "Component.Expression.Static.ShellMacro");
    EXPECT_EQ(variable.getType().fullName(),
              "Component.Expression.Static.Typed<int>.ShellVariableGeneral<int>");
    EXPECT_EQ(textVariable.getType().fullName(),
              "Component.Expression.Static.Typed<std::string>.ShellVariableGeneral<std::string>");
    EXPECT_EQ(readOnly.getType().fullName(),
              "Component.Expression.Static.Typed<float>.ShellVariableGeneralRO<float>");
}

// ---- round trips --------------------------------------------------------------------------------

// Entries in the process's shell, whose output the tests compare: "storenote" and "storegroup.note"
// print their arguments, "storegroup.counter" is an int variable, "storemacro" a macro.
class StoredCalls : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_NE(shell_, nullptr);
        shell_->popAllGroups();
    }

    cShellHandler noter(const std::string& label)
    {
        return [this, label](cShellCall& call)
        {
            std::string text = label;
            for (int i = 0; i < call.argumentCount(); ++i)
                text += " " + call.argument(i).toString();
            notes_.push_back(text);
        };
    }

    std::vector<uint8_t> write(cExpression* tree)
    {
        cBuffer file;
        cStreamSave save(file);
        save.writeExpression(tree);
        return file.bytes;
    }

    // Reads a tree back; null with the reader's error as failure when it does not load.
    cRef<cExpression> read(const std::vector<uint8_t>& bytes, std::string* error = nullptr)
    {
        cBuffer file(bytes);
        cStreamLoad load(file);
        load.setShowMessageBox(false);
        cRef<cComponent> root;
        const bool loaded = load.readRoot(root);
        if (error != nullptr)
            *error = load.error();
        if (!loaded)
            return nullptr;
        return dynamic_cast<cExpression*>(root.get());
    }

    // What running a tree noted and changed.
    std::vector<std::string> run(cExpression& tree)
    {
        notes_.clear();
        EXPECT_TRUE(tree.execute());
        notes_.push_back("counter " + std::to_string(counter_));
        return notes_;
    }

    cShell* shell_ = shell();
    std::vector<std::string> notes_;
    int32_t counter_ = 1;
    cShellGroup group_{nullptr, "storegroup", ""};
    cShellFunction note_{noter("note"), nullptr, "storenote", ""};
    cShellFunction groupNote_{noter("group"), "storegroup", "note", ""};
    cShellVariableGeneral<int32_t> counterVariable_{&counter_, "storegroup", "counter", ""};
    cShellMacro macro_{"storenote 7; storegroup.counter += 10", nullptr, "storemacro", ""};
};

bool contains(const std::vector<uint8_t>& bytes, const std::string& text)
{
    const std::string all(bytes.begin(), bytes.end());
    return all.find(text) != std::string::npos;
}

struct TreeCase
{
    const char* name;
    const char* text;
    std::vector<const char*> storedTexts; // type and instance names the stream must hold
};

class StoredTrees : public StoredCalls, public ::testing::WithParamInterface<TreeCase>
{
};

TEST_P(StoredTrees, RunAsTheParsedTreeDoes)
{
    const TreeCase& row = GetParam();
    cRef<cExpression> parsed = shell_->parse(row.text);
    ASSERT_TRUE(parsed);
    const std::vector<uint8_t> bytes = write(parsed.get());
    for (const char* text : row.storedTexts)
        EXPECT_TRUE(contains(bytes, std::string(text) + '\0')) << text;

    std::string error;
    cRef<cExpression> stored = read(bytes, &error);
    ASSERT_TRUE(stored) << error;
    EXPECT_NE(stored.get(), parsed.get());

    const std::vector<std::string> expected = run(*parsed);
    counter_ = 1;
    EXPECT_EQ(run(*stored), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredTrees,
    ::testing::Values(
        TreeCase{"call", "storenote 1", {"Component.Expression.Static.ShellFunction", "storenote"}},
        TreeCase{"block", "storenote 1; storenote 2", {"Component.Expression.Block"}},
        TreeCase{"grouped_call", "storegroup.note 3, \"x\"", {"storegroup.note"}},
        TreeCase{"macro", "storemacro", {"Component.Expression.Static.ShellMacro", "storemacro"}},
        TreeCase{"variable_assignment",
                 "storegroup.counter += 5",
                 {"Component.Expression.Static.Typed<int>.ShellVariableGeneral<int>",
                  "storegroup.counter", "add"}},
        TreeCase{"variable_as_argument", "storenote storegroup.counter", {"storegroup.counter"}}),
    [](const auto& info) { return info.param.name; });

// The built-in print, through the log, as the issue's own example: write, read, run, compare.
TEST_F(StoredCalls, PrintTreesPrintTheSameLines)
{
    for (const char* text : {"print 1", "print 1; print 2"})
    {
        cRef<cExpression> parsed = shell_->parse(text);
        ASSERT_TRUE(parsed);
        cRef<cExpression> stored = read(write(parsed.get()));
        ASSERT_TRUE(stored) << text;
        Texts printed[2];
        for (int i = 0; i < 2; ++i)
        {
            testing::cLogCapture capture;
            EXPECT_TRUE((i == 0 ? parsed : stored)->execute());
            printed[i] = capture.texts();
        }
        EXPECT_EQ(printed[1], printed[0]) << text;
        EXPECT_FALSE(printed[0].empty());
    }
}

// A stream names entries; it does not make them, and reading one leaves the entry as it was.
TEST_F(StoredCalls, ReadingFindsTheEntryAndLeavesItAlone)
{
    cRef<cExpression> parsed = shell_->parse("storenote 1");
    auto* call = dynamic_cast<cExpressionFunction*>(parsed.get());
    ASSERT_NE(call, nullptr);
    ASSERT_EQ(call->callee(), &note_);
    std::vector<uint8_t> bytes = write(parsed.get());
    // The callee's body in the stream claims enabled: the shared entry must not take it.
    const std::string callee = "storenote";
    const std::string all(bytes.begin(), bytes.end());
    const std::size_t at = all.find(callee + '\0');
    ASSERT_NE(at, std::string::npos);
    bytes[at + callee.size() + 1] = 1;

    cRef<cExpression> stored = read(bytes);
    auto* storedCall = dynamic_cast<cExpressionFunction*>(stored.get());
    ASSERT_NE(storedCall, nullptr);
    EXPECT_EQ(storedCall->callee(), &note_);
    EXPECT_FALSE(note_.isEnabled());
    EXPECT_EQ(note_.cComponent::name(), "storenote");
    EXPECT_EQ(counterVariable_.cComponent::name(), "storegroup.counter");
}

// A short name is found as the parser finds words, so a stream that stores only the name of a
// root entry reads too.
TEST_F(StoredCalls, ShortNamesAreFoundAsWords)
{
    EXPECT_EQ(lookupShellEntry("storenote", cShellFunction::staticType()), &note_);
    shell_->pushGroup(&group_);
    EXPECT_EQ(lookupShellEntry("counter", counterVariable_.getType()), &counterVariable_);
    shell_->popAllGroups();
    EXPECT_EQ(lookupShellEntry("storegroup.counter", counterVariable_.getType()),
              &counterVariable_);
}

// ---- refused streams ----------------------------------------------------------------------------

void append(std::vector<uint8_t>& b, std::initializer_list<uint32_t> words)
{
    for (uint32_t word : words)
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// A definition's number, type and instance name, without a body.
std::vector<uint8_t> head(uint32_t number, const std::string& type, const std::string& name)
{
    std::vector<uint8_t> b;
    append(b, {number | 0x80000000u});
    b.insert(b.end(), type.begin(), type.end());
    b.push_back(0);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    return b;
}

// The same with the component body: not enabled, no listener lists.
std::vector<uint8_t> definition(uint32_t number, const std::string& type, const std::string& name)
{
    std::vector<uint8_t> b = head(number, type, name);
    b.push_back(0);
    append(b, {0});
    return b;
}

// Block 1 lists blocks 2 .. count + 1; each of those holds the block before it `uses` times (the
// first holds nothing).
std::vector<uint8_t> blockGraph(uint32_t count, uint32_t uses)
{
    const std::string block = "Component.Expression.Block";
    std::vector<uint8_t> b = definition(1, block, "-");
    append(b, {count});
    for (uint32_t number = 2; number < count + 2; ++number)
    {
        const std::vector<uint8_t> inner = definition(number, block, "-");
        b.insert(b.end(), inner.begin(), inner.end());
        append(b, {number == 2 ? 0 : uses});
        for (uint32_t i = 0; number != 2 && i < uses; ++i)
            append(b, {number - 1});
    }
    return b;
}

struct RefusedCase
{
    const char* name;
    std::vector<uint8_t> stream;
    const char* error; // part of the reader's error
};

class RefusedStreams : public StoredCalls, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedStreams, FailTheLoadWithAReason)
{
    std::string error;
    EXPECT_FALSE(read(GetParam().stream, &error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

std::vector<RefusedCase> refusedCases()
{
    const std::string function = "Component.Expression.Static.ShellFunction";
    std::vector<RefusedCase> rows;
    rows.push_back({"unknown_name", definition(1, function, "nosuchcommand"),
                    "Could not create nosuchcommand (Component.Expression.Static.ShellFunction)"});
    rows.push_back({"name_with_more_words", definition(1, function, "storenote 1"),
                    "Could not create storenote 1"});
    rows.push_back({"wrong_type",
                    definition(1, "Component.Expression.Static.ShellMacro", "storenote"),
                    "Could not create storenote (Component.Expression.Static.ShellMacro)"});
    rows.push_back({"abstract_typed",
                    definition(1, "Component.Expression.Static.Typed<int>", "storegroup.counter"),
                    "Could not create storegroup.counter"});

    // A block whose statement list holds the block itself.
    std::vector<uint8_t> block = definition(1, "Component.Expression.Block", "-");
    append(block, {1, 1});
    rows.push_back({"block_holding_itself", block, "contains itself"});

    // A call that is its own argument, one level down: call 1 -> block 2 -> call 1.
    std::vector<uint8_t> call = definition(1, "Component.Expression.Function", "-");
    const std::vector<uint8_t> callee = definition(2, function, "storenote");
    call.insert(call.end(), callee.begin(), callee.end());
    append(call, {1});
    const std::vector<uint8_t> inner = definition(3, "Component.Expression.Block", "-");
    call.insert(call.end(), inner.begin(), inner.end());
    append(call, {1, 1});
    rows.push_back({"call_holding_itself_through_a_block", call, "contains itself"});

    // A reference holder holding itself.
    std::vector<uint8_t> holder =
        definition(1, "Component.Expression.RefHolder<cComponent, eValueComponent>", "-");
    append(holder, {1});
    rows.push_back({"reference_holder_holding_itself", holder, "contains itself"});

    // A block listed as a listener of itself.
    std::vector<uint8_t> listening = head(1, "Component.Expression.Block", "-");
    listening.push_back(0);
    append(listening, {1, 1, 1, 0});
    rows.push_back({"block_listening_to_itself", listening, "contains itself"});

    // Blocks 2, 3, ... listed in block 1, each holding the one before: a chain one longer than
    // running may nest.
    rows.push_back({"chain_of_earlier_blocks_too_long",
                    blockGraph(cStreamLoad::kMaxExpressionDepth + 1, 1),
                    "holds a chain of more than 1024 expressions"});
    // Sixty blocks each holding the one before twice: small to store, 2^60 statements to run.
    rows.push_back({"blocks_holding_the_one_before_twice", blockGraph(60, 2),
                    "would visit more than 1048576 expressions"});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedStreams, ::testing::ValuesIn(refusedCases()),
                         [](const auto& info) { return info.param.name; });

// The longest chain and the largest graph the reader takes still load and run.
TEST_F(StoredCalls, GraphsWithinTheBoundsLoadAndRun)
{
    for (const std::vector<uint8_t>& bytes :
         {blockGraph(cStreamLoad::kMaxExpressionDepth - 1, 1), blockGraph(19, 2)})
    {
        std::string error;
        cRef<cExpression> tree = read(bytes, &error);
        ASSERT_TRUE(tree) << error;
        EXPECT_TRUE(tree->execute());
    }
}

// A tree built in memory has no reader to bound it: running it deeper than the limit fails the
// command with a message instead of exhausting the stack.
TEST_F(StoredCalls, RunningTooDeepFailsTheCommand)
{
    constexpr int kLevels = 200000;
    cRef<cExpression> tree = new cExpressionBlock;
    for (int i = 0; i < kLevels; ++i)
        tree = new cExpressionBlock({tree});
    testing::cLogCapture capture;
    EXPECT_FALSE(tree->execute());
    EXPECT_FALSE(tree->executeWith(nullptr));
    const Texts texts = capture.texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts[0].find("Expressions run more than 1024 deep: the command fails"),
              std::string::npos)
        << texts[0];
    // Letting go of the chain one level at a time keeps the release off the stack as well.
    while (tree)
    {
        auto* block = static_cast<cExpressionBlock*>(tree.get());
        cRef<cExpression> below = block->statements().empty() ? nullptr : block->statements()[0];
        tree = below;
    }
}

// A tree that reuses a finished expression is no cycle: both places share it.
TEST_F(StoredCalls, ASharedSubtreeIsNoCycle)
{
    const std::string function = "Component.Expression.Static.ShellFunction";
    std::vector<uint8_t> bytes = definition(1, "Component.Expression.Block", "-");
    append(bytes, {2});
    const std::vector<uint8_t> call = definition(2, "Component.Expression.Function", "-");
    bytes.insert(bytes.end(), call.begin(), call.end());
    const std::vector<uint8_t> callee = definition(3, function, "storenote");
    bytes.insert(bytes.end(), callee.begin(), callee.end());
    append(bytes, {0, 2});
    std::string error;
    cRef<cExpression> tree = read(bytes, &error);
    ASSERT_TRUE(tree) << error;
    EXPECT_EQ(run(*tree), (std::vector<std::string>{"note", "note", "counter 1"}));
}

} // namespace
} // namespace qelt
