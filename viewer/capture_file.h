// A capture's file while it is written: under a hidden name of its own beside the target, put in
// place only when complete, so a cancel or a failure leaves no file and an earlier one untouched.
#pragma once

#include <string>

namespace qelt
{

// Owned by the capture that writes it; removed when it goes unless placed.
class cTemporaryCaptureFile
{
  public:
    explicit cTemporaryCaptureFile(const std::string& target);
    ~cTemporaryCaptureFile();
    cTemporaryCaptureFile(const cTemporaryCaptureFile&) = delete;
    cTemporaryCaptureFile& operator=(const cTemporaryCaptureFile&) = delete;

    // Where to write: ".<name>.<random>.part" in the target's folder.
    const std::string& path() const { return temporary_; }
    // Renames the written file onto the target; false (with a debug line) when it cannot.
    bool place();

  private:
    std::string target_;
    std::string temporary_;
    bool placed_ = false;
};

} // namespace qelt
