/*
 * Replaces the active console writer with one that appends each call to a shared list, so a test
 * can compare the exact sequence of output operations. The fixture empties the list and installs
 * the writer before each test, then puts DebuggerConsoleWriter back. Tests build expected entries
 * with the same helper functions the writer uses and compare them with calls().
 */
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Console.h"

// A console writer that records what reaches it, installed for the length of a test.
struct RecordedCall
{
    std::wstring op; // "WriteLn", "SetColor", ...
    std::wstring text;
    // Stays -1 for operations that carry no colour, so equality can compare all three fields for
    // every kind of call.
    int color = -1;

    bool operator==(const RecordedCall& other) const
    {
        return op == other.op && text == other.text && color == other.color;
    }
};

inline void PrintTo(const RecordedCall& call, std::ostream* os)
{
    *os << wxString(call.op).utf8_str() << "(" << wxString(call.text).utf8_str() << ", " << call.color << ")";
}

inline std::vector<RecordedCall>& recordedCalls()
{
    // A static inside an inline function is one object for the whole program, so every source file
    // that includes this header sees the same list.
    static std::vector<RecordedCall> calls;
    return calls;
}

inline RecordedCall writeLnCall(const std::wstring& text)
{
    return {L"WriteLn", text, -1};
}

inline RecordedCall setColorCall(int color)
{
    return {L"SetColor", L"", color};
}

inline ConsoleWriter makeRecordingWriter()
{
    // The initialisers are matched to the writer's members by position, so their order must follow
    // the declaration of ConsoleWriter. The lambdas capture nothing and reach the list through
    // recordedCalls().
    return ConsoleWriter{
        [](const wxString& text) {
            recordedCalls().push_back({L"Write", text.ToStdWstring(), -1});
        },
        [](const wxString& text) { recordedCalls().push_back(writeLnCall(text.ToStdWstring())); },
        [](ConsoleColor color) { recordedCalls().push_back(setColorCall(color)); },
        [](const wxString& text) {
            recordedCalls().push_back({L"WriteStdout", text.ToStdWstring(), -1});
        },
        []() {
            recordedCalls().push_back({L"NewLine", L"", -1});
        },
        [](const wxString& text) {
            recordedCalls().push_back({L"SetTitle", text.ToStdWstring(), -1});
        },
        0,
    };
}

class RecordingConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        recordedCalls().clear();
        SetActiveConsoleWriter(makeRecordingWriter());
    }
    void TearDown() override
    {
        // The writer is replaced before the list is emptied, so later output does not add to it.
        SetActiveConsoleWriter(DebuggerConsoleWriter);
        recordedCalls().clear();
    }

    static std::vector<RecordedCall>& calls() { return recordedCalls(); }
};
