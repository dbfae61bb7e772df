/*
 * Implements a printf-style formatter that appends to a std::string. formatCore walks the format,
 * copies plain text in runs, parses flags, width, precision and one qualifier letter, then passes
 * the argument to the helper for that conversion. Integers are built digit by digit in
 * formatInteger. Floating values go through makeDigits into decimal digits, are laid out in a
 * NumberText and are then padded by formatFloat. The helpers share no mutable state beyond the
 * output string and the buffers they are handed. The two variadic wrappers differ in that
 * formatToString empties the string first and appendFormatToString keeps what is there.
 */
#include "Utilities/FormatCore.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Single bits, so formatCore can collect them in any order with |= and a helper can drop one from
// its own copy, as formatInteger does with FlagZeroPad when the text is left-aligned.
enum FormatFlag : int
{
    FlagZeroPad = 1,
    FlagSign = 2, // set by the signed and floating conversions
    FlagPlus = 4,
    FlagSpace = 8,
    FlagLeft = 16,
    FlagSpecial = 32,
    FlagLarge = 64, // set by the upper-case conversions
};

const char lowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char upperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Decimal digits of one floating value: the 309 integer digits of the largest double and room
// for fraction digits after them.
constexpr int digitAreaSize = 349;
// Keeps every digit count within the digit area ("g" may ask for up to three more digits than
// its precision), so no precision can run the conversion off its work areas.
constexpr int maxFloatPrecision = 340;
// The longest number the capped precision allows: all of the digit area, a point, an exponent.
constexpr int numberAreaSize = digitAreaSize + 8;

// Zero means "not a flag" and is what ends the flag loop in formatCore. Since '0' counts as a flag
// here, the zero in "%08x" is taken before the width 8 is read.
int flagOf(char c)
{
    switch (c)
    {
        case '0':
            return FlagZeroPad;
        case '+':
            return FlagPlus;
        case ' ':
            return FlagSpace;
        case '-':
            return FlagLeft;
        case '#':
            return FlagSpecial;
        default:
            return 0;
    }
}

// A plain range test does not depend on the locale and accepts negative char values, which isdigit
// would not without a cast.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A run of decimal digits; saturates instead of overflowing.
int readNumber(const char*& p)
{
    // The wide type holds INT_MAX * 10 + 9, so the check after each step comes in time. A run such
    // as "99999999999" yields 2147483647, and p still moves past all of its digits.
    long long value = 0;
    while (isDigit(*p))
    {
        value = value * 10 + (*p++ - '0');
        if (value > INT_MAX)
            value = INT_MAX;
    }
    return int(value);
}

// Zero and negative counts add nothing. Callers rely on this: they subtract from the width freely
// and pass on whatever is left, including the -1 that stands for no width.
void pad(std::string& out, long long count, char c)
{
    if (count > 0)
        out.append(size_t(count), c);
}

