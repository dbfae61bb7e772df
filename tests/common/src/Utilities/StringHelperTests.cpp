#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/StringHelpers.h"

namespace
{
// Expected values from an independent implementation of the published algorithm.
struct HashCase
{
    std::string bytes;
    u32 expected;
};

TEST(HashString32, MatchesTheReferenceForEveryTailLength)
{
    const HashCase cases[] = {
        {"\x7f", 0xD6F4CB32},         // one-byte tail
        {"\x80", 0xF30533C4},         // a byte of 0x80 or more is added as a negative number
        {"ab", 0x516B8B44},           // two-byte tail
        {"abc", 0xD2BE198A},          // three-byte tail
        {"\x01\x02\xff", 0x994A9CB8}, // three-byte tail with a negative third byte
        {"abcd", 0xDAD8B8DB},         // whole groups only
        {"hello world", 0xA68C6882},  // groups and a tail
    };
    for (const HashCase& c : cases)
        EXPECT_EQ(hashString32(c.bytes.data(), int(c.bytes.size())), c.expected) << c.bytes;
}

TEST(HashString32, EmptyOrNullIsZero)
{
    EXPECT_EQ(hashString32("abc", 0), 0u);
    EXPECT_EQ(hashString32("abc", -4), 0u);
    EXPECT_EQ(hashString32(nullptr, 4), 0u);
    EXPECT_EQ(hashString32(wxString()), 0u);
}

TEST(HashString32, WideTextIsHashedAsUtf16)
{
    // Twice the character count in bytes, whatever the size of wchar_t; a character beyond the
    // basic plane counts as a surrogate pair.
    EXPECT_EQ(hashString32(wxString(L"TEST-00001")), 0x494F4275u);
    EXPECT_EQ(hashString32(wxString(L"\u00e9\u20ac\U0001F600")), 0x60A3CFEEu);
}

struct SplitCase
{
    const wchar_t* text;
    const wchar_t* delims;
    std::vector<std::wstring> pieces;
};

TEST(SplitString, KeepsEveryPieceBetweenDelimiters)
{
    const SplitCase cases[] = {
        {L",a,,b,", L",", {L"", L"a", L"", L"b", L""}}, {L"abc", L",", {L"abc"}}, {L"", L",", {}},
        {L"a b;c", L" ;", {L"a", L"b", L"c"}},          {L",", L",", {L"", L""}},
    };
    for (const SplitCase& c : cases)
    {
        wxArrayString dest;
        dest.Add(L"kept");
        SplitString(dest, c.text, c.delims);
        std::vector<std::wstring> got(dest.begin() + 1, dest.end());
        EXPECT_EQ(dest[0], L"kept");
        EXPECT_EQ(got, c.pieces) << c.text;
    }
}

TEST(JoinString, SkipsEmptyElements)
{
    wxArrayString three;
    three.Add(L"a");
    three.Add(L"");
    three.Add(L"b");
    EXPECT_EQ(JoinString(three, L"; "), L"a; b");

    wxArrayString leadingEmpty;
    leadingEmpty.Add(L"");
    leadingEmpty.Add(L"x");
    EXPECT_EQ(JoinString(leadingEmpty, L","), L"x");
    EXPECT_EQ(JoinString(wxArrayString(), L","), L"");
}

TEST(JoinStringTable, GoesOnAfterAnEmptyEntryAndStopsAtNull)
{
    const wxChar* const filters[] = {L"iso", L"", L"mdf", L"nrg", L"bin", L"img", nullptr, L"after"};
    EXPECT_EQ(JoinStringTable(filters, L";"), L"iso;mdf;nrg;bin;img");
    const wxChar* const none[] = {nullptr};
    EXPECT_EQ(JoinStringTable(none, L";"), L"");
}

TEST(PointerToString, FormatsIntoAPerThreadBuffer)
{
    const wxChar* mine = pointerToString(0x1234abcd);
    EXPECT_STREQ(mine, L"0x1234ABCD");

    std::wstring theirs;
    std::thread other([&] { theirs = pointerToString(0xffffffff); });
    other.join();
    EXPECT_EQ(theirs, L"0xFFFFFFFF");
    EXPECT_STREQ(mine, L"0x1234ABCD") << "another thread's call must not touch this thread's text";

    EXPECT_STREQ(pointerToString(0), L"0x00000000");
}

TEST(GeometryText, PlainSignedDecimals)
{
    EXPECT_EQ(pointToString(wxPoint(-3, 40)), L"-3,40");
    EXPECT_EQ(sizeToString(wxSize(640, 480), L"x"), L"640x480");
    EXPECT_EQ(rectToString(wxRect(1, -2, 300, 400)), L"1,-2,300,400");
}

struct ParsePointCase
{
    const wchar_t* text;
    bool ok;
    wxPoint expected; // the default (7, 8) when parsing fails
};

TEST(TryParsePoint, NeedsTwoWholeNumbers)
{
    const wxPoint def(7, 8);
    const ParsePointCase cases[] = {
        {L"10,-20", true, wxPoint(10, -20)},
        {L" 10,\t20", true, wxPoint(10, 20)}, // white space in front of a number
        {L"1,2,junk", true, wxPoint(1, 2)},   // pieces beyond the needed ones are ignored
        {L"10 ,20", false, def},              // white space after a number
        {L"10,,20", false, def},              // empty piece between two separators
        {L"10", false, def},
        {L"", false, def},
        {L"1,2x", false, def},
        {L"1,+", false, def},
        {L"99999999999,1", false, def}, // out of range
    };
    for (const ParsePointCase& c : cases)
    {
        wxPoint dest(-100, -100);
        EXPECT_EQ(tryParsePoint(dest, c.text, def), c.ok) << c.text;
        EXPECT_EQ(dest, c.expected) << c.text;
    }
    // An embedded NUL ends the C string but not the text: "5\0x" is no number.
    wxPoint dest;
    EXPECT_FALSE(tryParsePoint(dest, wxString(L"5\0x,7", 5), def));
    EXPECT_FALSE(tryParsePoint(dest, wxString(L"5,7\0", 4), def));
    EXPECT_EQ(dest, def);

    wxSize size;
    EXPECT_TRUE(tryParsePoint(size, L"640;480", wxSize(1, 1), L";"));
    EXPECT_EQ(size, wxSize(640, 480));
    EXPECT_FALSE(tryParsePoint(size, L"640,480", wxSize(1, 1), L";"));
    EXPECT_EQ(size, wxSize(1, 1));
}

struct ParseRectCase
{
    const wchar_t* text;
    bool ok;
    wxRect expected;
};

TEST(TryParseRect, NeedsFourWholeNumbers)
{
    const wxRect def(1, 2, 3, 4);
    const ParseRectCase cases[] = {
        {L"10,20,300,400", true, wxRect(10, 20, 300, 400)},
        {L"10,20,300,400,5", true, wxRect(10, 20, 300, 400)},
        {L"10,20,300", false, def},
        {L"10,a,300,400", false, def},
        {L"-10,-20,0,0", true, wxRect(-10, -20, 0, 0)},
    };
    for (const ParseRectCase& c : cases)
    {
        wxRect dest(9, 9, 9, 9);
        EXPECT_EQ(tryParseRect(dest, c.text, def), c.ok) << c.text;
        EXPECT_EQ(dest, c.expected) << c.text;
    }
}

struct AssignmentCase
{
    const wchar_t* line;
    bool isAssignment;
    const wchar_t* lvalue;
    const wchar_t* rvalue;
};

TEST(ParseAssignment, SplitsAtTheFirstEqualsSignAndTrims)
{
    const AssignmentCase cases[] = {
        {L"  key =  value ", true, L"key", L"value"},
        {L"a = b = c", true, L"a", L"b = c"},
        {L"  -- not a comment", true, L"-- not a comment", L""},
        {L"\tword\t", true, L"word", L""},
        {L"=x", true, L"", L"x"},
        {L"", true, L"", L""},
        {L"-- comment = 1", false, L"old-l", L"old-r"},
        {L"// comment", false, L"old-l", L"old-r"},
        {L"; comment", false, L"old-l", L"old-r"},
    };
    for (const AssignmentCase& c : cases)
    {
        wxString lvalue = L"old-l", rvalue = L"old-r";
        EXPECT_EQ(parseAssignment(c.line, lvalue, rvalue), c.isAssignment) << c.line;
        EXPECT_EQ(lvalue, c.lvalue) << c.line;
        EXPECT_EQ(rvalue, c.rvalue) << c.line;

        const ParsedAssignment parsed(c.line);
        EXPECT_EQ(parsed.isAssignment, c.isAssignment) << c.line;
    }
}
// Expected characters as the C library's iconv (and the JIS tables) give them.
TEST(FromShiftJis, DecodesSingleBytesAndPairsAndStopsAtNulOrTheLimit)
{
    struct Case
    {
        std::string bytes;
        size_t limit;
        std::wstring expected;
    };
    const Case cases[] = {
        {"a\x5c\x7e", 8, L"a\u00A5\u203E"},          // yen sign and overline
        {"\xb1\xdf", 8, L"\uFF71\uFF9F"},            // half-width katakana
        {"\x93\xfa\x96\x7b", 8, L"\u65E5\u672C"},    // two JIS X 0208 pairs
        {"ab\0cd", 8, L"ab"},                         // a NUL ends the text
        {"abcd", 2, L"ab"},                            // so does the limit
        {"a\x93", 2, L"a"},                           // a pair cut by the limit is dropped
        {"\x80z\xfdy", 8, L"zy"},                     // bytes that start no character
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromShiftJIS(c.bytes.data(), std::min(c.limit, c.bytes.size())).ToStdWstring(), c.expected)
            << c.bytes;
}
} // namespace
