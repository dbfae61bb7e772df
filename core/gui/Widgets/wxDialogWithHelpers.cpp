/*
 * Builds dialogs and settings panels and carries a named dialog's place from one showing to the
 * next. The constructor makes the window from the flags, then Init binds the handlers and queues a
 * creation event that names the window later. Show and ShowModal call FitAndPlace, which reads the
 * stored place, and then note the resulting rectangle in m_CreatedRect. On closing, or on OK in a
 * modal dialog, RememberPlace compares the current rectangle with that one and writes the settings
 * if they differ.
 */
#include "wxDialogWithHelpers.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/cshelp.h>
#include <wx/display.h>
#include <wx/stattext.h>

#include "App/AppConfig.h"
#include "Utilities/IniInterface.h"
#include "pxEvents.h"
#include "pxStaticText.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxDialogWithHelpers, wxDialog);
wxIMPLEMENT_DYNAMIC_CLASS(wxPanelWithHelpers, wxPanel);

namespace
{
const wxChar* const positionsGroup = L"DialogPositions";

// Recording of defaults is off while the positions are read, so reading writes nothing back.
class NoRecordedDefaults
{
    wxConfigBase* m_config;
    bool m_was;

public:
    // The config must not be null; FitAndPlace returns before this point when there is none.
    explicit NoRecordedDefaults(wxConfigBase* config) : m_config(config), m_was(config->IsRecordingDefaults())
    {
        m_config->SetRecordDefaults(false);
    }
    // Puts back the earlier setting instead of switching recording on, since it may have been off
    // before.
    ~NoRecordedDefaults() { m_config->SetRecordDefaults(m_was); }
};
} // namespace

// Like the other With functions, this changes a copy and returns it, so calls can be chained and
// the original flags stay as they were.
pxDialogFlags pxDialogFlags::WithVerticalSizer() const
{
    pxDialogFlags copy(*this);
    copy.SizerOrient = wxVERTICAL;
    return copy;
}

pxDialogFlags pxDialogFlags::WithCaption() const
{
    pxDialogFlags copy(*this);
    copy.hasCaption = true;
    return copy;
}

pxDialogFlags pxDialogFlags::WithCloseBox() const
{
    pxDialogFlags copy(*this);
    copy.hasCloseBox = true;
    return copy;
}

pxDialogFlags pxDialogFlags::WithResizeBorder(bool enable) const
{
    pxDialogFlags copy(*this);
    copy.isResizable = enable;
    return copy;
}

pxDialogFlags pxDialogFlags::WithMinWidth(int width) const
{
    pxDialogFlags copy(*this);
    // Starting from the default of -1, a width of 400 gives 400; a later call with 300 leaves it
    // at 400.
    copy.MinimumSize.x = std::max(copy.MinimumSize.x, width);
    return copy;
}

pxDialogFlags pxDialogFlags::WithMinimizeBox() const
{
    pxDialogFlags copy(*this);
    copy.hasMinimizeBox = true;
    return copy;
}

// Covers the window style alone. The sizer direction, minimum size and context help are applied by
// the constructor and Init. Default flags give caption, system menu and close box.
long pxDialogFlags::GetWxWindowFlags() const
{
    long style = 0;
    if (isResizable)
        style |= wxRESIZE_BORDER;
    if (hasCaption)
        style |= wxCAPTION;
    if (hasMinimizeBox)
        style |= wxMINIMIZE_BOX;
    if (hasMaximizeBox)
        style |= wxMAXIMIZE_BOX;
    if (hasSystemMenu)
        style |= wxSYSTEM_MENU;
    if (hasCloseBox)
        style |= wxCLOSE_BOX;
    return style;
}

wxDialogWithHelpers::wxDialogWithHelpers()
{
    Init(pxDialogFlags());
}

wxDialogWithHelpers::wxDialogWithHelpers(wxWindow* parent, const wxString& title, const pxDialogFlags& flags)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, flags.GetWxWindowFlags(), L"dialog")
{
    // Must be set before Init, which reads the member and not the flag.
    m_hasContextHelp = flags.hasContextHelp;
    if (flags.SizerOrient != 0)
    {
        auto* sizer = new wxBoxSizer(flags.SizerOrient);
        sizer->AddSpacer(4);
        SetSizer(sizer);
    }
    Init(flags);
    SetMinSize(flags.MinimumSize);
}

