/*
 * Tests the yes/no style questions that a user can silence with a check box, and the stored values
 * that answer them afterwards. Each test stores a value under /PopupDisablers/ or starts with
 * none, calls ask(), and compares the returned button with the number of dialogs that appeared.
 * ModalDialogRecorder supplies the answers in order, while DialogInspector looks at or changes the
 * open dialog before it is answered. Both work while they are in scope, so they must be declared
 * before ask() is called.
 */
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/tooltip.h>

#include "Dialogs/ConfirmationDialogs.h"
#include "core/gui/GuiTestHarness.h"
#include "SettingsTestSupport.h"
#include "Widgets/wxDialogWithHelpers.h"

using namespace GuiTest;
using namespace SettingsTest;

namespace
{
class Confirmation : public Fixture
{
protected:
    // Writes the raw text past the code under test, so a test can also plant malformed values.
    static void store(const wxString& key, const wxString& value)
    {
        // The argument false keeps wxWidgets from creating a default config object when none is
        // set.
        wxConfigBase* config = wxConfigBase::Get(false);
        config->Write(L"/PopupDisablers/" + key, value);
    }
    static wxString stored(const wxString& key)
    {
        // The fallback text tells a key that is absent from one stored as an empty string.
        return wxConfigBase::Get(false)->Read(L"/PopupDisablers/" + key, L"(none)");
    }
    // Asks with a fresh dialog.
    static int ask(const PopupButtons& buttons, const wxString& key)
    {
        // The dialog lives only for this call, so its contents have to be read by an inspector
        // while it is shown.
        wxDialogWithHelpers dialog(nullptr, L"Question");
        return pxAskConfirmation(dialog, buttons, key);
    }
};

PopupButtons withCustom(u32 flags, const wxString& label)
{
    PopupButtons buttons;
    buttons.Set(flags).CustomLabel = label;
    return buttons;
}
} // namespace

// A silencing value is a word for off, a comma and a button identifier. Case does not matter in
// the first two cases, and further pieces are ignored: "disabled,reset,extra" still answers
// wxID_RESET.
TEST_F(Confirmation, StoredAnswersAnswerWithoutADialog)
{
    struct Case
    {
        const wchar_t* value;
        PopupButtons buttons;
        int expected;
    };
    const Case cases[] = {
        // Lower-casing the value restores the identifier.
        {L"DISABLED,OK", PopupButtons().Set(PopupButtons::OK | PopupButtons::Cancel), wxID_OK},
        {L"off,yes", PopupButtons().Set(PopupButtons::Yes | PopupButtons::No), wxID_YES},
        {L"no,notoall", PopupButtons().Set(PopupButtons::Yes | PopupButtons::No | PopupButtons::AllowToAll),
         wxID_NOTOALL},
        {L"disabled,reset,extra", PopupButtons().Set(PopupButtons::Reset | PopupButtons::Cancel), wxID_RESET},
        // An answer that names no button of the set.
        {L"disabled,cancel", PopupButtons().Set(PopupButtons::OK), wxID_NONE},
        {L"disabled,notoall", PopupButtons().Set(PopupButtons::No), wxID_NONE},
        // A custom label with capitals never matches again: the callers take that as the custom action.
        {L"disabled,Create", withCustom(PopupButtons::Cancel, L"Create"), wxID_NONE},
    };
    ModalDialogRecorder none; // any dialog fails the test
    for (const Case& c : cases)
    {
        // Each round overwrites the same key, so no earlier case can influence a later one.
        store(L"Key", c.value);
        EXPECT_EQ(ask(c.buttons, L"Key"), c.expected) << c.value;
    }
    EXPECT_TRUE(none.Records().empty());
}

// A stored value silences the question only if it has both an off word and an answer the code
// accepts. In the other cases the user is asked and the stored text stays as it was.
TEST_F(Confirmation, ValuesThatSilenceNothingShowTheDialog)
{
    const wchar_t* values[] = {
        L"disabled,",       // nothing after the comma
        L"disabled",        // one piece
        L"enabled,ok",      // not disabled
        L"disabled,create", // the custom label in lower case matches it: shown again
    };
    for (const wchar_t* value : values)
    {
        store(L"Key", value);
        // A new recorder for each value, so the expected count is 1 every time.
        ModalDialogRecorder dialogs({wxID_CANCEL});
        EXPECT_EQ(ask(withCustom(PopupButtons::OK | PopupButtons::Cancel, L"create"), L"Key"), wxID_CANCEL)
            << value;
        EXPECT_EQ(dialogs.Records().size(), 1u) << value;
        EXPECT_EQ(stored(L"Key"), value) << "nothing is written back";
    }
    // A key that was never stored is not written by reading it.
    ModalDialogRecorder dialogs({wxID_OK});
    EXPECT_EQ(ask(PopupButtons().Set(PopupButtons::OK), L"Never.Stored"), wxID_OK);
    // Writes pending changes to disk first. Without it a wrongly written key might still sit in
    // memory, and its absence from the file would prove nothing.
    wxConfigBase::Get(false)->Flush();
    EXPECT_EQ(stored(L"Never.Stored"), L"(none)");
    EXPECT_EQ(readFileBytes(SettingsFile()).find("Never.Stored"), std::string::npos);
}

