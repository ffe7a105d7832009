// Input events, the key table and the input event types.
#include "input/input_events.h"

#include "core/event_type.h"
#include "platform/text_compare.h"
#include "shell/expression_holder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace qelt
{

namespace
{

// ---- types
// ---------------------------------------------------------------------------------------

cEventType keyType(nullptr, "Key");
// Each type is made from its parent's full name (null for a top level) and its own name.
// Definitions in one translation unit are initialized in the order written, so every parent such
// as "Mouse.Move" exists before its children.
cEventType keyDownType("Key", "Down");
cEventType keyUpType("Key", "Up");
cEventType mouseType(nullptr, "Mouse");
cEventType mouseMove("Mouse", "Move");
cEventType mouseMoveL("Mouse.Move", "L");
cEventType mouseMoveM("Mouse.Move", "M");
cEventType mouseMoveR("Mouse.Move", "R");
cEventType mouseMoveNone("Mouse.Move", "None");
cEventType mouseDown("Mouse", "Down");
cEventType mouseDownL("Mouse.Down", "L");
cEventType mouseDownM("Mouse.Down", "M");
cEventType mouseDownR("Mouse.Down", "R");
cEventType mouseUp("Mouse", "Up");
cEventType mouseUpL("Mouse.Up", "L");
cEventType mouseUpM("Mouse.Up", "M");
cEventType mouseUpR("Mouse.Up", "R");
cEventType mouseWheel("Mouse", "Wheel");
cEventType mouseWheelUp("Mouse.Wheel", "Up");
cEventType mouseWheelDown("Mouse.Wheel", "Down");
cEventType dropType(nullptr, "Drop");
cEventType dropText("Drop", "Text");
cEventType dropFile("Drop", "File");
cEventType dropScript("Drop.File", "Script");
cEventType dropModel("Drop.File", "Model");
cEventType dropImage("Drop.File", "Image");
cEventType dropUnknown("Drop.File", "Unknown");
cEventType controllerType(nullptr, "Controller");

// Pairs virtual key codes with key names. The table must hold exactly kKeyCount entries, because
// keyTypes sizes its arrays by kKeyCount and reads every entry. The array index is the key index
// used by keyIndex and keyEventType; for example, the entry named "A" sits at index 64.
constexpr cKeyName kKeys[kKeyCount] = {
    {0x08, "Back"},      {0x09, "Tab"},        {0x0D, "Return"},    {0x1B, "Escape"},
    {0x20, "Space"},     {0x21, "PageUp"},     {0x22, "PageDown"},  {0x23, "End"},
    {0x24, "Home"},      {0x25, "Left"},       {0x26, "Up"},        {0x27, "Right"},
    {0x28, "Down"},      {0x2D, "Insert"},     {0x2E, "Delete"},    {0x13, "Pause"},
    {0x2A, "Print"},     {0x5B, "LWin"},       {0x5C, "RWin"},      {0x5D, "Apps"},
    {0x60, "NumPad0"},   {0x61, "NumPad1"},    {0x62, "NumPad2"},   {0x63, "NumPad3"},
    {0x64, "NumPad4"},   {0x65, "NumPad5"},    {0x66, "NumPad6"},   {0x67, "NumPad7"},
    {0x68, "NumPad8"},   {0x69, "NumPad9"},    {0x6A, "Multiply"},  {0x6B, "Add"},
    {0x6C, "Seperator"}, {0x6D, "Subtract"},   {0x6E, "Decimal"},   {0x6F, "Divide"},
    {0x70, "F1"},        {0x71, "F2"},         {0x72, "F3"},        {0x73, "F4"},
    {0x74, "F5"},        {0x75, "F6"},         {0x76, "F7"},        {0x77, "F8"},
    {0x78, "F9"},        {0x79, "F10"},        {0x7A, "F11"},       {0x7B, "F12"},
    {0x90, "NumLock"},   {0x91, "ScrollLock"}, {0x14, "CapsLock"},  {0x10, "Shift"},
    {0x11, "Control"},   {0x12, "Alt"},        {0x30, "0"},         {0x31, "1"},
    {0x32, "2"},         {0x33, "3"},          {0x34, "4"},         {0x35, "5"},
    {0x36, "6"},         {0x37, "7"},          {0x38, "8"},         {0x39, "9"},
    {0x41, "A"},         {0x42, "B"},          {0x43, "C"},         {0x44, "D"},
    {0x45, "E"},         {0x46, "F"},          {0x47, "G"},         {0x48, "H"},
    {0x49, "I"},         {0x4A, "J"},          {0x4B, "K"},         {0x4C, "L"},
    {0x4D, "M"},         {0x4E, "N"},          {0x4F, "O"},         {0x50, "P"},
    {0x51, "Q"},         {0x52, "R"},          {0x53, "S"},         {0x54, "T"},
    {0x55, "U"},         {0x56, "V"},          {0x57, "W"},         {0x58, "X"},
    {0x59, "Y"},         {0x5A, "Z"},          {0xDC, "Backslash"}, {0xDF, "Backquote"},
    {0xBC, "Comma"},     {0xBE, "Period"},     {0xBA, "Semicolon"}, {0xC0, "Quote"},
    {0xDE, "Hash"},      {0xBB, "Equal"},      {0xBD, "Minus"},     {0xBF, "Slash"},
    {0xDB, "LSquare"},   {0xDD, "RSquare"},
};

// The key types, made once and kept for the life of the process; down types first.
struct cKeyTypes
{
    // Down types fill slots 0 to kKeyCount-1 and up types fill kKeyCount to 2*kKeyCount-1. The
    // lookup maps a code below 256 to a table index and holds -1 for codes not in the table;
    // int16_t is wide enough for indices up to 101.
    std::array<std::unique_ptr<cEventType>, 2 * kKeyCount> types;
    std::array<int16_t, 256> lookup{};
    cKeyTypes()
    {
        lookup.fill(-1);
        for (int i = 0; i < kKeyCount; ++i)
        {
            types[i] = std::make_unique<cEventType>("Key.Down", kKeys[i].name);
            types[kKeyCount + i] = std::make_unique<cEventType>("Key.Up", kKeys[i].name);
            // If a code were listed twice, the later index would win.
            lookup[kKeys[i].virtualKey] = static_cast<int16_t>(i);
        }
    }
};

cKeyTypes& keyTypes()
{
    // A function-local static is initialized once, on the first call, even when several threads
    // call at the same time. The object is never deleted, so no destructor runs at exit.
    static cKeyTypes* types = new cKeyTypes; // kept: types stay registered until exit
    return *types;
}

// Runs during the dynamic initialization of this translation unit, after the types above.
// "Key.Down" and "Key.Up" therefore exist when the key types are made under them.
[[maybe_unused]] const bool registered = (registerInputEventTypes(), true);

// For example, (3, -4, 5) gives "3,-4,0x00000005". The longest possible text is 34 characters, so
// 64 bytes always fits.
std::string flagsText(int32_t first, int32_t second, uint32_t flags)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,0x%08x", first, second, flags);
    return text;
}

} // namespace

