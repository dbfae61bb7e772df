#pragma once

// The bases every dialog and settings panel is built from: a box sizer from the start, the
// OK / Cancel / Apply row, the system's text controls, and for named dialogs a position and size
// kept in the settings file.

#include <wx/dialog.h>
#include <wx/panel.h>

#include "wxGuiTools.h"

class pxWrappedText;
class pxHeadingText;

// Creation flags of a dialog.
class pxDialogFlags
{
public:
    wxSize MinimumSize{wxDefaultCoord, wxDefaultCoord};
    int SizerOrient = wxVERTICAL; // 0: no sizer
    bool isResizable = false;
    bool hasContextHelp = false;
    bool hasCaption = true;
    bool hasMinimizeBox = false;
    bool hasMaximizeBox = false;
    bool hasSystemMenu = true;
    bool hasCloseBox = true;

    virtual ~pxDialogFlags() = default;

    pxDialogFlags WithVerticalSizer() const;
    pxDialogFlags WithCaption() const;
    pxDialogFlags WithCloseBox() const;
    pxDialogFlags WithResizeBorder(bool enable = true) const;
    // The minimum width becomes the larger of the current one and width.
    pxDialogFlags WithMinWidth(int width) const;
    pxDialogFlags WithMinimizeBox() const;
    long GetWxWindowFlags() const;
};

class wxDialogWithHelpers : public wxDialog
{
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(wxDialogWithHelpers);

protected:
    bool m_hasContextHelp = false;
    wxBoxSizer* m_extraButtonSizer = nullptr;
    wxRect m_CreatedRect;

public:
    wxDialogWithHelpers();
    wxDialogWithHelpers(wxWindow* parent, const wxString& title,
                        const pxDialogFlags& flags = pxDialogFlags());

    virtual void FitAndPlace();
    // Named dialogs keep their place in the settings file under this name and can be found by
    // the window name "Dialog:" + name.
    virtual wxString WindowName() const { return wxEmptyString; }
    virtual wxStaticText& StaticLabel(const wxString& label);
    virtual pxWrappedText& Text(const wxString& label);
    virtual pxHeadingText& Heading(const wxString& label);

    bool Show(bool show = true) override;
    int ShowModal() override;
    int GetCharHeight() const override;

    void AddOkCancel(wxSizer* sizer = nullptr, bool hasApply = false);
    wxBoxSizer* GetExtraButtonSizer() const { return m_extraButtonSizer; }

protected:
    void Init(const pxDialogFlags& flags);
    void SmartCenterFit();
    void OnDialogCreated(wxCommandEvent& evt);
    void OnOkCancel(wxCommandEvent& evt);
    void OnCloseWindow(wxCloseEvent& evt);
    // Keeps a named dialog's place (and size when resizable) in the settings file.
    void RememberPlace();
};

class wxPanelWithHelpers : public wxPanel
{
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(wxPanelWithHelpers);

public:
    wxPanelWithHelpers();
    wxPanelWithHelpers(wxWindow* parent, wxOrientation orient);
    wxPanelWithHelpers(wxWindow* parent, const wxString& frameLabel);

    wxPanelWithHelpers* AddStaticBox(const wxString& label);
    pxWrappedText& Text(const wxString& label);
    pxHeadingText& Heading(const wxString& label);

    virtual wxPanelWithHelpers* SetMinimumWidthOf(int width);

private:
    void create(wxWindow* parent);
};
