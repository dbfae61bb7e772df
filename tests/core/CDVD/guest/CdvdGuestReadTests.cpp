// IOP programs read sectors of a real image through the drive and through the legacy CD-ROM
// controller: the whole machine, reset with a synthetic BIOS configured, both processors on their interpreters, the image source over a
// genisoimage image.

#include <cstring>

#include <gtest/gtest.h>

#include "CDVD/CdRom.h"
#include "CDVD/CdvdDrive.h"
#include "CDVD/DiscSource.h"
#include "CDVD/IsoDiscSource.h"
#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "IOP/IopHw.h"
#include "IOP/IopMemory.h"
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900.h"
#include "EE/R5900CpuProvider.h"
#include "System/Config.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "common/src/Utilities/WxTestSupport.h"
#include "core/CDVD/IsoImageFixture.h"
#include "core/guest/GuestProgram.h"
#include "core/guest/InterpretedMachine.h"

namespace
{
// Each test runs a guest program on both processors over one freshly built image and compares what
// lands in IOP RAM with the image's own bytes. SetUp does everything except resetting the machine
// and copying the programs in, which each test does for itself.
class CdvdGuestReadTest : public RecordingConsoleTest
{
protected:
    TempFolder temp;
    GuestProgram ee{TAVRO_CDVD_GUEST_DIR, "cdvd_ee"};
    GuestProgram iop{TAVRO_CDVD_GUEST_DIR, "cdvd_iop"};
    // Copied while the fixture is constructed, before SetUp runs, so TearDown can undo whatever a
    // test changes.
    EmuCoreConfig savedConfig = emuConfig;
    std::string image;

    void SetUp() override
    {
        // A failed ASSERT in here skips the test body, but TearDown still runs and puts the
        // globals back.
        RecordingConsoleTest::SetUp();
        ASSERT_TRUE(temp.IsOk());
        ASSERT_TRUE(prepareInterpretedMachine(temp / L"bios.bin"));
        ASSERT_FALSE(ee.image.empty());
        ASSERT_FALSE(iop.image.empty());

        IsoFixture::Tree tree;
        tree.files["SYSTEM.CNF"] = "BOOT2 = cdrom0:\\SLUS_123.45;1\r\n";
        // Forty sectors in this file alone make the image long enough for the reads of sectors 20
        // to 22.
        tree.files["SLUS_123.45"] = IsoFixture::patternBytes(40 * IsoFixture::IsoSector, 4);
        image = IsoFixture::makeIso(temp, tree, "-R");
        ASSERT_FALSE(image.empty()) << "genisoimage";
        ASSERT_EQ(cdvdIsoSource.open((temp / L"tree.iso").utf8_str()), 0);
        cdvdSource = &cdvdIsoSource;
    }

    void TearDown() override
    {
        cdvdIsoSource.close();
        cdvdSource = nullptr;
        emuConfig = savedConfig;
        AppConfigPaths::SetBiosFilePath(wxEmptyString);
        RecordingConsoleTest::TearDown();
    }

