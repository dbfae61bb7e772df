#include "Utilities/FixedInt.h"

#include <climits>

#include "ParseNumber.h"
#include "Utilities/Exceptions.h"

wxString FixedInt::ToString() const
{
    // The sign goes in front: "%d.%02d" of whole and remainder would give "-1.-50" for -150.
    const s64 magnitude = Raw < 0 ? -s64(Raw) : s64(Raw);
    return wxString::Format(L"%s%lld.%02lld", Raw < 0 ? L"-" : L"", magnitude / Precision,
                            magnitude % Precision);
}

bool FixedInt::TryFromString(const wxString& src, FixedInt& dest)
{
    const wxString wholeText = src.BeforeFirst(L'.');
    const wxString allFracText = src.AfterFirst(L'.');
    // A number has a digit, and its decimals are digits only: "", "." and "1.-5" are none.
    if (wholeText.empty() && allFracText.empty())
        return false;
    for (const wxUniChar c : allFracText)
        if (c < L'0' || c > L'9')
            return false;
    const wxString fracText = allFracText.Left(5);

    long whole = 0;
    if (!wholeText.empty() && !parseWholeLong(wholeText, whole))
        return false;

    long frac = 0;
    if (!fracText.empty() && !parseWholeLong(fracText, frac))
        return false;

    s64 scaled = 0;
    if (frac != 0)
    {
        long divisor = 1;
        for (size_t i = 0; i < fracText.length(); ++i)
            divisor *= 10;
        scaled = s64(frac) * Precision / divisor;
    }

    // The fraction takes the sign of the whole part, so "-1.50" is -150 and reads back what
    // ToString wrote.
    const bool negative = wxString(wholeText).Trim(false).StartsWith(L"-");
    const s64 value = s64(whole) * Precision + (negative ? -scaled : scaled);
    if (value < INT32_MIN || value > INT32_MAX)
        return false;

    dest.Raw = s32(value);
    return true;
}

FixedInt FixedInt::FromString(const wxString& src)
{
    FixedInt result;
    if (!TryFromString(src, result))
        throw Exception::ParseError().SetDiagMsg(
            wxString::Format(L"Parse error on FixedInt<%d>::FromString", Precision));
    return result;
}