// ---- events
// ---------------------------------------------------------------------------------------

std::string cEventInput::getName() const
{
    return type().fullName() + "(" + flagsText(first_, second_, flags_) + ")";
}

std::string cEventInputButton::getName() const
{
    return type().fullName() + "(Button, " + flagsText(first(), second(), flags()) + ")";
}

// Only the flags are shown; the key code is not part of the name. Sixteen bytes holds "0x", eight
// hex digits and the terminator.
std::string cEventInputKey::getName() const
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", flags());
    return type().fullName() + "(" + text + ")";
}

std::string cEventInputMove::getName() const
{
    return type().fullName() + "()";
}

// The holder is built from path_, not from path: path has already been moved from. path_ is
// declared before argument_, so it is initialized first.
cEventInputDropFile::cEventInputDropFile(const cEventType& type, std::string path, int32_t x,
                                         int32_t y, uint32_t flags)
    : cEventInput(type, x, y, flags), path_(std::move(path)),
      argument_(new cExpressionHolder<std::string, eValueString>(path_))
{
}

cEventInputDropFile::~cEventInputDropFile() = default;

std::string cEventInputDropFile::getName() const
{
    // The quotes enclose both the path and the flags text.
    return type().fullName() + "(\"" + path_ + "," + flagsText(first(), second(), flags()) + "\")";
}

cExpression* cEventInputDropFile::argument(int index) const
{
    // Index 0 is the path value; every other index goes to the base class.
    return index == 0 ? argument_.get() : cEvent::argument(index);
}

// ---- keys and types
// -------------------------------------------------------------------------------

const cKeyName* keyTable()
{
    return kKeys;
}

int keyIndex(uint32_t virtualKey)
{
    // Codes of 256 or above return -1 without reading the lookup.
    return virtualKey < 256 ? keyTypes().lookup[virtualKey] : -1;
}

const cEventType& keyEventType(int index, bool down)
{
    // Nothing checks the range: index must be 0 to kKeyCount-1, for example a non-negative result
    // of keyIndex. keyEventType(64, false) reads types[166], the up type of "A".
    return *keyTypes().types[(down ? 0 : kKeyCount) + index];
}

const cEventType& mouseDownType(eMouseButton button)
{
    // Any value other than Left or Middle gives the right-button type.
    return button == eMouseButton::Left     ? mouseDownL
           : button == eMouseButton::Middle ? mouseDownM
                                            : mouseDownR;
}

const cEventType& mouseUpType(eMouseButton button)
{
    return button == eMouseButton::Left     ? mouseUpL
           : button == eMouseButton::Middle ? mouseUpM
                                            : mouseUpR;
}

const cEventType& mouseMoveType()
{
    return mouseMove;
}

const cEventType& dropFileType(const std::string& path)
{
    // "Scene.TXT" gives "txt" and so Drop.File.Script. A path with no listed extension falls
    // through to Drop.File.Unknown.
    const std::string extension = platform::lowerExtension(path);
    if (extension == "txt" || extension == "scr")
        return dropScript;
    if (extension == "csx" || extension == "swf")
        return dropModel;
    for (const char* image : {"jpg", "tga", "bmp", "dds", "png", "gif", "avi"})
        if (extension == image)
            return dropImage;
    return dropUnknown;
}

void registerInputEventTypes()
{
    // Only forces keyTypes to build the key types; later calls return the types already made.
    keyTypes();
}

} // namespace qelt
