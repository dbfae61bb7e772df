#include "Utilities/LogSource.h"

#include "Utilities/FastFormatString.h"

void ConsoleLogSource::DoWrite(const wxString& text) const
{
    Console.WriteLn(text);
}

template <typename CharT>
static bool writeFormatted(const ConsoleLogSource& source, ConsoleColor color, const CharT* fmt, va_list args)
{
    const ConsoleColorGuard guard(color);
    FastFormatUnicode message;
    message.WriteV(fmt, args);
    source.DoWrite(message.ToString());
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
