#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Utilities/FormatCore.h"

namespace
{
std::string ours(const char* format, ...)
{
    std::string out;
    va_list args;
    va_start(args, format);
    formatCore(format, out, args);
    va_end(args);
    return out;
}

// Our exponents always have three digits; the C library writes at least two.
std::string threeDigitExponents(std::string text)
{
    for (size_t i = 0; i + 2 < text.size(); ++i)
    {
        if ((text[i] == 'e' || text[i] == 'E') && (text[i + 1] == '+' || text[i + 1] == '-'))
        {
            size_t digits = 0;
            while (i + 2 + digits < text.size() && isdigit((unsigned char)text[i + 2 + digits]))
                ++digits;
            if (digits > 0 && digits < 3)
                text.insert(i + 2, 3 - digits, '0');
        }
    }
    return text;
}

std::string cText(const std::string& format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    char text[1024];
    vsnprintf(text, sizeof(text), format.c_str(), copy);
    va_end(copy);
    return text;
}

// The C library's text for the same format (one conversion); our 64-bit qualifier "L" is its
// "ll". Its padding leaves room for its shorter exponents, so the width is narrowed by what
// our exponents add.
std::string reference(const char* format, ...)
{
    std::string cFormat;
    for (const char* p = format; *p; ++p)
        cFormat += *p == 'L' ? std::string("ll") : std::string(1, *p);
    va_list args;
    va_start(args, format);
    std::string text = threeDigitExponents(cText(cFormat, args));

    size_t start = cFormat.find('%') + 1;
    while (start < cFormat.size() && std::strchr("-+ #0", cFormat[start]))
        ++start;
    size_t end = start;
    while (end < cFormat.size() && isdigit((unsigned char)cFormat[end]))
        ++end;
    if (end > start)
    {
        std::string bare = cFormat;
        bare.erase(start, end - start);
        const std::string shortText = cText(bare, args);
        const size_t longer = threeDigitExponents(shortText).size() - shortText.size();
        const size_t width = std::stoul(cFormat.substr(start, end - start));
        if (longer > 0)
        {
            std::string narrower = cFormat;
            narrower.replace(start, end - start, width > longer ? std::to_string(width - longer) : "");
            text = threeDigitExponents(cText(narrower, args));
        }
    }
    va_end(args);
    return text;
}

template <typename T, size_t F, size_t V>
void expectSameAsC(const char* const (&formats)[F], const T (&values)[V])
{
    for (const char* format : formats)
        for (const T& value : values)
            EXPECT_EQ(ours(format, value), reference(format, value)) << format << " of " << value;
}

struct Expect
{
    std::string got;
    const char* want;
};

void expectAll(std::initializer_list<Expect> cases)
{
    int row = 0;
    for (const Expect& c : cases)
    {
        EXPECT_EQ(c.got, c.want) << "row " << row;
        ++row;
    }
}
} // namespace

TEST(FormatCore, IntegersMatchTheCLibrary)
{
    const char* const formats[] = {
        "%d",    "%i",   "%5d",   "%-5d|",   "%05d",  "%+d", "% d",  "%+5d", "%-+5d|", "% 05d",
        "%+05d", "%.3d", "%8.3d", "%-8.3d|", "%+.3d", "%u",  "%10u", "%x",   "%X",     "%08x",
        "%-8X|", "%.5x", "%o",    "%12o",    "%.4o",  "%ld", "%lx",  "%1d",
    };
    const int values[] = {0, 1, 7, 42, -42, 255, 4096, -1, 123456789, INT_MAX, INT_MIN};
    expectSameAsC(formats, values);

    // "#" differs from the C library for zero, and for octal with a precision.
    const char* const prefixed[] = {"%#x", "%#10x", "%-#10x|", "%#010x", "%#.5x", "%#o", "%#6o"};
    const int nonZero[] = {1, 8, 255, -1, INT_MIN};
    expectSameAsC(prefixed, nonZero);
}

