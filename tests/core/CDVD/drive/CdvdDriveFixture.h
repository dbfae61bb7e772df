#pragma once

// The drive over a reset IOP: IOP RAM with a guard area after it, the IOP register image, a back
// end that records what it is told to clear, a recording console and a temporary folder that holds
// the BIOS file name (the NVM and MEC files are made beside it).

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Boot/BiosImage.h"
#include "CDVD/CdvdDrive.h"
#include "CDVD/DiscSource.h"
#include "CDVD/IsoDiscSource.h"
#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "IOP/IopMemory.h"
#include "IOP/R3000ACpuProvider.h"
#include "System/AppConfigPaths.h"
#include "System/Config.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "common/src/Utilities/WxTestSupport.h"
#include "core/CDVD/IsoImageFixture.h"

namespace DriveFixture
{
constexpr u32 Dma3Madr = 0x1F8010B0;
constexpr u32 Dma3Bcr = 0x1F8010B4;
constexpr u32 Dma3Chcr = 0x1F8010B8;
constexpr u32 Dpcr = 0x1F8010F0;
constexpr u32 Dicr = 0x1F8010F4;
constexpr u32 GuardBytes = 4096;
constexpr u8 GuardByte = 0xA5;

struct Clear
{
    u32 addr, words;
    bool operator==(const Clear& o) const { return addr == o.addr && words == o.words; }
};
inline std::vector<Clear> clears;

class CdvdDriveTest : public RecordingConsoleTest
{
protected:
    std::vector<u8> ram = std::vector<u8>(IopBlock::RamSize + GuardBytes, GuardByte);
    R3000ACpuProvider* savedCpu = iopCpu;
    R3000ACpuProvider recorder = *iopCpu;
    EmuCoreConfig savedConfig = emuConfig;
    TempFolder temp;
    // The disc image of useBootImage, as its bytes.
    std::string image;

    // A genisoimage disc (SYSTEM.CNF and a 40-sector boot file of the seed's pattern) as the
    // drive's source.
    void useBootImage(u32 seed)
    {
        IsoFixture::Tree tree;
        tree.files["SYSTEM.CNF"] = "BOOT2 = cdrom0:\\SLUS_123.45;1\r\n";
        tree.files["SLUS_123.45"] = IsoFixture::patternBytes(40 * IsoFixture::IsoSector, seed);
        image = IsoFixture::makeIso(temp, tree, "-R");
        ASSERT_FALSE(image.empty()) << "genisoimage";
        ASSERT_EQ(cdvdIsoSource.open((temp / L"tree.iso").utf8_str()), 0);
        cdvdSource = &cdvdIsoSource;
    }

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        ASSERT_TRUE(temp.IsOk());
        std::memset(ram.data(), 0, IopBlock::RamSize);
        iopRamBase = ram.data();
        clears.clear();
        recorder.Clear = [](u32 addr, u32 words) { clears.push_back({addr, words}); };
        iopCpu = &recorder;
        iopRegs = {};
        iopHwReset();
        std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
        cdvdTrayOpen = false;
        cdvdSource = &cdvdNoDiscSource;
        cdvdCachedDiscType = -1;
        AppConfigPaths::SetBiosFilePath(temp / L"scph.bin");
        BiosVersion = 0x160;
        calls().clear();
    }

    void TearDown() override
    {
        if (cdvdSource && cdvdSource->close)
            cdvdSource->close();
        cdvdSource = nullptr;
        AppConfigPaths::SetBiosFilePath(wxEmptyString);
        iopCpu = savedCpu;
        iopRamBase = nullptr;
        emuConfig = savedConfig;
        RecordingConsoleTest::TearDown();
    }

    static void params(std::initializer_list<u8> bytes)
    {
        for (u8 b : bytes)
            cdvdWrite8(0x05, b);
    }

    static void paramWords(u32 first, u32 second)
    {
        for (u32 w : {first, second})
            params({u8(w), u8(w >> 8), u8(w >> 16), u8(w >> 24)});
    }

    // A read command: start sector, count, then p[8..10].
    static void readCommand(u8 command, u32 lsn, u32 count, u8 retries = 0, u8 spindle = 0, u8 format = 0)
    {
        paramWords(lsn, count);
        params({retries, spindle, format});
        cdvdWrite8(0x04, command);
    }

    // Channel 3 set up as the IOP's driver does it, through the IOP's registers, with its
    // completion enabled in DICR; the drive itself then moves the sectors.
    static void dma3(u32 madr, u32 blockWords, u32 blocks)
    {
        iopHwWrite32_Page1(Dpcr, iopHwWord(Dpcr) | 1u << 15);
        iopHwWrite32_Page1(Dicr, 1u << 19);
        iopHwWrite32_Page1(Dma3Madr, madr);
        iopHwWrite32_Page1(Dma3Bcr, (blocks << 16) | blockWords);
        iopHwWrite32_Page1(Dma3Chcr, 0x41000200);
    }

    static bool dma3Completed()
    {
        return !(iopHwWord(Dma3Chcr) & 0x01000000) && (iopHwWord(Dicr) & (1u << 27)) &&
               (iopHwWord(IOP_I_STAT) & 8);
    }

    static bool pending(u32 event) { return (iopRegs.interrupt >> event) & 1; }
    static s32 delay(u32 event) { return pending(event) ? iopRegs.eCycle[event] : -1; }

    // Moves the IOP clock to the event's due cycle and runs the event test there.
    static void runEvent(u32 event)
    {
        ASSERT_TRUE(pending(event)) << "event " << event;
        iopRegs.cycle = iopRegs.sCycle[event] + u32(iopRegs.eCycle[event]);
        iopEventTest();
    }

    static bool irqRaised() { return (iopHwWord(IOP_I_STAT) & 4) != 0; }
    static void clearIrq()
    {
        setIopHwWord(IOP_I_STAT, 0);
        setEeHwWord(INTC_STAT, 0);
    }
    static bool eeIntcLine1() { return (eeHwWord(INTC_STAT) & 2) != 0; }

    static std::vector<u8> results()
    {
        std::vector<u8> bytes;
        while (!(cdvdRead8(0x17) & 0x40))
            bytes.push_back(cdvdRead8(0x18));
        return bytes;
    }

    static bool consoleHas(const std::wstring& text)
    {
        for (const RecordedCall& c : calls())
            if (c.text.find(text) != std::wstring::npos)
                return true;
        return false;
    }

    static int consoleCount(const std::wstring& text)
    {
        int n = 0;
        for (const RecordedCall& c : calls())
            n += c.text.find(text) != std::wstring::npos;
        return n;
    }
};
} // namespace DriveFixture
