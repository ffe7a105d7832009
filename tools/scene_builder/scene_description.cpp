// Reading scene descriptions: TOML text into the description records, every key checked for its
// type and range, unknown keys refused, errors naming the file, the line and the key.
#include "tools/scene_builder/scene_description.h"

#include "scene/visibility_index_names.h"
#include "tools/pack_writer.h"

#include <toml++/toml.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>

namespace qelt::builder
{

namespace
{

// Largest count of any list in a description; more is a mistake, not a scene.
constexpr size_t kMaxListEntries = 4096;
// Largest size of a description file.
constexpr size_t kMaxDescriptionBytes = 4 << 20;
// Largest magnitude of any coordinate or time.
constexpr double kMaxMagnitude = 1e6;

// Thrown inside the reader only, caught by parseSceneDescription: the one line of the error.
struct cDescriptionError
{
    // The whole error text, already formatted as "source:line: key 'path.key': what", which
    // parseSceneDescription copies into error unchanged.
    std::string line;
};

// A table of the description with its dotted path; keys are taken one by one and the table then
// refuses any key nobody took.
class cTableReader
{
  public:
    // The table and the source name are held by reference, so a reader must not outlive the parsed
    // root table or the source string it was made from.
    cTableReader(const toml::table& table, std::string path, const std::string& source)
        : table_(table), path_(std::move(path)), source_(source)
    {
    }

    // Records the key as taken even when it is absent, so finish never refuses it. The fail call
    // sites also call this again only to find a key's node for its line number.
    const toml::node* take(const char* key)
    {
        taken_.insert(key);
        return table_.get(key);
    }

    [[noreturn]] void fail(const toml::node* node, const std::string& key,
                           const std::string& what) const
    {
        // With no node (a missing key) the line is where the enclosing table begins.
        const auto line = (node ? node->source() : table_.source()).begin.line;
        std::ostringstream text;
        text << source_ << ":" << line << ": key '" << qualified(key) << "': " << what;
        throw cDescriptionError{text.str()};
    }

    // The dotted key as errors show it; control characters of quoted keys become '?', so an
    // error stays one line.
    std::string qualified(const std::string& key) const
    {
        // The root reader has an empty path, so top-level keys show bare. Entries of an array of
        // tables all share the array's name as their path, so only the line number tells two
        // [[timeline]] entries apart.
        std::string shown = path_.empty() ? key : path_ + "." + key;
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '?';
        return shown;
    }

    // ---- scalars -------------------------------------------------------------------------------

    std::optional<std::string> text(const char* key, bool required = false)
    {
        const toml::node* node = take(key);
        // An absent key gives nullopt unless required, in which case it fails with "missing" at
        // the table's line.
        if (!node)
        {
            if (required)
                fail(nullptr, key, "missing");
            return std::nullopt;
        }
        const auto* value = node->as_string();
        if (!value)
            fail(node, key, "expected a string");
        const std::string& s = value->get();
        // Strings holding a zero byte are refused.
        if (s.find('\0') != std::string::npos)
            fail(node, key, "the text holds a zero byte");
        return s;
    }

    // The dereference always has a value, because text with required set either returns a string
    // or throws.
    std::string requiredText(const char* key) { return *text(key, true); }

    // A number (integer or float) within [low, high].
    std::optional<double> number(const char* key, double low = -kMaxMagnitude,
                                 double high = kMaxMagnitude)
    {
        const toml::node* node = take(key);
        if (!node)
            return std::nullopt;
        // Without explicit bounds the value must lie within ±1e6.
        return numberOf(node, key, low, high);
    }

    std::optional<bool> boolean(const char* key)
    {
        const toml::node* node = take(key);
        if (!node)
            return std::nullopt;
        const auto* value = node->as_boolean();
        if (!value)
            fail(node, key, "expected true or false");
        return value->get();
    }

