#pragma once

// The application's emulation thread running the synthetic ROM of the machine tests on the whole
// machine, over a plug-ins folder of the kit's libraries, for tests of what the settings change
// while a guest runs. A process of its own: the guest memories sit at their fixed bases.

#include <cstring>
#include <fstream>

#include "App/AppCorePlugins.h"
#include "App/AppCoreThread.h"
#include "GS/MTGS.h"
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900CpuProvider.h"
#include "Memory/Memory.h"
#include "Panels/plugins/PluginSelectorTestSupport.h"
#include "System/CpuProviderPack.h"
#include "core/guest/GuestProgram.h"
#include "core/machine/MachineFixture.h"
#include "plugins/KitLog.h"

constexpr u32 VsyncCounter = 0x00050000; // the guest's count of vsync interrupts
constexpr u32 Marker = 0x00100000;       // RAM the guest never touches

inline u32 eeWord(u32 address)
{
    u32 value;
    std::memcpy(&value, eeMemoryBase + EeBlock::RamOffset + address, 4);
    return value;
}

inline void setEeWord(u32 address, u32 value)
{
    std::memcpy(eeMemoryBase + EeBlock::RamOffset + address, &value, 4);
}

class RunningGuestTest : public ::testing::Test
{
protected:
    PluginPageTest::SettingsScope settings;
    PluginPageTest::PluginFolder folder{L"plugins"};
    GuestProgram rom{TAVRO_MACHINE_ROM_DIR, "machine_rom"};
    EmuCoreConfig savedConfig = emuConfig;

    // The GS library the settings name.
    virtual wxString gsLibrary() { return folder.Link("kit_gs"); }

    void SetUp() override
    {
        ASSERT_FALSE(rom.image.empty());
        settings.UseFolder(folder.Path());
        const char* kinds[PluginId_Count] = {"kit_gs",  "kit_pad", "kit_spu2", "kit_cdvd",
                                             "kit_usb", "kit_fw",  "kit_dev9"};
        for (int pid = 0; pid < PluginId_Count; ++pid)
            settings.Configure(PluginsEnum(pid), pid == PluginId_GS ? gsLibrary() : folder.Link(kinds[pid]));
        appConfig->CdvdSource = CDVDsrc_NoDisc;
        for (AppConfig::McdSlotOptions& card : appConfig->Mcd)
            card.Enabled = false;

        const wxString bios = folder.File(L"bios.bin");
        std::ofstream(bios.utf8_str().data(), std::ios::binary) << machineBiosImage(rom.image);
        appConfig->BaseFilenames.Files[0] = wxFileName(bios);
        GuiTest::app().GetVmMemory();
        prepareRomMachineRun();

        corePlugins->SetGsThread(&mtgsThreadLink);
        if (!GuiTest::app().SysExecutorThread.IsRunning())
            GuiTest::app().SysExecutorThread.Start();
        kitReset();
    }

    void TearDown() override
    {
        appCoreThread().Cancel(true);
        corePlugins->SysCorePlugins::Shutdown();
        corePlugins->SysCorePlugins::Unload();
        GuiTest::app().ProcessPendingEvents();
        GuiTest::pumpOnce();
        emuConfig = savedConfig;
    }

    // Boots the guest and waits until it has taken a few vsync interrupts.
    void runGuest()
    {
        LoadPluginsImmediate();
        ASSERT_TRUE(corePlugins->AreLoaded());
        appCoreThread().Resume();
        ASSERT_TRUE(
            GuiTest::pumpUntil([] { return coreThread->IsExecuting() && eeWord(VsyncCounter) >= 8; }));
    }
};
