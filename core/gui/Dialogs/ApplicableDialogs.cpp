/*
 * Carries settings dialogs from construction to applying and saving. The base class posts itself a
 * notice that arrives once the event loop runs; the settings class adds a book of pages, the
 * buttons and their handlers. A derived constructor calls CreateListbook, AddSettingsPage for its
 * pages, AddListbook and then AddButtonRow. From then on control changes enable Apply, and OK or
 * Apply runs m_applyState over the panels, records the current page and saves the settings.
 * PageNames and the book's pages share one index order.
 */
#include "ApplicableDialogs.h"

#include <wx/bmpbuttn.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/filepicker.h>
#include <wx/listbook.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include "App/App.h"
#include "App/AppConfig.h"
#include "Widgets/EmbeddedImage.h"
#include "Widgets/wxGuiTools.h"

wxDEFINE_EVENT(pxEvt_ApplicableNotice, wxCommandEvent);
wxDEFINE_EVENT(pxEvt_SetSettingsPage, wxCommandEvent);

wxIMPLEMENT_DYNAMIC_CLASS(BaseApplicableDialog, wxDialogWithHelpers);

namespace
{
// Adds to the caller's flags, so each dialog built with a title gets a minimize box and a minimum
// width of 425; settings dialogs then set their own width.
pxDialogFlags applicableFlags(const pxDialogFlags& flags)
{
    return flags.WithMinWidth(425).WithMinimizeBox();
}

pxDialogFlags settingsFlags()
{
    return pxDialogFlags().WithVerticalSizer().WithCaption().WithCloseBox();
}
} // namespace

// --------------------------------------------------------------------------------------
//  BaseApplicableDialog
// --------------------------------------------------------------------------------------

BaseApplicableDialog::BaseApplicableDialog() = default;

BaseApplicableDialog::BaseApplicableDialog(wxWindow* parent, const wxString& title, const pxDialogFlags& flags)
    : wxDialogWithHelpers(parent, title, applicableFlags(flags))
{
    Init();
}

// The panels leave the pass while it still exists: the window base would destroy them only after
// this object is gone.
BaseApplicableDialog::~BaseApplicableDialog()
{
    DestroyChildren();
}

// The notice is queued, not handled here: a virtual call from this constructor would not reach the
// derived class, whose members do not exist yet.
void BaseApplicableDialog::Init()
{
    Bind(pxEvt_ApplicableNotice, &BaseApplicableDialog::OnApplicableNotice, this);
    wxCommandEvent notice(pxEvt_ApplicableNotice, GetId());
    AddPendingEvent(notice);
}

void BaseApplicableDialog::OnApplicableNotice(wxCommandEvent& evt)
{
    evt.Skip();
    // Command events can travel up from child windows, so the id tells this dialog's own notice
    // from another's.
    if (evt.GetId() == GetId())
        OnAfterConstruction();
}

// --------------------------------------------------------------------------------------
//  SettingsDialogBase
// --------------------------------------------------------------------------------------

SettingsDialogBase::SettingsDialogBase(wxWindow* parent, const wxString& title, int minimumWidth)
    : BaseApplicableDialog(parent, title, settingsFlags())
{
    SetMinimumWidth(this, minimumWidth);

    const wxEventType changes[] = {wxEVT_BUTTON,      wxEVT_CHECKBOX, wxEVT_CHOICE, wxEVT_LISTBOX,
                                   wxEVT_RADIOBUTTON, wxEVT_COMBOBOX, wxEVT_SLIDER, wxEVT_SPINCTRL,
                                   wxEVT_TEXT,        wxEVT_TEXT_ENTER, wxEVT_DIRPICKER_CHANGED};
    // These are bound without an id and before the button handlers below. The handler bound last
    // is tried first, so OnOkButton and the others see a click before OnSomethingChanged does,
    // which gets it only if they skip it.
    for (const wxEventType type : changes)
        Bind(wxEventTypeTag<wxCommandEvent>(type), &SettingsDialogBase::OnSomethingChanged, this);
    Bind(wxEVT_BUTTON, &SettingsDialogBase::OnOkButton, this, wxID_OK);
    Bind(wxEVT_BUTTON, &SettingsDialogBase::OnApplyButton, this, wxID_APPLY);
    Bind(wxEVT_BUTTON, &SettingsDialogBase::OnCancelButton, this, wxID_CANCEL);
    Bind(wxEVT_BUTTON, &SettingsDialogBase::OnScreenshot, this, ScreenshotId);
    Bind(wxEVT_CLOSE_WINDOW, &SettingsDialogBase::OnClose, this);
    Bind(pxEvt_SetSettingsPage, &SettingsDialogBase::OnSetSettingsPage, this);
}

