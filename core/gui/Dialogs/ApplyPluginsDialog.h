#pragma once

// Replacing every plug-in while the program runs: the dialog keeps the user waiting on the GUI
// thread while an executor request freezes an active machine into memory, shuts the plug-ins down,
// loads and initialises the configured files, and thaws the machine into them.

#include <memory>

#include "App/ExecutorThread.h"
#include "Panels/SettingsPanels.h"
#include "Utilities/SafeArray.h"
#include "WaitForTaskDialog.h"

class ApplyPluginsDialog : public WaitForTaskDialog
{
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(ApplyPluginsDialog);

public:
    // Posts the request to the executor (dropped without one). ShowModal then gives wxID_OK once
    // the request ended, rethrowing what it raised, and wxID_CANCEL when the dialog was closed.
    ApplyPluginsDialog();
    // A dialog closed before its request ended waits for it: the request refers to the dialog.
    ~ApplyPluginsDialog() override;

private:
    bool m_posted = false;
};

// The request the dialog posts; it signals the dialog when it ends, whether or not it threw.
class SysExecEvent_ApplyPlugins : public SysExecEvent
{
protected:
    ApplyPluginsDialog* m_dialog; // cleared once signalled

public:
    explicit SysExecEvent_ApplyPlugins(ApplyPluginsDialog* dialog = nullptr)
        : SysExecEvent(dialog ? &dialog->GetSyncState() : nullptr), m_dialog(dialog)
    {
    }
    SysExecEvent_ApplyPlugins(const SysExecEvent_ApplyPlugins&) = default;
    SysExecEvent_ApplyPlugins* Clone() const override { return new SysExecEvent_ApplyPlugins(*this); }

    wxString GetTitle() const override { return L"PluginSelectorPanel::ApplyPlugins"; }
    wxString GetDescription() const override { return _("Applying new plugins..."); }

protected:
    void Invoke() override;
    void FinishEvent() override;
    void SignalDialog();
};

// GUI thread: asks whether the active machine may be shut down for the swap; a refusal throws a
// quiet Exception::CannotApplySettings.
class ConfirmPluginShutdownAction : public pxActionEvent
{
protected:
    ApplyPluginsDialog* m_dialog;

public:
    explicit ConfirmPluginShutdownAction(ApplyPluginsDialog* dialog = nullptr,
                                         EventWaitState* state = nullptr)
        : pxActionEvent(state), m_dialog(dialog)
    {
    }
    ConfirmPluginShutdownAction(const ConfirmPluginShutdownAction&) = default;
    wxEvent* Clone() const override { return new ConfirmPluginShutdownAction(*this); }

protected:
    void Invoke() override;
};
