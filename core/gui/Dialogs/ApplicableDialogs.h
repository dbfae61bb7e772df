#pragma once

// The bases of the settings dialogs: one that owns the apply pass over its panels, and the standard
// look on top of it (a book of pages with icons, OK / Cancel / Apply and a screenshot button).

#include <functional>
#include <vector>

#include <wx/bitmap.h>

#include "ApplyState.h"
#include "Widgets/EmbeddedImage.h"
#include "Panels/SettingsPanels.h"
#include "Widgets/wxDialogWithHelpers.h"

class wxImageList;
class wxListbook;

wxDECLARE_EVENT(pxEvt_ApplicableNotice, wxCommandEvent);
wxDECLARE_EVENT(pxEvt_SetSettingsPage, wxCommandEvent);

class BaseApplicableDialog : public wxDialogWithHelpers, public ApplyPassHolder
{
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(BaseApplicableDialog);

public:
    BaseApplicableDialog();
    BaseApplicableDialog(wxWindow* parent, const wxString& title, const pxDialogFlags& flags = pxDialogFlags());
    ~BaseApplicableDialog() override;

    wxString WindowName() const override { return L"Unnamed"; }
    SettingsApplyPass& GetApplyPass() override { return m_applyState; }

protected:
    virtual void OnApplicableNotice(wxCommandEvent& evt);
    // Runs once, when the event loop delivers the dialog's notice to itself.
    virtual void OnAfterConstruction() {}

    SettingsApplyPass m_applyState;

private:
    void Init();
};

class SettingsDialogBase : public BaseApplicableDialog
{
public:
    static constexpr int ScreenshotId = wxID_SAVE;

    SettingsDialogBase(wxWindow* parent, const wxString& title, int minimumWidth);
    ~SettingsDialogBase() override;

    void CreateListbook(wxImageList& images);
    void AddListbook();
    void AddButtonRow();

    // Adds a page built by the panel type's (parent) constructor, under the translated label and
    // the configuration icon; the page is selected when the remembered tab name is the label.
    template <typename PanelType>
    void AddSettingsPage(const wxString& label, EmbeddedPictures::ConfigIcon icon)
    {
        AddSettingsPage(label, icon, [](wxWindow* parent) -> wxWindow* { return new PanelType(parent); });
    }
    void AddSettingsPage(const wxString& label, EmbeddedPictures::ConfigIcon icon,
                         const std::function<wxWindow*(wxWindow* parent)>& create);

    wxListbook* GetBook() const { return m_listbook; }
    // The page names, one per page in page order; the pages' builders append them.
    std::vector<wxString> PageNames;

    // "<application>_<dialog>[_<page label>].png", each "/" as "-".
    wxString ScreenshotFileName() const;
    // The dialog's whole window, as on the screen.
    wxBitmap CaptureDialog();
    bool SaveScreenshot(const wxString& path);

protected:
    void OnApplicableNotice(wxCommandEvent& evt) override;
    virtual void SomethingChanged();
    // The setting that remembers the page shown last.
    virtual wxString& GetConfSettingsTabName() const = 0;

    void OnSomethingChanged(wxCommandEvent& evt);
    void OnOkButton(wxCommandEvent& evt);
    void OnApplyButton(wxCommandEvent& evt);
    void OnCancelButton(wxCommandEvent& evt);
    void OnClose(wxCloseEvent& evt);
    void OnSetSettingsPage(wxCommandEvent& evt);
    void OnScreenshot(wxCommandEvent& evt);

    wxListbook* m_listbook = nullptr;

private:
    void EnableButtons(bool ok, bool cancel, bool apply);
    void RememberPage();
};
