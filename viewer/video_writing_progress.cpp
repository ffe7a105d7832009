// The progress of a video being written, shown in the capture dialog.
#include "viewer/video_writing_progress.h"

#include "viewer/capture_estimate.h"

#include <algorithm>
#include <string>

namespace qelt
{

void cVideoWritingProgress::setValue(float value)
{
    cProgress::setValue(value);
    if (!opened_)
    {
        opened_ = true;
        dialog_ = platform::openCaptureDialog("Writing Video", [this] { stopped_ = true; });
    }
    // A few times a second is enough to read.
    const auto now = std::chrono::steady_clock::now();
    if (!dialog_ || now - shown_ < std::chrono::milliseconds(100))
        return;
    shown_ = now;
    const auto ms = [](float v) { return uint32_t(std::clamp(v, 0.0f, 4.0e9f)); };
    const int percent = total_ > 0 ? int(std::clamp(value / total_, 0.0f, 1.0f) * 100) : 0;
    dialog_->setTexts(captureTimeText(ms(value)) + " of " + captureTimeText(ms(total_)),
                      std::to_string(percent) + "% written");
}

} // namespace qelt
