/*
 * Tests the assertion macros through replaceable handlers that record into two global vectors
 * instead of printing. The fixture empties the vectors and installs the recording handler before
 * each of its tests, then resets the handler to null. One global object asserts while it is being
 * constructed, before main, and keeps its findings in its own strings, so the fixture's clearing
 * does not touch them.
 */
#include <thread>

#include <gtest/gtest.h>

#include "Utilities/Assertions.h"
#include "Utilities/Threading.h"

namespace
{
std::vector<AssertionSite> reported;
std::vector<std::wstring> messages;

// A null message is stored as "<null>", since a std::wstring cannot be built from a null pointer.
// Returning false asks for no break.
bool recordingHandler(const AssertionSite& site, const wxChar* msg)
{
    reported.push_back(site);
    messages.push_back(msg ? msg : L"<null>");
    return false;
}

// Asserts again from inside every report, without end.
bool recursingHandler(const AssertionSite& site, const wxChar* msg)
{
    // Recording comes before the nested failure, so the number of messages equals the number of
    // reports that reached the handler.
    recordingHandler(site, msg);
    pxFail(L"nested");
    return false;
}

// Built during static initialisation, before the utilities library's own globals (the test objects
// come first in the link): the thread lookup and an assertion report must already work there.
struct EarlyAssertion
{
    std::wstring threadName;
    std::wstring report;

    EarlyAssertion()
    {
        threadName = GetCurrentThreadName().ToStdWstring();
        // The vectors are defined above in this same file, so they are already constructed. The
        // report is formatted inside the handler, so the thread lookup runs before main too.
        AssertHandler = [](const AssertionSite& site, const wxChar* msg)
        {
            messages.push_back(site.ToString(msg).ToStdWstring());
            return false;
        };
        pxFail(L"before main");
        AssertHandler = nullptr;
        // If no report arrived, the string stays empty and the test at the end fails, where back()
        // on an empty vector would be undefined.
        if (!messages.empty())
            report = messages.back();
        messages.clear();
    }
} earlyAssertion;

class Assertions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reported.clear();
        messages.clear();
        AssertHandler = recordingHandler;
    }
    // Null selects the default handler.
    void TearDown() override { AssertHandler = nullptr; }
};
} // namespace

TEST_F(Assertions, MacrosDescribeTheSiteAndGoOn)
{
    int evaluations = 0;
    // The increment shows that the condition is evaluated once: a second evaluation would leave 2
    // and break the count checked below.
    pxAssert(++evaluations == 1);
    EXPECT_TRUE(reported.empty());
    // The next line must stay directly below this one, because it derives this line's number from
    // its own.
    pxAssert(evaluations == 2);
    const int line = __LINE__ - 1;
    pxAssertMsg(evaluations > 5, L"too few");
    pxFail(L"unconditional");
    pxAssertDev(false, nullptr);

    ASSERT_EQ(reported.size(), 4u);
    EXPECT_EQ(evaluations, 1);
    EXPECT_TRUE(wxString(reported[0].srcfile).EndsWith(L"AssertionTests.cpp"));
    EXPECT_EQ(reported[0].line, line);
    EXPECT_STREQ(reported[0].condition, L"evaluations == 2");
    EXPECT_NE(std::string(reported[0].function).find("MacrosDescribeTheSiteAndGoOn"), std::string::npos);
    EXPECT_STREQ(reported[1].condition, L"evaluations > 5");
    EXPECT_STREQ(reported[2].condition, L"false");
    EXPECT_EQ(messages, (std::vector<std::wstring>{L"<null>", L"too few", L"unconditional", L"<null>"}));
}

TEST_F(Assertions, ReportText)
{
    // Null function and condition and an absent message each leave their line out of the report.
    const AssertionSite bare{L"common/src/Utilities/x.cpp", nullptr, nullptr, 12};
    EXPECT_EQ(bare.ToString(),
              L"common/src/Utilities/x.cpp(12) : assertion failed:\n    Thread:    Main/UI\n");

    const AssertionSite full{L"a.cpp", "void f()", L"p != 0", 3};
    wxString other;
    // A new thread that was given no name reports as Unknown. The percent sign must come through
    // unchanged, so the message is not used as a format.
    std::thread([&] { other = full.ToString(L"100% broken"); }).join();
    EXPECT_EQ(other, L"a.cpp(3) : assertion failed:\n"
                     L"    Function:  void f()\n"
                     L"    Thread:    Unknown\n"
                     L"    Condition: p != 0\n"
                     L"    Message:   100% broken\n");
}

TEST_F(Assertions, AtMostTwoNestedReportsPerThread)
{
    AssertHandler = recursingHandler;
    // The handler fails again from inside each report: "outer" and "nested" are recorded, and the
    // third level is dropped, which ends the recursion.
    pxFail(L"outer");
    EXPECT_EQ(messages, (std::vector<std::wstring>{L"outer", L"nested"}));

    // The depth is back to 0: the next assertion is reported again, twice deep.
    pxFail(L"again");
    EXPECT_EQ(messages.size(), 4u);

    // Another thread has its own depth.
    size_t otherThreadReports = 0;
    std::thread(
        [&]
        {
            // The main thread is waiting in join, so the shared vector has one user at a time.
            messages.clear();
            pxFail(L"thread");
            otherThreadReports = messages.size();
        })
        .join();
    EXPECT_EQ(otherThreadReports, 2u);
}

TEST_F(Assertions, ABreakRequestWithoutDebuggerGoesOn)
{
    // Returning true asks for a break; without a debugger the code after pxFail must still run.
    AssertHandler = [](const AssertionSite& site, const wxChar* msg)
    {
        recordingHandler(site, msg);
        return true;
    };
    pxFail(L"break please");
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(Assertions, DefaultHandlerWritesTheReportToStandardError)
{
    AssertHandler = nullptr;
    testing::internal::CaptureStderr();
    // The check below finds this line's number by counting back two lines, so the distance between
    // them must not change.
    pxAssertMsg(1 + 1 == 3, L"arithmetic");
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("(" + std::to_string(__LINE__ - 2) + ") : assertion failed:\n"), std::string::npos);
    EXPECT_NE(output.find("    Condition: 1 + 1 == 3\n    Message:   arithmetic\n"), std::string::npos);
}

// Uses no fixture, because the results were collected before main.
TEST(AssertionsBeforeMain, ThreadNameAndReportWorkInAStaticConstructor)
{
    EXPECT_EQ(earlyAssertion.threadName, L"Main/UI");
    EXPECT_NE(earlyAssertion.report.find(
                  L"    Thread:    Main/UI\n    Condition: false\n    Message:   before main\n"),
              std::wstring::npos)
        << earlyAssertion.report;
}
