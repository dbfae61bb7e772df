/*
 * Answers name queries from a log source's descriptor and sends formatted messages to the console.
 * The Write overloads gather their arguments and call WriteV with DefaultColor; both WriteV
 * overloads meet in writeFormatted, which builds the text and passes it to DoWrite.
 */
#include "Utilities/LogSource.h"

#include "Utilities/FastFormatString.h"
#include "Utilities/Translation.h"

wxString BaseLogSource::GetCategory() const
{
    return wxString();
}

wxString BaseLogSource::GetShortName() const
{
    // A null short name falls back to the full name.
    return Descriptor.ShortName ? wxString(Descriptor.ShortName) : GetName();
}

wxString BaseLogSource::GetName() const
{
    return Descriptor.Name;
}

wxString BaseLogSource::GetDescription() const
{
    return GetTranslationString(Descriptor.Description);
}

bool BaseLogSource::HasDescription() const
{
    return Descriptor.Description != nullptr;
}

void ConsoleLogSource::DoWrite(const wxString& text) const
{
    Console.WriteLn(text);
}

template <typename CharT>
static bool writeFormatted(const ConsoleLogSource& source, ConsoleColor color, const CharT* fmt, va_list args)
{
    // The guard has to stay alive until DoWrite returns, so that the text is printed in this
    // color.
    const ConsoleColorGuard guard(color);
    FastFormatUnicode message;
    message.WriteV(fmt, args);
    source.DoWrite(message.ToString());
    // The result is a constant and says nothing about success.
    return false;
}

bool ConsoleLogSource::WriteV(ConsoleColor color, const char* fmt, va_list args) const
{
    return writeFormatted(*this, color, fmt, args);
}

bool ConsoleLogSource::WriteV(ConsoleColor color, const wchar_t* fmt, va_list args) const
{
    return writeFormatted(*this, color, fmt, args);
}

bool ConsoleLogSource::Write(const char* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    WriteV(DefaultColor, fmt, args);
    va_end(args);
    return false;
}

bool ConsoleLogSource::Write(const wchar_t* fmt, ...) const
{
    va_list args;
    va_start(args, fmt);
    WriteV(DefaultColor, fmt, args);
    va_end(args);
    return false;
}