// Width is long long throughout: a width or precision near INT_MAX must not overflow the
// subtractions below.
void formatInteger(std::string& out, bool negative, uint64_t magnitude, unsigned base, long long width,
                   long long precision, int flags)
{
    const char* digits = (flags & FlagLarge) ? upperDigits : lowerDigits;
    // Zeros on the right would change the number's value, so left alignment cancels zero padding.
    if (flags & FlagLeft)
        flags &= ~FlagZeroPad;
    const char padChar = (flags & FlagZeroPad) ? '0' : ' ';

    char sign = 0;
    if (flags & FlagSign)
    {
        if (negative)
            sign = '-';
        else if (flags & FlagPlus)
            sign = '+';
        else if (flags & FlagSpace)
            sign = ' ';
        if (sign)
            --width;
    }
    // The prefix is charged to the width here but written further down, after any space padding.
    // Both places must agree on its length: two characters for base 16, one for base 8.
    if (flags & FlagSpecial)
    {
        if (base == 16)
            width -= 2;
        else if (base == 8)
            width -= 1;
    }

    char text[24]; // 64 bits in octal are 22 digits
    int count = 0;
    // The body runs at least once, so a magnitude of zero still gives "0". Digits are stored
    // lowest first and read backwards when written out. A base below 8 could need more room than
    // text has.
    do
    {
        text[count++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    // An absent precision (-1) or one that is too small becomes the digit count, so from here on
    // precision is the number of digits to print, leading zeros included.
    if (precision < count)
        precision = count;
    width -= precision;

    // Space padding must precede the sign and the prefix, whereas zero padding must follow them.
    // Setting width to 0 keeps the later pad calls from padding again.
    if (!(flags & (FlagZeroPad | FlagLeft)))
    {
        pad(out, width, ' ');
        width = 0;
    }
    if (sign)
        out += sign;
    if (flags & FlagSpecial)
    {
        if (base == 8)
            out += '0';
        else if (base == 16)
            out += "0x"; // lower case even with upper-case digits
    }
    // For 255 with "%#08x" the prefix leaves a width of 6 and the two digits leave 4, so four
    // zeros follow "0x" and the result is "0x0000ff".
    if (!(flags & FlagLeft))
    {
        pad(out, width, padChar);
        width = 0;
    }
    // With "%6.4d" and 42, two spaces have already been written; this adds two zeros and the
    // digits complete "  0042".
    pad(out, precision - count, '0');
    while (count > 0)
        out += text[--count];
    // Width is still positive here only for left-aligned numbers.
    pad(out, width, ' ');
}

// Text aligned in the width by spaces.
void formatText(std::string& out, const char* text, size_t length, long long width, int flags)
{
    const long long spaces = width - (long long)length;
    if (!(flags & FlagLeft))
        pad(out, spaces, ' ');
    out.append(text, length);
    if (flags & FlagLeft)
        pad(out, spaces, ' ');
}

void formatString(std::string& out, const char* text, size_t length, long long width, int precision,
                  int flags)
{
    // The precision is an upper limit. A std::string carries its own length, so embedded zero
    // characters are copied like others.
    if (precision >= 0 && length > size_t(precision))
        length = size_t(precision);
    formatText(out, text, length, width, flags);
}

void formatCString(std::string& out, const char* text, long long width, int precision, int flags)
{
    // The replacement text obeys width and precision as well: a null pointer with "%.3s" prints
    // "<NU".
    if (!text)
        text = "<NULL>";
    // Reads no further than the precision allows: the text need not be terminated within it.
    const size_t length = precision < 0 ? std::strlen(text) : strnlen(text, size_t(precision));
    formatText(out, text, length, width, flags);
}

void formatIpv4(std::string& out, const unsigned char* address, long long width, int flags)
{
    char text[16];
    int length = 0;
    for (int i = 0; i < 4; ++i)
    {
        if (i != 0)
            text[length++] = '.';
        const unsigned n = address[i];
        if (n >= 100)
            text[length++] = lowerDigits[n / 100];
        // Testing n rather than the tens digit keeps an inner zero: 105 gives "105", while 7 gives
        // just "7".
        if (n >= 10)
            text[length++] = lowerDigits[n / 10 % 10];
        text[length++] = lowerDigits[n % 10];
    }
    formatText(out, text, size_t(length), width, flags);
}

void formatMac(std::string& out, const unsigned char* address, long long width, int flags)
{
    const char* digits = (flags & FlagLarge) ? upperDigits : lowerDigits;
    // Six pairs of hex digits and five colons fill this exactly.
    char text[17];
    int length = 0;
    for (int i = 0; i < 6; ++i)
    {
        if (i != 0)
            text[length++] = ':';
        text[length++] = digits[address[i] >> 4];
        text[length++] = digits[address[i] & 15];
    }
    formatText(out, text, size_t(length), width, flags);
}

// Stands for 0.DIGITS times ten to the power of point, without a terminator: 123.45 is "12345"
// with point 3, and 0.05 is "5" with point -1.
struct DecimalDigits
{
    char chars[digitAreaSize];
    int length;
    int point; // digits before the decimal point; negative for leading zeros after it
};

// The decimal digits of x (finite, not negative): `count` significant digits, or (fixed) `count`
// digits after the point, rounded half-up on the decimal digits.
void makeDigits(double x, int count, bool fixed, DecimalDigits& out)
{
    char* digits = out.chars;
    int length = 0;
    int point = 0;
    double whole;
    double fraction = std::modf(x, &whole);
    if (whole != 0)
    {
        // From the right; the 0.03 absorbs the error of the quotient's fractional part.
        int first = digitAreaSize;
        while (whole != 0)
        {
            // For 123 the quotient 12.3 splits into 12, kept in whole, and about 0.3; (0.3 + 0.03)
            // * 10 truncates to the digit 3.
            const double digit = std::modf(whole / 10, &whole);
            digits[--first] = char('0' + int((digit + 0.03) * 10));
        }
        length = point = digitAreaSize - first;
        // The digits were built against the right end of the area; the code below expects the
        // leading one at index 0. The ranges may overlap, hence memmove.
        std::memmove(digits, digits + first, size_t(length));
    }
    else if (fraction > 0)
    {
        // Skips leading zeros so that the first digit extracted is significant. For 0.05 one step
        // makes fraction 0.5 and point -1. Zero must not enter this loop, as it would never reach
        // 1.
        for (double scaled; (scaled = fraction * 10) < 1; fraction = scaled)
            --point;
    }
    out.point = point;

    // The index of the first digit to drop. In fixed form the integer digits count too: 123.456
    // with two decimals has point 3, so end is 5 and "123456" is rounded at its last digit to
    // "12346".
    int end = count + (fixed ? point : 0);
    // The value lies too far below the last requested decimal to round up to it, as 0.0004 with
    // two decimals does. Length 0 tells putFixedForm to print zeros.
    if (end < 0)
    {
        out.length = 0;
        return;
    }
    // One digit past the end decides the rounding.
    while (length <= end && length < digitAreaSize)
    {
        double digit;
        fraction = std::modf(fraction * 10, &digit);
        digits[length++] = char('0' + int(digit));
    }
    if (end >= digitAreaSize)
    {
        // More digits than the area holds (a huge value in fixed form): kept unrounded.
        out.length = digitAreaSize;
        return;
    }

    // Adding 5 to the dropped digit pushes it past '9' exactly when it is 5 or more, and the carry
    // then runs left. For 9.99 with one decimal, "999" becomes "100", point goes from 1 to 2 and
    // end from 2 to 3, giving "10.0".
    int pos = end;
    digits[pos] += 5;
    while (digits[pos] > '9')
    {
        digits[pos] = '0';
        if (pos > 0)
        {
            ++digits[--pos];
        }
        else
        {
            digits[0] = '1';
            ++out.point;
            if (fixed)
                ++end; // the value gained an integer digit; digits[end] is already '0'
        }
    }
    out.length = end;
}

// One formatted floating number without its sign.
struct NumberText
{
    char chars[numberAreaSize];
    int length = 0;

    void put(char c)
    {
        // Characters beyond the area are dropped, so length never exceeds numberAreaSize.
        if (length < numberAreaSize)
            chars[length++] = c;
    }
};

void putExponentForm(NumberText& text, double x, int precision, bool upper)
{
    DecimalDigits digits;
    // One digit stands before the point, hence precision + 1 significant digits. 1234.5 with
    // precision 2 gives "123" and point 4, printed as "1.23e+003".
    makeDigits(x, precision + 1, false, digits);
    text.put(digits.chars[0]);
    if (precision > 0)
    {
        text.put('.');
        for (int i = 1; i <= precision; ++i)
            text.put(digits.chars[i]);
    }
    text.put(upper ? 'E' : 'e');
    // Zero has no leading digit to count from; its point of 0 would otherwise print as exponent
    // -1.
    int exponent = x == 0 ? 0 : digits.point - 1;
    text.put(exponent < 0 ? '-' : '+');
    if (exponent < 0)
        exponent = -exponent;
    // The exponent has three digits even when it is small, which is enough for the range of a
    // double.
    text.put(char('0' + exponent / 100 % 10));
    text.put(char('0' + exponent / 10 % 10));
    text.put(char('0' + exponent % 10));
}

void putFixedForm(NumberText& text, double x, int precision)
{
    DecimalDigits digits;
    makeDigits(x, precision, true, digits);
    // Nothing survived the rounding, as with 0.004 at two decimals: the result is "0.00".
    if (digits.length == 0)
    {
        text.put('0');
        if (precision > 0)
        {
            text.put('.');
            for (int i = 0; i < precision; ++i)
                text.put('0');
        }
    }
    else if (digits.point <= 0)
    {
        // A non-empty result with no integer digits implies a precision above zero, so the point
        // written here is followed by digits. For 0.05 with two decimals, point -1 adds one zero
        // before the "5".
        text.put('0');
        text.put('.');
        for (int i = 0; i < -digits.point; ++i)
            text.put('0');
        for (int i = 0; i < digits.length; ++i)
            text.put(digits.chars[i]);
    }
    else
    {
        for (int i = 0; i < digits.length; ++i)
        {
            // The point is written only when a digit follows it, so precision 0 prints a bare
            // integer.
            if (i == digits.point)
                text.put('.');
            text.put(digits.chars[i]);
        }
    }
}

// Inserts a point after the integer digits unless one is present, ahead of an exponent if there is
// one: "1e+005" becomes "1.e+005".
void forceDecimalPoint(NumberText& text)
{
    int at = 0;
    while (at < text.length && text.chars[at] != 'e' && text.chars[at] != 'E')
    {
        if (text.chars[at] == '.')
            return;
        ++at;
    }
    if (text.length == numberAreaSize)
        return;
    std::memmove(text.chars + at + 1, text.chars + at, size_t(text.length - at));
    text.chars[at] = '.';
    ++text.length;
}

// Trailing zeros after the point go, and the point when nothing follows it; an exponent stays.
void removeTrailingZeros(NumberText& text)
{
    const char* point = static_cast<const char*>(std::memchr(text.chars, '.', size_t(text.length)));
    // Without a point the zeros belong to the integer part, as in "100", and must stay.
    if (!point)
        return;
    int exponent = int(point - text.chars);
    while (exponent < text.length && text.chars[exponent] != 'e' && text.chars[exponent] != 'E')
        ++exponent;
    int keep = exponent;
    // Stops at the point at the latest, so integer digits are not reached. "1.500e+010" keeps
    // "1.5" and the exponent is moved up behind it; "2.000" becomes "2".
    while (text.chars[keep - 1] == '0')
        --keep;
    if (text.chars[keep - 1] == '.')
        --keep;
    std::memmove(text.chars + keep, text.chars + exponent, size_t(text.length - exponent));
    text.length -= exponent - keep;
}

void formatFloat(std::string& out, double x, char conversion, long long width, int precision, int flags)
{
    const bool upper = conversion == 'E' || conversion == 'G';
    const bool general = conversion == 'g' || conversion == 'G';
    // Infinity and NaN are words: never zero-padded.
    const bool finite = std::isfinite(x);
    if ((flags & FlagLeft) || !finite)
        flags &= ~FlagZeroPad;
    const char padChar = (flags & FlagZeroPad) ? '0' : ' ';

    char sign = 0;
    // makeDigits needs a value that is not negative, so the sign is split off here and written
    // separately, before any zero padding.
    if (x < 0)
    {
        sign = '-';
        x = -x;
    }
    else if (flags & FlagPlus)
        sign = '+';
    else if (flags & FlagSpace)
        sign = ' ';
    if (sign)
        --width;

    if (precision < 0)
        precision = 6;
    else if (precision == 0 && general)
        precision = 1; // "G" too: no significant digit at all has no exponent form
    // Must come before the conversions below, since their buffers are sized for the capped value.
    if (precision > maxFloatPrecision)
        precision = maxFloatPrecision;

    NumberText text;
    if (!finite)
    {
        const char* word = std::isnan(x) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        for (int i = 0; i < 3; ++i)
            text.put(word[i]);
    }
    else
    {
        if (general)
        {
            DecimalDigits digits;
            // The form is chosen from the rounded digits, because rounding can raise the exponent.
            // 99.6 with "%.2g" rounds to "10" with point 3, so its exponent 2 exceeds 1 and it
            // prints as "1e+002".
            makeDigits(x, precision, false, digits);
            const int exponent = digits.point - 1;
            if (exponent < -4 || exponent > precision - 1)
                putExponentForm(text, x, precision - 1, upper);
            else
                putFixedForm(text, x, precision - digits.point);
        }
        else if (conversion == 'f')
            putFixedForm(text, x, precision);
        else
            putExponentForm(text, x, precision, upper);

        if ((flags & FlagSpecial) && precision == 0)
            forceDecimalPoint(text);
        if (conversion == 'g' && !(flags & FlagSpecial))
            removeTrailingZeros(text);
    }

    width -= text.length;
    if (!(flags & (FlagZeroPad | FlagLeft)))
    {
        pad(out, width, ' ');
        width = 0;
    }
    if (sign)
        out += sign;
    if (!(flags & FlagLeft))
    {
        pad(out, width, padChar);
        width = 0;
    }
    out.append(text.chars, size_t(text.length));
    pad(out, width, ' ');
}
} // namespace

// Appends to out without clearing it. The arguments must match the conversions in number, order
// and type, since nothing here can check them. After the return, the caller should do no more with
// args than va_end.
void formatCore(const char* format, std::string& out, va_list args)
{
    const char* p = format;
    while (*p)
    {
        if (*p != '%')
        {
            const char* run = p;
            while (*p && *p != '%')
                ++p;
            out.append(run, size_t(p - run));
            continue;
        }

        ++p;
        int flags = 0;
        while (int flag = flagOf(*p))
        {
            flags |= flag;
            ++p;
        }

        // -1 means no width was given, which "%p" tests for below.
        long long width = -1;
        if (isDigit(*p))
            width = readNumber(p);
        else if (*p == '*')
        {
            ++p;
            width = va_arg(args, int);
            if (width < 0)
            {
                // A negative width argument means left alignment in its absolute value. Negating
                // is done in long long, so INT_MIN does not overflow.
                flags |= FlagLeft;
                width = -width;
            }
        }

        int precision = -1;
        if (*p == '.')
        {
            // A point with no number after it means precision 0, and a negative argument counts as
            // 0 too; only a missing point leaves -1.
            ++p;
            if (isDigit(*p))
                precision = readNumber(p);
            else if (*p == '*')
            {
                ++p;
                precision = va_arg(args, int);
                if (precision < 0)
                    precision = 0;
            }
            else
                precision = 0;
        }

        char qualifier = 0;
        // One letter at most is taken. In "%lld" the second 'l' reaches the default case, which
        // echoes it and reads no argument, so 64-bit values need "L".
        if (*p == 'h' || *p == 'l' || *p == 'L')
            qualifier = *p++;

        unsigned base = 10;
        // Cases that end in continue have written their output and moved p past the conversion.
        // Those that break only set base and flags for the shared integer code after the switch.
        switch (*p)
        {
            case '\0':
                // The format ends inside the conversion: stop at its end.
                out += '%';
                return;

            case 'c':
            {
                // A char is promoted to int in a variadic call, so it must be read as int. Passing
                // the length 1 lets a zero character through.
                const char c = char(va_arg(args, int));
                formatText(out, &c, 1, width, flags);
                ++p;
                continue;
            }

            case 's':
                // "%hs" takes a pointer to a std::string, not to characters; the plain form takes
                // a terminated C string.
                if (qualifier == 'h')
                {
                    const std::string* text = va_arg(args, const std::string*);
                    if (text)
                        formatString(out, text->data(), text->size(), width, precision, flags);
                    else
                        formatCString(out, nullptr, width, precision, flags);
                }
                else
                    formatCString(out, va_arg(args, const char*), width, precision, flags);
                ++p;
                continue;

            case 'p':
                // Without a width, pointers are zero-padded to their full size: 16 digits where a
                // pointer has 8 bytes.
                if (width == -1)
                {
                    width = 2 * int(sizeof(void*));
                    flags |= FlagZeroPad;
                }
                formatInteger(out, false, uintptr_t(va_arg(args, void*)), 16, width, precision, flags);
                ++p;
                continue;

            case 'n':
                *va_arg(args, int*) = int(out.size());
                ++p;
                continue;

            case 'A':
                flags |= FlagLarge;
                [[fallthrough]];
            case 'a':
            {
                // The argument points to raw bytes in print order: six for "%la", printed as hex
                // pairs, otherwise four, printed as dotted decimal. The upper-case conversion
                // affects only the hex letters.
                const unsigned char* address = va_arg(args, const unsigned char*);
                if (qualifier == 'l')
                    formatMac(out, address, width, flags);
                else
                    formatIpv4(out, address, width, flags);
                ++p;
                continue;
            }

            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G':
                formatFloat(out, va_arg(args, double), *p, width, precision, flags);
                ++p;
                continue;

            case 'o':
                base = 8;
                break;
            case 'X':
                flags |= FlagLarge;
                [[fallthrough]];
            case 'x':
                base = 16;
                break;
            case 'd':
            case 'i':
                flags |= FlagSign;
                break;
            case 'u':
                break;

            case '%':
                out += '%';
                ++p;
                continue;

            default:
                // An unknown conversion is echoed with its percent sign and consumes no argument;
                // flags, width and precision already parsed are not repeated.
                out += '%';
                out += *p++;
                continue;
        }

        // Integer conversions: only "L" reads 64 bits.
        bool negative = false;
        uint64_t magnitude;
        if (flags & FlagSign)
        {
            const int64_t value = qualifier == 'L' ? va_arg(args, int64_t) : va_arg(args, int);
            negative = value < 0;
            // Negating in unsigned arithmetic gives the right magnitude even for the smallest
            // int64_t, whose negation does not fit the signed type.
            magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
        }
        else
            magnitude = qualifier == 'L' ? va_arg(args, uint64_t) : va_arg(args, unsigned);
        formatInteger(out, negative, magnitude, base, width, precision, flags);
        ++p;
    }
}

void formatToString(std::string& out, const char* format, ...)
{
    // Happens before the arguments are read, so none of them may point into out.
    out.clear();
    out.reserve(96); // one disassembly line
    va_list args;
    va_start(args, format);
    formatCore(format, out, args);
    va_end(args);
}

// Builds a line from several calls. No argument should refer to out itself, because appending can
// move its storage while the text is being read.
void appendFormatToString(std::string& out, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    formatCore(format, out, args);
    va_end(args);
}
