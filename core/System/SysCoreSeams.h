#pragma once

// What the emulation thread calls in units that are not part of the machine core yet. Each entry
// names the unit that takes it over; until then the entries do nothing.

#include "Utilities/SafeArray.h"
#include "Utilities/Types.h"

// SEAM: the plug-in manager. The global SysCorePlugins satisfies this interface and is installed
// in corePlugins by the plug-in manager unit; null means that no plug-ins are loaded.
class ICorePlugins
{
public:
    virtual ~ICorePlugins() = default;

    virtual bool Init() = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool Shutdown() = 0;
    virtual bool AreLoaded() const = 0;
};

extern ICorePlugins* corePlugins;

// Convenience over corePlugins: false while none is installed.
bool CorePluginsAreLoaded();

struct SysCoreServices
{
    // SEAM: the memory set (VmMemorySet::CommitAll and ::DecommitAll of the application's set).
    void (*CommitMemory)();
    void (*DecommitMemory)();
    // SEAM: the CPU back-end pack (resetCpuProviders): resets and reselects the back ends.
    void (*ResetCpuProviders)();
    // SEAM: the hardware register handlers (hwSetIntcPageHandlers): the 0x1000F000 page.
    void (*SetIntcPageHandlers)();
    // SEAM: the EE counters (UpdateVSyncRate, and the frame limiter's reference time set to now).
    void (*UpdateVSyncRate)();
    void (*RestartFrameLimiter)();
    // SEAM: the GS thread. Rethrows what the GS thread captured; posts the game CRC packet
    // (command 9 with gameCrc and 0).
    void (*RethrowGsException)();
    void (*PostGameCrc)();
    // SEAM: patches and cheats (applyPatches, applyCheats) for place 0 (game start) or 1 (vsync).
    void (*ApplyPatches)(u32 place);
    void (*ApplyCheats)(u32 place);
    // SEAM: the savestate stream (SavestateLoader over the buffer, then FreezeAll).
    void (*LoadState)(SafeArray<u8>& buffer);
    // SEAM: the IOP's "host:" device (hostSetRootFromElf).
    void (*SetHostRootFromElf)(const char* elfPath);
};

extern SysCoreServices sysCoreServices;

// The stand-in table above: every entry does nothing.
extern const SysCoreServices sysCoreStandIns;
