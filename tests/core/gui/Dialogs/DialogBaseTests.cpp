/*
 * Checks the shared building blocks of the dialogs: text wrapping, busy cursor scopes, sizer and
 * button helpers, and the position a named dialog keeps in the settings. Text measures are passed
 * in as functions of ten pixels or one pixel per character, so the expected line breaks can be
 * worked out by hand. Windows are created on the heap and released through Destroy() or Close().
 * The position test also swaps the global configuration for a file of its own.
 */
#include <algorithm>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/fileconf.h>
#include <wx/frame.h>

#include "core/gui/GuiTestHarness.h"
#include "Widgets/pxStaticText.h"
#include "Widgets/wxDialogWithHelpers.h"
#include "Widgets/wxGuiTools.h"

using namespace GuiTest;

namespace
{
// Every character is ten pixels wide and every line twelve high, whatever fonts are installed.
wxSize tenPixelsPerChar(const wxWindow*, const wxString& text)
{
    // The longest line sets the width and the line count the height: "ab\ncde" measures 30 by 24.
    // An empty text still counts as one line, 0 by 12.
    int widest = 0, lines = 1, current = 0;
    for (wxUniChar c : text)
    {
        if (c == L'\n')
        {
            ++lines;
            current = 0;
            continue;
        }
        current += 10;
        widest = std::max(widest, current);
    }
    return wxSize(widest, 12 * lines);
}

// Lets a test hit a limit to the exact pixel, which steps of ten could not do. Widths are
// multiples of ten, so the division loses nothing.
wxSize onePixelPerChar(const wxWindow* window, const wxString& text)
{
    const wxSize ten = tenPixelsPerChar(window, text);
    return wxSize(ten.GetWidth() / 10, ten.GetHeight());
}

class NamedDialog : public wxDialogWithHelpers
{
public:
    NamedDialog(wxWindow* parent, const pxDialogFlags& flags) : wxDialogWithHelpers(parent, L"Named", flags)
    {
    }
    // This name is the stem of the settings key, as in "TestBox_Pos", and of the window name
    // "Dialog:TestBox".
    wxString WindowName() const override { return L"TestBox"; }
};

// A settings file of the test's own, the application's global configuration while it lives.
class ConfigScope
{
public:
    ConfigScope()
    {
        // Positions saved by an earlier run would otherwise make the "nothing is written" check
        // fail.
        if (wxFileExists(path()))
            wxRemoveFile(path());
        // The previous global configuration is deleted, not kept, so nothing is put back when the
        // scope ends.
        delete wxConfigBase::Set(
            new wxFileConfig(wxEmptyString, wxEmptyString, path(), wxEmptyString, wxCONFIG_USE_LOCAL_FILE));
    }
    // Leaves the program without a global configuration, so config() may be used only while the
    // scope lives.
    ~ConfigScope() { delete wxConfigBase::Set(nullptr); }
    static wxString path() { return wxGetCwd() + L"/positions.ini"; }
    wxConfigBase& config() { return *wxConfigBase::Get(false); }
};
} // namespace

