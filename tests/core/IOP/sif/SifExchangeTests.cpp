#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "IOP/IopHw.h"
#include "IOP/IopMemory.h"
#include "IOP/Sif.h"
#include "Memory/Memory.h"
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900.h"
#include "EE/R5900CpuProvider.h"
#include "System/AppConfigPaths.h"
#include "System/VmMemorySet.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "common/src/Utilities/WxTestSupport.h"
#include "core/guest/GuestProgram.h"
#include "core/guest/InterpretedMachine.h"

namespace
{
// The whole machine, reset with a synthetic BIOS configured, both processors on their interpreters,
// with an EE program and an IOP program loaded.
class SifExchangeTest : public RecordingConsoleTest
{
protected:
    TempFolder biosFolder;
    GuestProgram ee{TAVRO_SIF_GUEST_DIR, "sif_ee"};
    GuestProgram iop{TAVRO_SIF_GUEST_DIR, "sif_iop"};

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        ASSERT_TRUE(prepareInterpretedMachine(biosFolder / L"bios.bin"));
        ASSERT_FALSE(ee.image.empty());
        ASSERT_FALSE(iop.image.empty());
    }

    void resetAndLoad()
    {
        cpuReset();
        eeInterpreter.Reset();
        std::memcpy(eeRam(ee["start"]), ee.image.data(), ee.image.size());
        std::memcpy(iopRamBase + iop["start"], iop.image.data(), iop.image.size());
        cpuRegs.pc = ee["start"];
        iopRegs.pc = iop["start"];
    }

    void TearDown() override
    {
        AppConfigPaths::SetBiosFilePath(wxEmptyString);
        RecordingConsoleTest::TearDown();
    }

    static u8* eeRam(u32 address)
    {
        return eeMemoryBase + EeBlock::RamOffset + (address & (EeBlock::RamSize - 1));
    }

    static std::vector<u32> words(const u8* at, size_t count)
    {
        std::vector<u32> out(count);
        std::memcpy(out.data(), at, count * 4);
        return out;
    }

    // Steps the EE, whose event tests run the IOP, until both programs are at the addresses.
    bool runUntil(u32 eePc, u32 iopPc, int maxSteps)
    {
        for (int i = 0; i < maxSteps; ++i)
        {
            if ((eePc == 0 || cpuRegs.pc == eePc) && iopRegs.pc == iopPc)
                return true;
            eeInterpreter.Step();
        }
        return false;
    }
};

// Each side starts its channels while the other side's are idle or already started: with no wait
// the EE starts both of its channels first; with a long one the IOP has started both of its, and
// finished sending SIF0's block into the FIFO, before the EE starts.
TEST_F(SifExchangeTest, EeAndIopProgramsExchangeBlocksThroughSif0AndSif1)
{
    for (u32 eeWait : {0u, 20000u})
    {
        SCOPED_TRACE(eeWait);
        resetAndLoad();
        cpuRegs.GPR[4].UD[0] = eeWait;
        if (eeWait)
        {
            ASSERT_TRUE(runUntil(0, iop["wait"], 100000));
            EXPECT_LT(cpuRegs.pc, ee["go"]) << "the EE has not started yet";
            EXPECT_FALSE(sif0.iopBusy) << "SIF0's IOP side is done";
            EXPECT_EQ(sif0.size, 12) << "the EE tag and the block wait in the FIFO";
        }
        ASSERT_TRUE(runUntil(ee["done"], iop["done"], 400000))
            << std::hex << "EE at " << cpuRegs.pc << ", IOP at " << iopRegs.pc;

        // SIF1 carried the EE's block to the address its IOP tag named; SIF0 the IOP's to the
        // address of the EE tag it carried.
        EXPECT_EQ(words(iopRamBase + 0x30000, 8), words(eeRam(ee["sif1_data"]), 8));
        EXPECT_EQ(words(eeRam(0x00180000), 8), words(iopRamBase + iop["sif0_data"], 8));
        EXPECT_EQ(words(iopRamBase + 0x30020, 1), std::vector<u32>{0}) << "nothing past the block";
        EXPECT_EQ(words(eeRam(0x00180020), 1), std::vector<u32>{0});

        // Both paths are idle and empty; each channel on both sides signalled its completion.
        for (const SifChannelState* s : {&sif0, &sif1})
        {
            EXPECT_EQ(s->size, 0);
            EXPECT_FALSE(s->eeBusy || s->iopBusy);
        }
        EXPECT_EQ(eeHwWord(D_STAT) & 0x60, 0x60u) << "channels 5 and 6";
        EXPECT_EQ(iopHwWord(0x1F801574) & 0x0C000000, 0x0C000000u) << "channels 9 and 10";
        EXPECT_NE(iopHwWord(IOP_I_STAT) & 8, 0u);
    }
}
} // namespace
