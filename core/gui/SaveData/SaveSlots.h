#pragma once

// The savestate slots: the current slot (0-9) and saving to and loading from its file. Commands
// run on the GUI thread and post their work to the executor; one save or load is let through at
// a time.

#include <atomic>
#include <memory>

#include "App/ExecutorThread.h"
#include "Utilities/SafeArray.h"

extern int CurrentSaveSlot;
// 1 from an admitted command until "ClearSavingLoadingFlag" has run; changed by exchange only.
extern std::atomic<s32> SavingLoadingFlag;

// Saves the machine to the current slot unless a load or save is pending.
void States_FreezeCurrentSlot();
// Loads the machine from the current slot under the same rule.
void States_DefrostCurrentSlot();
// The current slot moves by +1 / -1 (mod 10) and is announced.
void States_CycleSlotForward();
void States_CycleSlotBackward();
// Announces the current slot (and tells the GS plug-in).
void States_SelectSlot();
// The current slot becomes the given one (0-9) and is announced.
void States_SelectSlot(int slot);
void States_SaveToSlot();
void States_LoadFromSlot();
void StateCopy_SaveToFile(const wxString& file);
void StateCopy_LoadFromFile(const wxString& file);

// Freezes the paused machine into the buffer.
class SysExecEvent_DownloadState : public SysExecEvent
{
protected:
    SafeArray<u8>* m_dest_buffer; // not owned

public:
    explicit SysExecEvent_DownloadState(SafeArray<u8>* dest) : m_dest_buffer(dest) {}
    SysExecEvent_DownloadState* Clone() const override { return new SysExecEvent_DownloadState(*this); }
    bool RunsWhileQuitting() const override { return true; }
    bool CancelOnExit() const override { return false; }
    wxString GetTitle() const override { return L"VM_Download"; }

protected:
    void Invoke() override;
};

// Hands the buffer to a writer thread; the event owns it until then. Never copied: posted as is.
class SysExecEvent_ZipToDisk : public SysExecEvent
{
protected:
    std::unique_ptr<SafeArray<u8>> m_src_buffer;
    wxString m_filename;

public:
    SysExecEvent_ZipToDisk(SafeArray<u8>* src, const wxString& filename)
        : m_src_buffer(src), m_filename(filename)
    {
    }
    SysExecEvent_ZipToDisk* Clone() const override { return nullptr; }
    bool RunsWhileQuitting() const override { return true; }
    bool CancelOnExit() const override { return false; }
    wxString GetTitle() const override { return L"VM_ZipToDisk"; }

protected:
    void Invoke() override;
};

class SysExecEvent_UnzipFromDisk : public SysExecEvent
{
protected:
    wxString m_filename;

public:
    explicit SysExecEvent_UnzipFromDisk(const wxString& filename) : m_filename(filename) {}
    SysExecEvent_UnzipFromDisk* Clone() const override { return new SysExecEvent_UnzipFromDisk(*this); }
    wxString GetTitle() const override { return L"VM_UnzipFromDisk"; }

protected:
    void Invoke() override;
};

class SysExecEvent_ClearSavingLoadingFlag : public SysExecEvent
{
public:
    SysExecEvent_ClearSavingLoadingFlag* Clone() const override
    {
        return new SysExecEvent_ClearSavingLoadingFlag(*this);
    }
    wxString GetTitle() const override { return L"ClearSavingLoadingFlag"; }

protected:
    void Invoke() override;
};