TEST(TextLineWrapper, WrapsAtBreakCharactersOnATableOfTextsAndWidths)
{
    struct Case
    {
        const wchar_t* text;
        int width;
        const wchar_t* expected;
    };
    // With ten pixels per character, "hello world" needs 110 and fits at exactly that width. In
    // "a,b" at 15 the comma stays with its "a" although "a," is 20 wide: a break character is not
    // moved to the next line. "aa bb cc" needs 80, and at 55 the last break that fits is after "aa
    // bb", which is 50.
    const Case cases[] = {
        {L"", 100, L""},
        {L"hello world", 60, L"hello\nworld"}, // the blank is on neither line
        {L"hello world", 110, L"hello world"}, // fits exactly
        {L"a,b", 15, L"a,\nb"},                // a comma ends its line
        {L"a/b/c", 25, L"a/\nb/\nc"},          // so does a slash: a wrapped path loses nothing
        {L"/home/u/Documents", 80, L"/home/u/\nDocuments"},
        {L"aa bb cc", 55, L"aa bb\ncc"}, // cut at the last break of the line
        {L"ab\n", 100, L"ab\n"},         // a closing line feed stays
        {L"one\n\ntwo", 100, L"one\n\ntwo"},
        {L"tiny enormousword end", 50, L"tiny\nenormousword\nend"}, // a long word stays whole
        {L"enormousword", 20, L"enormousword"},
        {L"one two\nthree four", -1, L"one two\nthree four"}, // negative: line feeds only
        {L"one two three", 0, L"one\ntwo\nthree"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pxTextWrapper(wxEmptyString, tenPixelsPerChar).Wrap(nullptr, c.text, c.width).GetResult(),
                  c.expected)
            << "text \"" << c.text << "\" at width " << c.width;
}

TEST(TextLineWrapper, IndentsOnlyContinuationLinesMadeByWrapping)
{
    // "aaa bbb" is 70 wide and is broken at 40, so "bbb" gets the two blanks. "ccc" follows a line
    // feed of the text itself and gets none. The count of three covers both kinds of line.
    pxTextWrapper wrapper(L"  ", tenPixelsPerChar);
    wrapper.Wrap(nullptr, L"aaa bbb\nccc", 40);
    EXPECT_EQ(wrapper.GetResult(), L"aaa\n  bbb\nccc");
    EXPECT_EQ(wrapper.GetLineCount(), 3);
}

TEST(WrappedText, HeadingWrapsToTheWidthLessItsMargins)
{
    // 500 - 2 * 4 - 79: twice 0.08f of 500 lies just below 80.
    auto* frame = new wxFrame(nullptr, wxID_ANY, L"Heading");
    auto* panel = new wxPanel(frame);                     // a frame would size its only child to itself
    const wxString fits = wxString(L'a', 411) + L" b";    // 413 pixels
    const wxString tooWide = wxString(L'a', 412) + L" b"; // 414 pixels
    auto* heading = new pxHeadingText(panel, fits);
    heading->SetTextMeasure(onePixelPerChar);
    heading->SetSize(500, 40);
    ASSERT_EQ(heading->GetSize().GetWidth(), 500);
    EXPECT_TRUE(heading->UpdateWrapping(true));
    EXPECT_EQ(heading->GetWrappedLabel(), fits);
    // One pixel more than the limit, 414 against 413, is enough to move the "b" to a second line.
    // No call to UpdateWrapping() is needed after the label changes.
    heading->SetLabel(tooWide);
    EXPECT_EQ(heading->GetWrappedLabel(), wxString(L'a', 412) + L"\nb");
    // The label stays as it was given; the added line feed appears only in the wrapped copy.
    EXPECT_EQ(heading->GetLabel(), tooWide);
    // The same width again does not wrap again.
    EXPECT_FALSE(heading->UpdateWrapping(false));
    frame->Destroy();
}

TEST(WrappedText, BestSizeWrapsToTheNarrowestMinimumAmongItsParents)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, L"Best size");
    auto* panel = new wxPanelWithHelpers(frame, wxVERTICAL);
    panel->SetMinimumWidthOf(120); // 120 - 8 at the panel's level, less 2 * 7 margins: 98
    auto& text = panel->Text(L"alpha beta gamma").SetTextMeasure(tenPixelsPerChar);
    // "alpha beta" and "beta gamma" are ten characters each, 100 pixels against the 98 available,
    // so no two words share a line. The longest word gives the width of 50, and three lines of 12
    // plus 2 give 38.
    EXPECT_EQ(text.GetBestSize(), wxSize(50, 3 * 12 + 2)) << "one word per line";
    text.SetAutoWrap(false);
    // Unwrapped, the sixteen characters take 160 pixels, with a margin of 7 on each side.
    EXPECT_EQ(text.GetBestSize(), wxSize(160 + 14, 12 + 2));
    frame->Destroy();
}