    // Steps the EE interpreter alone; the IOP advances as a consequence of those steps. The IOP's
    // pc is looked at between EE steps, before each one, so an IOP already at the target returns
    // true without stepping. The limit turns a program that hangs into a failure.
    bool runUntilIop(u32 iopPc, int maxSteps)
    {
        for (int i = 0; i < maxSteps; ++i)
        {
            if (iopRegs.pc == iopPc)
                return true;
            eeInterpreter.Step();
        }
        return false;
    }
};

TEST_F(CdvdGuestReadTest, IopProgramReadsTheImagesSectorsIntoIopRam)
{
    // The seek and sector times are the register tests' subject; here every step comes quickly.
    emuConfig.Speedhacks.fastCDVD = 1;
    cpuReset();
    eeInterpreter.Reset();
    // The address of "start" serves both as the offset into RAM and as the first pc, for either
    // processor. The copies and the pcs come after the resets, which would otherwise overwrite the
    // pcs.
    std::memcpy(eeMemoryBase + EeBlock::RamOffset + ee["start"], ee.image.data(), ee.image.size());
    std::memcpy(iopRamBase + iop["start"], iop.image.data(), iop.image.size());
    cpuRegs.pc = ee["start"];
    iopRegs.pc = iop["start"];

    ASSERT_TRUE(runUntilIop(iop["done"], 2000000)) << std::hex << "IOP at " << iopRegs.pc;
    EXPECT_EQ(std::memcmp(iopRamBase + 0x40000, image.data() + 20 * IsoFixture::IsoSector,
                          3 * IsoFixture::IsoSector),
              0)
        << "sectors 20-22 of the image";
    EXPECT_EQ(iopRegs.GPR[16], 10u) << "positioned";
    // Sectors 20, 21 and 22 were read, so the position is 23 in decimal digits. A plain binary
    // count would show 0x17 here.
    EXPECT_EQ(iopRegs.GPR[17], 0x23u) << "past the last sector read, in BCD";
    EXPECT_EQ(cdvdState.interruptReason, 0) << "raised, then acknowledged by the program";
    EXPECT_EQ(iopRegs.GPR[18] >> 16, 0u) << "channel 3 took all its blocks";
    EXPECT_EQ(iopHwWord(0x1F8010B8) & 0x01000000, 0u);
    EXPECT_NE(iopHwWord(0x1F8010F4) & (1u << 27), 0u) << "channel 3's completion flag";
    EXPECT_NE(iopHwWord(IOP_I_STAT) & 4, 0u);
    EXPECT_NE(eeHwWord(INTC_STAT) & 2, 0u) << "the EE's INTC line 1";
}

TEST_F(CdvdGuestReadTest, IopProgramReadsSectorsThroughTheLegacyController)
{
    // Takes the place of the fixture's IOP program, which stays uncopied in this test; the EE
    // program is the same as before.
    GuestProgram cdrom{TAVRO_CDVD_GUEST_DIR, "cdrom_iop"};
    ASSERT_FALSE(cdrom.image.empty());
    cpuReset();
    eeInterpreter.Reset();
    std::memcpy(eeMemoryBase + EeBlock::RamOffset + ee["start"], ee.image.data(), ee.image.size());
    std::memcpy(iopRamBase + cdrom["start"], cdrom.image.data(), cdrom.image.size());
    cpuRegs.pc = ee["start"];
    iopRegs.pc = cdrom["start"];

    // The fast-drive setting is left as it was configured, and the step limit is twice that of the
    // other test.
    ASSERT_TRUE(runUntilIop(cdrom["done"], 4000000)) << std::hex << "IOP at " << iopRegs.pc;
    EXPECT_EQ(std::memcmp(iopRamBase + 0x40000, image.data() + 20 * IsoFixture::IsoSector,
                          2 * IsoFixture::IsoSector),
              0)
        << "sectors 20-21 of the image";
    // The program keeps the interrupt code of each stage in a register of its own, because the
    // live code is already cleared by the time the test can look.
    EXPECT_EQ(iopRegs.GPR[16], 3u) << "Setloc acknowledged";
    EXPECT_EQ(iopRegs.GPR[17], 3u) << "ReadN acknowledged";
    EXPECT_EQ(iopRegs.GPR[18], 1u) << "data ready";
    EXPECT_NE(iopRegs.GPR[19] & (1u << 27), 0u) << "channel 3's completion flag";
    EXPECT_EQ(iopHwWord(0x1F8010B8) & 0x01000000, 0u);
    // Compared for equality with the whole mask: a nonzero check would pass with just one of the
    // two interrupts raised.
    EXPECT_EQ(iopHwWord(IOP_I_STAT) & 0xC, 0xCu) << "the controller's and the DMA's interrupts";
    EXPECT_EQ(cdromState.interruptCode, 0) << "acknowledged by the program";
}
} // namespace
