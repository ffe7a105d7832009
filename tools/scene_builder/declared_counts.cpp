// Header counts of OFF, PLY and binary STL files against the file's size: each declared vertex and
// face takes at least a few bytes, so counts that need more bytes than the file has are a broken
// file.
#include "tools/scene_builder/declared_counts.h"

#include "platform/text_compare.h"

#include <charconv>
#include <fstream>
#include <map>
#include <vector>

namespace qelt::builder
{

namespace
{

using cBytes = unsigned __int128; // products of counts and sizes never overflow

// Splits text into lines and words; '#' starts a comment to the end of the line (OFF).
class cWords
{
  public:
    cWords(std::string_view text, bool hashComments) : text_(text), hashComments_(hashComments) {}

    // The next word, crossing lines; empty at the end of the text.
    std::string_view next()
    {
        for (;;)
        {
            while (at_ < text_.size() && isSpace(text_[at_]))
                ++at_;
            if (at_ < text_.size() && hashComments_ && text_[at_] == '#')
            {
                while (at_ < text_.size() && text_[at_] != '\n')
                    ++at_;
                continue;
            }
            break;
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && !isSpace(text_[at_]) && !(hashComments_ && text_[at_] == '#'))
            ++at_;
        return text_.substr(start, at_ - start);
    }

    // The rest of the current line, its end passed.
    std::string_view line()
    {
        const std::size_t start = at_;
        while (at_ < text_.size() && text_[at_] != '\n')
            ++at_;
        std::string_view rest = text_.substr(start, at_ - start);
        if (at_ < text_.size())
            ++at_;
        return rest;
    }

    std::size_t offset() const { return at_; }