TEST(WrappedText, ToolTipsWrapAtSixHundredPixelsOnAWideScreen)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, L"Tips");
    EXPECT_EQ(FormatToolTipText(nullptr, L"unchanged without a window"), L"unchanged without a window");
    // 598 letters, a blank and the "b" make exactly 600 pixels. With one more letter in front the
    // text is 601 wide and breaks at the blank.
    const wxString fits = wxString(L'a', 598) + L" b";
    EXPECT_EQ(FormatToolTipText(frame, fits, onePixelPerChar), fits);
    EXPECT_EQ(FormatToolTipText(frame, L"a" + fits, onePixelPerChar), L"a" + wxString(L'a', 598) + L"\nb");
    frame->Destroy();
}

TEST(BusyCursor, NestedScopesNeverLowerTheKindShown)
{
    {
        BusyCursorScope outer(Cursor_ReallyBusy);
        EXPECT_EQ(BusyCursorScope::GetShown(), Cursor_ReallyBusy);
        {
            // The weaker request leaves the stronger cursor in place, and its end must not disturb
            // the outer scope either.
            BusyCursorScope inner(Cursor_KindaBusy);
            EXPECT_EQ(BusyCursorScope::GetShown(), Cursor_ReallyBusy);
        }
        EXPECT_EQ(BusyCursorScope::GetShown(), Cursor_ReallyBusy);
    }
    EXPECT_EQ(BusyCursorScope::GetShown(), Cursor_NotBusy);
    EXPECT_FALSE(BusyCursorScope::IsActive());

    {
        BusyCursorScope outer(Cursor_KindaBusy);
        {
            BusyCursorScope inner(Cursor_ReallyBusy);
            EXPECT_EQ(BusyCursorScope::GetShown(), Cursor_ReallyBusy);
        }
        // Leaving the inner scope falls back to what the outer one asked for, not to the idle
        // cursor.
        EXPECT_EQ(BusyCursorScope::GetShown(), Cursor_KindaBusy);
    }
    EXPECT_EQ(BusyCursorScope::GetShown(), Cursor_NotBusy);
}

TEST(DialogBases, SizerFlagsFromAlignSetsTheAlignmentBits)
{
    // The values are the alignment bits of wxWidgets. Left and top are its defaults and have no
    // bit of their own, hence 0.
    const std::pair<pxAlign, int> cases[] = {
        {pxAlign::Centre, 0x100}, {pxAlign::Middle, 0x800}, {pxAlign::Left, 0},
        {pxAlign::Top, 0},        {pxAlign::Right, 0x200},  {pxAlign::Bottom, 0x400},
    };
    // The mask 0xF00 keeps just the four alignment bits, so border or other flags from the helper
    // do not affect the comparison.
    for (auto [align, bits] : cases)
        EXPECT_EQ(SizerFlagsFromAlign(align, 2).GetFlags() & 0xF00, bits) << int(align);
    EXPECT_EQ(SizerFlagsFromAlign(pxAlign::Left, 2).GetProportion(), 2);
}

TEST(DialogBases, OkCancelRowHasTheStandardButtons)
{
    for (bool apply : {false, true})
    {
        auto* dialog = new wxDialogWithHelpers(nullptr, L"Buttons");
        dialog->AddOkCancel(nullptr, apply);
        std::vector<int> ids;
        for (wxWindow* child : dialog->GetChildren())
            if (auto* button = wxDynamicCast(child, wxButton))
            {
                ids.push_back(button->GetId());
                EXPECT_EQ(button->GetName(), L"button");
            }
        // Listed in ascending order of the wxWidgets ids, 5100, 5101 and then 5102 for Apply, to
        // match the sorted list below.
        std::vector<int> expected = {wxID_OK, wxID_CANCEL};
        if (apply)
            expected.push_back(wxID_APPLY);
        std::sort(ids.begin(), ids.end()); // the platform's order is not ours
        EXPECT_EQ(ids, expected);
        EXPECT_NE(dialog->GetExtraButtonSizer(), nullptr);
        dialog->Destroy();
    }
}

