#pragma once

#include <string>

#include "Utilities/Types.h"

// Appends the text of UTF-8 bytes to out. Bytes that are no UTF-8 become U+FFFD; an incomplete
// sequence at the end is left in carry (and taken first by the next call) unless final is set.
void appendUtf8Lossy(wxString& out, std::string& carry, const char* data, size_t length, bool final);
