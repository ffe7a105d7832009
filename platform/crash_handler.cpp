// The crash handler on POSIX signals. The handler runs on whichever thread crashed, on that
// thread's alternate stack, and calls only async-signal-safe functions: every text it writes is
// prepared at installation, and numbers are written digit by digit.
#include "platform/crash_handler.h"

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace qelt::platform
{

namespace
{

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kPathSize = 4096;
constexpr std::size_t kAlternateStackSize = 64 * 1024;

// Written by installCrashHandler before the handler is installed, only read by the handler.
char g_template[kPathSize];
char g_header[1024];
bool g_debugLines = false;

// ---- async-signal-safe helpers ----------------------------------------------------------------

std::size_t textLength(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

void writeAll(int fd, const char* text, std::size_t length)
{
    std::size_t done = 0;
    while (done < length)
    {
        const ssize_t n = ::write(fd, text + done, length - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, textLength(text));
}

// n in decimal, at least width digits with leading zeros; the digits' count.
std::size_t formatDecimal(unsigned n, int width, char* out)
{
    char reversed[16];
    std::size_t count = 0;
    do
    {
        reversed[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0 && count < sizeof reversed);
    while (count < static_cast<std::size_t>(width) && count < sizeof reversed)
        reversed[count++] = '0';
    for (std::size_t i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    return count;
}

// The texts strsignal gives for the signals the handler takes.
const char* signalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV:
        return "Segmentation fault";
    case SIGBUS:
        return "Bus error";
    case SIGFPE:
        return "Floating point exception";
    case SIGILL:
        return "Illegal instruction";
    case SIGABRT:
        return "Aborted";
    default:
        return "Unknown signal";
    }
}

void debugLine(const char* first, const char* second = "", const char* third = "")
{
    if (!g_debugLines)
        return;
    writeText(2, first);
    writeText(2, second);
    writeText(2, third);
}

void crashHandler(int signal, siginfo_t*, void*)
{
    debugLine("cMiniDump: BANG!\n");
    char file[kPathSize];
    if (nextFreeNumberedFile(g_template, file, sizeof file))
    {
        debugLine("cMiniDump: Dumping to \"", file, "\"\n");
        const int fd = ::open(file, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0)
        {
            char number[16];
            const std::size_t digits = formatDecimal(static_cast<unsigned>(signal), 1, number);
            writeText(fd, g_header);
            writeText(fd, "\nsignal ");
            writeAll(fd, number, digits);
            writeText(fd, " (");
            writeText(fd, signalName(signal));
            writeText(fd, ")\nbacktrace:\n");
            void* frames[64];
            const int count = ::backtrace(frames, 64);
            ::backtrace_symbols_fd(frames, count, fd);
            ::close(fd);
        }
    }
    // The system's own handling goes on: the default action of the same signal.
    struct sigaction action
    {
    };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

// Copies text into out (size bytes), always terminated; false when it did not fit.
bool copyText(const char* text, char* out, std::size_t size)
{
    const std::size_t length = textLength(text);
    if (size == 0)
        return false;
    const std::size_t kept = length < size ? length : size - 1;
    std::memcpy(out, text, kept);
    out[kept] = '\0';
    return kept == length;
}

// The thread's alternate stack, made by useCrashStackOnThisThread and given up when the thread
// ends (before its memory goes).
class cAlternateStack
{
  public:
    void install()
    {
        if (memory_)
            return;
        stack_t current{};
        if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
            return; // the thread has one already (a sanitizer's, or the program's own)
        memory_ = std::make_unique<char[]>(kAlternateStackSize);
        stack_t stack{};
        stack.ss_sp = memory_.get();
        stack.ss_size = kAlternateStackSize;
        if (::sigaltstack(&stack, nullptr) != 0)
            memory_.reset();
    }
    ~cAlternateStack()
    {
        if (!memory_)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    }

  private:
    std::unique_ptr<char[]> memory_;
};

} // namespace

bool nextFreeNumberedFile(const char* pathTemplate, char* out, std::size_t size)
{
    if (!copyText(pathTemplate, out, size))
        return false;
    std::size_t fileStart = 0;
    const std::size_t length = textLength(out);
    for (std::size_t i = 0; i < length; ++i)
        if (out[i] == '/')
            fileStart = i + 1;
    std::size_t end = length;
    while (end > fileStart && (out[end - 1] < '0' || out[end - 1] > '9'))
        --end;
    std::size_t start = end;
    while (start > fileStart && out[start - 1] >= '0' && out[start - 1] <= '9')
        --start;
    const int width = static_cast<int>(end - start);
    if (width == 0)
        return true;
    // The number is written at least as wide as the run ("%0*d").
    const char* tail = pathTemplate + end;
    const std::size_t tailLength = textLength(tail);
    for (unsigned n = 0; n <= 999; ++n)
    {
        char digits[16];
        const std::size_t count = formatDecimal(n, width, digits);
        if (start + count + tailLength + 1 > size)
            return false;
        std::memcpy(out + start, digits, count);
        std::memcpy(out + start + count, tail, tailLength + 1);
        if (::access(out, F_OK) != 0)
            return true;
    }
    return true;
}

void installCrashHandler(const cCrashReportSetup& setup)
{
    copyText(setup.pathTemplate.c_str(), g_template, sizeof g_template);
    copyText(setup.header.c_str(), g_header, sizeof g_header);
    g_debugLines = setup.debugLines;
    useCrashStackOnThisThread();
    // backtrace loads its unwinder on first use; doing that now keeps the handler from it.
    void* frames[4];
    ::backtrace(frames, 4);
    struct sigaction action
    {
    };
    action.sa_sigaction = crashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

void useCrashStackOnThisThread()
{
    thread_local cAlternateStack stack;
    stack.install();
}

} // namespace qelt::platform
