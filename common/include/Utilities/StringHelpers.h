#pragma once

#include <wx/arrstr.h>
#include <wx/gdicmn.h>

#include "Utilities/Types.h"

// Hash of a byte string (SuperFastHash, bit for bit); 0 for null data or a length of 0 or less.
u32 hashString32(const void* data, int lengthInBytes);
// Hash of the text's UTF-16 encoding (little-endian), the form in which stored keys are defined;
// wxString holds 4-byte characters here, so hashing its raw bytes would give other values.
u32 hashString32(const wxString& text);

// Appends every piece of the text between delimiter characters, empty pieces included; an empty
// text appends nothing.
void SplitString(wxArrayString& dest, const wxString& src, const wxString& delims);
// The non-empty elements joined by the separator.
wxString JoinString(const wxArrayString& src, const wxString& separator);
// The non-empty entries of a null-terminated list joined by the separator.
wxString JoinStringTable(const wxChar* const* src, const wxString& separator);

// "0x%08X" of the value in a per-thread buffer, valid until the same thread calls again.
const wxChar* pointerToString(u32 value);

wxString pointToString(const wxPoint& src, const wxString& separator = L",");
wxString sizeToString(const wxSize& src, const wxString& separator = L",");
// Position, separator, size.
wxString rectToString(const wxRect& src, const wxString& separator = L",");

// The destination first receives the default; it receives the parsed numbers only when every
// needed piece is a whole decimal number. Pieces beyond the needed ones are ignored.
bool tryParsePoint(wxPoint& dest, const wxString& src, const wxPoint& defval = wxDefaultPosition,
                   const wxString& separators = L",");
bool tryParsePoint(wxSize& dest, const wxString& src, const wxSize& defval = wxDefaultSize,
                   const wxString& separators = L",");
bool tryParseRect(wxRect& dest, const wxString& src, const wxRect& defval = wxRect(),
                  const wxString& separators = L",");

// One "key = value" line of the line-oriented text formats. False for a comment line ("--", "//"
// or ";" at its very start), which leaves the outputs untouched. A line without "=" is all lvalue.
bool parseAssignment(const wxString& src, wxString& lvalue, wxString& rvalue);

struct ParsedAssignment
{
    wxString lvalue;
    wxString rvalue;
    bool isAssignment;

    explicit ParsedAssignment(const wxString& src);
};

// Decodes at most n bytes of Shift_JIS text (JIS X 0201 single bytes, with 0x5C the yen sign and
// 0x7E the overline; JIS X 0208 pairs), stopping at a NUL byte. Bytes that start no valid
// character are skipped.
wxString fromShiftJIS(const char* text, size_t n);
