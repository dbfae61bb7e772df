// Compiled loads and stores on a handler page that records what reaches it, and the quadword
// moves of the vector unit at the ends of a page and of RAM.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EeBackEndRig.h"
#include "Memory/vtlb.h"
#include "VU/VuMemory.h"
#include "VU/VuRegisters.h"

namespace
{
constexpr u32 RecordingPhys = 0x10010000;    // a page no region claims
constexpr u32 RecordingVirtual = 0xFFFF8000; // reached from $0 with a negative offset

std::vector<std::string> accesses;
// The machine as the last read handler saw it.
u32 causeSeen, pcSeen, branchFlagSeen;

std::string hex(u64 v)
{
    char buf[24];
    std::snprintf(buf, sizeof(buf), "%llx", static_cast<unsigned long long>(v));
    return buf;
}

void note(const std::string& what)
{
    accesses.push_back(what);
    causeSeen = cpuRegs.CP0.Cause;
    pcSeen = cpuRegs.pc;
    branchFlagSeen = cpuRegs.branchFlag;
}

template <typename T>
T TAVRO_FASTCALL recordRead(u32 addr)
{
    note("r" + std::to_string(sizeof(T) * 8) + " " + hex(addr));
    return 0;
}

template <typename T>
void TAVRO_FASTCALL recordReadWide(u32 addr, T* dest)
{
    note("r" + std::to_string(sizeof(T) * 8) + " " + hex(addr));
    std::memset(dest, 0xA5, sizeof(T));
}

template <typename T>
void TAVRO_FASTCALL recordWrite(u32 addr, T value)
{
    note("w" + std::to_string(sizeof(T) * 8) + " " + hex(addr) + "=" + hex(value));
}

template <typename T>
void TAVRO_FASTCALL recordWriteWide(u32 addr, const T* value)
{
    const u64* words = reinterpret_cast<const u64*>(value);
    std::string text = "w" + std::to_string(sizeof(T) * 8) + " " + hex(addr) + "=";
    for (size_t i = sizeof(T) / 8; i-- > 0;)
        text += hex(words[i]) + (i ? ":" : "");
    note(text);
}

// What the faulting handlers throw.
struct DeviceFault
{
};

template <typename T>
T TAVRO_FASTCALL faultingRead(u32)
{
    throw DeviceFault();
}

template <typename T>
void TAVRO_FASTCALL faultingWrite(u32, T)
{
    throw DeviceFault();
}

// A VU0 back end that fails to drop its compiled code, as the store that changes VU0's micro
// memory asks it to.
struct FailingClear : EventTestCounter
{
    void Clear(u32, u32) override { throw DeviceFault(); }
};

class EeRecLoadStoreTest : public EeBackEndTest
{
protected:
    GuestProgram prog = GuestProgram("");

    void SetUp() override
    {
        EeBackEndTest::SetUp();
        prog = load("rec_transfers");
        const vtlbHandler id = vtlbRegisterHandler(
            genCodeBoundaryPtr<recordRead<u8>>, genCodeBoundaryPtr<recordRead<u16>>,
            genCodeBoundaryPtr<recordRead<u32>>, genCodeBoundaryPtr<recordReadWide<u64>>,
            genCodeBoundaryPtr<recordReadWide<u128>>, genCodeBoundaryPtr<recordWrite<u8>>,
            genCodeBoundaryPtr<recordWrite<u16>>, genCodeBoundaryPtr<recordWrite<u32>>,
            genCodeBoundaryPtr<recordWriteWide<u64>>, genCodeBoundaryPtr<recordWriteWide<u128>>);
        vtlbMapHandler(id, RecordingPhys, VTLB_PAGE_SIZE);
        vtlbMapVirtual(RecordingVirtual, RecordingPhys, VTLB_PAGE_SIZE);
        accesses.clear();
    }