// The tip depends on whether there is a choice to remember. OK alone only says that the popup
// stays away, while a second button or a custom label makes it say that the response will be
// reused.
TEST_F(Confirmation, TheCheckBoxCarriesTheRightToolTip)
{
    struct Case
    {
        PopupButtons buttons;
        const wchar_t* tip;
    };
    const Case cases[] = {
        {PopupButtons().Set(PopupButtons::OK),
         L"The popup will not be shown again.  This setting can be undone from the settings panels."},
        {PopupButtons().Set(PopupButtons::OK | PopupButtons::Cancel),
         L"Disables this popup and whatever response you select here will be automatically used from now "
         L"on."},
        {withCustom(PopupButtons::OK, L"Create"), L"Disables this popup and whatever response you select "
                                                  L"here will be automatically used from now on."},
    };
    for (const Case& c : cases)
    {
        wxString label, tip;
        // Copies the texts into locals, since the dialog is gone once ask() returns.
        DialogInspector inspect(
            [&](wxDialog& dialog)
            {
                if (auto* box = findChild<wxCheckBox>(dialog))
                {
                    label = box->GetLabel();
                    tip = box->GetToolTipText();
                }
            });
        ModalDialogRecorder dialogs({wxID_OK});
        ask(c.buttons, L"Tip");
        EXPECT_EQ(label, L"Do not show this dialog again.");
        // The library's tool tips may be wrapped; the words are what count.
        tip.Replace(L"\n", L" ");
        EXPECT_EQ(tip, c.tip);
    }
}

// The order comes from the code and not from how the flags are combined: the custom button leads,
// and each "to all" button follows its plain one.
TEST_F(Confirmation, ButtonsComeInTheirFixedOrder)
{
    struct Case
    {
        PopupButtons buttons;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {PopupButtons().Set(PopupButtons::Yes | PopupButtons::No | PopupButtons::AllowToAll),
         {wxID_YES, wxID_YESTOALL, wxID_NO, wxID_NOTOALL}},
        {withCustom(PopupButtons::Reset | PopupButtons::Cancel, L"Swap Disc"),
         {pxID_CUSTOM, wxID_RESET, wxID_CANCEL}},
        // Apply makes no button.
        {PopupButtons().Set(PopupButtons::Apply | PopupButtons::Ignore | PopupButtons::Close |
                            PopupButtons::OK),
         {wxID_OK, wxID_CLOSE, wxID_IGNORE}},
    };
    for (const Case& c : cases)
    {
        std::vector<int> ids;
        DialogInspector inspect(
            [&](wxDialog& dialog)
            {
                // Goes through the sizers placed directly in the dialog's sizer and keeps windows
                // named "button", which leaves the check box out. Ids are gathered in layout
                // order, so the comparison checks positions too.
                for (wxSizerItem* item : dialog.GetSizer()->GetChildren())
                    if (wxSizer* row = item->GetSizer())
                        for (wxSizerItem* button : row->GetChildren())
                            if (button->GetWindow() && button->GetWindow()->GetName() == L"button")
                                ids.push_back(button->GetWindow()->GetId());
            });
        ModalDialogRecorder dialogs({wxID_CANCEL});
        ask(c.buttons, L"Order");
        EXPECT_EQ(ids, c.ids);
    }
}

