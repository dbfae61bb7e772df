/*
 * Saves and loads the state of the virtual machine through ten numbered slots. The slot functions
 * turn CurrentSaveSlot into a file name and post events to the executor thread, where the work is
 * done in queue order. A save takes two events that share one buffer: the first fills it from the
 * paused machine, the second hands it to a writer thread. SavingLoadingFlag stays set from the
 * accepted command until an idle event clears it, and further freeze or defrost commands are
 * turned away meanwhile.
 */
#include "SaveSlots.h"

#include <sys/stat.h>

#include "App/App.h"
#include "App/AppCoreThread.h"
#include "Windows/MainFrame.h"
#include "SavestateFile.h"
#include "System/PluginEntryPoints.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"

// The selecting functions below keep this within 0-9.
int CurrentSaveSlot = 0;
// 1 while a command is pending. It is atomic because the command sets it and an event on the
// executor thread clears it.
std::atomic<s32> SavingLoadingFlag{0};

namespace
{
constexpr ConsoleColor SlotColor = 12;
constexpr ConsoleColor SelectColor = 15;

pxEvtHandler* executorQueue()
{
    TavroApp* app = tavroApp();
    return app ? app->SysExecutorThread.GetEvtHandler() : nullptr;
}

// Takes over the event: without a queue it is deleted here, so callers must not touch it after the
// call.
void post(SysExecEvent* evt)
{
    if (pxEvtHandler* queue = executorQueue())
        queue->AddPendingEvent(evt);
    else
        delete evt;
}

// Without a machine there is nothing to save and nothing to load into.
bool refusedWithoutMachine(const wchar_t* what)
{
    if (coreThread && coreThread->HasActiveMachine())
        return false;
    Console.WriteWarning(L"Savestate slot %d is not %s: no virtual machine is running (boot a game first).",
                         CurrentSaveSlot, what);
    return true;
}

void tellGsOfSlot()
{
    // The plugin entry point may be null. The converted file name may be a temporary that lasts
    // only for this call.
    if (GSchangeSaveState)
        GSchangeSaveState(CurrentSaveSlot, getSavestateFileName(CurrentSaveSlot).mb_str());
}

// Admits one command at a time; the idle-queued clearing runs after whatever the command posted.
void runExclusive(void (*action)())
{
    // The exchange tests and sets in one step, so of two simultaneous commands only one sees 0 and
    // goes on.
    if (SavingLoadingFlag.exchange(1) != 0)
    {
        Console.WriteLine("Load or save action is already pending.");
        return;
    }
    tellGsOfSlot();
    action();
    // The flag is released even when the action returned early, as for an empty slot. With no
    // queue no event could clear it, so it is reset directly; otherwise every later command would
    // be refused.
    if (pxEvtHandler* queue = executorQueue())
        queue->AddIdleEvent(new SysExecEvent_ClearSavingLoadingFlag);
    else
        SavingLoadingFlag.exchange(0);
}
} // namespace

// The transfer is over, whether it worked or not: the entries it disabled come back and "Shutdown"
// follows the machine again.
void SysExecEvent_ClearSavingLoadingFlag::Invoke()
{
    SavingLoadingFlag.exchange(0);
    MainMenu_RefreshAll();
}

void SysExecEvent_DownloadState::Invoke()
{
    CorePauseScope paused;
    if (!appCoreThread().IsExecuting())
        throw Exception::RuntimeError()
            .SetDiagMsg(L"SysExecEvent_DownloadState: Cannot freeze/download an invalid VM state!")
            .SetUserMsg(L"There is no active virtual machine state to download or save.");
    SavestateSaver saver(*m_dest_buffer);
    saver.FreezeAll();
    MainMenu_EnableStateItems(true);
    paused.AllowResume();
}

void SysExecEvent_ZipToDisk::Invoke()
{
    // A failed download leaves the buffer empty: an existing slot file is never replaced by a file
    // without a machine in it.
    if (!m_src_buffer || m_src_buffer->GetLength() == 0)
        return;
    // release() passes the buffer on to the writer, so this event no longer frees it.
    auto* writer = new GzipWriterThread(m_filename, m_src_buffer.release());
    writer->Start();
}

void SysExecEvent_UnzipFromDisk::Invoke()
{
    UnzipStateFromDisk(m_filename);
}

void States_SelectSlot()
{
    Console.WriteLine(SelectColor, " > Selected savestate slot %d", CurrentSaveSlot);
    tellGsOfSlot();
}

void States_SelectSlot(int slot)
{
    if (slot < 0 || slot > 9)
        return;
    CurrentSaveSlot = slot;
    States_SelectSlot();
}

void States_CycleSlotForward()
{
    CurrentSaveSlot = (CurrentSaveSlot + 1) % 10;
    States_SelectSlot();
}

void States_CycleSlotBackward()
{
    // Adding 9 steps back by one without a negative operand, whose remainder would be negative in
    // C++: 5 gives 14 % 10 = 4, and 0 gives 9.
    CurrentSaveSlot = (CurrentSaveSlot + 9) % 10;
    States_SelectSlot();
}

void States_FreezeCurrentSlot()
{
    runExclusive(States_SaveToSlot);
}

void States_DefrostCurrentSlot()
{
    runExclusive(States_LoadFromSlot);
}

void States_SaveToSlot()
{
    if (refusedWithoutMachine(L"saved"))
        return;
    const wxString file(getSavestateFileName(CurrentSaveSlot));
    Console.WriteLine(SlotColor, "Saving savestate to slot %d...", CurrentSaveSlot);
    Console.Indent().WriteLine(SlotColor, L"filename: %s", file.wc_str());
    StateCopy_SaveToFile(file);
}

void States_LoadFromSlot()
{
    const wxString file(getSavestateFileName(CurrentSaveSlot));
    struct stat st;
    // The file is tested before the machine, so an empty slot is reported as empty even when no
    // game runs. A directory of that name counts as empty too.
    if (stat(file.mb_str(), &st) != 0 || S_ISDIR(st.st_mode))
    {
        Console.WriteWarning("Savestate slot %d is empty.", CurrentSaveSlot);
        return;
    }
    if (refusedWithoutMachine(L"loaded"))
        return;
    Console.WriteLine(SlotColor, "Loading savestate from slot %d...", CurrentSaveSlot);
    Console.Indent().WriteLine(SlotColor, L"filename: %s", file.wc_str());
    StateCopy_LoadFromFile(file);
}

void StateCopy_SaveToFile(const wxString& file)
{
    MainMenu_EnableStateItems(false);
    auto* buffer = new SafeArray<u8>;
    buffer->Name = L"Zippable Savestate";
    // The order matters: the first event fills the buffer and the second, which owns it, sends it
    // to disk. Reversed, the second would find it empty and write nothing.
    post(new SysExecEvent_DownloadState(buffer));
    post(new SysExecEvent_ZipToDisk(buffer, file));
}

void StateCopy_LoadFromFile(const wxString& file)
{
    DisableVmMenuItems();
    post(new SysExecEvent_UnzipFromDisk(file));
}
