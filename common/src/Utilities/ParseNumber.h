#pragma once

#include <cerrno>
#include <cwchar>

#include <wx/string.h>

// The whole text as a base-10 number: leading white space allowed, at least one digit, nothing
// after the digits (an embedded NUL included: wcstol would stop there), no range overflow.
inline bool parseWholeLong(const wxString& text, long& dest)
{
    const wchar_t* start = text.wc_str();
    wchar_t* end = nullptr;
    errno = 0;
    const long value = wcstol(start, &end, 10);
    if (end == start || end != start + text.length() || errno == ERANGE)
        return false;
    dest = value;
    return true;
}