    void runFrom(EeBackEnd b, const std::string& label)
    {
        cpuRegs.pc = prog[label];
        runUntil(b, prog[label + "_done"]);
    }
};

TEST_F(EeRecLoadStoreTest, LoadsIntoRegisterZeroStillRead)
{
    for (EeBackEnd b : {EeBackEnd::Interpreter, EeBackEnd::Recompiler})
    {
        SCOPED_TRACE(backEndName(b));
        accesses.clear();
        cpuRegs.GPR[4].UD[0] = RecordingVirtual;
        const VuVector vf0 = VU0.VF[0];
        runFrom(b, "handler_r0_loads");
        EXPECT_EQ(accesses,
                  (std::vector<std::string>{"r8 10010010", "r8 10010020", "r64 10010028", "r128 10010030"}));
        EXPECT_EQ(cpuRegs.GPR[0].UD[0], 0u);
        EXPECT_EQ(cpuRegs.GPR[0].UD[1], 0u);
        EXPECT_EQ(std::memcmp(&VU0.VF[0], &vf0, sizeof(vf0)), 0) << "VF0 keeps its constants";
    }
}

// The store from a constant address calls the handler the page had when the block was compiled;
// the one through a register looks the page up at run time.
TEST_F(EeRecLoadStoreTest, AQuadwordStoreToAConstantAddressIsResolvedWhenCompiled)
{
    cpuRegs.GPR[4].UD[0] = RecordingVirtual;
    cpuRegs.GPR[5].UD[0] = 0x1111222233334444ull;
    cpuRegs.GPR[5].UD[1] = 0x5555666677778888ull;
    const std::string written = "w128 10010040=5555666677778888:1111222233334444";
    runFrom(EeBackEnd::Recompiler, "handler_sq");
    EXPECT_EQ(accesses, (std::vector<std::string>{written, written}));

    constexpr u32 RamPage = 0x00020000;
    std::memset(ram(RamPage), 0, VTLB_PAGE_SIZE);
    vtlbMapVirtual(RecordingVirtual, RamPage, VTLB_PAGE_SIZE);
    accesses.clear();
    runFrom(EeBackEnd::Recompiler, "handler_sq");
    EXPECT_EQ(accesses, (std::vector<std::string>{written}));
    EXPECT_EQ(std::memcmp(ram(RamPage + 0x40), &cpuRegs.GPR[5], 16), 0);

    eeRecompiler.Reset();
    accesses.clear();
    runFrom(EeBackEnd::Recompiler, "handler_sq");
    EXPECT_TRUE(accesses.empty()) << "compiled again for the new map";
}

TEST_F(EeRecLoadStoreTest, AnAccessInADelaySlotSeesTheStateOfTheSlot)
{
    cpuRegs.GPR[4].UD[0] = RecordingVirtual;
    runFrom(EeBackEnd::Recompiler, "handler_slot");
    ASSERT_EQ(accesses, (std::vector<std::string>{"r32 10010050"}));
    EXPECT_TRUE(causeSeen & COP0_CAUSE_BD);
    EXPECT_EQ(pcSeen, prog["handler_slot"] + 8u) << "past the slot, as the interpreter has it";
    EXPECT_EQ(branchFlagSeen, 1u);
    EXPECT_FALSE(cpuRegs.CP0.Cause & COP0_CAUSE_BD) << "cleared after the slot";
    EXPECT_EQ(cpuRegs.branchFlag, 0u);
}

// A handler that throws reaches the caller of the back end's Execute as the exception it threw, on
// the recompiler as on the interpreter: from a load and a store, through the page map at run time
// and called directly at a constant address, and from a region of the memory map (VU0's micro
// memory, whose changed word drops VU0's compiled code).
TEST_F(EeRecLoadStoreTest, AThrowingHandlerReachesTheCallerOfExecute)
{
    constexpr u32 FaultingPhys = 0x10011000, FaultingVirtual = 0xFFFF9000;
    const vtlbHandler id =
        vtlbRegisterHandler(nullptr, nullptr, genCodeBoundaryPtr<faultingRead<u32>>, nullptr, nullptr,
                            nullptr, nullptr, genCodeBoundaryPtr<faultingWrite<u32>>, nullptr, nullptr);
    vtlbMapHandler(id, FaultingPhys, VTLB_PAGE_SIZE);
    vtlbMapVirtual(FaultingVirtual, FaultingPhys, VTLB_PAGE_SIZE);
    FailingClear failingClear;
    vu0Cpu = &failingClear;
    const struct
    {
        const char* label;
        u32 base;
    } cases[] = {
        {"faulting_lw", FaultingVirtual}, {"faulting_sw", FaultingVirtual},   {"faulting_lw_const", 0},
        {"faulting_sw_const", 0},         {"faulting_sw", 0x11000000 - 0x50},
    };
    for (EeBackEnd b : {EeBackEnd::Interpreter, EeBackEnd::Recompiler})
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.label) + " from " + hex(c.base) + " on the " + backEndName(b));
            eeRecompiler.Reset();
            std::memset(vuMicroMem[0], 0, 16);
            cpuRegs.GPR[4].UD[0] = c.base;
            cpuRegs.GPR[5].UD[0] = 0x600DF00D;
            cpuRegs.pc = prog[c.label];
            EXPECT_THROW(runUntil(b, prog["faulting_done"]), DeviceFault);
        }
    }
}

// LQC2 and SQC2 ignore the low four address bits, as the interpreter does: the access stays inside
// the page and inside RAM.
TEST_F(EeRecLoadStoreTest, VectorQuadwordMovesStayInsideThePageAndRam)
{
    const struct
    {
        const char* what;
        u32 from, to;
    } cases[] = {
        {"page end", 0x00040FF8, 0x00050FFC},
        {"end of RAM", 0x01FFFFF8, 0x01FFFFF4},
    };
    for (const auto& c : cases)
    {
        for (EeBackEnd b : {EeBackEnd::Interpreter, EeBackEnd::Recompiler})
        {
            SCOPED_TRACE(std::string(c.what) + " on the " + backEndName(b));
            const u32 from = c.from & ~0xFu, to = c.to & ~0xFu;
            for (u32 i = 0; i < 16; ++i)
                *ram(from + i) = static_cast<u8>(0x40 + i);
            std::memset(ram(to), 0, 16);
            if (to + 16 < EeBlock::RamSize)
                *ram(to + 16) = 0x77;
            VU0.VF[1] = {};
            eeRecompiler.Reset();
            cpuRegs.GPR[4].UD[0] = c.from;
            cpuRegs.GPR[5].UD[0] = c.to;
            runFrom(b, "vu_quadword");
            EXPECT_EQ(std::memcmp(&VU0.VF[1], ram(from), 16), 0);
            EXPECT_EQ(std::memcmp(ram(to), ram(from), 16), 0);
            if (to + 16 < EeBlock::RamSize)
            {
                EXPECT_EQ(*ram(to + 16), 0x77) << "nothing written past the quadword";
            }
        }
    }
}
} // namespace
