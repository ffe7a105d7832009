// The stream reader: items from their byte encodings, and components rebuilt from their numbered
// inline definitions.
#pragma once

#include "core/component_type.h"
#include "core/pointer_table.h"
#include "core/stream.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace qelt
{

// Items read on their own come straight from the file; inside readRoot the reader takes a
// seekable file in blocks and gives back what it did not use before it returns, so between
// roots the file's position is the stream's. A read past the end of the data throws the file's
// cFileException, which the reader lets through (readRoot catches it). Damaged input that the
// file cannot see (a type that cannot be made, a number never defined, a count larger than the
// bytes left, nesting too deep, an expression that contains itself, an expression whose graph of
// shared sub-expressions runs too deep or too large to run) abandons the load: error()
// names it and its byte offset, and every later read takes nothing, so nothing is read from a
// misaligned position.
//
// The reader holds a counted reference to every component it defined until it is destroyed.
class cStreamLoad final : public cStream
{
  public:
    // How deeply definitions may nest inside each other's bodies.
    static constexpr int kMaxDepth = 1024;
    // How long a chain of expressions inside expressions may be, counting references to
    // expressions read earlier, and how many expressions running one may visit (a shared
    // sub-expression counts once per place it is used). Beyond these, running the expression would
    // exhaust the stack or never end.
    static constexpr uint32_t kMaxExpressionDepth = 1024;
    static constexpr uint64_t kMaxExpressionSize = uint64_t(1) << 20;

    explicit cStreamLoad(cFile& file);
    ~cStreamLoad() override;

    bool isLoading() const override { return true; }

    cStream& io(cQuaternionf& value) override;
    cStream& io(cColouri& value) override;
    cStream& io(cBox3f& value) override;
    cStream& io(cMatrix4f& value) override;
    cStream& io(cMatrix3f& value) override;
    cStream& io(cMatrix2f& value) override;
    cStream& io(cVector4f& value) override;
    cStream& io(cVector3f& value) override;
    cStream& io(cVector2f& value) override;
    cStream& io(float& value) override;
    cStream& io(uint32_t& value) override;
    cStream& io(int32_t& value) override;
    cStream& io(uint16_t& value) override;
    cStream& io(int16_t& value) override;
    cStream& io(uint8_t& value) override;
    cStream& io(int8_t& value) override;
    cStream& io(bool& value) override;
    // Bytes up to a 0 or 0xFF byte (taken, not kept) or until 512 are taken. Data that ends first
    // throws cFileException(Read).
    cStream& io(std::string& value) override;
    // The run's bytes in one read; data that ends first throws cFileException(Read).
    cStream& ioRun(uint16_t* values, std::size_t count) override;

    uint32_t readCount() override;
    void writeCount(uint32_t) override {}

    void writeShellName(cShellName*) override {}
    void writeExpression(cExpression*) override {}
    void writeComponent(cComponent*) override {}
    void writeFieldValue(const cFieldValue*) override {}

    cShellName* readShellName() override;
    cExpression* readExpression(cExpression* candidate) override;
    // A reference back to an expression whose definition is still being read abandons the load
    // (an expression cannot contain itself); other components may refer back to their
    // surroundings.
    cComponent* readComponent(cComponent* candidate) override;
    std::unique_ptr<cFieldValue> readFieldValue() override;

    // Reads one component reference into root, as ioComponent does, and turns an early end of the
    // data into an abandoned load. True when the whole load went through.
    bool readRoot(cRef<cComponent>& root);

    // Whether a type that cannot be made also shows the modal "Could not create" box (on by
    // default; tools and tests that read many damaged streams turn it off). It is logged either
    // way.
    void setShowMessageBox(bool show) { showMessageBox_ = show; }

    // The component defined under a number, null when none.
    cComponent* component(uint32_t number) const;
    // Every component the stream defined, for those that must break the cycles a stream can
    // build (counting does not break them).
    std::vector<cComponent*> components() const;

  private:
    // Abandons the load: keeps the first reason, logs it with the offset.
    void fail(int64_t offset, const std::string& reason);
    // Reads n bytes or throws cFileException(Read, n), from the block when one is taken.
    void readBytes(void* buffer, std::size_t n)
    {
        if (n <= blockEnd_ - blockAt_)
        {
            std::memcpy(buffer, block_.get() + blockAt_, n);
            blockAt_ += n;
            return;
        }
        readBytesPastBlock(buffer, n);
    }
    void readBytesPastBlock(void* buffer, std::size_t n);
    uint32_t readWord();
    uint16_t readHalfWord();
    uint8_t readByte();
    template <std::size_t N> void readFloats(float (&out)[N]);
    template <int N> void readMatrix(cMatrixNf<N>& value);
    // The position in the stream: the file's, less what the block holds unread.
    int64_t position();
    // Keeps the unused tail of the block at its front and fills the rest from the file; false
    // when the file gave nothing more.
    bool refillBlock();
    // Gives back what the block holds unread and reads straight from the file again.
    void giveBackBlock();
    std::string readText();
    // The same into text, whose room is reused.
    void readTextInto(std::string& text);
    void readTextFromBlock(std::string& text);
    std::string readTextByBytes();
    // True when referred is an expression whose definition is still being read.
    bool containsItself(const cComponent& referred) const;
    // The longest chain below and the number of expressions one run visits; a depth of 0 means
    // not an expression.
    struct cGraphSize
    {
        uint32_t depth = 0;
        uint64_t size = 0;
    };
    // Adds the measure of an expression just referred to (null for other components) into the
    // graph of the definition being read, and measures a finished expression definition into
    // whole; false after refusing it.
    void noteReference(const cGraphSize* referred);
    bool measureDefinition(bool isExpression, int64_t offset, cGraphSize& whole);
    // Keeps a finished expression's measure for later references, and finds it again.
    void keepMeasure(uint32_t number, const cComponent& defined, bool newAndFresh,
                     cGraphSize whole);
    const cGraphSize* measureOf(uint32_t number, const cComponent& referred);
    // A new component of the type, or null after the registry's messages.
    cComponent* create(const std::string& typeName, const std::string& instanceName);

    // Enters a definition under its number; false (and nothing entered) when the number has one.
    bool enter(uint32_t number, cComponent* component);

    cFile& file_; // not owned
    // Inside readRoot on a seekable file: bytes taken from the file, and the next unread one.
    static constexpr std::size_t kBlockSize = 64 * 1024;
    std::unique_ptr<uint8_t[]> block_;
    std::size_t blockAt_ = 0;
    std::size_t blockEnd_ = 0;
    bool blockTaken_ = false;
    // The type name of the definition being opened, kept so that reading one costs no allocation.
    std::string typeName_;
    // Number -> counted component. The writer numbers from 1 upwards, so numbers up to a little
    // beyond the count defined so far index a table; any others (damaged or foreign streams) go
    // to a map, so a huge number costs no huge table.
    std::vector<cRef<cComponent>> byNumber_;
    std::unordered_map<uint32_t, cRef<cComponent>> sparseNumbers_;
    std::size_t definedCount_ = 0;
    std::unordered_map<std::string, cComponentType::CreateFunction> creators_; // by full name
    std::vector<cRef<cComponent>> duplicates_; // counted: definitions of numbers seen before
    int64_t size_ = -1;                        // of the file, when it is known
    bool seekable_ = true;                     // texts are read in blocks and the rest given back
    // Not owned: the definitions being read, outermost first.
    std::vector<const cComponent*> defining_;
    // Parallel to defining_: whether each is an expression, and what it reaches so far.
    std::vector<bool> definingExpression_;
    std::vector<cGraphSize> reaching_;
    // Finished expressions: by number, parallel to byNumber_ (depth 0 where none), and by address.
    std::vector<cGraphSize> measureByNumber_;
    cPointerTable<cGraphSize> measureByAddress_;
    int depth_ = 0;
    bool showMessageBox_ = true;
};

} // namespace qelt