  private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    std::string_view text_;
    std::size_t at_ = 0;
    bool hashComments_;
};

enum class eCount
{
    number,
    tooLarge,
    notANumber,
};

// A count as a header writes it: decimal digits.
eCount readCount(std::string_view word, uint64_t& value)
{
    if (word.empty() || word.front() < '0' || word.front() > '9')
        return eCount::notANumber;
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (ec == std::errc::result_out_of_range)
        return eCount::tooLarge;
    if (ec != std::errc() || end != word.data() + word.size())
        return eCount::notANumber;
    return eCount::number;
}

bool refuse(std::string& reason, const std::string& text)
{
    reason = text;
    return false;
}

// "OFF" with its optional prefixes: ST (texture coordinates), C (colours), N (normals), 4 (four
// coordinates), n (a dimension given next).
bool isOffKeyword(std::string_view word, bool& dimensionFollows, int& coordinates)
{
    if (word.size() < 3 || word.substr(word.size() - 3) != "OFF")
        return false;
    dimensionFollows = false;
    coordinates = 3;
    for (std::size_t i = 0; i + 3 < word.size(); ++i)
    {
        const char c = word[i];
        if (c == '4')
            coordinates = 4;
        else if (c == 'n')
            dimensionFollows = true;
        else if (c != 'S' && c != 'T' && c != 'C' && c != 'N')
            return false;
    }
    return true;
}

bool offCountsFit(std::string_view head, uint64_t fileSize, bool dimensionFollows, int coordinates,
                  std::string& reason)
{
    cWords words(head, true);
    words.next(); // the keyword
    std::string_view word = words.next();
    if (word == "BINARY")
        return true; // the importer does not read binary OFF; it refuses it by itself
    uint64_t counts[3] = {0, 0, 0}; // vertices, faces, edges (the edges are not used)
    if (dimensionFollows)
    {
        uint64_t dimension = 0;
        const eCount read = readCount(word, dimension);
        if (read == eCount::notANumber)
            return true;
        if (read == eCount::tooLarge || dimension > 16)
            return refuse(reason, "the OFF header gives an impossible dimension");
        coordinates = int(dimension) + (coordinates == 4 ? 1 : 0);
        word = words.next();
    }
    for (int i = 0; i < 2; ++i, word = words.next())
    {
        const eCount read = readCount(word, counts[i]);
        if (read == eCount::notANumber)
            return true; // not a count: the importer reports the broken header
        if (read == eCount::tooLarge)
            return refuse(reason, "the OFF header declares more elements than a file can hold");
    }
    // A vertex is at least its coordinates, each one character and a separator; a face at least
    // its corner count and a separator.
    const cBytes needed = cBytes(counts[0]) * cBytes(2 * coordinates) + cBytes(counts[1]) * 2;
    const cBytes available = cBytes(fileSize) + 1; // the last line may lack its line end
    if (needed > available)
        return refuse(reason, "the OFF header declares " + std::to_string(counts[0]) +
                                  " vertices and " + std::to_string(counts[1]) +
                                  " faces, more than the file's " + std::to_string(fileSize) +
                                  " bytes can hold");
    return true;
}

// Bytes of one value of a PLY property type; 0 for a name the format does not have.
int plyTypeBytes(std::string_view type)
{
    static const std::map<std::string_view, int> sizes = {
        {"char", 1},   {"int8", 1},    {"uchar", 1},  {"uint8", 1},  {"short", 2}, {"int16", 2},
        {"ushort", 2}, {"uint16", 2},  {"int", 4},    {"int32", 4},  {"uint", 4},  {"uint32", 4},
        {"float", 4},  {"float32", 4}, {"double", 8}, {"float64", 8}};
    const auto found = sizes.find(type);
    return found == sizes.end() ? 0 : found->second;
}

bool plyCountsFit(std::string_view head, uint64_t fileSize, std::string& reason)
{
    cWords words(head, false);
    words.line(); // "ply"
    bool binary = false, ended = false;
    struct cElement
    {
        uint64_t count = 0;
        cBytes leastBytes = 0; // of one element
    };
    std::vector<cElement> elements;
    while (!ended && words.offset() < head.size())
    {
        cWords line(words.line(), false);
        const std::string_view keyword = line.next();
        if (keyword == "format")
            binary = line.next() != "ascii";
        else if (keyword == "element")
        {
            line.next(); // the name
            cElement element;
            const eCount read = readCount(line.next(), element.count);
            if (read == eCount::notANumber)
                return true;
            if (read == eCount::tooLarge)
                return refuse(reason, "the PLY header declares more elements than a file can hold");
            elements.push_back(element);
        }
        else if (keyword == "property" && !elements.empty())
        {
            std::string_view type = line.next();
            if (type == "list")
                type = line.next(); // the type of the list's length; the list may be empty
            const int bytes = plyTypeBytes(type);
            if (bytes == 0)
                return true; // a type the importer will refuse by itself
            elements.back().leastBytes += binary ? bytes : 2; // ASCII: a digit and a separator
        }
        else if (keyword == "end_header")
            ended = true;
    }
    if (!ended)
        return refuse(reason, "the PLY header does not end in the file's first " +
                                  std::to_string(kDeclaredCountsHeadBytes / 1024) + " KiB");
    cBytes needed = 0;
    for (const cElement& element : elements)
        needed += cBytes(element.count) * element.leastBytes;
    const cBytes body = fileSize > words.offset() ? cBytes(fileSize - words.offset()) : 0;
    if (needed > body + 1)
        return refuse(reason, "the PLY header declares elements that need more than the file's " +
                                  std::to_string(fileSize) + " bytes");
    return true;
}

// A binary STL file: an 80-byte header, the triangle count (32 bits, little-endian), then 50 bytes
// a triangle. A text STL file starts with "solid", but so do the headers of many binary ones, so
// those are held only to a count whose size, taken modulo 2^32 as the importer checks it, is not
// the file's own size.
bool stlCountFits(std::string_view head, uint64_t fileSize, std::string& reason)
{
    constexpr uint64_t kHeaderBytes = 84, kTriangleBytes = 50;
    if (fileSize < kHeaderBytes || head.size() < kHeaderBytes)
        return true; // too short for a binary file: text, or the importer's to refuse
    uint64_t triangles = 0;
    for (int i = 3; i >= 0; --i)
        triangles = triangles << 8 | uint8_t(head[80 + i]);
    const uint64_t needed = kHeaderBytes + triangles * kTriangleBytes;
    cWords words(head, false);
    const bool maybeText = words.next().substr(0, 5) == "solid";
    const bool wrapsToTheSize = uint32_t(needed) == uint32_t(fileSize) && needed != fileSize;
    if ((!maybeText && needed > fileSize) || wrapsToTheSize)
        return refuse(reason, "the STL file declares " + std::to_string(triangles) +
                                  " triangles, more than its " + std::to_string(fileSize) +
                                  " bytes can hold");
    return true;
}

} // namespace

bool declaredCountsFit(std::string_view head, uint64_t fileSize, std::string& reason,
                       std::string_view extension)
{
    if (head.size() > kDeclaredCountsHeadBytes)
        head = head.substr(0, kDeclaredCountsHeadBytes);
    if (extension == "stl")
        return stlCountFits(head, fileSize, reason);
    cWords words(head, true);
    const std::string_view first = words.next();
    bool dimensionFollows = false;
    int coordinates = 3;
    if (isOffKeyword(first, dimensionFollows, coordinates))
        return offCountsFit(head, fileSize, dimensionFollows, coordinates, reason);
    if (head.substr(0, 3) == "ply" && head.size() > 3 && (head[3] == '\n' || head[3] == '\r'))
        return plyCountsFit(head, fileSize, reason);
    return true;
}

bool declaredCountsFitFile(const std::string& path, std::string& reason)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return true;
    std::string head(kDeclaredCountsHeadBytes, '\0');
    file.read(head.data(), std::streamsize(head.size()));
    head.resize(std::size_t(file.gcount()));
    file.clear();
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0)
        return true;
    return declaredCountsFit(head, uint64_t(size), reason, platform::lowerExtension(path));
}

} // namespace qelt::builder