SettingsDialogBase::~SettingsDialogBase() = default;

// Has to run before AddSettingsPage, which uses the book as parent of the pages. The image list
// stays the caller's property and must outlive the book, since SetImageList does not take
// ownership.
void SettingsDialogBase::CreateListbook(wxImageList& images)
{
    m_listbook = new wxListbook(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLB_TOP, wxEmptyString);
    m_listbook->SetImageList(&images);
    m_applyState.StartBook(m_listbook);
}

void SettingsDialogBase::AddListbook()
{
    // A dialog without a book, such as one with a single page, may call this too; nothing is
    // added.
    if (m_listbook)
        GetSizer()->Add(m_listbook, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT, 2));
}

void SettingsDialogBase::AddButtonRow()
{
    AddOkCancel(GetSizer(), true);
    // Nothing has been changed yet; SomethingChanged enables the button again.
    if (wxWindow* apply = FindWindow(wxID_APPLY))
        apply->Disable();
    auto* screenshot = new wxBitmapButton(this, ScreenshotId, wxBitmap(EmbeddedPictures::ScreenshotIcon().Get()),
                                          wxDefaultPosition, wxDefaultSize, wxBU_AUTODRAW, wxDefaultValidator,
                                          L"button");
    screenshot->SetToolTip(_("Saves a snapshot of this settings panel to a PNG file."));
    GetExtraButtonSizer()->Add(screenshot);
}

void SettingsDialogBase::AddSettingsPage(const wxString& label, EmbeddedPictures::ConfigIcon icon,
                                         const std::function<wxWindow*(wxWindow* parent)>& create)
{
    // The new page's index is the number of names so far: with two pages present, the third gets
    // 2. This holds only while each name is followed by its page in the book.
    const int index = static_cast<int>(PageNames.size());
    PageNames.push_back(label);
    // Set before the panel is built, so that the pass already names the right page while the
    // panel's constructor runs.
    m_applyState.CurOwnerPage = index;
    wxWindow* page = create(m_listbook);
    const int image = tavroApp() ? tavroApp()->GetResourceCache().ImageId[static_cast<size_t>(icon)] : -1;
    // The untranslated label is compared with the remembered name, so the remembered page is still
    // found after a change of language. An image of -1 shows no icon.
    m_listbook->AddPage(page, wxGetTranslation(label), GetConfSettingsTabName() == label, image);
}

// The page icons keep the list control's own spacing: GTK's list control has no spacing of its own
// to set.
void SettingsDialogBase::OnApplicableNotice(wxCommandEvent& evt)
{
    evt.Skip();
}

void SettingsDialogBase::SomethingChanged()
{
    // Controls may report changes while the pages are being built, before the button row exists;
    // there is no Apply button to enable then.
    if (wxWindow* apply = FindWindow(wxID_APPLY))
        apply->Enable();
}

void SettingsDialogBase::OnSomethingChanged(wxCommandEvent& evt)
{
    evt.Skip();
    const int id = evt.GetId();
    // The three standard buttons are not changes of a setting. Without this test a skipped OK
    // click would enable Apply again.
    if (id != wxID_OK && id != wxID_CANCEL && id != wxID_APPLY)
        SomethingChanged();
}

void SettingsDialogBase::EnableButtons(bool ok, bool cancel, bool apply)
{
    if (wxWindow* button = FindWindow(wxID_OK))
        button->Enable(ok);
    if (wxWindow* button = FindWindow(wxID_CANCEL))
        button->Enable(cancel);
    if (wxWindow* button = FindWindow(wxID_APPLY))
        button->Enable(apply);
}