TEST(FormatCore, SixtyFourBitIntegersMatchTheCLibrary)
{
    const char* const formats[] = {"%Ld",     "%Li",    "%Lu",  "%Lx",  "%LX",    "%Lo",  "%22Ld",
                                   "%-22Ld|", "%022Lx", "%+Ld", "% Ld", "%.25Ld", "%#Lx", "%#Lo"};
    const long long values[] = {1,         -1,       0x123456789ABCDEF0LL, 0x100000000LL, -5000000000LL,
                                LLONG_MAX, LLONG_MIN};
    expectSameAsC(formats, values);
}

TEST(FormatCore, FloatsMatchTheCLibrary)
{
    // Values kept clear of exact binary ties (we round those up, the C library to even) and of
    // integer parts beyond 2^53, whose low digits our digit generation does not reproduce.
    const char* const formats[] = {
        "%f",       "%.0f",     "%.1f",  "%.3f",  "%.10f", "%12.4f", "%-12.4f|", "%012.4f", "%+f",
        "% f",      "%+012.3f", "%#.0f", "%#f",   "%e",    "%.0e",   "%.3e",     "%E",      "%15.3e",
        "%-15.3E|", "%015.3e",  "%+e",   "%#.0e", "%.12e", "%g",     "%.1g",     "%.3g",    "%.10g",
        "%12g",     "%-12g|",   "%+g",   "% g",   "%012g", "%.0g",
    };
    const double values[] = {
        0.0,         1.0,           -1.0, 0.1,   -3.14159265358979, 2.71828182845905, 123456.789, 9.9996,
        0.000123456, 1.23456789e-7, 1e10, -1e-5, 100000.0,          999999.7,         1e6,        0.0001,
        4.5e-5,      12345678.9};
    expectSameAsC(formats, values);

    const char* const exponentForms[] = {"%e", "%.3E", "%.10e", "%g", "%.12g", "%15g"};
    const double extremes[] = {-6.02214076e23, 1e100, 1e-300, DBL_MAX, DBL_MIN, 5e-324};
    expectSameAsC(exponentForms, extremes);

    const char* const words[] = {"%f",     "%e",  "%E",  "%g",    "%G", "%10f",
                                 "%-10e|", "%+f", "% e", "%010f", "%#f"};
    const double notFinite[] = {INFINITY, -INFINITY, NAN};
    expectSameAsC(words, notFinite);
}

TEST(FormatCore, StringsAndCharactersMatchTheCLibrary)
{
    const char* const formats[] = {"%s",       "%10s", "%-10s|", "%.2s", "%10.2s",
                                   "%-10.2s|", "%.0s", "%.10s",  "%1s"};
    const char* const values[] = {"", "a", "hello", "a longer text than ten"};
    expectSameAsC(formats, values);

    const char* const charFormats[] = {"%c", "%5c", "%-5c|", "%1c"};
    const int chars[] = {'x', 'A', ' ', 0xE9};
    expectSameAsC(charFormats, chars);
}

TEST(FormatCore, StarWidthAndPrecisionMatchTheCLibrary)
{
    EXPECT_EQ(ours("%*d|", 6, 42), reference("%*d|", 6, 42));
    EXPECT_EQ(ours("%*d|", -6, 42), reference("%*d|", -6, 42));
    EXPECT_EQ(ours("%-*d|", -6, 42), reference("%-*d|", -6, 42));
    EXPECT_EQ(ours("%.*d", 4, 42), reference("%.*d", 4, 42));
    EXPECT_EQ(ours("%.*d", -3, 42), reference("%.*d", -3, 42));
    EXPECT_EQ(ours("%*.*f|", 10, 2, 3.14159), reference("%*.*f|", 10, 2, 3.14159));
    EXPECT_EQ(ours("%*.*s|", -8, 3, "abcdef"), reference("%*.*s|", -8, 3, "abcdef"));
    EXPECT_EQ(ours("%0*x", 8, 0xBEEF), reference("%0*x", 8, 0xBEEF));
}

