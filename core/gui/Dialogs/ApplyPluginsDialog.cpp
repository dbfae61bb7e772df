/*
 * Changes the plug-ins while a wait dialog is shown. The dialog posts a SysExecEvent_ApplyPlugins
 * to the executor queue; the event asks for confirmation and saves the machine state if the core
 * is executing, replaces the plug-ins, restores the state and sends the dialog its completion
 * event. The event holds a pointer to the dialog, so the dialog's destructor waits for outstanding
 * work.
 */
#include "ApplyPluginsDialog.h"

#include "App/App.h"
#include "App/AppCorePlugins.h"
#include "App/AppCoreThread.h"
#include "ConfirmationDialogs.h"
#include "System/SaveState.h"
#include "Utilities/Translation.h"
#include "Widgets/pxStaticText.h"

wxIMPLEMENT_DYNAMIC_CLASS(ApplyPluginsDialog, WaitForTaskDialog);

ApplyPluginsDialog::ApplyPluginsDialog() : WaitForTaskDialog(_("Applying settings..."))
{
    // Without a queue nothing is posted, and m_posted stays false so that the destructor does not
    // wait.
    if (pxEvtHandler* queue = appExecutorQueue())
    {
        m_posted = true;
        queue->AddPendingEvent(new SysExecEvent_ApplyPlugins(this));
    }
}

ApplyPluginsDialog::~ApplyPluginsDialog()
{
    // A destructor must not throw, hence the wait that does not rethrow the task's error.
    if (m_posted && !m_sync->IsPosted())
        m_sync->WaitNoRethrow();
}

void ConfirmPluginShutdownAction::Invoke()
{
    wxDialogWithHelpers dialog(m_dialog, _("Shutdown PS2 virtual machine?"));
    dialog.GetSizer()->Add(
        &dialog.Heading(TranslateMessageKey(
            L".Popup:PluginSelector:ConfirmShutdown",
            L"Warning!  Changing plugins requires a complete shutdown and reset of the PS2 virtual machine. "
            L"TAVRO will attempt to save and restore the state, but if the newly selected plugins are "
            L"incompatible the recovery may fail, and current progress will be lost.\n\n"
            L"Are you sure you want to apply settings now?")),
        wxSizerFlags().Expand().Border(wxALL, 4));
    const int result = pxAskConfirmation(dialog, PopupButtons().Set(PopupButtons::OK | PopupButtons::Cancel),
                                         L"PluginSelector.ConfirmShutdown");
    // Cancel is reported by exception; any other answer simply returns.
    if (result == wxID_CANCEL)
        throw Exception::CannotApplySettings()
            .SetDiagMsg(
                L"Cannot apply settings: canceled by user because plugins changed while the emulation "
                L"state was active.")
            .Quiet();
}

void SysExecEvent_ApplyPlugins::Invoke()
{
    CorePauseScope paused;
    std::unique_ptr<SafeArray<u8>> buffer;
    if (coreThread->IsExecuting())
    {
        // The question comes before the state is saved and the plug-ins are shut down, while
        // refusing still costs nothing.
        if (TavroApp* app = tavroApp())
        {
            ConfirmPluginShutdownAction confirm(m_dialog);
            app->RunActionSync(confirm);
        }
        buffer = std::make_unique<SafeArray<u8>>();
        buffer->Name = L"StateBuffer_ApplyNewPlugins";
        // The state is saved while the old plug-ins are still loaded. The buffer stays null if the
        // core was not executing, and the restore below is then skipped.
        SavestateSaver saver(*buffer);
        saver.FreezeAll();
    }

    CoreSuspendScope suspended;
    // The core's steps: the statuses are posted here, once each.
    if (corePlugins->SysCorePlugins::Shutdown())
        PostPluginStatus(CorePlugins_Shutdown);
    // Unloading and its status are unconditional, whereas the shutdown status depends on what
    // Shutdown returned.
    corePlugins->SysCorePlugins::Unload();
    PostPluginStatus(CorePlugins_Unloaded);

    LoadPluginsImmediate();
    appCorePlugins().Init();

    if (buffer)
        appCoreThread().LoadStateFromBuffer(*buffer);

    SignalDialog();
    // Reached only when the steps above succeeded; an exception skips both calls.
    suspended.AllowResume();
    paused.AllowResume();
}

void SysExecEvent_ApplyPlugins::SignalDialog()
{
    if (!m_dialog)
        return;
    wxCommandEvent done(pxEvtType_TaskComplete);
    m_dialog->GetEventHandler()->AddPendingEvent(done);
    // Clearing the pointer makes a second call do nothing, so the dialog gets one completion
    // event.
    m_dialog = nullptr;
}

void SysExecEvent_ApplyPlugins::FinishEvent()
{
    // Covers an Invoke that ended before its own signal; after a full run this does nothing.
    SignalDialog();
    SysExecEvent::FinishEvent();
}
