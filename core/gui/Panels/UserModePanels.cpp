#include "UserModePanels.h"

#include <wx/combobox.h>
#include <wx/intl.h>
#include <wx/stattext.h>

#include "App/App.h"
#include "Widgets/ChoiceControls.h"
#include "DirPickerPanel.h"
#include "Utilities/Translation.h"
#include "Widgets/pxStaticText.h"

namespace
{
// The documents choice: sub-texts get 4 pixels more room below them, and the custom folder's
// picker lines up under its item's text.
class UsermodeChoices : public pxChoicePanel
{
public:
    UsermodeChoices(wxWindow* parent, const std::vector<RadioPanelItem>& items) : pxChoicePanel(parent, items)
    {
        m_padding.SetHeight(m_padding.GetHeight() + 4);
    }
    int GetIndentation() const { return m_Indentation; }
};
} // namespace

// --------------------------------------------------------------------------------------
//  UsermodePanel
// --------------------------------------------------------------------------------------

UsermodePanel::UsermodePanel(wxWindow* parent) : ApplicableSettingsPanel(parent, _("Usermode Selection"))
{
    const std::vector<RadioPanelItem> items = {
        RadioPanelItem(_("User Documents (recommended)"),
                       _("Location: ") + GetDocumentsFolder(DocsFolder_User).ToString()),
        RadioPanelItem(
            _("Custom folder:"), wxEmptyString,
            _("This setting may require administration privileges from your operating system, depending on "
              "how your system is configured.")),
    };
    auto* choices = new UsermodeChoices(this, items);
    m_radio_UserMode = choices;
    m_radio_UserMode->Realize();
    if (pxWrappedText* location = m_radio_UserMode->GetSubText(0))
        location->SetAutoWrap(false);

    m_dirpicker_custom = new DirPickerPanel(this, FolderIndex_Documents,
                                            FormatWithAppName(_("Select a document root for %s")));

    wxSizer& sizer = *GetSizer();
    sizer.Add(&Heading(TranslateMessageKey(
                  L".Panel:Usermode:Explained",
                  L"Please select your preferred default location for TAVRO user-level "
                  L"documents below (includes memory cards, screenshots, settings, and "
                  L"savestates).  These folder locations can be overridden at any time using "
                  L"the Core Settings panel.")),
              wxSizerFlags().Expand());
    sizer.Add(m_radio_UserMode, wxSizerFlags().Expand().Border(wxALL, 4));
    // Lined up under "Custom folder:", and clear of the frame's right edge, which GTK draws inside
    // the sizer's area.
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddSpacer(choices->GetIndentation());
    row->Add(m_dirpicker_custom, wxSizerFlags(1).Expand());
    sizer.Add(row, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 4));
    sizer.AddSpacer(4);

    Bind(wxEVT_RADIOBUTTON, &UsermodePanel::OnRadioChanged, this);
}

DocsModeType UsermodePanel::GetDocsMode() const
{
    return m_radio_UserMode->GetSelection() == DocsFolder_Custom ? DocsFolder_Custom : DocsFolder_User;
}

void UsermodePanel::ShowMode(int mode)
{
    m_dirpicker_custom->Enable(mode == DocsFolder_Custom);
    if (pxWrappedText* location = m_radio_UserMode->GetSubText(0))
        location->Enable(mode == DocsFolder_User);
}

void UsermodePanel::OnRadioChanged(wxCommandEvent& evt)
{
    evt.Skip();
    ShowMode(m_radio_UserMode->GetSelection());
}

void UsermodePanel::LoadFromSettings()
{
    if (wxRadioButton* button = m_radio_UserMode->GetButton(DocsFolderMode))
        button->SetValue(true);
    ShowMode(DocsFolderMode);
}

void UsermodePanel::Apply()
{
    DocsFolderMode = GetDocsMode();
    CustomDocumentsFolder = m_dirpicker_custom->GetPath();
}

// --------------------------------------------------------------------------------------
//  LanguagePanel
// --------------------------------------------------------------------------------------

LanguagePanel::LanguagePanel(wxWindow* parent) : ApplicableSettingsPanel(parent, wxHORIZONTAL)
{
    EnumerateLanguages(m_langs);

    wxArrayString names;
    for (const LanguageChoice& lang : m_langs)
        names.Add(wxString::Format(L"%s", lang.EnglishName));

    m_picker = new wxComboBox(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, names,
                              wxCB_READONLY | wxCB_SORT, wxDefaultValidator, L"comboBox");

    wxSizer& sizer = *GetSizer();
    sizer.Add(new wxStaticText(this, wxID_ANY, _("Select a language: (unimplemented)")),
              wxSizerFlags().Align(wxALIGN_CENTER_VERTICAL));
    sizer.AddSpacer(5);
    sizer.Add(m_picker, wxSizerFlags().Border(wxALL, 4));

    // The system default's name begins with a blank, so it sorts first.
    m_picker->SetSelection(0);
}

void LanguagePanel::Apply()
{
    const wxString chosen = m_picker->GetStringSelection();
    appConfig->LanguageId = 0;
    for (const LanguageChoice& lang : m_langs)
        if (lang.EnglishName == chosen)
        {
            appConfig->LanguageId = static_cast<u32>(lang.Value);
            break;
        }
}

// Shows the configured language's entry by its name (the positions of the sorted list say nothing
// of identifiers); the system default when the configured one is not offered.
void LanguagePanel::LoadFromSettings()
{
    for (const LanguageChoice& lang : m_langs)
        if (static_cast<u32>(lang.Value) == appConfig->LanguageId &&
            m_picker->SetStringSelection(lang.EnglishName))
            return;
    m_picker->SetSelection(0);
}
