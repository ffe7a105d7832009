// Input events: the event classes of keys, mouse buttons and movement, dropped files and game
// controllers; the key table with the names of the keys; and the input event types.
#pragma once

#include "core/event.h"
#include "core/ref_count.h"

#include <cstdint>
#include <string>

namespace qelt
{

// Qualifier flags of the input events.
enum eQualifier : uint32_t
{
    eQualifierShift = 1u << 0,
    eQualifierControl = 1u << 1,
    eQualifierAlt = 1u << 2,
    eQualifierLeft = 1u << 3,
    eQualifierMiddle = 1u << 4,
    eQualifierRight = 1u << 5,
};

// Two values and the qualifier flags: "(%d,%d,0x%08x)".
class cEventInput : public cEvent
{
  public:
    cEventInput(const cEventType& type, int32_t first, int32_t second, uint32_t flags)
        : cEvent(type), first_(first), second_(second), flags_(flags)
    {
    }
    std::string getName() const override;
    int32_t first() const { return first_; }
    int32_t second() const { return second_; }
    uint32_t flags() const { return flags_; }

  private:
    int32_t first_;
    int32_t second_;
    uint32_t flags_;
};

// A button at the pointer position: "(Button, %d,%d,0x%08x)".
class cEventInputButton : public cEventInput
{
  public:
    cEventInputButton(const cEventType& type, int32_t x, int32_t y, uint32_t flags)
        : cEventInput(type, x, y, flags)
    {
    }
    std::string getName() const override;
    int32_t x() const { return first(); }
    int32_t y() const { return second(); }
};

// A key with its virtual key code: "(0x%08x)" of the flags.
class cEventInputKey final : public cEventInputButton
{
  public:
    cEventInputKey(const cEventType& type, int32_t x, int32_t y, uint32_t flags, uint32_t key)
        : cEventInputButton(type, x, y, flags), key_(key)
    {
    }
    std::string getName() const override;
    uint32_t key() const { return key_; }

  private:
    uint32_t key_;
};

// Pointer movement since the last one: "()".
class cEventInputMove final : public cEventInputButton
{
  public:
    cEventInputMove(const cEventType& type, int32_t x, int32_t y, uint32_t flags, int32_t dx,
                    int32_t dy)
        : cEventInputButton(type, x, y, flags), dx_(dx), dy_(dy)
    {
    }
    std::string getName() const override;
    int32_t dx() const { return dx_; }
    int32_t dy() const { return dy_; }

  private:
    int32_t dx_;
    int32_t dy_;
};

// A dropped file; its one argument is the path, handed to commands as a value.
class cEventInputDropFile final : public cEventInput
{
  public:
    cEventInputDropFile(const cEventType& type, std::string path, int32_t x, int32_t y,
                        uint32_t flags);
    ~cEventInputDropFile() override;
    std::string getName() const override;
    int argumentCount() const override { return 1; }
    cExpression* argument(int index) const override;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    cRef<cExpression> argument_; // counted: the path as a text value
};

// ---- the key table ------------------------------------------------------------------------------

struct cKeyName
{
    uint32_t virtualKey;
    const char* name;
};
inline constexpr int kKeyCount = 102;
// The 102 keys in table order.
const cKeyName* keyTable();
// The table index of a virtual key, -1 when the key is not in the table.
int keyIndex(uint32_t virtualKey);
// "Key.Down.<name>" or "Key.Up.<name>" of a table index.
const cEventType& keyEventType(int index, bool down);

// ---- the other input event types
// -----------------------------------------------------------------

enum class eMouseButton
{
    Left,
    Middle,
    Right,
};
const cEventType& mouseDownType(eMouseButton button);
const cEventType& mouseUpType(eMouseButton button);
const cEventType& mouseMoveType();
// "Drop.File.Script", "Drop.File.Model", "Drop.File.Image" or "Drop.File.Unknown" by the
// extension of path, compared without regard to case.
const cEventType& dropFileType(const std::string& path);
// Makes sure every input type is registered (the key types are made on first use).
void registerInputEventTypes();

} // namespace qelt
