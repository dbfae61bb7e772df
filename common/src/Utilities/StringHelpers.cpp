/*
 * Hashes, splits, joins, formats and parses text. The point, size and rectangle parsers share one
 * path: SplitString cuts the text, parseNumbers converts the pieces into a local array, and the
 * destination gets either the complete result or the default. Formatting a pointer uses a
 * per-thread buffer, while the other formatters return strings of their own.
 */
#include "Utilities/StringHelpers.h"

#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cwchar>

#include "ParseNumber.h"
#include "Utilities/FastFormatString.h"
#include "Utilities/TlsVariable.h"

namespace
{
u32 get16bits(const u8* d)
{
    return u32(d[0]) | (u32(d[1]) << 8);
}

// The tail bytes are added as signed chars; converting through s32 keeps the shifts defined.
u32 signedByte(u8 b)
{
    // 0x41 stays 0x41, but 0x80 becomes 0xFFFFFF80.
    return u32(s32(s8(b)));
}
} // namespace

u32 hashString32(const void* data, int lengthInBytes)
{
    // Null, empty and negative-length input all hash to 0.
    if (!data || lengthInBytes <= 0)
        return 0;

    const u8* src = static_cast<const u8*>(data);
    // Seeding with the length makes it part of the hash, so inputs that differ only in trailing
    // zero bytes start out different.
    u32 hash = u32(lengthInBytes);
    const int rem = lengthInBytes & 3;

    // Each group of four bytes is read as two little-endian halves, independent of the machine's
    // byte order and of alignment.
    for (int groups = lengthInBytes >> 2; groups > 0; --groups, src += 4)
    {
        hash += get16bits(src);
        const u32 tmp = (get16bits(src + 2) << 11) ^ hash;
        hash = (hash << 16) ^ tmp;
        hash += hash >> 11;
    }

    // The 0 to 3 bytes left after the groups. For the UTF-16 text "A" (bytes 41 00) there is no
    // group, and case 2 gives 2 + 0x41 = 0x43, then 0x21843, then 0x21844.
    switch (rem)
    {
        case 3:
            hash += get16bits(src);
            hash ^= hash << 16;
            hash ^= signedByte(src[2]) << 18;
            hash += hash >> 11;
            break;
        case 2:
            hash += get16bits(src);
            hash ^= hash << 11;
            hash += hash >> 17;
            break;
        case 1:
            hash += signedByte(src[0]);
            hash ^= hash << 10;
            hash += hash >> 1;
            break;
    }

    // Final mixing, so that the last bytes read also affect the high bits. The shifts and their
    // order define the hash value; changing any of them changes the results.
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 4;
    hash += hash >> 17;
    hash ^= hash << 25;
    hash += hash >> 6;
    return hash;
}

u32 hashString32(const wxString& text)
{
    // Characters outside the basic plane become surrogate pairs, as in any UTF-16 text.
    const wxScopedCharBuffer utf16 = text.mb_str(wxMBConvUTF16LE());
    // The length is in bytes and always even here, so the tail is either empty or 2 bytes.
    return hashString32(utf16.data(), int(utf16.length()));
}

// Appends to dest without clearing it. Every character of delims is a separator by itself, and
// empty pieces are kept: "a,,b" gives "a", "" and "b", and "a," gives "a" and "". Empty text adds
// nothing.
void SplitString(wxArrayString& dest, const wxString& src, const wxString& delims)
{
    if (src.empty())
        return;

    size_t start = 0;
    for (;;)
    {
        const size_t cut = src.find_first_of(delims, start);
        if (cut == wxString::npos)
        {
            dest.Add(src.substr(start));
            return;
        }
        dest.Add(src.substr(start, cut - start));
        start = cut + 1;
    }
}

wxString JoinString(const wxArrayString& src, const wxString& separator)
{
    wxString dest;
    for (const wxString& item : src)
    {
        // Empty items get no separator, so joining the pieces of "a,,b" with a comma gives "a,b",
        // not the original text.
        if (item.empty())
            continue;
        if (!dest.empty())
            dest += separator;
        dest += item;
    }
    return dest;
}

// The table ends at a null pointer; a null table gives an empty string. Empty entries are skipped
// as in JoinString.
wxString JoinStringTable(const wxChar* const* src, const wxString& separator)
{
    wxString dest;
    for (; src && *src; ++src)
    {
        if (**src == 0)
            continue;
        if (!dest.empty())
            dest += separator;
        dest += *src;
    }
    return dest;
}

namespace
{
typedef pxMiniCharBuffer<32> PointerTextBuffer;

// Each thread's buffer starts as a copy of the zeroed initial value.
class PointerTextTls : public Threading::BaseTlsVariable<PointerTextBuffer>
{
protected:
    void CreateInstance(PointerTextBuffer* result) const override { new (result) PointerTextBuffer{}; }
};
} // namespace

