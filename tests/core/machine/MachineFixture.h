#pragma once

// The whole machine as a program of the machine alone runs it: a synthetic BIOS whose reset code
// is the guest ROM, the guest memories reserved, both processors on their interpreters, and an
// emulation thread that parks itself at the start of a chosen field.

#include <atomic>
#include <cstring>
#include <string>

#include "EE/R5900CpuProvider.h"
#include "Hw/Counters.h"
#include "IOP/R3000ACpuProvider.h"
#include "System/Config.h"
#include "System/CpuProviderPack.h"
#include "GS/MTGS.h"
#include "System/SysCoreThread.h"
#include "core/Boot/BiosRomFixture.h"

// Parks at the start of field stopAtField (the count of fields ended), so that two runs to the
// same field end at the same instruction whatever the host's timing.
class FieldStoppingCoreThread : public SysCoreThread
{
public:
    std::atomic<u32> stopAtField{~0u};
    std::atomic<bool> stopped{false};

    ~FieldStoppingCoreThread() override { Cancel(); }

    void OnVsyncStart() override
    {
        SysCoreThread::OnVsyncStart();
        if (frameNumber >= stopAtField.load(std::memory_order_acquire))
        {
            // The GS thread hands what the guest posted to the plug-in; a suspend parks it wherever
            // it is, so it catches up first (it lags behind a fast EE on a busy host).
            mtgsThread.WaitUntilIdle();
            RequestSuspendInThread();
            stopped.store(true, std::memory_order_release);
        }
    }

    // Runs until the field has started and the thread has parked.
    template <typename Wait>
    bool RunToField(u32 field, Wait wait)
    {
        stopped = false;
        stopAtField = field;
        Resume();
        const bool reached = wait([this] { return stopped.load(std::memory_order_acquire); });
        Suspend(true);
        return reached;
    }
};

// The BIOS image: the console's ROM layout with the guest code at the reset vector, in front of
// the ROM directory.
inline std::string machineBiosImage(const std::string& code)
{
    BiosFixture::RomSpec spec;
    std::vector<u8> rom = BiosFixture::buildRom(spec);
    if (code.size() > spec.directoryAt)
        return {};
    std::memcpy(rom.data(), code.data(), code.size());
    return BiosFixture::asString(rom);
}

// The settings a program runs the ROM's machine with: booted through the ROM (no fast boot), no
// patches or cheats, the frame limiter off; the process's back-end pack, built once; both
// processors on their interpreters until the first resume applies the settings.
inline void prepareRomMachineRun()
{
    static SysCpuProviderPack* const pack = new SysCpuProviderPack;
    appCpuProviderPack = pack;
    eeCpu = &eeInterpreter;
    iopCpu = &iopInterpreter;
    emuConfig.EnableFastBoot = false;
    emuConfig.EnablePatches = false;
    emuConfig.EnableCheats = false;
    emuConfig.GS.FrameLimitEnable = false;
}
