#pragma once

#include "Utilities/Types.h"

// A two-decimal fixed-point number: a signed count of hundredths (1.5 is held as 150).
struct FixedInt
{
    static constexpr int Precision = 100;

    s32 Raw = 0;

    constexpr FixedInt() = default;
    constexpr explicit FixedInt(s32 hundredths) : Raw(hundredths) {}

    constexpr bool operator==(const FixedInt& other) const { return Raw == other.Raw; }
    constexpr bool operator!=(const FixedInt& other) const { return Raw != other.Raw; }

    // The whole part, a point and exactly two decimals ("1.05", "-0.50").
    wxString ToString() const;

    // "2", ".5", "1.234" (digits beyond the second are dropped); false for anything that is not a
    // number ("", ".", a sign or blank after the point), leaving dest unchanged.
    static bool TryFromString(const wxString& src, FixedInt& dest);
    // Throws Exception::ParseError where TryFromString fails.
    static FixedInt FromString(const wxString& src);
};
