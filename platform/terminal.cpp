// Lines from a descriptor through poll and an eventfd, whole writes, the terminal's rows.
#include "platform/terminal.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qelt::platform
{

int makeWakeEvent()
{
    return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void signalWakeEvent(int fd)
{
    if (fd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

void closeWakeEvent(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

void blockBrokenPipeSignal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// ---- reading lines --------------------------------------------------------------------------

cLineReader::cLineReader(int fd, std::size_t maxLength)
    : fd_(fd), wake_(makeWakeEvent()), maxLength_(maxLength)
{
}

cLineReader::~cLineReader()
{
    closeWakeEvent(wake_);
}

void cLineReader::stop()
{
    signalWakeEvent(wake_);
}

// Reads what the descriptor has into pending_; false at the end of input, on an error or when
// stopped.
bool cLineReader::fill()
{
    for (;;)
    {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = ::poll(fds, wake_ >= 0 ? 2 : 1, wake_ >= 0 ? -1 : 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (wake_ >= 0 && (fds[1].revents & POLLIN) != 0))
            return false;
        if (fds[0].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        pending_.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
}

cLineReader::Result cLineReader::readLine(std::string& line)
{
    bool tooLong = false;
    line.clear();
    for (;;)
    {
        const std::size_t end = pending_.find('\n');
        const std::size_t take = end == std::string::npos ? pending_.size() : end;
        // Bytes past the limit are dropped at once, so a line without end never grows the buffer.
        if (!tooLong && line.size() + take > maxLength_)
            tooLong = true;
        if (line.size() < maxLength_)
            line.append(pending_, 0, std::min(take, maxLength_ - line.size()));
        if (end != std::string::npos)
        {
            pending_.erase(0, end + 1);
            break;
        }
        pending_.clear();
        if (ended_ || !fill())
        {
            ended_ = true;
            if (line.empty() && !tooLong)
                return Result::End;
            break;
        }
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return tooLong ? Result::TooLong : Result::Line;
}

// ---- writing --------------------------------------------------------------------------------

// Each write waits for room first and takes at most PIPE_BUF bytes, which a pipe with room takes
// without blocking: the descriptor stays as it is (its flags are shared with other processes), yet
// a stop is never stuck in a write.
bool writeAll(int fd, const char* data, std::size_t length, int stopFd)
{
    while (length > 0)
    {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
        const int ready = ::poll(fds, stopFd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (stopFd >= 0 && (fds[1].revents & POLLIN) != 0))
            return false;
        if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0)
            return false;
        const ssize_t written = ::write(fd, data, std::min<std::size_t>(length, PIPE_BUF));
        if (written < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

int terminalRows(int fd)
{
    winsize size{};
    if (!::isatty(fd) || ::ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_row;
}

} // namespace qelt::platform
