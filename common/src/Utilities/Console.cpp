/*
 * Formats messages and sends them through a table of function pointers, Console or DevConsole,
 * which starts out writing to standard error and can be swapped as a whole. A front end sets the
 * thread's colour through a guard, formats and indents the text, and hands it to the table's
 * WriteLn. Colour and indent are kept per thread, so a guard on one thread leaves the others'
 * values alone. The log file has its own path, writeToFile, which does nothing while no file is
 * open.
 */
#include "Utilities/Console.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "Utilities/FastFormatString.h"
#include "Utilities/Threading.h"

// Per-thread state, constant-initialised so it is there from a thread's first instruction.
static thread_local int conlogIndent = 0;
static thread_local ConsoleColor conlogColor = 20;

static constexpr ConsoleColor ColorError = 11;
static constexpr ConsoleColor ColorWarning = 15;

ConsoleColor GetThreadConsoleColor()
{
    return conlogColor;
}

int GetThreadConsoleIndent()
{
    return conlogIndent;
}

// --------------------------------------------------------------------------------------
//  Debugger writer
// --------------------------------------------------------------------------------------

// Debugger output has no Linux counterpart; the process's original standard error serves, whether
// or not a debugger is attached. -1 until saved: descriptor 2 itself.
static std::atomic<int> debuggerDescriptor{-1};

// Keeps a duplicate of descriptor 2, so that redirecting standard error later does not carry the
// debugger output along. It has to run before such a redirection; once a copy is stored, further
// calls change nothing.
void SaveDebuggerStream()
{
    if (debuggerDescriptor.load(std::memory_order_acquire) != -1)
        return;
    // Asking for 3 or above keeps the copy off the standard descriptors even if one of them is
    // closed, and close-on-exec keeps it out of programs started later.
    const int copy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy == -1)
        return;
    // Two threads can both get past the first check. The exchange lets one copy win and the loser
    // closes its own, so no descriptor is lost.
    int expected = -1;
    if (!debuggerDescriptor.compare_exchange_strong(expected, copy, std::memory_order_acq_rel))
        close(copy);
}