void wxDialogWithHelpers::Init(const pxDialogFlags& flags)
{
    if (flags.hasMinimizeBox)
        SetExtraStyle(GetExtraStyle() & ~wxTOPLEVEL_EX_DIALOG);
    m_extraButtonSizer = nullptr;
    // Set hands back the previous provider, which then belongs to the caller, hence the delete.
    if (m_hasContextHelp)
        delete wxHelpProvider::Set(new wxSimpleHelpProvider());

    Bind(pxEvtType_DialogCreated, &wxDialogWithHelpers::OnDialogCreated, this);
    Bind(wxEVT_BUTTON, &wxDialogWithHelpers::OnOkCancel, this, wxID_OK);
    Bind(wxEVT_BUTTON, &wxDialogWithHelpers::OnOkCancel, this, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, &wxDialogWithHelpers::OnCloseWindow, this);

    // Named only once the derived object is complete: WindowName is virtual.
    wxCommandEvent created(pxEvtType_DialogCreated, GetId());
    // The event is copied into the queue and handled by the event loop, after the constructors
    // have returned.
    AddPendingEvent(created);
}

void wxDialogWithHelpers::OnDialogCreated(wxCommandEvent& evt)
{
    evt.Skip();
    if (evt.GetId() == GetId() && !WindowName().empty())
        SetName(L"Dialog:" + WindowName());
}

void wxDialogWithHelpers::OnOkCancel(wxCommandEvent& evt)
{
    // Skipping lets the library's own button handling run after this handler.
    evt.Skip();
    // Closing ends a modal dialog as cancelled: OK keeps the place and lets the dialog's own OK
    // handling end it with OK.
    if (evt.GetId() == wxID_OK && IsModal())
    {
        RememberPlace();
        return;
    }
    Close();
}

void wxDialogWithHelpers::OnCloseWindow(wxCloseEvent& evt)
{
    RememberPlace();
    // A modal dialog is left alive, because the code that called ShowModal still uses it. A
    // modeless one has no such caller and destroys itself.
    if (!IsModal())
        Destroy();
    evt.Skip();
}

void wxDialogWithHelpers::RememberPlace()
{
    wxConfigBase* config = CurrentConfig();
    const wxString name = WindowName();
    // A dialog that was neither moved nor resized since it was placed writes nothing, so one
    // without a stored position goes on being centred. An iconized window is left out because its
    // rectangle is not the place to restore.
    if (!IsIconized() && config && !name.empty() && GetScreenRect() != m_CreatedRect)
    {
        IniWriter writer(config);
        IniGroupScope group(writer, positionsGroup);
        if (HasFlag(wxRESIZE_BORDER))
        {
            wxSize size = GetSize();
            writer.Entry(name + L"_Size", size);
        }
        wxPoint pos = GetScreenPosition();
        writer.Entry(name + L"_Pos", pos);
        // Writes the change out now instead of leaving it in memory until the config object goes
        // away.
        config->Flush();
    }
}

void wxDialogWithHelpers::SmartCenterFit()
{
    wxWindow* parent = GetParent();
    const wxSize size = GetSize();
    // One roomy direction is enough. A dialog 400 wide on a parent 700 wide is centred on the
    // parent, since 600 < 700. A 400 x 300 dialog on a 500 x 400 parent fails both tests (600 and
    // 450) and goes to the middle of the screen.
    if (parent && (size.GetWidth() * 1.5 < parent->GetSize().GetWidth() ||
                   size.GetHeight() * 1.5 < parent->GetSize().GetHeight()))
        CentreOnParent(wxBOTH);
    else
        CentreOnScreen(wxBOTH);
}

void wxDialogWithHelpers::FitAndPlace()
{
    // Fitting comes first, so that the fitted size is the default when no size is stored.
    Fit();
    const wxString name = WindowName();
    if (name.empty())
    {
        SmartCenterFit();
        return;
    }
    wxConfigBase* config = CurrentConfig();
    if (!config)
        return;

    IniReader reader(config);
    IniGroupScope group(reader, positionsGroup);
    NoRecordedDefaults quiet(config);
    if (HasFlag(wxRESIZE_BORDER))
    {
        wxSize size = GetSize();
        reader.Entry(name + L"_Size", size, GetSize());
        // The size is set before the position, because SmartCenterFit below centres by the current
        // size.
        SetSize(size);
    }
    const wxString posKey = name + L"_Pos";
    // The position may be stored as a single entry or as a group, so both are looked for. Without
    // this test a missing position would read as the current one and the dialog would not be
    // centred.
    if (config->HasEntry(posKey) || config->HasGroup(posKey))
    {
        wxPoint pos = GetPosition();
        reader.Entry(posKey, pos, GetPosition());
        SetPosition(pos);
    }
    else
        SmartCenterFit();
}

