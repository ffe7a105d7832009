// The progress of a video being written, in the capture dialog ("Writing Video"): how far the
// replay has come, and Stop, which cancels the writing. The view thread writes the video and is
// busy meanwhile, so Stop is taken on the dialog's own thread.
#pragma once

#include "core/progress.h"
#include "platform/window/capture_dialog.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace qelt
{

class cVideoWritingProgress : public cProgress
{
  public:
    // The dialog comes with the first frame written, after the questions before it.
    void setValue(float value) override;
    // Stop was pressed.
    bool query() const override { return stopped_.load(); }

  private:
    std::atomic<bool> stopped_{false};
    std::chrono::steady_clock::time_point shown_{};
    // Declared last, so it closes (and calls Stop no more) before the flag goes.
    std::unique_ptr<platform::cCaptureDialog> dialog_;
    bool opened_ = false;
};

} // namespace qelt
