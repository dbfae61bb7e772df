// Standard-stream redirection on POSIX: dup2 of a pipe's write end over descriptor 1 or 2, the
// original kept with dup and put back on clean-up or when the reader ends.

#include "App/StdRedirect.h"

#include "Utilities/Utf8Text.h"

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