bool wxDialogWithHelpers::Show(bool show)
{
    if (show)
    {
        // Runs at each Show(true), even for a dialog that is already visible, and so moves it back
        // to its stored or centred place.
        FitAndPlace();
        m_CreatedRect = GetScreenRect();
    }
    return wxDialog::Show(show);
}

int wxDialogWithHelpers::ShowModal()
{
    FitAndPlace();
    // Taken before the base call, which returns once the dialog has ended.
    m_CreatedRect = GetScreenRect();
    return wxDialog::ShowModal();
}

int wxDialogWithHelpers::GetCharHeight() const
{
    return GetLineHeight(this);
}

wxStaticText& wxDialogWithHelpers::StaticLabel(const wxString& label)
{
    // The dialog owns the control as its parent; the reference stays valid until the dialog or the
    // control is destroyed.
    return *new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_VERTICAL,
                             L"staticText");
}

pxWrappedText& wxDialogWithHelpers::Text(const wxString& label)
{
    return *new pxWrappedText(this, label, wxALIGN_CENTRE_HORIZONTAL);
}

pxHeadingText& wxDialogWithHelpers::Heading(const wxString& label)
{
    return *new pxHeadingText(this, label);
}

void wxDialogWithHelpers::AddOkCancel(wxSizer* sizer, bool hasApply)
{
    // A dialog created with SizerOrient 0 has no sizer of its own and must pass one.
    if (!sizer)
        sizer = GetSizer();

    auto* buttons = new wxStdDialogButtonSizer();
    const auto addButton = [&](wxWindowID id)
    {
        // An empty label together with a stock id makes the library supply the standard caption.
        buttons->AddButton(new wxButton(this, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                        wxDefaultValidator, L"button"));
    };
    addButton(wxID_OK);
    addButton(wxID_CANCEL);
    if (hasApply)
        addButton(wxID_APPLY);

    // Null until this runs, so GetExtraButtonSizer gives something to add to only after
    // AddOkCancel.
    m_extraButtonSizer = new wxBoxSizer(wxHORIZONTAL);
    if (m_hasContextHelp)
        SetExtraStyle(wxDIALOG_EX_CONTEXTHELP);

    // Two columns share spare width 1 to 15: of 160 extra pixels, 10 go to the extra buttons and
    // 150 to the standard ones.
    auto* row = new wxFlexGridSizer(2, 0, 0);
    row->AddGrowableCol(0, 1);
    row->AddGrowableCol(1, 15);
    row->Add(m_extraButtonSizer, SizerFlagsFromAlign(pxAlign::Left));
    row->Add(buttons, SizerFlagsFromAlign(pxAlign::Centre).Expand());
    sizer->Add(row, wxSizerFlags(0).Expand().Border(wxALL, 4));
    // Arranges the buttons in the platform's order, so it has to follow the last AddButton.
    buttons->Realize();
}

wxPanelWithHelpers::wxPanelWithHelpers() = default;

wxPanelWithHelpers::wxPanelWithHelpers(wxWindow* parent, wxOrientation orient)
{
    create(parent);
    SetSizer(new wxBoxSizer(orient));
}

wxPanelWithHelpers::wxPanelWithHelpers(wxWindow* parent, const wxString& frameLabel)
{
    create(parent);
    // The static box is a child of this panel, so the panel window must have been created first.
    SetSizer(new wxStaticBoxSizer(wxVERTICAL, this, frameLabel));
}

void wxPanelWithHelpers::create(wxWindow* parent)
{
    Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, L"panel");
}

// Puts a labelled frame around everything the panel holds so far. A second call wraps the first
// frame in another.
wxPanelWithHelpers* wxPanelWithHelpers::AddStaticBox(const wxString& label)
{
    wxSizer* old = GetSizer();
    auto* frame = new wxStaticBoxSizer(wxVERTICAL, this, label);
    // The old sizer becomes the frame's first item; it is not deleted.
    SetSizer(frame, false);
    if (old)
        frame->Add(old, wxSizerFlags().Expand());
    return this;
}

pxWrappedText& wxPanelWithHelpers::Text(const wxString& label)
{
    return *new pxWrappedText(this, label, wxALIGN_CENTRE_HORIZONTAL);
}

pxHeadingText& wxPanelWithHelpers::Heading(const wxString& label)
{
    return *new pxHeadingText(this, label);
}

wxPanelWithHelpers* wxPanelWithHelpers::SetMinimumWidthOf(int width)
{
    SetMinimumWidth(this, width);
    return this;
}
