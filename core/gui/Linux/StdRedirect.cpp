// Standard-stream redirection on POSIX: dup2 of a pipe's write end over descriptor 1 or 2, the
// original kept with dup and put back on clean-up or when the reader ends.

#include "StdRedirect.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void pxThread_SleepCancelable(Threading::pxThread& thread, int milliseconds)
{
    timespec ts{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR)
    {
    }
    thread.TestCancel();
}

// --------------------------------------------------------------------------------------
//  UTF-8 in pieces
// --------------------------------------------------------------------------------------

namespace
{
// The number of bytes a sequence starting with lead has, 0 for a byte that starts none.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether the byte may follow at position index (1-based) of the sequence: the second byte's range
// depends on the lead (no overlong forms, no surrogates, nothing above U+10FFFF).
bool validContinuation(unsigned char lead, int index, unsigned char byte)
{
    if (index == 1)
    {
        if (lead == 0xE0)
            return byte >= 0xA0 && byte <= 0xBF;
        if (lead == 0xED)
            return byte >= 0x80 && byte <= 0x9F;
        if (lead == 0xF0)
            return byte >= 0x90 && byte <= 0xBF;
        if (lead == 0xF4)
            return byte >= 0x80 && byte <= 0x8F;
    }
    return (byte & 0xC0) == 0x80;
}
} // namespace

void appendUtf8Lossy(wxString& out, std::string& carry, const char* data, size_t length, bool final)
{
    std::string bytes;
    bytes.swap(carry);
    bytes.append(data, length);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n)
    {
        const unsigned char lead = b[i];
        const int len = sequenceLength(lead);
        if (len == 0)
        {
            out += wxUniChar(0xFFFD);
            ++i;
            continue;
        }
        int good = 1;
        while (good < len && i + good < n && validContinuation(lead, good, b[i + good]))
            ++good;
        if (good == len)
        {
            u32 code = len == 1 ? lead : lead & (0xFF >> (len + 1));
            for (int k = 1; k < len; ++k)
                code = (code << 6) | (b[i + k] & 0x3F);
            out += wxUniChar(code);
            i += len;
        }
        else if (i + good == n && !final)
        {
            // A valid start cut by the end of the read: the rest comes with the next one.
            carry.assign(bytes, i, std::string::npos);
            return;
        }
        else
        {
            out += wxUniChar(0xFFFD);
            i += good;
        }
    }
}

// --------------------------------------------------------------------------------------
//  PipeReaderThread
// --------------------------------------------------------------------------------------

PipeReaderThread::PipeReaderThread(StdStreamPipe& owner, const int& readPipe, ConsoleColor color, bool isStderr)
    : pxThread(isStderr ? L"Redirect_Stderr" : L"Redirect_Stdout"), m_owner(owner), m_readPipe(readPipe),
      m_color(color)
{
}

PipeReaderThread::~PipeReaderThread()
{
    Cancel();
}

void PipeReaderThread::writeBytes(const char* data, size_t length)
{
    wxString text;
    appendUtf8Lossy(text, m_pending, data, length, length == 0);
    if (text.empty())
        return;
    const ConsoleColorGuard color(m_color);
    Console.WriteStdout(text);
}

void PipeReaderThread::RunThreadTask()
{
    // One step below normal: a flood of plug-in output must not starve the emulation. Linux keeps
    // nice values per thread.
    const int tid = static_cast<int>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0)
        setpriority(PRIO_PROCESS, tid, nice + 1);

    const int fd = m_readPipe;
    if (fd == -1)
        return;
    char buffer[BufferSize + 1];
    try
    {
        while (true)
        {
            const ssize_t got = read(fd, buffer, BufferSize);
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN)
                {
                    pxThread_SleepCancelable(*this, 10);
                    continue;
                }
                throw Exception::WinApiError().SetDiagMsg(L"ReadFile from pipe failed.");
            }
            if (got == 0)
            {
                writeBytes(buffer, 0); // what was left of a cut sequence
                return;
            }
            size_t total = got;
            // A few bytes often come before the rest of their line: collect what else waits.
            if (total <= 3)
            {
                while (total < BufferSize - 31)
                {
                    TestCancel();
                    int waiting = 0;
                    if (ioctl(fd, FIONREAD, &waiting) != 0)
                        throw Exception::WinApiError().SetDiagMsg(L"Error peeking Pipe.");
                    if (waiting <= 0)
                        break;
                    const ssize_t more =
                        read(fd, buffer + total, std::min<size_t>(waiting, BufferSize - total));
                    if (more <= 0)
                        break;
                    total += more;
                }
            }
            writeBytes(buffer, total);
            TestCancel();
        }
    }
    catch (const Exception::RuntimeError& ex)
    {
        Console.WriteError(L"%s", ex.DiagnosticText().wc_str());
    }
}

