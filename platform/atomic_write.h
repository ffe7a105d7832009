// Writing a file whole or not at all: the bytes go to a temporary name beside the file and are
// renamed into place, so a reader never sees a cut file and a failure leaves the old file as it
// was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qelt::platform
{

// One replacement of one file. Owned by the thread that writes it.
//
//   cAtomicFile out("dlls/qeltview.so");
//   ok = out.isOpen() && out.write(data, size) && out.commit();
//
// The temporary file is made in the target's folder (so the rename stays on one file system)
// under a hidden, unique name. A file that replaces another takes over its permission bits; a new
// file gets the usual ones (0666 less the umask). Until commit succeeds the target is untouched;
// when anything fails, or the object goes without a commit, the temporary file is removed.
class cAtomicFile
{
  public:
    // Whether commit waits until the bytes are on the disk before the rename (fsync). Files that
    // must survive a power cut (a published program, a package) want it; scratch copies under the
    // temporary folder do not.
    enum class Durability
    {
        Flushed,
        Synced,
    };

    // path as the operating system names it (callers translate scene names first).
    explicit cAtomicFile(const std::string& path, Durability durability = Durability::Synced);
    ~cAtomicFile();
    cAtomicFile(const cAtomicFile&) = delete;
    cAtomicFile& operator=(const cAtomicFile&) = delete;

    // True when the temporary file was made.
    bool isOpen() const { return fd_ >= 0; }
    // Appends the bytes; false once any write failed (every later write fails too).
    bool write(const void* data, std::size_t size);
    bool write(const std::vector<uint8_t>& bytes) { return write(bytes.data(), bytes.size()); }
    // Closes the temporary file and renames it onto the target. False, with the target untouched
    // and the temporary file removed, when a write, the close or the rename failed.
    bool commit();

    // What failed, for the caller's message; empty while all went well.
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    // The temporary file's name while it exists (for messages and tests).
    const std::string& temporaryPath() const { return temporary_; }

  private:
    void fail(const std::string& what, int error);
    void discard();

    std::string path_;
    std::string temporary_;
    Durability durability_;
    int fd_ = -1; // owned; -1 when closed
    bool ok_ = false;
    std::string error_;
};

// Writes size bytes as the whole of path through a cAtomicFile. error receives the reason when it
// fails.
bool writeFileAtomically(const std::string& path, const void* data, std::size_t size,
                         std::string* error = nullptr,
                         cAtomicFile::Durability durability = cAtomicFile::Durability::Synced);

} // namespace qelt::platform