    std::optional<int32_t> integer(const char* key, int64_t low, int64_t high)
    {
        const toml::node* node = take(key);
        if (!node)
            return std::nullopt;
        const auto* value = node->as_integer();
        if (!value)
            fail(node, key, "expected an integer");
        const int64_t v = value->get();
        // The range is checked on the 64-bit value before the narrowing cast, so callers must pass
        // bounds that fit in int32_t.
        if (v < low || v > high)
            fail(node, key,
                 "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
        return static_cast<int32_t>(v);
    }

    // An array of exactly n numbers.
    template <size_t N>
    std::optional<std::array<double, N>> numbers(const char* key, double low = -kMaxMagnitude,
                                                 double high = kMaxMagnitude)
    {
        const toml::node* node = take(key);
        if (!node)
            return std::nullopt;
        const auto* array = node->as_array();
        // A wrong length is refused as a whole; for example, [1, 2] given for a three-number
        // vector fails here.
        if (!array || array->size() != N)
            fail(node, key, "expected an array of " + std::to_string(N) + " numbers");
        std::array<double, N> out{};
        for (size_t i = 0; i < N; ++i)
            out[i] = numberOf(array->get(i), key, low, high);
        return out;
    }

    std::optional<cVector3f> vector(const char* key)
    {
        const auto values = numbers<3>(key);
        if (!values)
            return std::nullopt;
        // The doubles are narrowed to float only after range checking, so each component stays
        // within ±1e6.
        return cVector3f{float((*values)[0]), float((*values)[1]), float((*values)[2])};
    }

    // ---- nested tables -------------------------------------------------------------------------

    // The entries of an array of tables ([[key]]); empty when absent.
    std::vector<cTableReader> tables(const char* key)
    {
        // An absent key gives an empty list, not an error.
        std::vector<cTableReader> out;
        const toml::node* node = take(key);
        if (!node)
            return out;
        const auto* array = node->as_array();
        if (!array)
            fail(node, key, "expected a list of tables ([[" + qualified(key) + "]])");
        // More than 4096 entries is refused before any entry is read.
        if (array->size() > kMaxListEntries)
            fail(node, key, "more than " + std::to_string(kMaxListEntries) + " entries");
        for (const toml::node& entry : *array)
        {
            const auto* table = entry.as_table();
            if (!table)
                fail(&entry, key, "expected a table");
            // Each entry gets its own reader over its own table, so unknown keys are checked per
            // entry by that entry's finish.
            out.emplace_back(*table, qualified(key), source_);
        }
        return out;
    }

    std::optional<cTableReader> table(const char* key)
    {
        const toml::node* node = take(key);
        if (!node)
            return std::nullopt;
        const auto* table = node->as_table();
        if (!table)
            fail(node, key, "expected a table");
        // Returned by value; it refers to a table inside the parsed root, which must still be
        // alive when it is used.
        return cTableReader(*table, qualified(key), source_);
    }

    // Refuses the first key that no reader took.
    void finish() const
    {
        // Checks only this table's own keys; nested tables are checked by their own readers'
        // finish. It must come after every take of this table, or a valid key would be refused as
        // unknown.
        for (const auto& [key, node] : table_)
            if (!taken_.count(std::string(key.str())))
                fail(&node, std::string(key.str()), "unknown key");
    }

  private:
    double numberOf(const toml::node* node, const std::string& key, double low, double high) const
    {
        double v = 0;
        // Integers are accepted and converted to double; strings, booleans, arrays and other types
        // fall through to the failure below.
        if (const auto* i = node->as_integer())
            v = static_cast<double>(i->get());
        else if (const auto* f = node->as_floating_point())
            v = f->get();
        else
            fail(node, key, "expected a number");
        // isfinite refuses nan and inf, which TOML allows as float values.
        if (!std::isfinite(v) || v < low || v > high)
        {
            std::ostringstream range;
            // The default stream format shows bounds such as 1e6 as "1e+06".
            range << "expected a number from " << low << " to " << high;
            fail(node, key, range.str());
        }
        return v;
    }

    const toml::table& table_;
    std::string path_;
    const std::string& source_;
    // Keys taken so far, including absent ones; finish compares the table's keys against this set.
    std::set<std::string> taken_;
};

// A name that must be given and may not be empty.
std::string requiredName(cTableReader& reader, const char* key)
{
    const std::string name = reader.requiredText(key);
    // An empty string counts as missing. take is called again only to get the node for the line
    // number; the key is already in taken_.
    if (name.empty())
        reader.fail(reader.take(key), key, "may not be empty");
    return name;
}

void readView(cTableReader view, cSceneDescription& out)
{
    // Absent keys keep the defaults already in out (800 by 600); given sizes must lie from 64 to
    // 16384.
    out.width = view.integer("width", 64, 16384).value_or(out.width);
    out.height = view.integer("height", 64, 16384).value_or(out.height);
    out.fullscreen = view.boolean("fullscreen").value_or(out.fullscreen);
    out.playOnStart = view.boolean("play_on_start").value_or(out.playOnStart);
    if (auto visibility = view.text("visibility"))
    {
        // visibilityIndexType gives null for a name it does not know, and the error lists the
        // accepted names.
        if (visibilityIndexType(*visibility) == nullptr)
            view.fail(view.take("visibility"), "visibility",
                      std::string("expected ") + kVisibilityIndexNames);
        out.visibility = *visibility;
    }
    view.finish();
}

void readStart(cTableReader start, cSceneDescription& out)
{
    cStartDescription s;
    // out.start is set only when a [start] table exists; otherwise it stays nullopt.
    s.position = start.vector("position").value_or(s.position);
    // Heading is in degrees and may wind up to ten turns either way.
    s.heading = float(start.number("heading", -3600, 3600).value_or(s.heading));
    s.eyeHeight = float(start.number("eye_height", 0.01, 100).value_or(s.eyeHeight));
    start.finish();
    out.start = s;
}

void readModel(cTableReader model, cSceneDescription& out)
{
    cModelPlacement m;
    m.file = requiredName(model, "file");
    m.name = model.text("name").value_or("");
    m.position = model.vector("position").value_or(m.position);
    m.rotation = model.vector("rotation").value_or(m.rotation);
    // Scale must lie from 1e-6 to 1e6, so zero and negative scales are refused.
    m.scale = float(model.number("scale", 1e-6, 1e6).value_or(m.scale));
    model.finish();
    out.models.push_back(std::move(m));
}

void readTimeline(cTableReader timeline, cSceneDescription& out)
{
    cTimelineDescription t;
    t.name = requiredName(timeline, "name");
    t.segment = timeline.text("segment").value_or("");
    // Times become whole milliseconds of a 32-bit timeline.
    t.length = float(timeline.number("length", 0.001, 2e6).value_or(t.length));
    t.speed = float(timeline.number("speed", -1000, 1000).value_or(t.speed));
    t.loop = timeline.boolean("loop").value_or(t.loop);
    t.bounce = timeline.boolean("bounce").value_or(t.bounce);
    t.autostart = timeline.boolean("autostart").value_or(t.autostart);
    for (cTableReader& key : timeline.tables("key"))
    {
        cTransformKey k;
        // A key without a time sits at 0 seconds.
        k.time = float(key.number("time", 0, 2e6).value_or(0));
        // Each channel stays nullopt when absent, leaving it to the segment's placement.
        k.position = key.vector("position");
        k.rotation = key.vector("rotation");
        k.scale = key.vector("scale");
        key.finish();
        t.keys.push_back(k);
    }
    for (cTableReader& command : timeline.tables("command"))
    {
        cTimedCommand c;
        c.time = float(command.number("time", 0, 2e6).value_or(0));
        c.command = requiredName(command, "run");
        command.finish();
        t.commands.push_back(std::move(c));
    }
    // Transform keys need a segment to animate, while commands alone do not. The error takes the
    // line of the timeline's table.
    if (!t.keys.empty() && t.segment.empty())
        timeline.fail(nullptr, "segment", "missing (the keys animate a segment)");
    timeline.finish();
    out.timelines.push_back(std::move(t));
}

cZoneDescription readZone(cTableReader zone, const char* onKey, const char* offKey)
{
    cZoneDescription z;
    z.name = requiredName(zone, "name");
    z.segment = zone.text("segment").value_or("");
    if (const auto box = zone.numbers<6>("box"))
    {
        std::array<float, 6> b{};
        for (size_t i = 0; i < 6; ++i)
            b[i] = float((*box)[i]);
        // Equal bounds (a flat box) pass; inverted bounds fail, for example x0 = 2 with x1 = 1.
        if (b[0] > b[3] || b[1] > b[4] || b[2] > b[5])
            zone.fail(zone.take("box"), "box", "expected x0, y0, z0 no greater than x1, y1, z1");
        z.box = b;
    }
    // Exactly one of the two must be given. With both, false == false fails; with neither, true ==
    // true fails; with only one, the sides differ and reading goes on.
    if (z.segment.empty() == !z.box.has_value())
        zone.fail(nullptr, "segment", "give either a segment or a box");
    // Triggers read "enter"/"leave" and picks read "click"/"release", so a pick's key given in a
    // trigger is left untaken and refused by finish as unknown.
    z.onCommand = zone.text(onKey).value_or("");
    z.offCommand = zone.text(offKey).value_or("");
    zone.finish();
    return z;
}

void readSound(cTableReader sound, cSceneDescription& out)
{
    cSoundDescription s;
    s.name = requiredName(sound, "name");
    s.file = requiredName(sound, "file");
    s.position = sound.vector("position").value_or(s.position);
    s.volume = float(sound.number("volume", 0, 1).value_or(s.volume));
    s.loop = sound.boolean("loop").value_or(s.loop);
    s.play = sound.boolean("play").value_or(s.play);
    sound.finish();
    out.sounds.push_back(std::move(s));
}

void readReverb(cTableReader reverb, cSceneDescription& out)
{
    cReverbDescription r;
    r.name = requiredName(reverb, "name");
    // Unlike a zone, a reverb has no segment form, so its box is required.
    const auto box = reverb.numbers<6>("box");
    if (!box)
        reverb.fail(nullptr, "box", "missing");
    for (size_t i = 0; i < 6; ++i)
        r.box[i] = float((*box)[i]);
    if (r.box[0] > r.box[3] || r.box[1] > r.box[4] || r.box[2] > r.box[5])
        reverb.fail(reverb.take("box"), "box", "expected x0, y0, z0 no greater than x1, y1, z1");
    // Absent parameters keep the record's defaults; given ones must lie within each range shown.
    r.delay = float(reverb.number("delay", 0, 500).value_or(r.delay));
    r.decay = float(reverb.number("decay", 0, 10).value_or(r.decay));
    r.width = float(reverb.number("width", -1, 1).value_or(r.width));
    r.damping = float(reverb.number("damping", 0, 1).value_or(r.damping));
    r.reflections = float(reverb.number("reflections", 0, 1).value_or(r.reflections));
    r.level = float(reverb.number("level", 0, 1).value_or(r.level));
    reverb.finish();
    out.reverbs.push_back(std::move(r));
}

void readVideo(cTableReader video, cSceneDescription& out)
{
    cVideoDescription v;
    v.material = requiredName(video, "material");
    v.file = requiredName(video, "file");
    video.finish();
    out.videos.push_back(std::move(v));
}

std::array<int32_t, 4> readRect(cTableReader& reader, const char* key, int32_t width,
                                int32_t height)
{
    // The range check here only keeps values non-negative and below 16384; being whole and fitting
    // the size are checked next.
    const auto values = reader.numbers<4>(key, 0, 16383);
    if (!values)
        reader.fail(nullptr, key, "missing");
    std::array<int32_t, 4> rect{};
    for (size_t i = 0; i < 4; ++i)
    {
        const double v = (*values)[i];
        // 3.5 is refused and 3.0 is accepted, since TOML floats and integers both arrive as
        // doubles.
        if (v != std::floor(v))
            reader.fail(reader.take(key), key, "expected whole pixels");
        rect[i] = static_cast<int32_t>(v);
    }
    // Coordinates are inclusive, so with width 200 x1 may be at most 199. x0 equal to x1 gives a
    // one-pixel-wide rectangle.
    if (rect[0] > rect[2] || rect[1] > rect[3] || rect[2] >= width || rect[3] >= height)
        reader.fail(reader.take(key), key, "expected x0, y0, x1, y1 inside the skin's size");
    return rect;
}

void readSkin(cTableReader skin, cSceneDescription& out)
{
    cSkinDescription s;
    s.normal = requiredName(skin, "normal");
    s.hover = skin.text("hover").value_or("");
    s.active = skin.text("active").value_or("");
    s.disabled = skin.text("disabled").value_or("");
    // Size is read before the panel and buttons because their rectangles are checked against it.
    const auto size = skin.numbers<2>("size", 1, 16384);
    if (!size)
        skin.fail(nullptr, "size", "missing");
    s.width = static_cast<int32_t>((*size)[0]);
    s.height = static_cast<int32_t>((*size)[1]);
    // take marks "panel" as used and tells whether it exists; readRect then takes it again to read
    // it.
    if (skin.take("panel"))
        s.panel = readRect(skin, "panel", s.width, s.height);
    s.idMap = skin.text("idmap").value_or("");
    for (cTableReader& button : skin.tables("button"))
    {
        cSkinButton b;
        b.kind = requiredName(button, "kind");
        // Every button's rectangle must lie inside the skin's size, just as the panel's does.
        b.rect = readRect(button, "rect", s.width, s.height);
        b.target = button.text("target").value_or("");
        b.secondTarget = button.text("second_target").value_or("");
        button.finish();
        s.buttons.push_back(std::move(b));
    }
    skin.finish();
    out.skin = std::move(s);
}

void readOverlay(cTableReader overlay, cSceneDescription& out)
{
    cOverlayDescription o;
    o.picture = requiredName(overlay, "picture");
    // Overlay times share the 0 to 2e6 second range of timeline times.
    o.at = float(overlay.number("at", 0, 2e6).value_or(o.at));
    o.closeOnKey = overlay.boolean("close_on_key").value_or(o.closeOnKey);
    overlay.finish();
    out.overlays.push_back(std::move(o));
}

} // namespace

bool parseSceneDescription(const std::string& text, const std::string& sourceName,
                           cSceneDescription& out, std::string& error)
{
    // Every error begins with this name, so an empty source name still gives a readable prefix.
    const std::string source = sourceName.empty() ? "description" : sourceName;
    // Oversized text is refused before parsing (the limit is 4 << 20 bytes).
    if (text.size() > kMaxDescriptionBytes)
    {
        error = source + ": larger than a description may be";
        return false;
    }
    // Reading goes into a fresh record so out is left unchanged on failure. The folder is carried
    // over because readSceneDescription sets it before parsing.
    cSceneDescription read;
    read.folder = out.folder;
    try
    {
        // Syntax errors come out of the parser as toml::parse_error, caught below.
        const toml::table root = toml::parse(text, source);
        cTableReader reader(root, "", source);
        // Sections are read in this fixed order, and the first failure throws and stops the whole
        // parse, so only one error is ever reported.
        if (auto view = reader.table("view"))
            readView(*view, read);
        if (auto start = reader.table("start"))
            readStart(*start, read);
        for (cTableReader& model : reader.tables("model"))
            readModel(model, read);
        for (cTableReader& timeline : reader.tables("timeline"))
            readTimeline(timeline, read);
        for (cTableReader& trigger : reader.tables("trigger"))
            read.triggers.push_back(readZone(trigger, "enter", "leave"));
        for (cTableReader& pick : reader.tables("pick"))
            read.picks.push_back(readZone(pick, "click", "release"));
        for (cTableReader& sound : reader.tables("sound"))
            readSound(sound, read);
        for (cTableReader& reverb : reader.tables("reverb"))
            readReverb(reverb, read);
        for (cTableReader& video : reader.tables("video"))
            readVideo(video, read);
        if (auto skin = reader.table("skin"))
            readSkin(*skin, read);
        for (cTableReader& overlay : reader.tables("overlay"))
            readOverlay(overlay, read);
        // Run last, so any top-level key no section read, such as a misspelt [[models]], is
        // refused.
        reader.finish();
    }
    catch (const toml::parse_error& failure)
    {
        std::ostringstream line;
        // The line number comes from the parser's own record of where it failed.
        line << source << ":" << failure.source().begin.line << ": " << failure.description();
        error = line.str();
        // The parser's own text may quote what it met, line breaks included.
        for (char& c : error)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '?';
        return false;
    }
    catch (const cDescriptionError& failure)
    {
        error = failure.line;
        return false;
    }
    // A description that parses but places no model is still refused.
    if (read.models.empty())
    {
        error = source + ": no [[model]] given";
        return false;
    }
    // out is replaced only on success.
    out = std::move(read);
    return true;
}

bool readSceneDescription(const std::string& path, cSceneDescription& out, std::string& error)
{
    std::vector<uint8_t> bytes;
    // If the file cannot be read, no parsing is attempted.
    if (!tools::readWholeFile(path, bytes, &error))
        return false;
    // Set on out before parsing, so it is written even when parsing then fails. The parse copies
    // it into the new record.
    out.folder = std::filesystem::path(path).parent_path().string();
    // Errors carry only the file's name, not its folder.
    const std::string name = std::filesystem::path(path).filename().string();
    return parseSceneDescription(std::string(bytes.begin(), bytes.end()), name, out, error);
}

std::string describedPath(const cSceneDescription& description, const std::string& name)
{
    const std::filesystem::path path(name);
    // A description read from text with no folder keeps names as they are given. Otherwise, for
    // example, folder "scenes" and name "tree.obj" give "scenes/tree.obj" with the platform's
    // separator.
    if (path.is_absolute() || description.folder.empty())
        return name;
    return (std::filesystem::path(description.folder) / path).string();
}

} // namespace qelt::builder