// Loops because write may take fewer bytes than asked: if 4 of 10 are taken, the next round sends
// the other 6. An interrupted call is repeated; another error or a zero result returns false, when
// part of the data may already be out. A size of 0 succeeds without a write.
bool writeFully(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

void WriteToDebugger(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    const int saved = debuggerDescriptor.load(std::memory_order_acquire);
    if (saved == -1)
    {
        fwrite(utf8.data(), 1, utf8.length(), stderr);
        return;
    }
    // Unbuffered, like the stream it stands for.
    writeFully(saved, utf8.data(), utf8.length());
}

static void debuggerWriteLn(const wxString& text)
{
    WriteToDebugger(text + L"\n");
}

static void debuggerNewLine()
{
    WriteToDebugger(L"\n");
}

static void ignoreColor(ConsoleColor) {}
static void ignoreText(const wxString&) {}

constexpr ConsoleWriter DebuggerConsoleWriter = {
    WriteToDebugger, debuggerWriteLn, ignoreColor, ignoreText, debuggerNewLine, ignoreText, 0,
};

// Constant-initialised from the table, so both hold it before any static constructor runs.
ConsoleWriter Console = DebuggerConsoleWriter;
ConsoleWriter DevConsole = DebuggerConsoleWriter;
bool DevConsoleEnabled = false;

// Both globals receive a copy of the table, its Indentation included, so the argument need not
// outlive the call. DevConsoleEnabled stays as it was.
void SetActiveConsoleWriter(const ConsoleWriter& writer)
{
    Console = writer;
    DevConsole = writer;
}

// --------------------------------------------------------------------------------------
//  Log file
// --------------------------------------------------------------------------------------

FILE* EmuLogFile = nullptr;

void writeToFile(const char* text)
{
    FILE* file = EmuLogFile;
    if (!file)
        return;
    // One text at a time: threads writing together must not mix their characters. A thread
    // cancelled inside a write here would leave the stream locked for every other writer, so the
    // text is finished first.
    const Threading::ScopedNoCancel noCancel;
    // Holding the stream's lock across the loop is what permits the unlocked calls for the single
    // characters.
    flockfile(file);
    for (const char* c = text; *c; ++c)
    {
        // A line feed gains a carriage return only when none stands on either side: "a\nb" becomes
        // "a\r\nb", while "\r\n" and "\n\r" pass unchanged. The c > text test keeps c[-1] inside
        // the string, and c[1] is at worst the terminating zero.
        const bool crNearby = (c > text && c[-1] == '\r') || c[1] == '\r';
        if (*c == '\n' && !crNearby)
            fputs_unlocked("\r\n", file);
        else
            fputc_unlocked(*c, file);
    }
    funlockfile(file);
}

// --------------------------------------------------------------------------------------
//  Guards
// --------------------------------------------------------------------------------------

ConsoleColorGuard::ConsoleColorGuard(ConsoleColor color)
    : m_newColor(color), m_oldColor(conlogColor), m_applied(true)
{
    if (color != -1 && color != m_oldColor)
    {
        conlogColor = color;
        Console.SetColor(color);
    }
}

ConsoleColorGuard::~ConsoleColorGuard()
{
    LeaveScope();
}

// Ends the colour early or from the destructor; m_applied makes a second call do nothing. Nested
// guards must end in reverse order, because each one puts back the colour it found.
void ConsoleColorGuard::LeaveScope()
{
    if (!m_applied)
        return;
    m_applied = false;
    if (m_oldColor != -1 && m_oldColor != conlogColor)
    {
        conlogColor = m_oldColor;
        Console.SetColor(m_oldColor);
    }
}

ConsoleIndentGuard::ConsoleIndentGuard(int amount) : m_amount(amount), m_applied(true)
{
    conlogIndent += amount;
}

ConsoleIndentGuard::~ConsoleIndentGuard()
{
    LeaveScope();
}

// Subtracts its own amount instead of restoring a saved value, so overlapping guards may end in
// any order: after +2 and +1, ending the first leaves 1 for the one still open.
void ConsoleIndentGuard::LeaveScope()
{
    if (!m_applied)
        return;
    m_applied = false;
    conlogIndent -= m_amount;
}

// --------------------------------------------------------------------------------------
//  Front ends
// --------------------------------------------------------------------------------------

ConsoleWriter ConsoleWriter::Indent(int count) const
{
    // The change is made on a copy, so it affects only messages written through the returned
    // writer. The count replaces the table's Indentation; the thread's own indent is added later,
    // in writeMessage.
    ConsoleWriter copy = *this;
    copy.Indentation = count;
    return copy;
}

wxString ConsoleWriter::AddIndentation(const wxString& text, int count)
{
    if (count <= 0)
        return text;
    // With a count of 2, "a\nb" becomes two tabs, "a", a line break, two tabs and "b", so
    // continuation lines stay aligned with the first.
    const wxString tabs(L'\t', count);
    wxString result = tabs + text;
    result.Replace(L"\n", L"\n" + tabs);
    return result;
}

// The whole message, inner line breaks included, is one WriteLn call.
template <typename CharT>
static void writeMessage(const ConsoleWriter& writer, const CharT* fmt, va_list args)
{
    FastFormatUnicode message;
    message.WriteV(fmt, args);
    writer.WriteLn(ConsoleWriter::AddIndentation(message.ToString(), writer.Indentation + conlogIndent));
}

// Reads from args but leaves va_end to the caller. The result is false whatever was written.
bool ConsoleWriter::FormatV(const char* fmt, va_list args) const
{
    writeMessage(*this, fmt, args);
    return false;
}

bool ConsoleWriter::FormatV(const wchar_t* fmt, va_list args) const
{
    writeMessage(*this, fmt, args);
    return false;
}

// One body for every front end: the colour holds for the length of the call (-1 keeps the
// thread's colour; the uncoloured forms pass -1 too).
#define CONSOLE_FRONT_END(color, fmt)                                                                        \
    const ConsoleColorGuard guard(color);                                                                    \
    va_list args;                                                                                            \
    va_start(args, fmt);                                                                                     \
    try                                                                                                      \
    {                                                                                                        \
        FormatV(fmt, args);                                                                                  \
    }                                                                                                        \
    catch (...)                                                                                              \
    {                                                                                                        \
        va_end(args);                                                                                        \
        throw;                                                                                               \
    }                                                                                                        \
    va_end(args);                                                                                            \
    return false

// The guard inside the macro is destroyed on return and on an exception alike, so the colour comes
// back either way; the catch block makes sure va_end is reached when formatting throws.
bool ConsoleWriter::WriteLine(const char* fmt, ...) const
{
    CONSOLE_FRONT_END(-1, fmt);
}

bool ConsoleWriter::WriteLine(ConsoleColor color, const char* fmt, ...) const
{
    CONSOLE_FRONT_END(color, fmt);
}

bool ConsoleWriter::WriteError(const char* fmt, ...) const
{
    CONSOLE_FRONT_END(ColorError, fmt);
}

bool ConsoleWriter::WriteWarning(const char* fmt, ...) const
{
    CONSOLE_FRONT_END(ColorWarning, fmt);
}

bool ConsoleWriter::WriteLine(const wchar_t* fmt, ...) const
{
    CONSOLE_FRONT_END(-1, fmt);
}

bool ConsoleWriter::WriteLine(ConsoleColor color, const wchar_t* fmt, ...) const
{
    CONSOLE_FRONT_END(color, fmt);
}

bool ConsoleWriter::WriteError(const wchar_t* fmt, ...) const
{
    CONSOLE_FRONT_END(ColorError, fmt);
}

bool ConsoleWriter::WriteWarning(const wchar_t* fmt, ...) const
{
    CONSOLE_FRONT_END(ColorWarning, fmt);
}