TEST(DialogBases, PanelStaticBoxKeepsWhatWasAddedBefore)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, L"Panel");
    auto* panel = new wxPanelWithHelpers(frame, wxHORIZONTAL);
    EXPECT_EQ(panel->GetName(), L"panel");
    // Fetched before the static box is added, because afterwards GetSizer() returns the new outer
    // sizer.
    wxSizer* old = panel->GetSizer();
    auto& text = panel->Text(L"inside");
    old->Add(&text);
    panel->AddStaticBox(L"Frame");
    auto* frameSizer = wxDynamicCast(panel->GetSizer(), wxStaticBoxSizer);
    ASSERT_NE(frameSizer, nullptr);
    ASSERT_EQ(frameSizer->GetItemCount(), 1u);
    // The cast picks the overload taking an index; a plain 0 could also mean a null window or
    // sizer.
    EXPECT_EQ(frameSizer->GetItem(size_t(0))->GetSizer(), old);
    EXPECT_EQ(text.GetName(), L"control");
    frame->Destroy();
}

TEST(DialogBases, UnnamedDialogsAreCentredOnAWideParentElseOnTheScreen)
{
    auto* parent = new wxFrame(nullptr, wxID_ANY, L"Parent", wxPoint(40, 30), wxSize(800, 200));
    parent->Show();
    pxDialogFlags flags;
    // Keeps the dialog from shrinking to almost nothing, as it has no contents to give it a size.
    flags.MinimumSize = wxSize(300, 200);
    auto* dialog = new wxDialogWithHelpers(parent, L"Centred", flags);
    dialog->FitAndPlace();
    const wxRect onParent = dialog->GetRect();
    // Half of the parent's 800 pixels gives its middle. The tolerance of 2 absorbs rounding when
    // widths are halved.
    EXPECT_NEAR(onParent.GetX() + onParent.GetWidth() / 2, parent->GetRect().GetX() + 400, 2);

    // At 400 pixels the parent no longer counts as wide for this dialog, so the second placement
    // turns to the screen.
    parent->SetSize(400, dialog->GetSize().GetHeight());
    dialog->FitAndPlace();
    const wxRect onScreen = dialog->GetRect();
    EXPECT_NEAR(onScreen.GetX() + onScreen.GetWidth() / 2, wxGetDisplaySize().GetWidth() / 2, 2);
    dialog->Destroy();
    parent->Destroy();
}

TEST(DialogBases, NamedDialogsKeepTheirPositionInTheSettings)
{
    ConfigScope settings;
    ModalDialogRecorder recorder;
    auto* dialog = new NamedDialog(nullptr, pxDialogFlags());
    EXPECT_EQ(dialog->GetName(), L"dialog");
    // The constructor leaves the default name "dialog"; the real one appears only after events
    // have been pumped.
    ASSERT_TRUE(pumpUntil([&] { return dialog->GetName() == L"Dialog:TestBox"; }));

    // Closed where it opened: nothing is written.
    dialog->Show();
    dialog->Close();
    pumpOnce();
    EXPECT_FALSE(settings.config().HasEntry(L"/DialogPositions/TestBox_Pos"));

    dialog = new NamedDialog(nullptr, pxDialogFlags());
    dialog->Show();
    // The move differs from the case above in that the closing position is no longer the opening
    // one, so an entry is written as "x,y".
    dialog->Move(123, 145);
    dialog->Close();
    pumpOnce();
    EXPECT_EQ(settings.config().Read(L"/DialogPositions/TestBox_Pos", wxEmptyString), L"123,145");
    EXPECT_FALSE(settings.config().HasEntry(L"/DialogPositions/TestBox_Size")) << "not resizable";

    // Shown again, it comes back there.
    dialog = new NamedDialog(nullptr, pxDialogFlags());
    // FitAndPlace() is enough to bring the fresh dialog to the stored position; Show() is not
    // called.
    dialog->FitAndPlace();
    EXPECT_EQ(dialog->GetPosition(), wxPoint(123, 145));
    dialog->Destroy();
}
