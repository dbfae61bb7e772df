/*
 * Writes log lines tagged with a thread name. Msg, Warn and Error differ only in the colour they
 * hand to WriteIn, which drops the line when the source is inactive. They return false whether or
 * not anything was written.
 */
#include "Utilities/PxThreadLog.h"

PxThreadLogSource logSourcePxThread;

namespace
{
constexpr ConsoleColor ColorWarning = 18;
constexpr ConsoleColor ColorError = 11;

bool writeFormatted(const ConsoleLogSource& source, ConsoleColor color, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    source.WriteV(color, fmt, args);
    va_end(args);
    return false;
}
} // namespace

bool PxThreadLogSource::WriteIn(ConsoleColor color, const wxString& thrname, const wxChar* msg) const
{
    // The message is passed as an argument and not as the format, so percent signs in it are not
    // interpreted.
    if (IsActive())
        writeFormatted(*this, color, L"(thread:%s) %s", thrname.wc_str(), msg);
    return false;
}

bool PxThreadLogSource::Msg(const wxString& thrname, const wxChar* msg) const
{
    return WriteIn(DefaultColor, thrname, msg);
}

bool PxThreadLogSource::Warn(const wxString& thrname, const wxChar* msg) const
{
    return WriteIn(ColorWarning, thrname, msg);
}

bool PxThreadLogSource::Error(const wxString& thrname, const wxChar* msg) const
{
    return WriteIn(ColorError, thrname, msg);
}
