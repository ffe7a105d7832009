// A capture's file while it is written.
#include "viewer/capture_file.h"

#include "core/log_manager.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

namespace qelt
{

cTemporaryCaptureFile::cTemporaryCaptureFile(const std::string& target) : target_(target)
{
    const std::filesystem::path path(target);
    std::random_device random;
    char suffix[32];
    // The random eight-hex-digit suffix makes two captures to one target unlikely to share a
    // temporary name; the leading dot hides it on Unix-like systems.
    std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
    temporary_ = (path.parent_path() / ("." + path.filename().string() + suffix)).string();
}

cTemporaryCaptureFile::~cTemporaryCaptureFile()
{
    if (!placed_)
    {
        std::error_code ignored;
        // Errors are ignored because the file may never have been written, and a destructor must
        // not throw.
        std::filesystem::remove(temporary_, ignored);
    }
}

bool cTemporaryCaptureFile::place()
{
    std::error_code error;
    // The rename replaces any existing target, so an earlier file stays whole until this moment.
    std::filesystem::rename(temporary_, target_, error);
    if (error)
        debugf("cannot rename %s to %s: %s\n", temporary_.c_str(), target_.c_str(),
               error.message().c_str());
    // After a failed rename placed_ stays false, so the destructor still removes the temporary
    // file.
    placed_ = !error;
    return placed_;
}

} // namespace qelt
