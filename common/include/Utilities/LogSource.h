#pragma once

#include <cstdarg>

#include "Utilities/Console.h"

// A switchable source of console lines. Only the formatted write is here yet; descriptors,
// names for the dialogs and the trace-log family come with the log sources themselves.
class ConsoleLogSource
{
public:
    const wxChar* Name;
    ConsoleColor DefaultColor;
    bool Enabled = false;

    ConsoleLogSource(const wxChar* name, ConsoleColor color) : Name(name), DefaultColor(color) {}
    virtual ~ConsoleLogSource() = default;

    virtual bool IsActive() const { return Enabled; }

    // Writes a built line; console sources write it through Console's WriteLn, unindented.
    virtual void DoWrite(const wxString& text) const;

    // Formats in the given colour (-1 keeps the thread's colour) and ends in DoWrite. Returns false.
    bool WriteV(ConsoleColor color, const char* fmt, va_list args) const;
    bool WriteV(ConsoleColor color, const wchar_t* fmt, va_list args) const;
};
