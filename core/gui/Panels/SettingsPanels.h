#pragma once

// The settings panels every settings page is built from, the refusal a panel throws, and the
// base of panels that list what a folder holds. A panel registers with the apply pass of the
// dialog or wizard page around it and is applied only through that pass, together with every
// other panel of the container.

#include <wx/event.h>

#include "App/AppEventListeners.h"
#include "Dialogs/ApplyState.h"
#include "Utilities/Exceptions.h"
#include "Widgets/wxDialogWithHelpers.h"

class ApplicableSettingsPanel;
class wxFileDirPickerEvent;
class wxShowEvent;

namespace Exception
{
// A panel found one of its controls invalid. The pass restores the settings record; when verbose,
// it tells the user and turns the book to the panel's page.
class CannotApplySettings : public BaseException
{
    TAVRO_EXCEPTION_CLASS(CannotApplySettings)

    bool IsVerbose = true;
    ApplicableSettingsPanel* Panel = nullptr;

    explicit CannotApplySettings(ApplicableSettingsPanel* panel = nullptr);
    // A refusal that shows nothing: throw CannotApplySettings(this).Quiet();
    virtual CannotApplySettings& Quiet()
    {
        IsVerbose = false;
        return *this;
    }
};
} // namespace Exception

// A window that owns an apply pass: the applicable dialogs and the wizard pages.
class ApplyPassHolder
{
public:
    virtual ~ApplyPassHolder() = default;
    virtual SettingsApplyPass& GetApplyPass() = 0;
};

// The pass of the nearest enclosing pass holder, searching from the window's parent; null when
// none encloses it.
SettingsApplyPass* FindOwningApplyPass(wxWindow* window);

class ApplicableSettingsPanel : public wxPanelWithHelpers
{
public:
    // A box sizer of the orientation.
    ApplicableSettingsPanel(wxWindow* parent, wxOrientation orient);
    // A vertical sizer framed by a static box with the label.
    ApplicableSettingsPanel(wxWindow* parent, const wxString& staticLabel);
    ~ApplicableSettingsPanel() override;

    // Validates the controls and writes them into the settings record; refuses by throwing
    // Exception::CannotApplySettings.
    virtual void Apply() = 0;
    // Fills the controls from the settings record. Runs first once the constructors are done
    // (through a posted event), then after every settings-applied status.
    virtual void LoadFromSettings() = 0;
    virtual void OnSettingsLoadSave(IniAccess& ini);
    virtual void OnAppExiting() {}
    virtual void OnDeferredLoad(wxCommandEvent& evt);

    // The page of the container's book the panel was built on (wxID_NONE: none) and that book.
    int GetOwnerPage() const { return m_OwnerPage; }
    wxBookCtrlBase* GetOwnerBook() const { return m_OwnerBook; }

protected:
    int m_OwnerPage = wxID_NONE;
    wxBookCtrlBase* m_OwnerBook = nullptr;

private:
    class StatusListener : public EventListener_AppStatus
    {
    public:
        explicit StatusListener(ApplicableSettingsPanel& panel) : m_panel(panel) {}

    protected:
        void AppStatusEvent_OnSettingsLoadSave(const AppSettingsEventInfo& evt) override;
        void AppStatusEvent_OnSettingsApplied() override;
        void AppStatusEvent_OnExit() override;

    private:
        ApplicableSettingsPanel& m_panel;
    };

    void Init();

    StatusListener m_statusListener{*this};
};

// Lists a folder's contents; the list is refreshed when the panel is shown (only when the
// contents changed), when a folder picker inside it changes, and on Rescan.
class SelectorPanelBase : public ApplicableSettingsPanel
{
public:
    explicit SelectorPanelBase(wxWindow* parent);

    virtual void Rescan();
    virtual void OnShown();
    virtual void OnFolderChanged(wxFileDirPickerEvent& evt);
    // Refills the list control from the last enumeration.
    virtual void RebuildList() = 0;
    // Enumerates the folder in place of the last list; true when the new list equals the old
    // one, false when it differs or there was none.
    virtual bool EnumerateFolder() = 0;

    bool Show(bool show = true) override;

private:
    void OnShow(wxShowEvent& evt);
};
