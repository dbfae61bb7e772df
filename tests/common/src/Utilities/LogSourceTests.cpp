/*
 * Checks how a log source resolves its descriptor's texts and what a write to a console source
 * sends to the console writer. The console tests compare the recorded calls as a whole, so the
 * colour change, the line and the return to colour 20 must come in exactly that order. The thread
 * source is a global shared between tests, so a test that enables it must disable it again.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingWriter.h"
#include "Utilities/LogSource.h"
#include "Utilities/PxThreadLog.h"

namespace
{
// A null short name falls back to the full name, so the second case yields "Only a name" for both.
// A null description reads as empty text, and HasDescription tells that case apart.
TEST(LogSourceDescriptors, NamesFallBackAndDescriptionsMayBeAbsent)
{
    const struct
    {
        LogSourceDescriptor descriptor;
        const wchar_t* shortName;
        const wchar_t* description;
        bool hasDescription;
    } cases[] = {
        {{L"EEout", L"EE Console", L"Shows text.", nullptr}, L"EEout", L"Shows text.", true},
        {{nullptr, L"Only a name", L"Described.", nullptr}, L"Only a name", L"Described.", true},
        {{L"Bare", L"Bare source", nullptr, nullptr}, L"Bare", L"", false},
    };
    for (const auto& c : cases)
    {
        const BaseLogSource source(c.descriptor);
        EXPECT_EQ(source.GetShortName(), c.shortName);
        EXPECT_EQ(source.GetName(), c.descriptor.Name);
        // No locale is installed: the English text comes back.
        EXPECT_EQ(source.GetDescription(), c.description);
        EXPECT_EQ(source.HasDescription(), c.hasDescription);
        EXPECT_TRUE(source.GetCategory().empty());
    }
}

using ConsoleLogSourceTest = RecordingConsoleTest;

TEST_F(ConsoleLogSourceTest, WriteUsesTheSourceColourAndEndsInDoWrite)
{
    // Records the formatted text and then forwards it to the base class, so one Write can be
    // checked both at DoWrite and at the console. The list is mutable because DoWrite is const.
    struct Captured : ConsoleLogSource
    {
        mutable std::vector<std::wstring> lines;
        Captured() : ConsoleLogSource(LogSourceDescriptor{L"cap", L"Captured", nullptr, nullptr}, 9) {}
        void DoWrite(const wxString& text) const override
        {
            lines.push_back(text.ToStdWstring());
            ConsoleLogSource::DoWrite(text);
        }
    } source;

    EXPECT_FALSE(source.Write("(thread:%s) %d", "EE Core", 3));
    EXPECT_FALSE(source.Write(L"wide %s", L"text"));
    EXPECT_EQ(source.lines, (std::vector<std::wstring>{L"(thread:EE Core) 3", L"wide text"}));
    EXPECT_EQ(calls(), (std::vector<RecordedCall>{setColorCall(9), writeLnCall(L"(thread:EE Core) 3"),
                                                  setColorCall(20), setColorCall(9),
                                                  writeLnCall(L"wide text"), setColorCall(20)}));
}

TEST_F(ConsoleLogSourceTest, ThreadSourceStartsOffAndFollowsItsSwitch)
{
    EXPECT_EQ(logSourcePxThread.GetShortName(), L"pxThread");
    EXPECT_EQ(logSourcePxThread.GetName(), L"pxThread");
    EXPECT_EQ(logSourcePxThread.GetDescription(), L"Threading activity: start, detach, sync, deletion, etc.");
    // Colour 0 is passed on like any other: the write below still records a setColorCall(0) before
    // its line.
    EXPECT_EQ(logSourcePxThread.DefaultColor, 0);
    EXPECT_FALSE(logSourcePxThread.IsActive());

    logSourcePxThread.Enabled = true;
    EXPECT_TRUE(logSourcePxThread.IsActive());
    logSourcePxThread.Write("(thread:%s) started", "Main/UI");
    logSourcePxThread.Enabled = false;
    EXPECT_EQ(calls(), (std::vector<RecordedCall>{setColorCall(0), writeLnCall(L"(thread:Main/UI) started"),
                                                  setColorCall(20)}));
}

TEST_F(ConsoleLogSourceTest, ThreadSourceWarningsAndErrorsHaveTheirColours)
{
    logSourcePxThread.Enabled = true;
    logSourcePxThread.Msg(L"T", L"note");
    logSourcePxThread.Warn(L"T", L"warning");
    logSourcePxThread.Error(L"T", L"error");
    // Switched off before the comparison, so the shared source is inactive again whatever the
    // result.
    logSourcePxThread.Enabled = false;
    EXPECT_EQ(calls(), (std::vector<RecordedCall>{
                           setColorCall(0), writeLnCall(L"(thread:T) note"), setColorCall(20),
                           setColorCall(18), writeLnCall(L"(thread:T) warning"), setColorCall(20),
                           setColorCall(11), writeLnCall(L"(thread:T) error"), setColorCall(20)}));
}
} // namespace
