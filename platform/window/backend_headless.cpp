// The headless backend: windows without a display, a fixed screen, and message boxes answered
// without a display (a line on stderr and a scripted answer).
#include "platform/window/backend.h"

namespace qelt::platform
{

namespace
{

// The screen a headless program sees.
constexpr cPoint kScreen{1920, 1080};

class cHeadlessBackend : public cWindowBackend
{
  public:
    const char* name() const override { return "headless"; }
    uintptr_t createWindow(const cNativeWindowSpec&) override { return 0; }
    void destroyWindow(uintptr_t) override {}
    void setTitle(uintptr_t, const std::string&) override {}
    void setGeometry(uintptr_t, const cRect&) override {}
    void setStyle(uintptr_t, uint32_t, uint32_t) override {}
    void setVisible(uintptr_t, bool) override {}
    void setFocus(uintptr_t) override {}
    void activate(uintptr_t) override {}
    void setCursor(const std::vector<uintptr_t>&, int, bool) override {}
    bool pointer(cPoint*) override { return false; }
    void warpPointer(const cPoint&) override {}
    void capturePointer(uintptr_t) override {}
    void releasePointer() override {}
    cPoint screenSize() override { return kScreen; }
    void* nativeDisplay() override { return nullptr; }
    void shutdown() override {}

    // Nobody sees the box: a line on stderr and the scripted or default answer.
    void showMessageBox(const cMessageBoxRequest& request, MessageBoxAnswered answered) override
    {
        answered(answerWithoutDisplay(request.caption, request.text, request.buttons));
    }

    // Nobody sees the menu either: its line on stderr and the scripted choice.
    void showPopupMenu(const cPopupMenuRequest& request, PopupMenuAnswered answered) override
    {
        answered(answerPopupWithoutDisplay(request.menu));
    }
};

} // namespace

std::unique_ptr<cWindowBackend> createHeadlessBackend()
{
    return std::make_unique<cHeadlessBackend>();
}

} // namespace qelt::platform
