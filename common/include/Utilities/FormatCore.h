#pragma once

#include <cstdarg>
#include <string>

// The printf-style formatter of the disassemblers: it decides the look of their text, so it is
// our own rather than the C library's. It differs from printf in places:
// - "L" selects 64-bit integers ("h" and "l" change nothing); floating conversions take a double.
// - "%hs" takes a pointer to a std::string; a null string pointer prints "<NULL>".
// - "%a" prints 4 bytes as an IPv4 address, "%la" 6 bytes as a MAC address ("%A": upper case).
// - "%p" is bare hexadecimal, 8 digits with zero-padding unless a width is given.
// - Exponents have three digits; rounding is half-up on the decimal digits.
// - "#" always adds its prefix ("0x" in lower case), and the "0" flag pads even with a precision.
// - Anything unknown after "%" is written as it stands.
// No format attribute: the compiler's printf checks would reject "%a" and "%hs".

// Appends the formatted text to the string.
void formatCore(const char* format, std::string& out, va_list args);

// Replaces the string's contents with the formatted text.
void formatToString(std::string& out, const char* format, ...);

// Appends the formatted text to the string's contents.
void appendFormatToString(std::string& out, const char* format, ...);