void PipeReaderThread::OnThreadEnd()
{
    // Nobody reads the pipe any more: writers get the original stream back instead of blocking
    // once the pipe is full.
    m_owner.RestoreStream();
    pxThread::OnThreadEnd();
}

// --------------------------------------------------------------------------------------
//  StdStreamPipe
// --------------------------------------------------------------------------------------

StdStreamPipe::StdStreamPipe(FILE* stream)
    : StdHandleId(stream == stderr ? -12 : -11), Stream(stream),
      Reader(*this, ReadPipe, stream == stderr ? 2 : 0, stream == stderr)
{
    try
    {
        if (stream != stdout && stream != stderr)
            throw Exception::RuntimeError().SetDiagMsg(L"only standard output and error can be redirected.");
        // Debugger text must keep reaching the real standard error, never this pipe.
        SaveDebuggerStream();
        const int fd = StreamDescriptor();
        SavedStream = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (SavedStream == -1)
            throw Exception::WinApiError().SetDiagMsg(L"Saving the standard stream failed.");

        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw Exception::WinApiError().SetDiagMsg(L"CreatePipe failed.");
        ReadPipe = ends[0];
        WritePipe = ends[1];

        fflush(Stream);
        if (dup2(WritePipe, fd) == -1)
            throw Exception::WinApiError().SetDiagMsg(L"SetStdHandle failed.");
        setvbuf(Stream, nullptr, _IONBF, 0);

        Reader.Start();
    }
    catch (const Exception::BaseThreadError& ex)
    {
        cleanUp();
        throw Exception::RuntimeError().SetDiagMsg(ex.DiagnosticText()).SetUserMsg(ex.UserText());
    }
    catch (Exception::BaseException& ex)
    {
        cleanUp();
        ex.DiagMsg() = wxString::FromUTF8(StreamName()) + L" Redirection Init failed: " + ex.DiagMsg();
        throw;
    }
    catch (...)
    {
        cleanUp();
        throw;
    }
}

StdStreamPipe::~StdStreamPipe()
{
    cleanUp();
}

void StdStreamPipe::RestoreStream()
{
    Threading::ScopedLock lock(m_restoreLock);
    if (m_restored || SavedStream == -1)
        return;
    m_restored = true;
    fflush(Stream);
    dup2(SavedStream, StreamDescriptor());
}

void StdStreamPipe::cleanUp()
{
    RestoreStream();
    if (WritePipe != -1)
    {
        close(WritePipe);
        WritePipe = -1;
    }
    // With every write end closed the reader drains the pipe and ends by itself; it is cancelled
    // only when that takes long (a child process may still hold a write end).
    if (!Reader.Block(wxTimeSpan::Milliseconds(500)))
        Reader.Cancel();
    if (ReadPipe != -1)
    {
        close(ReadPipe);
        ReadPipe = -1;
    }
    {
        Threading::ScopedLock lock(m_restoreLock);
        if (SavedStream != -1)
            close(SavedStream);
        SavedStream = -1;
    }
}

std::unique_ptr<StdStreamPipe> StdRedirect_Create(FILE* stream)
{
    try
    {
        return std::make_unique<StdStreamPipe>(stream);
    }
    catch (const Exception::RuntimeError& ex)
    {
        Console.WriteError(L"%s", ex.DiagnosticText().wc_str());
        return nullptr;
    }
}
