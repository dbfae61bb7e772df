#include "Utilities/Utf8Text.h"

namespace
{
// The number of bytes a sequence starting with lead has, 0 for a byte that starts none.
int sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// Whether the byte may follow at position index (1-based) of the sequence: the second byte's range
// depends on the lead (no overlong forms, no surrogates, nothing above U+10FFFF).
bool validContinuation(unsigned char lead, int index, unsigned char byte)
{
    if (index == 1)
    {
        if (lead == 0xE0)
            return byte >= 0xA0 && byte <= 0xBF;
        if (lead == 0xED)
            return byte >= 0x80 && byte <= 0x9F;
        if (lead == 0xF0)
            return byte >= 0x90 && byte <= 0xBF;
        if (lead == 0xF4)
            return byte >= 0x80 && byte <= 0x8F;
    }
    return (byte & 0xC0) == 0x80;
}
} // namespace

void appendUtf8Lossy(wxString& out, std::string& carry, const char* data, size_t length, bool final)
{
    std::string bytes;
    bytes.swap(carry);
    bytes.append(data, length);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n)
    {
        const unsigned char lead = b[i];
        const int len = sequenceLength(lead);
        if (len == 0)
        {
            out += wxUniChar(0xFFFD);
            ++i;
            continue;
        }
        int good = 1;
        while (good < len && i + good < n && validContinuation(lead, good, b[i + good]))
            ++good;
        if (good == len)
        {
            u32 code = len == 1 ? lead : lead & (0xFF >> (len + 1));
            for (int k = 1; k < len; ++k)
                code = (code << 6) | (b[i + k] & 0x3F);
            out += wxUniChar(code);
            i += len;
        }
        else if (i + good == n && !final)
        {
            // A valid start cut by the end of the read: the rest comes with the next one.
            carry.assign(bytes, i, std::string::npos);
            return;
        }
        else
        {
            out += wxUniChar(0xFFFD);
            i += good;
        }
    }
}
