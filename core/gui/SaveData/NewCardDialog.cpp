/*
 * Builds a modal dialog that writes a blank memory card image for one slot. The constructor
 * settles the target folder and file name once, from its arguments or from the slot's configured
 * card, and the controls then choose only the size and the compression setting. A click on Create
 * goes through OnCreate to CreateCard, and the dialog ends with wxID_OK only when that reports a
 * written file. A refusal or an error therefore leaves it open with the choices as they were.
 */
#include "NewCardDialog.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/sizer.h>

#include "App/AppConfig.h"
#include "Widgets/ChoiceControls.h"
#include "MemoryCardFile.h"
#include "Dialogs/MessageBoxes.h"
#include "Widgets/pxStaticText.h"
#include "Utilities/Translation.h"

// Element n belongs to item n of the size list built in the constructor, so the two must be
// reordered or extended together, along with the bound of 4 in CreateCard.
const uint Dialogs::NewCardDialog::SizesInMB[4] = {8, 16, 32, 64};

Dialogs::NewCardDialog::NewCardDialog(wxWindow* parent, uint slot, const wxDirName& mcdpath,
                                      const wxString& mcdfile)
    : wxDialogWithHelpers(parent, _("Create new memory card")), m_slot(slot), m_mcdpath(mcdpath),
      m_mcdfile(mcdfile)
{
    // The configured file may name a folder of its own: its full path decides both parts.
    const wxFileName configured(AppConfig::McdFilePath(slot));
    // Each part falls back on its own: a caller that passes a folder but no file name keeps its
    // folder and takes only the name from the configured file.
    if (m_mcdpath.GetPath().empty())
        m_mcdpath = wxDirName(configured);
    if (m_mcdfile.empty())
        m_mcdfile = configured.GetFullName();

    SetMinimumWidth(this, 472);

    const wxString typical =
        _("A typical size for 3rd-party memory cards which should work with most games.");
    const wxString sameFactor = _("16 and 32 MB cards have roughly the same compatibility factor.");
    const std::vector<RadioPanelItem> sizes = {
        RadioPanelItem(_("8 MB [most compatible]"),
                       _("This is the standard Sony-provisioned size, and is supported by all games and BIOS "
                         "versions."),
                       _("Always use this option if you want the safest and surest memory card behavior.")),
        RadioPanelItem(_("16 MB"), typical, sameFactor),
        RadioPanelItem(_("32 MB"), typical, sameFactor),
        RadioPanelItem(
            _("64 MB"), _("Low compatibility warning: Yes it's very big, but may not work with many games."),
            _("Use at your own risk.  Erratic memory card behavior is possible (though unlikely).")),
    };
    m_radio_CardSize = new pxChoicePanel(this, sizes);
    m_radio_CardSize->Realize();
    m_radio_CardSize->SetDefaultItem(0);

    m_check_CompressNTFS = new pxDescribedCheck(
        this, _("Use NTFS compression when creating this card."),
        TranslateMessageKey(
            L".Panel:Mcd:NtfsCompress",
            L"NTFS compression is built-in, fast, and completely reliable; and typically compresses "
            L"memory cards very well (this option is highly recommended)."));
    m_check_CompressNTFS->SetToolTip(TranslateMessageKey(
        L".Tooltip:ChangingNTFS", L"NTFS compression can be changed manually at any time by "
                                  L"using file properties from Windows Explorer."));
    // The box starts from the stored setting, which only CreateCard writes back, so cancelling
    // leaves it unchanged.
    m_check_CompressNTFS->SetValue(appConfig->McdCompressNTFS);

    wxSizer& sizer = *GetSizer();
    sizer.Add(&Heading(_("New card will be saved to:")), wxSizerFlags().Expand());
    // The path is read once, here, so m_mcdpath and m_mcdfile must already hold their final
    // values.
    pxHeadingText& path = Heading(GetCardPath());
    path.SetAutoWrap(false);
    sizer.Add(&path, wxSizerFlags().Expand());
    sizer.Add(m_radio_CardSize, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 8));
    sizer.Add(m_check_CompressNTFS, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 8));
    sizer.AddSpacer(12);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_OK, _("Create"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, L"button"),
                 wxSizerFlags().Border(wxALL, 4));
    // The empty label makes wxWidgets supply its stock text for wxID_CANCEL.
    buttons->Add(new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, L"button"),
                 wxSizerFlags().Border(wxALL, 4));
    sizer.Add(buttons, wxSizerFlags().Centre().Border(wxBOTTOM, 4));

    // Bound after the base's OK handler, so it runs first and keeps the dialog open on a failure.
    Bind(wxEVT_BUTTON, &NewCardDialog::OnCreate, this, wxID_OK);
}

wxString Dialogs::NewCardDialog::GetCardPath() const
{
    // The heading and CreateCard both get the path here, so the file written is the one shown to
    // the user.
    return Path::Combine(m_mcdpath, wxFileName(m_mcdfile)).GetFullPath();
}

bool Dialogs::NewCardDialog::CreateCard()
{
    // The component applies the setting to every card when it opens them.
    appConfig->McdCompressNTFS = m_check_CompressNTFS->GetValue();

    // A file already there (a card the list did not show, a cut one) goes only when the user says so.
    if (wxFileExists(GetCardPath()) &&
        !Popup::YesNo(_("Overwrite memory card?"),
                      wxString::Format(_("A memory card file already exists at:\n%s\nCreating a new card replaces "
                                         "it, and all its data will be lost.  Replace it?"),
                                       GetCardPath().wc_str())))
        return false;

    // The cast turns a selection of -1 into a huge value, which fails the bound and falls back to
    // element 0, or 8 MB. A selection of 2 gives 32 MB.
    const uint selection = uint(m_radio_CardSize->GetSelection());
    const uint sizeInMB = SizesInMB[selection < 4 ? selection : 0];
    if (CreateBlankCardFile(GetCardPath(), sizeInMB))
        return true;
    Popup::Alert(_("Error: The memory card could not be created."), _("memory card creation error"));
    return false;
}

void Dialogs::NewCardDialog::OnCreate(wxCommandEvent&)
{
    // The event is not skipped, so the OK handler of the base does not run after this one and
    // cannot close the dialog when CreateCard returns false.
    if (CreateCard())
        EndModal(wxID_OK);
}