// The result points into the calling thread's buffer, and that thread's next call overwrites it.
// Copy it to keep it.
const wxChar* pointerToString(u32 value)
{
    static PointerTextTls buffers;
    wxChar* chars = buffers.GetPtr()->chars;
    swprintf(chars, 32, L"0x%08X", value);
    return chars;
}

wxString pointToString(const wxPoint& src, const wxString& separator)
{
    return wxString::Format(L"%d%s%d", src.x, separator, src.y);
}

wxString sizeToString(const wxSize& src, const wxString& separator)
{
    return wxString::Format(L"%d%s%d", src.GetWidth(), separator, src.GetHeight());
}

// With a comma, position (1, 2) and size 3 by 4 give "1,2,3,4", the order in which tryParseRect
// reads the pieces.
wxString rectToString(const wxRect& src, const wxString& separator)
{
    return pointToString(src.GetPosition(), separator) + separator + sizeToString(src.GetSize(), separator);
}

namespace
{
bool parseWholeNumber(const wxString& text, int& dest)
{
    long value = 0;
    // The range test matters where long is wider than int; without it, the cast below would change
    // the value.
    if (!parseWholeLong(text, value) || value < INT_MIN || value > INT_MAX)
        return false;
    dest = int(value);
    return true;
}

// Parses the first count pieces of the text; false unless every one of them is a number.
bool parseNumbers(const wxString& src, const wxString& separators, int* dest, size_t count)
{
    wxArrayString pieces;
    SplitString(pieces, src, separators);
    // Surplus pieces are ignored: a pair read from "1,2,3" is 1 and 2. "1,,2" fails, because its
    // second piece is empty.
    if (pieces.size() < count)
        return false;
    for (size_t i = 0; i < count; ++i)
    {
        // A failure here can leave dest partly filled, which is why callers pass a local array.
        if (!parseWholeNumber(pieces[i], dest[i]))
            return false;
    }
    return true;
}

template <typename T>
bool tryParsePair(T& dest, const wxString& src, const T& defval, const wxString& separators)
{
    // Set first, so that every failure leaves the default in dest.
    dest = defval;
    int parts[2];
    if (!parseNumbers(src, separators, parts, 2))
        return false;
    dest = T(parts[0], parts[1]);
    return true;
}
} // namespace

bool tryParsePoint(wxPoint& dest, const wxString& src, const wxPoint& defval, const wxString& separators)
{
    return tryParsePair(dest, src, defval, separators);
}

bool tryParsePoint(wxSize& dest, const wxString& src, const wxSize& defval, const wxString& separators)
{
    return tryParsePair(dest, src, defval, separators);
}

bool tryParseRect(wxRect& dest, const wxString& src, const wxRect& defval, const wxString& separators)
{
    dest = defval;
    int parts[4];
    if (!parseNumbers(src, separators, parts, 4))
        return false;
    dest = wxRect(parts[0], parts[1], parts[2], parts[3]);
    return true;
}

bool parseAssignment(const wxString& src, wxString& lvalue, wxString& rvalue)
{
    // Comment lines return false and leave both outputs untouched. The prefix must be at the very
    // start, as src is not trimmed first.
    if (src.StartsWith(L"--") || src.StartsWith(L"//") || src.StartsWith(L";"))
        return false;

    // Only the first equals sign splits: "a = b=c" gives "a" and "b=c". Without one, the whole
    // text becomes lvalue and rvalue is empty, still with a true result.
    const size_t eq = src.find(L'=');
    if (eq == wxString::npos)
    {
        lvalue = src;
        rvalue.clear();
    }
    else
    {
        lvalue = src.substr(0, eq);
        rvalue = src.substr(eq + 1);
        rvalue.Trim(true).Trim(false);
    }
    lvalue.Trim(true).Trim(false);
    return true;
}

ParsedAssignment::ParsedAssignment(const wxString& src)
{
    isAssignment = parseAssignment(src, lvalue, rvalue);
}

wxString fromShiftJIS(const char* text, size_t n)
{
    size_t length = 0;
    // Stops at n or at the first NUL, so text need not be terminated within n bytes.
    while (length < n && text[length])
        ++length;
    wxString out;
    iconv_t cd = iconv_open("WCHAR_T", "SHIFT_JIS");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return out;
    // iconv takes a non-const input pointer but does not write through it.
    char* in = const_cast<char*>(text);
    size_t inLeft = length;
    wchar_t buffer[256];
    // Each pass converts at most one buffer of text, and iconv advances in and inLeft past what it
    // consumed. Output produced before an error is appended as well, so one bad sequence does not
    // lose the text ahead of it.
    while (inLeft > 0)
    {
        char* outPtr = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof(buffer);
        const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, (sizeof(buffer) - outLeft) / sizeof(wchar_t));
        if (r == static_cast<size_t>(-1) && errno != E2BIG)
        {
            // An invalid or cut-off sequence: drop its first byte and go on.
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}
