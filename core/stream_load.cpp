// The stream reader: items from their little-endian encodings, components from numbered inline
// definitions, and abandoning a load at the first damage the file cannot see.
#include "core/stream_load.h"

#include "core/component.h"
#include "core/component_type.h"
#include "core/expression.h"
#include "core/field.h"
#include "core/file.h"
#include "core/log_manager.h"
#include "platform/message_box.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace qelt
{
namespace
{

uint32_t fromLittleEndian(const uint8_t* b)
{
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

} // namespace

cStreamLoad::cStreamLoad(cFile& file) : file_(file)
{
    size_ = file_.size();
    seekable_ = file_.seek(0, cFile::Current);
}

cStreamLoad::~cStreamLoad() = default;

// ---- failure ------------------------------------------------------------------------------------

void cStreamLoad::fail(int64_t offset, const std::string& reason)
{
    if (failed())
        return;
    char text[640];
    std::snprintf(text, sizeof text, "Stream load abandoned at offset %" PRId64 ": %s", offset,
                  reason.c_str());
    error_ = text;
    messagef("%s\n", text);
}

// What the block holds first, then the rest: a large rest straight from the file, a small one
// through a new block. A short read takes what there was, as the file's own reads do.
void cStreamLoad::readBytesPastBlock(void* buffer, std::size_t n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    const std::size_t held = blockEnd_ - blockAt_;
    if (held > 0)
        std::memcpy(out, block_.get() + blockAt_, held);
    blockAt_ = blockEnd_ = 0;
    out += held;
    const std::size_t rest = n - held;
    if (!blockTaken_ || rest >= kBlockSize / 2)
    {
        if (file_.read(out, rest) != rest)
            throw cFileException{cFileException::Read, static_cast<int>(n)};
        return;
    }
    blockEnd_ = file_.read(block_.get(), kBlockSize);
    if (blockEnd_ < rest)
    {
        blockAt_ = blockEnd_;
        throw cFileException{cFileException::Read, static_cast<int>(n)};
    }
    std::memcpy(out, block_.get(), rest);
    blockAt_ = rest;
}

int64_t cStreamLoad::position()
{
    return file_.tell() - static_cast<int64_t>(blockEnd_ - blockAt_);
}

bool cStreamLoad::refillBlock()
{
    const std::size_t held = blockEnd_ - blockAt_;
    std::memmove(block_.get(), block_.get() + blockAt_, held);
    blockAt_ = 0;
    blockEnd_ = held;
    const std::size_t got = file_.read(block_.get() + held, kBlockSize - held);
    blockEnd_ += got;
    return got > 0;
}

void cStreamLoad::giveBackBlock()
{
    const std::size_t held = blockEnd_ - blockAt_;
    blockAt_ = blockEnd_ = 0;
    blockTaken_ = false;
    // A seekable file moves back within what it just gave.
    if (held > 0)
        file_.seek(-static_cast<int64_t>(held), cFile::Current);
}

uint32_t cStreamLoad::readWord()
{
    uint8_t b[4];
    readBytes(b, sizeof b);
    return fromLittleEndian(b);
}

uint16_t cStreamLoad::readHalfWord()
{
    uint8_t b[2];
    readBytes(b, sizeof b);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint8_t cStreamLoad::readByte()
{
    uint8_t b = 0;
    readBytes(&b, 1);
    return b;
}

// N floats in one read, in stored order.
template <std::size_t N> void cStreamLoad::readFloats(float (&out)[N])
{
    uint8_t b[N * 4];
    readBytes(b, sizeof b);
    for (std::size_t i = 0; i < N; ++i)
        out[i] = std::bit_cast<float>(fromLittleEndian(b + 4 * i));
}

// Stored column by column.
template <int N> void cStreamLoad::readMatrix(cMatrixNf<N>& value)
{
    float stored[N * N];
    readFloats(stored);
    for (int column = 0; column < N; ++column)
        for (int row = 0; row < N; ++row)
            value(row, column) = stored[column * N + row];
}

// ---- items --------------------------------------------------------------------------------------

// Stored w, x, y, z; held x, y, z, w.
cStream& cStreamLoad::io(cQuaternionf& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    uint8_t b[16];
    readBytes(b, sizeof b);
    value.w = std::bit_cast<float>(fromLittleEndian(b));
    value.x = std::bit_cast<float>(fromLittleEndian(b + 4));
    value.y = std::bit_cast<float>(fromLittleEndian(b + 8));
    value.z = std::bit_cast<float>(fromLittleEndian(b + 12));
    return *this;
}

// Stored red, green, blue, alpha.
cStream& cStreamLoad::io(cColouri& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    uint8_t b[4];
    readBytes(b, sizeof b);
    value = cColouri::fromBytes(b[0], b[1], b[2], b[3]);
    return *this;
}

cStream& cStreamLoad::io(cBox3f& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    float f[6];
    readFloats(f);
    value.minimum = {f[0], f[1], f[2]};
    value.maximum = {f[3], f[4], f[5]};
    return *this;
}

cStream& cStreamLoad::io(cMatrix4f& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    readMatrix(value);
    return *this;
}

cStream& cStreamLoad::io(cMatrix3f& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    readMatrix(value);
    return *this;
}

cStream& cStreamLoad::io(cMatrix2f& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    readMatrix(value);
    return *this;
}

cStream& cStreamLoad::io(cVector4f& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    float f[4];
    readFloats(f);
    value = {f[0], f[1], f[2], f[3]};
    return *this;
}

cStream& cStreamLoad::io(cVector3f& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    float f[3];
    readFloats(f);
    value = {f[0], f[1], f[2]};
    return *this;
}

cStream& cStreamLoad::io(cVector2f& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    float f[2];
    readFloats(f);
    value = {f[0], f[1]};
    return *this;
}

cStream& cStreamLoad::io(float& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    value = std::bit_cast<float>(readWord());
    return *this;
}

cStream& cStreamLoad::io(uint32_t& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    value = readWord();
    return *this;
}

cStream& cStreamLoad::io(int32_t& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    value = static_cast<int32_t>(readWord());
    return *this;
}

cStream& cStreamLoad::io(uint16_t& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    value = readHalfWord();
    return *this;
}

cStream& cStreamLoad::io(int16_t& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    value = static_cast<int16_t>(readHalfWord());
    return *this;
}

cStream& cStreamLoad::io(uint8_t& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    value = readByte();
    return *this;
}

cStream& cStreamLoad::io(int8_t& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    value = static_cast<int8_t>(readByte());
    return *this;
}

cStream& cStreamLoad::io(bool& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    value = readByte() != 0;
    return *this;
}

cStream& cStreamLoad::io(std::string& value)
{
    if (failed()) // an abandoned load takes no more bytes
        return *this;
    value = readText();
    return *this;
}

cStream& cStreamLoad::ioRun(uint16_t* values, std::size_t count)
{
    if (failed() || count == 0) // an abandoned load takes no more bytes
        return *this;
    // The bytes land in the values themselves and are put in order in place: item i is made
    // only from its own two bytes.
    auto* bytes = reinterpret_cast<uint8_t*>(values);
    readBytes(bytes, count * sizeof *values);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return *this;
}

// Takes the text in blocks (short ones first: most texts are names) and gives back what follows
// the terminator, so a text costs a read or two, not a call per byte. Unlike the file's own text
// read, data that ends before a terminator is an early end: the stream cannot know where the next
// item would start.
std::string cStreamLoad::readText()
{
    if (blockTaken_)
    {
        std::string text;
        readTextFromBlock(text);
        return text;
    }
    if (!seekable_)
        return readTextByBytes();
    char buffer[kFileTextLimit];
    std::size_t got = 0;
    std::size_t length = 0;
    for (std::size_t block = 64; got < sizeof buffer; block = sizeof buffer)
    {
        const std::size_t asked = std::min(block, sizeof buffer - got);
        const std::size_t read = file_.read(buffer + got, asked);
        got += read;
        while (length < got && buffer[length] != '\0' &&
               static_cast<uint8_t>(buffer[length]) != 0xFF)
            ++length;
        if (length < got)
            break;
        if (read < asked)
            throw cFileException{cFileException::Read, 1};
    }
    // Past the terminator when there is one; 512 taken without one is all the text there is.
    const std::size_t taken = length < got ? length + 1 : got;
    if (taken < got &&
        !file_.seek(static_cast<int64_t>(taken) - static_cast<int64_t>(got), cFile::Current))
        throw cFileException{cFileException::Read, 1};
    return std::string(buffer, length);
}

void cStreamLoad::readTextInto(std::string& text)
{
    if (blockTaken_)
        readTextFromBlock(text);
    else
        text = readText();
}

// The same from the block: the terminator is looked for in what it holds, and the block is
// refilled when a text runs past its end.
void cStreamLoad::readTextFromBlock(std::string& out)
{
    std::size_t length = 0;
    for (;;)
    {
        const std::size_t held = std::min(blockEnd_ - blockAt_, kFileTextLimit);
        const uint8_t* text = block_.get() + blockAt_;
        // A 0 ends nearly every text; a 0xFF can only end it before that.
        const void* zero = std::memchr(text + length, 0, held - length);
        const std::size_t end = zero ? static_cast<const uint8_t*>(zero) - text : held;
        const void* high = std::memchr(text + length, 0xFF, end - length);
        length = high ? static_cast<const uint8_t*>(high) - text : end;
        // Past the terminator when there is one; 512 taken without one is all the text there is.
        if (length < held || held == kFileTextLimit)
        {
            out.assign(reinterpret_cast<const char*>(text), length);
            blockAt_ += length < held ? length + 1 : held;
            return;
        }
        if (!refillBlock())
        {
            blockAt_ = blockEnd_;
            throw cFileException{cFileException::Read, 1};
        }
    }
}

// The same for a file that cannot move back: a byte at a time.
std::string cStreamLoad::readTextByBytes()
{
    std::string text;
    while (text.size() < kFileTextLimit)
    {
        uint8_t byte = 0;
        readBytes(&byte, 1);
        if (byte == 0 || byte == 0xFF)
            break;
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

// A container's elements take at least a byte each, so a count beyond the bytes left is damage;
// refusing it here keeps every reserve the classes make within the size of the file.
uint32_t cStreamLoad::readCount()
{
    if (failed())
        return 0;
    const int64_t offset = position();
    const uint32_t count = readWord();
    if (size_ >= 0 && count > size_ - position())
    {
        fail(offset, "count " + std::to_string(count) + " is larger than the " +
                         std::to_string(size_ - position()) + " bytes left");
        return 0;
    }
    return count;
}

// ---- references ---------------------------------------------------------------------------------

cShellName* cStreamLoad::readShellName()
{
    if (failed())
        return nullptr;
    const std::string path = readText();
    const cStreamShellLink& link = streamShellLink();
    if (path.empty() || !link.findName)
        return nullptr;
    return link.findName(path);
}

cExpression* cStreamLoad::readExpression(cExpression* candidate)
{
    return dynamic_cast<cExpression*>(readComponent(candidate));
}

cComponent* cStreamLoad::readComponent(cComponent* candidate)
{
    if (failed())
        return nullptr;
    const int64_t offset = position();
    const uint32_t value = readWord();
    if (value == 0)
        return nullptr;
    const uint32_t number = value & 0x7FFFFFFFu;
    if ((value & 0x80000000u) == 0)
    {
        cComponent* known = component(number);
        if (known == nullptr)
            fail(offset, "component number " + std::to_string(number) + " was never defined");
        else if (containsItself(*known))
        {
            fail(offset, "expression number " + std::to_string(number) + " contains itself");
            return nullptr;
        }
        else
            noteReference(measureOf(number, *known));
        return known;
    }

    // Its own until the body is read, which reuses it.
    const std::string& typeName = typeName_;
    readTextInto(typeName_);
    const std::string instanceName = readText();
    if (depth_ >= kMaxDepth)
    {
        fail(offset, "definitions nest deeper than " + std::to_string(kMaxDepth) + " at \"" +
                         typeName + "\"");
        return nullptr;
    }
    cRef<cComponent> target = candidate;
    const bool fresh = !target;
    if (!target)
    {
        target = create(typeName, instanceName);
        if (!target)
        {
            // The format stores no lengths, so the body cannot be skipped: the load ends here.
            const std::string shown = "Could not create " + instanceName + " (" + typeName + ")";
            if (showMessageBox_)
                platform::messageBox("QELT", shown);
            fail(offset, shown);
            return nullptr;
        }
    }
    const bool isNew = enter(number, target.get());
    if (!isNew)
        debugf("Seen ID %d before - %s %s\n", static_cast<int>(number), typeName.c_str(),
               instanceName.c_str());

    // Entered before the body, so the body may refer to the component itself.
    ++depth_;
    const bool isExpression = dynamic_cast<const cExpression*>(target.get()) != nullptr;
    defining_.push_back(target.get());
    definingExpression_.push_back(isExpression);
    reaching_.emplace_back();
    const auto leave = [this]
    {
        reaching_.pop_back();
        definingExpression_.pop_back();
        defining_.pop_back();
        --depth_;
    };
    try
    {
        target->serialise(*this);
    }
    catch (...)
    {
        leave();
        throw;
    }
    cGraphSize whole;
    const bool measured = measureDefinition(isExpression, offset, whole);
    leave();
    if (!measured)
        return nullptr;
    if (whole.depth > 0)
        keepMeasure(number, *target, isNew && fresh, whole);
    noteReference(whole.depth > 0 ? &whole : nullptr);
    // A second definition of a number is not entered, but the stream still keeps it alive.
    if (!isNew)
        duplicates_.push_back(target);
    return target.get();
}

// A reference back to an expression whose definition is still being read would put the
// expression inside its own tree: running it would never end, and the counts of the cycle would
// keep it alive for ever. Other components may refer back to those around them.
bool cStreamLoad::containsItself(const cComponent& referred) const
{
    return std::find(defining_.begin(), defining_.end(), &referred) != defining_.end() &&
           dynamic_cast<const cExpression*>(&referred) != nullptr;
}

// Only expressions inside expressions count: other components do not run what they hold when
// they are run.
void cStreamLoad::noteReference(const cGraphSize* referred)
{
    if (referred == nullptr || reaching_.empty() || !definingExpression_.back())
        return;
    cGraphSize& outer = reaching_.back();
    outer.depth = std::max(outer.depth, referred->depth);
    // Saturates just past the limit, so a doubling graph cannot overflow the count.
    outer.size = std::min(outer.size + referred->size, kMaxExpressionSize + 1);
}

bool cStreamLoad::measureDefinition(bool isExpression, int64_t offset, cGraphSize& whole)
{
    if (!isExpression || failed())
        return true;
    const cGraphSize below = reaching_.back();
    whole = {below.depth + 1, std::min(below.size + 1, kMaxExpressionSize + 1)};
    if (whole.depth > kMaxExpressionDepth)
    {
        fail(offset, "an expression holds a chain of more than " +
                         std::to_string(kMaxExpressionDepth) + " expressions");
        return false;
    }
    if (whole.size > kMaxExpressionSize)
    {
        fail(offset, "running an expression would visit more than " +
                         std::to_string(kMaxExpressionSize) + " expressions");
        return false;
    }
    return true;
}

// A new component first defined under a number in the table keeps its measure beside it. Any
// other (a candidate the caller made, which a later definition may fill again, or a number
// outside the table) keeps it by its address, which references look at first: the latest
// definition of an object is what running it runs.
void cStreamLoad::keepMeasure(uint32_t number, const cComponent& defined, bool newAndFresh,
                              cGraphSize whole)
{
    if (newAndFresh && number < byNumber_.size())
    {
        if (number >= measureByNumber_.size())
            measureByNumber_.resize(byNumber_.size());
        measureByNumber_[number] = whole;
    }
    else
        measureByAddress_[&defined] = whole;
}

const cStreamLoad::cGraphSize* cStreamLoad::measureOf(uint32_t number, const cComponent& referred)
{
    if (measureByAddress_.size() > 0)
        if (const cGraphSize* found = measureByAddress_.find(&referred))
            return found;
    if (number < measureByNumber_.size() && measureByNumber_[number].depth > 0)
        return &measureByNumber_[number];
    return nullptr;
}

// createComponent walks the registry building every full name; a stream meets the same few types
// again and again, so it keeps their create functions. Misses go to createComponent, which says
// why the type cannot be made.
cComponent* cStreamLoad::create(const std::string& typeName, const std::string& instanceName)
{
    auto known = creators_.find(typeName);
    if (known == creators_.end())
    {
        const cComponentType* type = findComponentType(typeName);
        if (type == nullptr || type->createFunction() == nullptr)
            return createComponent(typeName, instanceName);
        known = creators_.emplace(typeName, type->createFunction()).first;
    }
    cComponent* component = known->second(instanceName);
    if (component == nullptr)
        debugf("Cannot create component type %s\n", typeName.c_str());
    return component;
}

std::unique_ptr<cFieldValue> cStreamLoad::readFieldValue()
{
    if (failed())
        return nullptr;
    cComponent* owner = readComponent(nullptr);
    if (failed())
        return nullptr;
    const std::string name = readText();
    return owner != nullptr ? owner->fieldValue(name) : nullptr;
}

// The whole root is the reader's, so it takes a seekable file in blocks and gives back the unread
// tail before it returns (a nested call keeps the block it is in).
bool cStreamLoad::readRoot(cRef<cComponent>& root)
{
    const bool takeBlock = seekable_ && !blockTaken_;
    if (takeBlock)
    {
        if (!block_)
            block_ = std::make_unique_for_overwrite<uint8_t[]>(kBlockSize);
        blockTaken_ = true;
    }
    try
    {
        ioComponent(*this, root);
    }
    catch (const cFileException&)
    {
        fail(position(), "the stream ends early");
    }
    catch (...)
    {
        if (takeBlock)
            giveBackBlock();
        throw;
    }
    if (takeBlock)
        giveBackBlock();
    return !failed();
}

// Numbers at most twice the count defined so far (and a little more) grow the table: the
// writer's numbers fill it densely, and no stream can make it larger than twice its definitions.
bool cStreamLoad::enter(uint32_t number, cComponent* component)
{
    if (this->component(number) != nullptr)
        return false;
    ++definedCount_;
    if (number < byNumber_.size() || number <= 2 * definedCount_ + 1024)
    {
        if (number >= byNumber_.size())
            byNumber_.resize(std::size_t(number) + 1);
        byNumber_[number] = component;
    }
    else
        sparseNumbers_.emplace(number, component);
    return true;
}

cComponent* cStreamLoad::component(uint32_t number) const
{
    if (number < byNumber_.size() && byNumber_[number])
        return byNumber_[number].get();
    if (sparseNumbers_.empty())
        return nullptr;
    const auto found = sparseNumbers_.find(number);
    return found == sparseNumbers_.end() ? nullptr : found->second.get();
}

std::vector<cComponent*> cStreamLoad::components() const
{
    std::vector<cComponent*> all;
    all.reserve(definedCount_ + duplicates_.size());
    for (const cRef<cComponent>& component : byNumber_)
        if (component)
            all.push_back(component.get());
    for (const auto& [number, component] : sparseNumbers_)
        all.push_back(component.get());
    for (const cRef<cComponent>& component : duplicates_)
        all.push_back(component.get());
    return all;
}

} // namespace qelt
