#pragma once

#include <cstdarg>

#include "Utilities/Console.h"

// The fixed texts of a log source: what the dialogs list and the ini keys are built from.
struct LogSourceDescriptor
{
    const wxChar* ShortName; // null: the name stands in
    const wxChar* Name;
    const wxChar* Description; // English, translated when asked for; may be null
    const char* Prefix;        // the line prefix of trace sources; null for console sources
};

// A named source of diagnostic lines that can be switched on and off. The emulation code asks
// IsActive before it formats a line, so a switched-off source costs one test. This plain kind
// only carries the switch; its owner writes the lines itself.
//
// Sources are constant-initialised globals (the constructors are constexpr) and trivially
// destructible, so threads may log through them during static construction and destruction of
// other files. They are never deleted through a base pointer, hence no virtual destructor.
class BaseLogSource
{
public:
    LogSourceDescriptor Descriptor;
    bool Enabled = false;

    constexpr explicit BaseLogSource(const LogSourceDescriptor& descriptor) : Descriptor(descriptor) {}

    // Empty for console sources; trace sources give their processor group ("EE.Disasm").
    virtual wxString GetCategory() const;
    virtual bool IsActive() const { return Enabled; }
    virtual wxString GetShortName() const;
    virtual wxString GetName() const;
    // The translated description, or an empty text when there is none.
    virtual wxString GetDescription() const;
    virtual bool HasDescription() const;
};

// A console source with a text colour of its own; its lines go to the program log.
class ConsoleLogSource : public BaseLogSource
{
public:
    ConsoleColor DefaultColor;

    constexpr ConsoleLogSource(const LogSourceDescriptor& descriptor, ConsoleColor color)
        : BaseLogSource(descriptor), DefaultColor(color)
    {
    }
    // A source whose short name and name are both the given name, without a description.
    constexpr ConsoleLogSource(const wxChar* name, ConsoleColor color)
        : ConsoleLogSource(LogSourceDescriptor{name, name, nullptr, nullptr}, color)
    {
    }

    // Writes a built line through Console's WriteLn, unindented.
    virtual void DoWrite(const wxString& text) const;

    // Formats in the source's colour and ends in DoWrite. Returns false. The caller checks
    // IsActive first.
    bool Write(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    bool Write(const wchar_t* fmt, ...) const;

    // Formats in the given colour (-1 keeps the thread's colour) and ends in DoWrite. Returns false.
    bool WriteV(ConsoleColor color, const char* fmt, va_list args) const;
    bool WriteV(ConsoleColor color, const wchar_t* fmt, va_list args) const;
};