TEST_F(Confirmation, ASilencedQuestionStaysSilentAcrossARestart)
{
    {
        // Ticks the box before the recorder answers, since the answer is stored only for a ticked
        // box.
        DialogInspector tick([](wxDialog& dialog) { findChild<wxCheckBox>(dialog)->SetValue(true); });
        ModalDialogRecorder dialogs({wxID_RESET});
        EXPECT_EQ(ask(PopupButtons().Set(PopupButtons::Reset | PopupButtons::Cancel), L"DragDrop.BootELF"),
                  wxID_RESET);
    }
    // The answer is on disk at once.
    const std::string file = readFileBytes(SettingsFile());
    EXPECT_NE(file.find("[PopupDisablers]"), std::string::npos) << file;
    EXPECT_NE(file.find("DragDrop.BootELF=disabled,reset"), std::string::npos) << file;

    // Drops what is held in memory, so the next answer can only come from the file.
    ReopenSettingsFile();
    ModalDialogRecorder none;
    EXPECT_EQ(ask(PopupButtons().Set(PopupButtons::Reset | PopupButtons::Cancel), L"DragDrop.BootELF"),
              wxID_RESET);
    EXPECT_TRUE(none.Records().empty());
    // Another key is still asked.
    ModalDialogRecorder other({wxID_CANCEL});
    EXPECT_EQ(ask(PopupButtons().Set(PopupButtons::Yes | PopupButtons::Cancel), L"BootCdvd.ConfirmReset"),
              wxID_CANCEL);
    EXPECT_EQ(other.Records().size(), 1u);
}

// The label keeps its capital on disk, but reading lower-cases it to "create", which does not
// match "Create". The second question therefore returns wxID_NONE without a dialog, and callers
// have to treat that as the custom action.
TEST_F(Confirmation, TheCustomButtonIsStoredAsWrittenAndAnsweredAsTheCustomAction)
{
    {
        DialogInspector tick([](wxDialog& dialog) { findChild<wxCheckBox>(dialog)->SetValue(true); });
        ModalDialogRecorder dialogs({pxID_CUSTOM});
        EXPECT_EQ(ask(withCustom(PopupButtons::Cancel, L"Create"), L"CreateNewFolder"), pxID_CUSTOM);
    }
    EXPECT_EQ(stored(L"CreateNewFolder"), L"disabled,Create");
    ModalDialogRecorder none;
    EXPECT_EQ(ask(withCustom(PopupButtons::Cancel, L"Create"), L"CreateNewFolder"), wxID_NONE);
}

TEST_F(Confirmation, AnUntickedBoxStoresNothing)
{
    ModalDialogRecorder dialogs({wxID_YES});
    EXPECT_EQ(ask(PopupButtons().Set(PopupButtons::Yes | PopupButtons::Cancel), L"BootCdvd.ConfirmReset"),
              wxID_YES);
    EXPECT_EQ(stored(L"BootCdvd.ConfirmReset"), L"(none)");
}

TEST_F(Confirmation, WithoutASettingsFileThePopupIsAlwaysShownWithoutTheBox)
{
    // Set() returns the former config object without deleting it. It has to be put back at the
    // end, because the rest of the test program expects one.
    wxConfigBase* config = wxConfigBase::Set(nullptr);
    // Starts as true, so the test also fails if the inspector never runs.
    bool hasBox = true;
    {
        DialogInspector inspect([&](wxDialog& dialog) { hasBox = findChild<wxCheckBox>(dialog) != nullptr; });
        ModalDialogRecorder dialogs({wxID_OK});
        EXPECT_EQ(ask(PopupButtons().Set(PopupButtons::OK), L"Error.Startup.NoSSE2"), wxID_OK);
    }
    EXPECT_FALSE(hasBox);
    wxConfigBase::Set(config);
}

// Needs no fixture, as the mapping uses neither settings nor windows. Both pxID_CUSTOM and 12 give
// the custom label with its case kept, and an id without a name gives an empty string.
TEST(ButtonIdentifiers, NameTheStandardButtonsAndTheCustomLabel)
{
    PopupButtons custom;
    custom.CustomLabel = L"Swap Disc";
    const std::pair<int, const wchar_t*> names[] = {
        {wxID_CLOSE, L"close"},
        {wxID_OK, L"ok"},
        {wxID_CANCEL, L"cancel"},
        {wxID_APPLY, L"apply"},
        {wxID_YES, L"yes"},
        {wxID_NO, L"no"},
        {wxID_RESET, L"reset"},
        {wxID_YESTOALL, L"yestoall"},
        {wxID_NOTOALL, L"notoall"},
        {wxID_ABORT, L"abort"},
        {wxID_RETRY, L"retry"},
        {wxID_IGNORE, L"ignore"},
        {pxID_CUSTOM, L"Swap Disc"},
        {12, L"Swap Disc"},
        {wxID_HELP, L""},
    };
    for (const auto& [id, name] : names)
        EXPECT_EQ(ButtonIdToIdentifier(id, custom), name) << id;
}