TEST(FormatCore, IntegerRulesOfOurOwn)
{
    expectAll({
        {ours("%5d|%-5d|%05d", 42, 42, -42), "   42|42   |-0042"},
        {ours("%#x %#X %#o", 255, 255, 8), "0xff 0xFF 010"},
        {ours("%.3d|%8.3d", 5, 5), "005|     005"},
        {ours("%#x %#o %#5x", 0, 0, 0), "0x0 00   0x0"},     // the prefix even for zero
        {ours("%#.3o", 8), "0010"},                          // the prefix besides the precision's zeros
        {ours("%08.3d|%-08d|", 5, 5), "00000005|5       |"}, // zero-pad despite precision; left wins
        {ours("%.0d|%.*d", 0, -1, 0), "0|0"},                // zero still has its digit
        {ours("%hd %hx %ld", 70000, 0x12345, -70000), "70000 12345 -70000"}, // h and l change nothing
        {ours("%Lx", 0x123456789ABCDEFULL), "123456789abcdef"},
        {ours("%Lo", ~0ULL), "1777777777777777777777"},
        {ours("%p", (void*)0x1234), "00001234"},
        {ours("%6p|%-10p|%p", (void*)0xAB, (void*)0xCD, (void*)0x89ABCDEF), "    ab|cd        |89abcdef"},
    });
}

TEST(FormatCore, FloatRulesOfOurOwn)
{
    expectAll({
        {ours("%e", 1.5), "1.500000e+000"},
        {ours("%g|%g", 0.0001, 0.00001), "0.0001|1e-005"},
        {ours("%g|%g", 100000.0, 1000000.0), "100000|1e+006"},
        {ours("%.0f|%.0f|%.2f|%.1e", 2.5, 0.5, 0.125, 2.25), "3|1|0.13|2.3e+000"}, // ties round up
        {ours("%#.0f|%#.0e", 2.0, 1.5), "2.|2.e+000"},
        {ours("%#g|%#.3g", 100000.0, 123.0), "100000|123"}, // a point is forced only at precision 0
        {ours("%G|%G|%G", 1.5, 0.00001, 0.0), "1.50000|1.00000E-005|0.000000"}, // "G" keeps its zeros
        {ours("%.0G|%.0g", 123.0, 123.0), "1E+002|1e+002"},
        {ours("%f|%e|%g", -0.0, -0.0, -0.0), "0.000000|0.000000e+000|0"}, // minus zero is not negative
        {ours("%.1f|%.2e", 0.95, 9.9951), "1.0|1.00e+001"},               // the digits' carry
        {ours("%Lf", 1.25), "1.250000"},                                  // a double, not a long double
    });
}

TEST(FormatCore, HugePrecisionsStayWithinTheWorkAreas)
{
    // The precision is capped at 340 digits; nothing longer is ever assembled.
    const std::string fixed = ours("%.400f", 1.0);
    EXPECT_EQ(fixed, "1." + std::string(340, '0'));
    EXPECT_EQ(ours("%.*e", 1000, 1.0), "1." + std::string(340, '0') + "e+000");
    EXPECT_EQ(ours("%#.400g", 1e-300).size(), 341u + 5);

    // 309 integer digits; with a long precision the digit area ends the number unrounded.
    const std::string largest = ours("%f", DBL_MAX);
    EXPECT_EQ(largest.size(), 309u + 7);
    EXPECT_EQ(largest.substr(0, 15), "179769313486231");
    EXPECT_EQ(ours("%.340f", -DBL_MAX).size(), 1 + 349u + 1);
    EXPECT_EQ(ours("%.340f", 4.9e-324).size(), 342u);
}

TEST(FormatCore, StringsOfOurOwn)
{
    const std::string text = "standard";
    const std::string* none = nullptr;
    const char* noText = nullptr;
    expectAll({
        {ours("%s|%.2s|%8s|%-8s|", noText, noText, noText, noText), "<NULL>|<N|  <NULL>|<NULL>  |"},
        {ours("%.2s", "longer"), "lo"},
        {ours("%hs|%.3hs|%10hs|%-10hs|", &text, &text, &text, &text), "standard|sta|  standard|standard  |"},
        {ours("%hs", none), "<NULL>"},
    });
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(ours("%hs", &withNul), withNul); // by length, not by NUL

    // A precision bounds what is read: the text need not be terminated within it.
    std::unique_ptr<char[]> unterminated(new char[3]{'a', 'b', 'c'});
    EXPECT_EQ(ours("%.3s|%.2s", unterminated.get(), unterminated.get()), "abc|ab");
}

