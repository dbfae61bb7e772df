/*
 * Pins the build to 32-bit pointers and four-byte wide characters.
 */
#include <gtest/gtest.h>
#include <wx/string.h>
TEST(Smoke, Is32Bit) { EXPECT_EQ(sizeof(void*), 4u); EXPECT_EQ(sizeof(wchar_t), 4u); EXPECT_EQ(wxString(L"ab").Len(), 2u); }
