/*
 * Tests FixedInt, a number stored as a whole count of hundredths, in its conversions to and from
 * text. Printing gives exactly two decimals, parsing is strict and leaves the destination alone on
 * failure, and every printed value must read back unchanged.
 */
#include <gtest/gtest.h>

#include "Utilities/Exceptions.h"
#include "Utilities/FixedInt.h"

namespace
{
TEST(FixedInt, ToStringHasExactlyTwoDecimals)
{
    const struct
    {
        // In hundredths, so 150 prints as 1.50. For -5 the whole part is 0 and has no sign, so the
        // minus must be written separately to get -0.05.
        s32 raw;
        const wchar_t* text;
    } cases[] = {
        {150, L"1.50"}, {105, L"1.05"}, {200, L"2.00"},   {5994, L"59.94"},
        {0, L"0.00"},   {7, L"0.07"},   {-150, L"-1.50"}, {-5, L"-0.05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixedInt(c.raw).ToString(), c.text) << c.raw;
}

TEST(FixedInt, TryFromStringReadsWholeAndFraction)
{
    const struct
    {
        const wchar_t* text;
        bool ok;
        // Digits after the second decimal are cut, not rounded: 1.999999 gives 199.
        s32 raw; // 42 (the untouched destination) where parsing fails
    } cases[] = {
        {L"1.05", true, 105},     {L"2", true, 200},          {L".5", true, 50},
        {L"1.234", true, 123},    {L"59.94", true, 5994},     {L"1.", true, 100},
        {L"", false, 42},         {L"1.999999", true, 199},   {L"-1.50", true, -150},
        {L".", false, 42},        {L"4834.-2183", false, 42}, {L"1.+5", false, 42},
        {L"1. 5", false, 42},     {L"-.5", false, 42},        {L"1.2345678x", false, 42},
        {L"-0.05", true, -5},     {L"1.x", false, 42},        {L"x", false, 42},
        {L"1.5 ", false, 42},     {L"1 .5", false, 42},       {L"99999999999", false, 42},
        {L"30000000", false, 42}, // whole part fits a long, the hundredths do not fit 32 bits
    };
    for (const auto& c : cases)
    {
        FixedInt value(42);
        EXPECT_EQ(FixedInt::TryFromString(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value.Raw, c.raw) << c.text;
    }
    FixedInt value(42);
    // The explicit length keeps the NUL and the x in the string. A parser that stopped at the NUL
    // would see "1.5" and accept it.
    EXPECT_FALSE(FixedInt::TryFromString(wxString(L"1.5\0x", 5), value)); // embedded NUL
    EXPECT_EQ(value.Raw, 42);
}

TEST(FixedInt, ToStringReadsBack)
{
    // INT32_MIN is the hard case, as its magnitude does not fit in 32 signed bits.
    for (s32 raw : {105, -105, 1, -1, 123456, INT32_MAX, INT32_MIN})
        EXPECT_EQ(FixedInt::FromString(FixedInt(raw).ToString()), FixedInt(raw)) << raw;
}

TEST(FixedInt, FromStringThrowsParseError)
{
    try
    {
        FixedInt::FromString(L"1.x");
        FAIL() << "no exception";
    }
    catch (const Exception::ParseError& ex)
    {
        EXPECT_EQ(ex.DiagMsg(), L"Parse error on FixedInt<100>::FromString");
    }
}
} // namespace