TEST(FormatCore, AddressConversions)
{
    // Exactly as many bytes as the conversion reads, so a sanitizer build catches a longer read.
    std::unique_ptr<unsigned char[]> ip(new unsigned char[4]{192, 168, 0, 1});
    std::unique_ptr<unsigned char[]> ipDigits(new unsigned char[4]{0, 9, 10, 255});
    std::unique_ptr<unsigned char[]> mac(new unsigned char[6]{0x00, 0x1B, 0xAC, 0x0F, 0xF0, 0xFF});
    expectAll({
        {ours("%a", ip.get()), "192.168.0.1"},
        {ours("%a", ipDigits.get()), "0.9.10.255"},
        {ours("%15a|%-15a|%.2a", ip.get(), ip.get(), ip.get()),
         "    192.168.0.1|192.168.0.1    |192.168.0.1"},
        {ours("%A", ip.get()), "192.168.0.1"},
        {ours("%la|%lA", mac.get(), mac.get()), "00:1b:ac:0f:f0:ff|00:1B:AC:0F:F0:FF"},
        {ours("%19la|%-19la|", mac.get(), mac.get()), "  00:1b:ac:0f:f0:ff|00:1b:ac:0f:f0:ff  |"},
    });
}

TEST(FormatCore, OddConversionsAndEndings)
{
    expectAll({
        {ours("%y|%5y|%%|%5%"), "%y|%y|%|%"},
        {ours("abc%"), "abc%"},
        {ours("abc%-#0 +"), "abc%"},
        {ours("%12"), "%"},
        {ours("%5."), "%"},
        {ours("%.3"), "%"},
        {ours("%L"), "%"},
        {ours("%*", 7), "%"},
        {ours("%lld", 5), "%ld"}, // one qualifier only: the second "l" is an unknown conversion
    });
}

TEST(FormatCore, ReadsArgumentsOnlyAsTheFormatSays)
{
    // Conversions that take nothing leave the next argument for the next conversion.
    EXPECT_EQ(ours("%y%d %%%d %lld%d", 1, 2, 3), "%y1 %2 %ld3");
    // A 64-bit argument is read whole; "h" and "l" read 32 bits.
    EXPECT_EQ(ours("%Ld %d %hd %ld %c", -5000000000LL, 7, 8, 9, 'z'), "-5000000000 7 8 9 z");
    EXPECT_EQ(ours("%s %f %Lx %p %d", "s", 0.5, 0x100000000ULL, (void*)0x10, 11),
              "s 0.500000 100000000 00000010 11");
}

TEST(FormatCore, CountStoresTheWholeLengthThroughItsPointer)
{
    struct
    {
        int before = -1;
        int count = -1;
        int after = -1;
    } slots;
    int second = -1;
    std::string out = "abc";
    appendFormatToString(out, "de%nfg%d%n", &slots.count, 42, &second);
    EXPECT_EQ(out, "abcdefg42");
    EXPECT_EQ(slots.count, 5);
    EXPECT_EQ(second, 9);
    EXPECT_EQ(slots.before, -1);
    EXPECT_EQ(slots.after, -1);
}

TEST(FormatCore, ToStringReplacesAndAppendKeeps)
{
    std::string out = "previous text";
    formatToString(out, "%s=%04X", "pc", 0x1F);
    EXPECT_EQ(out, "pc=001F");
    EXPECT_GE(out.capacity(), 96u);
    appendFormatToString(out, "\t%-6s|%8.8x", "addiu", 0xABC);
    EXPECT_EQ(out, "pc=001F\taddiu |00000abc");
    formatToString(out, "");
    EXPECT_EQ(out, "");
}
