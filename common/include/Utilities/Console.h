#pragma once

#include <cstdarg>
#include <cstdio>

#include "Utilities/Types.h"

// Colour index of a console text; what each index looks like is the writer's business.
typedef int ConsoleColor;

// A console channel: six raw operations plus the indentation of this copy. A plain record,
// copied by value; the front ends format a message and pass it to WriteLn as one call.
struct ConsoleWriter
{
    void (*Write)(const wxString& text);
    void (*WriteLn)(const wxString& text);
    // Told whenever a front end or guard changes the calling thread's colour.
    void (*SetColor)(ConsoleColor color);
    // Text captured from the process's standard output or error streams.
    void (*WriteStdout)(const wxString& text);
    void (*NewLine)();
    void (*SetTitle)(const wxString& title);

    // Tab stops put in front of every line written through the front ends of this copy.
    int Indentation;

    // A copy of this writer whose front ends indent by the given count.
    ConsoleWriter Indent(int count = 1) const;

    // Front ends: each writes one message and returns false, so a failed check can log and give
    // its result in one expression. Narrow formats are UTF-8; in wide formats %s takes a wide
    // string and positional arguments (%1$s) may reorder a translated format.
    bool WriteLine(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    bool WriteLine(ConsoleColor color, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
    bool WriteError(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    bool WriteWarning(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));

    bool WriteLine(const wchar_t* fmt, ...) const;
    bool WriteLine(ConsoleColor color, const wchar_t* fmt, ...) const;
    bool WriteError(const wchar_t* fmt, ...) const;
    bool WriteWarning(const wchar_t* fmt, ...) const;

    bool FormatV(const char* fmt, va_list args) const;
    bool FormatV(const wchar_t* fmt, va_list args) const;

    // Puts count tabs in front of the text and after every line break inside it.
    static wxString AddIndentation(const wxString& text, int count);
};

// Both channels always hold the same writer. DevConsole is written only while DevConsoleEnabled.
extern ConsoleWriter Console;
extern ConsoleWriter DevConsole;
extern bool DevConsoleEnabled;

// The writer installed at program load: text goes to standard error.
extern const ConsoleWriter DebuggerConsoleWriter;

// Installs the writer in Console and then in DevConsole. No lock: called from the GUI thread.
void SetActiveConsoleWriter(const ConsoleWriter& writer);

// Writes to the process's standard error as it was when SaveDebuggerStream ran (before anything
// redirected it), so debugger text never reaches a pipe that feeds the console again.
void WriteToDebugger(const wxString& text);
// Writes every byte to the descriptor, continuing short and interrupted writes; false on an error
// (errno tells which).
bool writeFully(int fd, const void* data, size_t size);
// Keeps a copy of the standard error descriptor for WriteToDebugger; the first call counts. Called
// at start-up and before standard error is redirected.
void SaveDebuggerStream();

// The "emuLog.txt" file, opened elsewhere in binary mode; null while closed.
extern FILE* EmuLogFile;

// Writes a narrow text to EmuLogFile, turning every line feed without a carriage return next to
// it into "\r\n". Does nothing while EmuLogFile is null.
void writeToFile(const char* text);

// The calling thread's current colour (20 at thread start) and indent count (0 at thread start).
ConsoleColor GetThreadConsoleColor();
int GetThreadConsoleIndent();

// Sets the calling thread's colour for the life of the scope; -1 keeps the current colour.
class ConsoleColorGuard
{
protected:
    ConsoleColor m_newColor;
    ConsoleColor m_oldColor;
    bool m_applied;

public:
    explicit ConsoleColorGuard(ConsoleColor color);
    virtual ~ConsoleColorGuard();
    ConsoleColorGuard(const ConsoleColorGuard&) = delete;
    ConsoleColorGuard& operator=(const ConsoleColorGuard&) = delete;

    // Restores the saved colour now; the destructor then does nothing.
    void LeaveScope();
};

// Adds to the calling thread's indent count for the life of the scope.
class ConsoleIndentGuard
{
protected:
    int m_amount;
    bool m_applied;

public:
    explicit ConsoleIndentGuard(int amount = 1);
    virtual ~ConsoleIndentGuard();
    ConsoleIndentGuard(const ConsoleIndentGuard&) = delete;
    ConsoleIndentGuard& operator=(const ConsoleIndentGuard&) = delete;

    void LeaveScope();
};
