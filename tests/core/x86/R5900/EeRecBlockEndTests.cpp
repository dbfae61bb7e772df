// How compiled blocks end: linked jumps from block to block, re-aimed when a target goes, and the
// idle-loop form that goes straight to the next event.
#include <cstring>

#include "EeBackEndRig.h"
#include "EE/R5900.h"
#include "Memory/vtlb.h"
#include "System/Config.h"

namespace
{
// Checks the ends of compiled blocks by searching their x86 code for jumps and by counting an idle
// loop's reads. The chain test looks for the link between two blocks before and after eeRecClear
// drops the target. The idle test maps a page to counting handlers and puts EventTestWatch in
// VU0's place, whose exception is the way out of Execute. Handlers and watch share waitReads,
// which must be zeroed before each run.
constexpr u32 WaitPhys = 0x10010000;    // a page no region claims
constexpr u32 WaitVirtual = 0xFFFF8000; // the word the idle loop waits on

u32 waitReads = 0;

template <typename T>
T TAVRO_FASTCALL countRead(u32)
{
    ++waitReads;
    return 0;
}
// The 64- and 128-bit reads return their zero through dest and leave waitReads alone, so only the
// narrower reads are counted.
template <typename T>
void TAVRO_FASTCALL countReadWide(u32, T* dest)
{
    std::memset(dest, 0, sizeof(T));
}
template <typename T>
void TAVRO_FASTCALL ignoreWrite(u32, T)
{
}
template <typename T>
void TAVRO_FASTCALL ignoreWriteWide(u32, const T*)
{
}

// Ends the run at the first event test after the loop read its word, noting what it had done.
struct FirstEventTestAfterReads
{
};
class EventTestWatch : public EventTestCounter
{
public:
    u32 cycle = 0, reads = 0;
    void ExecuteBlock(bool) override
    {
        // Event tests before the loop's first read are let pass; otherwise the run could end with
        // nothing measured.
        if (!waitReads)
            return;
        cycle = cpuRegs.cycle;
        reads = waitReads;
        throw FirstEventTestAfterReads();
    }
};

// True when the code holds a 32-bit jump (JMP or Jcc) to target.
bool jumpsTo(const RecBlockRecord& block, uptr target)
{
    const u8* const code = reinterpret_cast<const u8*>(static_cast<uptr>(block.hostCode));
    // Tries every byte offset instead of decoding instructions. A chance opcode byte inside
    // another instruction counts only if its displacement also lands on target.
    for (u32 i = 0; i + 5 <= block.hostCodeSize; ++i)
    {
        s32 rel;
        if (code[i] == 0xE9)
        {
            std::memcpy(&rel, code + i + 1, 4);
            // The displacement counts from the end of the instruction: E9 at 0x1000 with rel 0x20
            // jumps to 0x1025.
            if (reinterpret_cast<uptr>(code + i + 5) + rel == target)
                return true;
        }
        else if (code[i] == 0x0F && (code[i + 1] & 0xF0) == 0x80 && i + 6 <= block.hostCodeSize)
        {
            // The two-byte Jcc opcodes 0F 80 to 0F 8F make a six-byte instruction, hence the extra
            // length check above.
            std::memcpy(&rel, code + i + 2, 4);
            if (reinterpret_cast<uptr>(code + i + 6) + rel == target)
                return true;
        }
    }
    return false;
}

class EeRecBlockEndTest : public EeBackEndTest
{
protected:
    GuestProgram prog = GuestProgram("");
    SpeedhackConfig savedHacks = emuConfig.Speedhacks;

    void SetUp() override
    {
        EeBackEndTest::SetUp();
        prog = load("rec_block_ends");
    }

    void TearDown() override
    {
        // Tests change the global configuration, so the copy made when the fixture was built goes
        // back here.
        emuConfig.Speedhacks = savedHacks;
        EeBackEndTest::TearDown();
    }

