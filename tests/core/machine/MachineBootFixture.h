/*
 * SetUp writes the ROM out as a BIOS file, points the global configuration, thread, plug-in and
 * provider pointers at the fixture's own objects and loads the plug-in kit. A test then drives the
 * thread from field to field and looks at guest memory, ROM bytes or the kit's recorded calls
 * while the thread is parked. TearDown checks which processor back ends ran, ends the thread and
 * puts the globals back. Since the machine's state is global, two of these machines cannot be live
 * at once.
 */
#pragma once

// The machine-boot fixture: the synthetic ROM's machine on its emulation thread, with helpers to
// freeze and thaw it.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "CDVD/DiscSource.h"
#include "CDVD/IsoDiscSource.h"
#include "Hw/Counters.h"
#include "Boot/ElfImage.h"
#include "Boot/ElfLoader.h"
#include "IOP/IopCore.h"
#include "IOP/IopMemory.h"
#include "MachineFixture.h"
#include "Memory/Memory.h"
#include "GS/MTGS.h"
#include "EE/R5900.h"
#include "EE/R5900CpuProvider.h"
#include "System/TraceLog.h"
#include "common/src/Utilities/WxTestSupport.h"
#include "core/CDVD/IsoImageFixture.h"
#include "core/EeBackEndChoice.h"
#include "core/VuBackEndChoice.h"
#include "core/System/PluginKitFixture.h"
#include "core/guest/GuestProgram.h"
#include "core/guest/InterpretedMachine.h"
#include "cpudetect.h"
#include "EE/R5900CpuProvider.h"

// Polls about once a millisecond and gives up after 120 seconds. The condition is tested before
// the clock, so one that comes true during the last sleep still counts. RunToField takes this as
// its wait.
inline bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class MachineBootTest : public PluginKitTest
{
protected:
    TempFolder temp;
    GuestProgram rom{TAVRO_MACHINE_ROM_DIR, "machine_rom"};
    FieldStoppingCoreThread thread;
    // These copies are made at construction, before SetUp changes anything, so TearDown can
    // restore them even when an assertion ends SetUp early.
    EmuCoreConfig savedConfig = emuConfig;
    SysCoreThread* savedThread = coreThread;
    SysCorePlugins* savedPlugins = corePlugins;
    SysCpuProviderPack* savedPack = appCpuProviderPack;

    void SetUp() override
    {
        PluginKitTest::SetUp();
        ASSERT_TRUE(temp.IsOk());
        ASSERT_FALSE(rom.image.empty());
        const wxString bios = temp / L"bios.bin";
        ASSERT_TRUE(prepareInterpretedMachine(bios));
        ASSERT_TRUE(writeTextFile(bios, machineBiosImage(rom.image)));

        emuConfig.EnableFastBoot = false;
        emuConfig.EnablePatches = false;
        emuConfig.EnableCheats = false;
        emuConfig.GS.FrameLimitEnable = false;
        logSourceEEout.Enabled = logSourceIOPout.Enabled = true;

        // One run of these tests covers each back end.
        identifyHostForTheRecompiler();
        RecompilerConfig& rec = emuConfig.Cpu.Recompiler;
        chooseVuBackEndOfTheRun(rec);
        // Apart from the VU choice: a host identified for it lets the EE and IOP recompilers reserve.
        rec.EnableEE = rec.EnableIOP = onRecompiler();
        // Built once, after the host is identified, and shared by the later tests of the process;
        // TearDown only puts the old pointer back.
        static SysCpuProviderPack* pack = new SysCpuProviderPack;
        appCpuProviderPack = pack;
        coreThread = &thread;
        corePlugins = &plugins;
        plugins.SetGsThread(&mtgsThreadLink);
        loadKit();
    }

    static bool onRecompiler() { return eeTestsOnRecompiler(); }

    void TearDown() override
    {
        // A silent fall back to another back end could give the same guest results and go
        // unnoticed. The VU checks read appCpuProviderPack, so they must run before it is
        // restored.
        if (onRecompiler())
        {
            EXPECT_EQ(eeCpu, &eeRecompiler) << "the machine ran on the EE interpreter";
            EXPECT_EQ(iopCpu, &iopRecompiler) << "the machine ran on the IOP interpreter";
        }
        if (vuTestsBackEnd() == VuTestBackEnd::MicroVu)
        {
            const CpuProviderSet& vu = appCpuProviderPack->GetVuProviders();
            EXPECT_EQ(vu0Cpu, vu.microVU0.Provider.get()) << "VU0 did not run on microVU";
            EXPECT_EQ(vu1Cpu, vu.microVU1.Provider.get()) << "VU1 did not run on microVU";
        }
        if (vuTestsBackEnd() == VuTestBackEnd::SuperVu)
        {
            const CpuProviderSet& vu = appCpuProviderPack->GetVuProviders();
            EXPECT_EQ(vu0Cpu, vu.superVU0.Provider.get()) << "VU0 did not run on SuperVU";
            EXPECT_EQ(vu1Cpu, vu.superVU1.Provider.get()) << "VU1 did not run on SuperVU";
        }
        // The emulation thread has to end before the globals it works with change under it.
        thread.Cancel();
        coreThread = savedThread;
        corePlugins = savedPlugins;
        appCpuProviderPack = savedPack;
        logSourceEEout.Enabled = logSourceIOPout.Enabled = false;
        cdvdSourceFileName[CdvdSrc_Iso].clear();
        emuConfig = savedConfig;
        AppConfigPaths::SetBiosFilePath(wxEmptyString);
        PluginKitTest::TearDown();
    }

    static u32 eeWord(u32 address)
    {
        u32 value;
        std::memcpy(&value, eeMemoryBase + EeBlock::RamOffset + address, 4);
        return value;
    }

    // The label's distance from "start" is its offset in the image: a label 0x40 past it with size
    // 32 gives bytes 0x40 to 0x5F. The range must lie inside the image.
    std::vector<u8> romBytes(const char* label, size_t size) const
    {
        const size_t at = rom[label] - rom["start"];
        return std::vector<u8>(rom.image.begin() + at, rom.image.begin() + at + size);
    }

    // The whole machine through the savestate walk, as a state file holds it.
    static std::vector<u8> freezeMachine()
    {
        VectorStateSaver saver;
        saver.FreezeAll();
        return saver.bytes();
    }

    // Afterwards frameNumber is the field the state was taken at, so RunToField can go on from
    // there.
    void thawMachine(const std::vector<u8>& bytes)
    {
        SafeArray<u8> buffer;
        buffer.ExactAlloc(int(bytes.size()));
        std::memcpy(buffer.GetPtr(), bytes.data(), bytes.size());
        thread.LoadStateFromBuffer(buffer);
    }

    // Matches by prefix: "GSgifTransfer" also counts "GSgifTransfer3 " calls, while a trailing
    // space, as in "GSgifTransfer ", leaves them out.
    static int callsStarting(const std::string& text)
    {
        int count = 0;
        for (const std::string& call : kitCalls())
            count += call.compare(0, text.size(), text) == 0;
        return count;
    }
};

// Must be late enough for the ROM to reach ee_done and count five vsyncs, and later than the last
// mid-run stop, field 9.
constexpr u32 Fields = 12;
