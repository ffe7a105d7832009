// Writing a file under a temporary name beside it, then renaming it into place.
#include "platform/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qelt::platform
{

namespace
{

// Attempts at a free temporary name before giving up.
constexpr int kNameAttempts = 100;

std::atomic<uint32_t> g_nameCounter{0};

// ".<name>.<pid>.<counter>.tmp" in the target's folder: hidden, unique among this process's
// writers, and recognisable as a leftover after a crash.
std::string temporaryNameFor(const std::string& path)
{
    const std::filesystem::path target(path);
    const std::string name = "." + target.filename().string() + "." +
                             std::to_string(static_cast<long>(::getpid())) + "." +
                             std::to_string(g_nameCounter.fetch_add(1)) + ".tmp";
    return (target.parent_path() / name).string();
}

} // namespace

cAtomicFile::cAtomicFile(const std::string& path, Durability durability)
    : path_(path), durability_(durability)
{
    if (path_.empty() || std::filesystem::path(path_).filename().empty())
    {
        error_ = "cannot write \"" + path_ + "\": not a file name";
        return;
    }
    int lastError = 0;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt)
    {
        std::string candidate = temporaryNameFor(path_);
        // 0666: the umask applies as it does to any new file.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            fd_ = fd;
            temporary_ = std::move(candidate);
            ok_ = true;
            return;
        }
        lastError = errno;
        if (lastError != EEXIST)
        {
            break;
        }
    }
    error_ = "cannot create a file beside \"" + path_ + "\": " + std::strerror(lastError);
}

cAtomicFile::~cAtomicFile()
{
    discard();
}

void cAtomicFile::fail(const std::string& what, int error)
{
    if (ok_)
    {
        error_ = "cannot " + what + " \"" + temporary_ + "\": " + std::strerror(error);
    }
    ok_ = false;
}

void cAtomicFile::discard()
{
    if (fd_ >= 0)
    {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty())
    {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    ok_ = false;
}

bool cAtomicFile::write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (ok_ && size > 0)
    {
        const ssize_t written = ::write(fd_, bytes, size);
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        if (written <= 0)
        {
            // A write of 0 bytes sets no errno: a full disk is the likely cause.
            fail("write", written < 0 ? errno : ENOSPC);
            break;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return ok_;
}

bool cAtomicFile::commit()
{
    if (fd_ < 0 && error_.empty())
    {
        error_ = "\"" + path_ + "\" was committed already";
    }
    if (!ok_ || fd_ < 0)
    {
        discard();
        return false;
    }
    // A replaced file keeps its permission bits (a published program stays executable).
    struct stat old
    {
    };
    if (::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(fd_, old.st_mode & 07777) != 0)
    {
        fail("set the permissions of", errno);
    }
    if (ok_ && durability_ == Durability::Synced && ::fsync(fd_) != 0)
    {
        fail("finish", errno);
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (ok_ && closed != 0)
    {
        fail("close", errno);
    }
    if (ok_ && ::rename(temporary_.c_str(), path_.c_str()) != 0)
    {
        error_ = "cannot replace \"" + path_ + "\": " + std::strerror(errno);
        ok_ = false;
    }
    if (!ok_)
    {
        discard();
        return false;
    }
    temporary_.clear();
    ok_ = false; // done: a second commit or write is refused
    return true;
}

bool writeFileAtomically(const std::string& path, const void* data, std::size_t size,
                         std::string* error, cAtomicFile::Durability durability)
{
    cAtomicFile file(path, durability);
    const bool ok = file.isOpen() && file.write(data, size) && file.commit();
    if (!ok && error != nullptr)
    {
        *error = file.error();
    }
    return ok;
}

} // namespace qelt::platform
