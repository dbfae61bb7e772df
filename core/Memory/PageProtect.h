#pragma once

// Host write protection of EE main RAM pages that recompiled code came from: the first guest store
// to such a page faults, the page becomes writable again, its recompiled code is dropped and the
// store completes.

#include "Utilities/HostAddressMap.h"
#include "Utilities/HostMemory.h"
#include "Utilities/Types.h"

class ConsoleLogSource;

enum RamPageState : u32
{
    RamPage_Unprotected = 0, // never protected since the last clear
    RamPage_Protected = 1,   // the host page is read-only
    RamPage_Written = 2,     // written since it was protected: writable, its code cleared
};

struct RamPageProtectEntry
{
    u32 guestAddr; // page address as last passed to ramProtectPage
    u32 state;     // RamPageState
};

// One entry per 4 KiB page of the 32 MiB of main RAM; the recompiler reads the states.
struct RamPageProtectTable
{
    RamPageProtectEntry entries[0x2000];
};
static_assert(sizeof(RamPageProtectEntry) == 8, "protection entry layout");
static_assert(sizeof(RamPageProtectTable) == 0x2000 * 8, "protection table layout");

extern RamPageProtectTable ramPageProtectTable;

// The "EErecPerf" console log source the protection messages go to (tests point it elsewhere).
extern ConsoleLogSource* eeRecPerfLogSource;

// Protects the main-RAM page the guest address reaches (callers pass only such addresses).
void ramProtectPage(u32 addr);
// Every page back to unprotected, and all of main RAM writable when the EE block is committed.
void ramClearPageProtection();

// Unprotects a faulting main-RAM page, marks it written and clears its recompiled code.
class RamPageFaultListener : public EventListener_PageFault
{
protected:
    void OnPageFault(const PageFaultInfo& info, bool& handled) override;
};
