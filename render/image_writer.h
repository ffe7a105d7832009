// The PNG writer with which image captures are saved, a run of rows at a time.
#pragma once

#include <memory>

namespace qelt
{

// 8 bits per channel, RGBA (colour type 6) with alpha, RGB (colour type 2) without, no
// interlace. Rows are given top first in the picture layout (imageRowStride). One thread at a
// time; the file is closed by close() or by the destructor.
class cPngWriter
{
  public:
    cPngWriter();
    ~cPngWriter();
    cPngWriter(const cPngWriter&) = delete;
    cPngWriter& operator=(const cPngWriter&) = delete;

    // Creates the file and writes the header. When the path cannot be opened writes
    // "can't open <path>" to the standard error stream and fails; a refused size fails too.
    bool open(const char* path, int width, int height, bool hasAlpha, bool blueGreenRed);
    // Writes the next count rows; false once the file failed or when more rows than the height
    // are given (the surplus is not written).
    bool writeRows(const void* rows, int count);
    // Ends and closes the file; rows not written are filled with zeros so the file stays valid,
    // and then the result is false. True when the whole picture was written.
    bool close();
    // Closes the file as it is, unfinished (a capture that failed or was cancelled removes it).
    void discard();

    bool isOpen() const { return state_ != nullptr; }

  private:
    struct State;
    std::unique_ptr<State> state_; // owned; null when closed
};

} // namespace qelt