    const RecBlockRecord& blockAt(const char* label)
    {
        const RecBlockRecord* b = eeRecBlockTable.Find(eeRecKey(prog[label]));
        EXPECT_NE(b, nullptr) << label;
        // A missing block is reported above, then stood in for by an empty record so that the
        // caller can go on without a null pointer.
        static const RecBlockRecord none{};
        return b ? *b : none;
    }

    void runChain()
    {
        cpuRegs.pc = prog["chain"];
        cpuRegs.GPR[3].UD[0] = 1000;
        runUntil(EeBackEnd::Recompiler, prog["chain_done"]);
        // Nothing here clears $2, so the second run in a test passes only if the guest code starts
        // it afresh.
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], 1000u);
    }
};

TEST_F(EeRecBlockEndTest, BlocksLinkToTheirTargetsAndAGoneTargetSendsTheJumpBackToTheCompiler)
{
    runChain();
    const uptr loop = blockAt("chain_loop").hostCode;
    EXPECT_TRUE(jumpsTo(blockAt("chain"), loop)) << "the head runs straight into the loop";
    EXPECT_TRUE(jumpsTo(blockAt("chain_loop"), loop)) << "the loop branches to itself";

    // A copy, because eeRecClear may change the table entry while the host code of the head is
    // still to be examined.
    const RecBlockRecord head = blockAt("chain");
    eeRecClear(prog["chain_loop"], 1);
    EXPECT_EQ(eeRecBlockTable.Find(eeRecKey(prog["chain_loop"])), nullptr);
    EXPECT_TRUE(jumpsTo(head, reinterpret_cast<uptr>(eeRecJitCompile)));
    EXPECT_FALSE(jumpsTo(head, loop));

    runChain();
    EXPECT_TRUE(jumpsTo(blockAt("chain"), blockAt("chain_loop").hostCode)) << "linked again";
}

TEST_F(EeRecBlockEndTest, AnIdleLoopGoesToItsNextEventInOnePass)
{
    const vtlbHandler id = vtlbRegisterHandler(
        genCodeBoundaryPtr<countRead<u8>>, genCodeBoundaryPtr<countRead<u16>>,
        genCodeBoundaryPtr<countRead<u32>>, genCodeBoundaryPtr<countReadWide<u64>>,
        genCodeBoundaryPtr<countReadWide<u128>>, genCodeBoundaryPtr<ignoreWrite<u8>>,
        genCodeBoundaryPtr<ignoreWrite<u16>>, genCodeBoundaryPtr<ignoreWrite<u32>>,
        genCodeBoundaryPtr<ignoreWriteWide<u64>>, genCodeBoundaryPtr<ignoreWriteWide<u128>>);
    vtlbMapHandler(id, WaitPhys, VTLB_PAGE_SIZE);
    vtlbMapVirtual(WaitVirtual, WaitPhys, VTLB_PAGE_SIZE);
    BaseVuCpuProvider* const savedVu0 = vu0Cpu;
    for (const bool waitLoop : {true, false})
    {
        SCOPED_TRACE(waitLoop ? "WaitLoop on" : "WaitLoop off");
        emuConfig.Speedhacks.WaitLoop = waitLoop;
        // The loop has to be compiled anew for the changed setting to take effect.
        eeRecompiler.Reset();
        EventTestWatch watch;
        vu0Cpu = &watch;
        waitReads = 0;
        cpuRegs.GPR[8].UD[0] = WaitVirtual;
        cpuRegs.pc = prog["idle"];
        const u32 start = cpuRegs.cycle;
        // With WaitLoop on, one read must be enough to carry the cycle count these 500 cycles
        // forward.
        eeNextEventCycle = start + 500;
        eeCpu = &eeRecompiler;
        EXPECT_THROW(eeRecompiler.Execute(), FirstEventTestAfterReads);
        // The watch dies at the end of this pass, so the global pointer must not keep its address.
        vu0Cpu = savedVu0;
        EXPECT_GE(watch.cycle - start, 500u);
        if (waitLoop)
            EXPECT_EQ(watch.reads, 1u) << "one pass, then the event";
        else
            EXPECT_GT(watch.reads, 10u) << "without the hack the loop spins towards the event";
    }
}
} // namespace