void SettingsDialogBase::RememberPage()
{
    if (!m_listbook)
        return;
    const int page = m_listbook->GetSelection();
    // No selection is reported as -1, which leaves the remembered name as it was.
    if (page >= 0 && static_cast<size_t>(page) < PageNames.size())
        GetConfSettingsTabName() = PageNames[page];
}

void SettingsDialogBase::OnOkButton(wxCommandEvent& evt)
{
    // Disabled during the pass so that a second click cannot start another one.
    EnableButtons(false, false, false);
    if (!m_applyState.ApplyAll())
    {
        // Leaving without Skip keeps the dialog open, so the user can correct the settings and try
        // again.
        EnableButtons(true, true, true);
        return;
    }
    RememberPage();
    SaveAppSettings();
    // Only now does the click go on to the handling that closes the dialog.
    evt.Skip();
}

void SettingsDialogBase::OnApplyButton(wxCommandEvent&)
{
    EnableButtons(false, false, false);
    const bool applied = m_applyState.ApplyAll();
    RememberPage();
    SaveAppSettings();
    // Apply stays enabled after a failed pass, so that it can be repeated.
    EnableButtons(true, true, !applied);
}

// Applies nothing, but the page is still remembered, in memory only: the settings file is not
// written here.
void SettingsDialogBase::OnCancelButton(wxCommandEvent& evt)
{
    evt.Skip();
    RememberPage();
}

void SettingsDialogBase::OnClose(wxCloseEvent& evt)
{
    // Destroy only schedules the deletion of a top-level window, so the event can still be passed
    // on below. A modal dialog is left to whoever called ShowModal.
    if (!IsModal())
        Destroy();
    evt.Skip();
}

// The event's string must be an untranslated page name, as in PageNames; an unknown name leaves
// the page as it is.
void SettingsDialogBase::OnSetSettingsPage(wxCommandEvent& evt)
{
    if (!m_listbook)
        return;
    for (size_t page = 0; page < PageNames.size() && page < m_listbook->GetPageCount(); ++page)
        if (PageNames[page] == evt.GetString())
            m_listbook->SetSelection(page);
}

// The BIOS page of the components dialog gives the lower-case application name followed by
// "_AppSettings_BIOS.png" in an untranslated interface. The page part is the displayed, translated
// label, and a "/" in it would otherwise read as a folder.
wxString SettingsDialogBase::ScreenshotFileName() const
{
    wxString pagePart;
    if (m_listbook && m_listbook->GetSelection() != wxNOT_FOUND)
        pagePart = L"_" + m_listbook->GetPageText(m_listbook->GetSelection());
    wxString name = wxString::Format(L"%s_%s%s.png", GetAppName().Lower(), WindowName(), pagePart);
    name.Replace(L"/", L"-");
    return name;
}

wxBitmap SettingsDialogBase::CaptureDialog()
{
    const wxSize size = GetSize();
    wxBitmap bitmap(size.x, size.y, wxBITMAP_SCREEN_DEPTH);
    wxWindowDC source(this);
    wxMemoryDC target(bitmap);
    target.Blit(0, 0, size.x, size.y, &source, 0, 0);
    // Detaches the bitmap from the drawing context, which must be done before it is saved or
    // copied.
    target.SelectObject(wxNullBitmap);
    return bitmap;
}

bool SettingsDialogBase::SaveScreenshot(const wxString& path)
{
    const wxBitmap bitmap = CaptureDialog();
    BusyCursorScope busy;
    return bitmap.SaveFile(path, wxBITMAP_TYPE_PNG);
}

void SettingsDialogBase::OnScreenshot(wxCommandEvent&)
{
    // Captured before the file selector opens, which could otherwise cover the dialog in the
    // picture.
    const wxBitmap bitmap = CaptureDialog();
    const wxString folder = appConfig ? appConfig->Folders[FolderIndex_Snapshots].ToString() : wxString();
    const wxString path = wxFileSelector(_("Save dialog screenshots to..."), folder, ScreenshotFileName(), L"png",
                                         wxEmptyString, wxFD_SAVE | wxFD_OVERWRITE_PROMPT, this);
    // An empty path means that the user cancelled.
    if (path.empty())
        return;
    BusyCursorScope busy;
    bitmap.SaveFile(path, wxBITMAP_TYPE_PNG);
}
