// COP2 macro operations: one VU0 upper or lower operation per EE instruction, emitted by the
// micro emitters on microVU0 between a begin that resets the analysis record and the allocator
// and an end that writes everything back, and the tables that lead to them.
#include "x86/microVU/MicroVuMacro.h"

#include <utility>

#include "EE/R5900.h"
#include "System/SysCoreThread.h"
#include "Utilities/Console.h"
#include "VU/VuRegisters.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86/microVU/MicroVuLower.h"
#include "x86/microVU/MicroVuUpper.h"
#include "x86emitter.h"

namespace
{
constexpr int Eax = 0, Ecx = 1, Ebx = 3;
constexpr u8 OwnRegister = 255; // a flag instance number meaning VU0's register itself

uptr vi(u32 reg)
{
    return reinterpret_cast<uptr>(&VU0.VI[reg].UL[0]);
}

// ebx = VI16 (VU layout) in microVU's layout, as mVUstatusToMicro has it.
void loadStatus()
{
    xMOV_R32_M32(Ebx, vi(VuRegStatusFlag));
    xMOV_R32_R32(Eax, Ebx);
    xSHR_R32_Imm8(Eax, 3);
    xAND_R32_Imm(Eax, 0x18);
    xMOV_R32_R32(Ecx, Ebx);
    xSHL_R32_Imm8(Ecx, 11);
    xAND_R32_Imm(Ecx, 0x1800);
    xOR_R32_R32(Eax, Ecx);
    xSHL_R32_Imm8(Ebx, 14);
    xAND_R32_Imm(Ebx, 0x03CF0000);
    xOR_R32_R32(Ebx, Eax);
}

// VI16 = ebx in the VU layout, as mVUstatusToVu has it.
void storeStatus()
{
    static constexpr struct
    {
        s32 nibbles, bit;
    } summaries[] = {{0xF00, 0x01}, {0xF000, 0x02}, {0xF, 0x40}, {0xF0, 0x80}};
    xXOR_R32_R32(Eax, Eax);
    for (const auto& s : summaries)
    {
        xTEST_R32_Imm32(Ebx, s.nibbles);
        u8* const clear = xJE_Rel8(0);
        xOR_R32_Imm(Eax, s.bit);
        xPatchRel8(clear);
    }
    xAND_R32_Imm(Ebx, 0x03CF0000);
    xSHR_R32_Imm8(Ebx, 14);
    xOR_R32_R32(Eax, Ebx);
    xMOV_M32_R32(vi(VuRegStatusFlag), Eax);
}

// The divider leaves its invalid and divide flags in divStatusBits (microVU's layout, sticky bits
// included); a micro program's block merges them into its status instance, macro mode into VI16.
void mergeDivStatus()
{
    xMOV_R32_M32(Eax, reinterpret_cast<uptr>(&microVU0.divStatusBits));
    xSHR_R32_Imm8(Eax, 14);
    xAND_R32_Imm(Eax, 0xC30);
    xMOV_R32_M32(Ecx, vi(VuRegStatusFlag));
    xAND_R32_Imm(Ecx, ~0x30);
    xOR_R32_R32(Ecx, Eax);
    xMOV_M32_R32(vi(VuRegStatusFlag), Ecx);
}

void runOp(MicroVUOpFn emitter, u32 flags)
{
    MicroVUState& mVU = microVU0;
    mVUmacroBegin(flags);
    if (flags & mVUmacroTwoPass)
        emitter(mVU, mVUpassAnalyze);
    // As in a micro block, a lower operation the analysis found without effect emits nothing.
    if (!(flags & mVUmacroTwoPass) || !mVUinfo(mVU).lowerIsNop)
        emitter(mVU, mVUpassEmit);
    mVUmacroEnd(flags);
}

template <u32 Index, u32 Flags>
void special1Upper()
{
    runOp(mVUupperOps[Index], Flags);
}

template <u32 Index, u32 Flags>
void special2Upper()
{
    runOp(mVUupperFdTables[Index & 3][Index / 4], Flags);
}

template <MicroVUOpFn Emitter, u32 Flags>
void lowerOp()
{
    runOp(Emitter, Flags);
}

// VNOP and VWAITQ: Q is complete at the end of every divide.
void nothing() {}

// The upper operations of both tables share their index sets: MAX and MINI (SPECIAL1), the
// conversions and ABS (SPECIAL2) set no flags; CLIP sits at SPECIAL2 31 where SPECIAL1 has MINIi.
constexpr u32 upperFlags(u32 index, bool special2)
{
    if ((index >= 16 && index < 24) || index == 29 || index == 43 || index == 47)
        return 0;
    if (index == 31)
        return special2 ? mVUmacroClip : 0;
    if (index == 28 || index == 32 || index == 33 || index == 36 || index == 37)
        return mVUmacroFlags | mVUmacroLoadQ;
    return mVUmacroFlags;
}

template <u32 I>
constexpr Cop2MacroTranslator special1Entry()
{
    if constexpr (I < 48)
        return special1Upper<I, upperFlags(I, false)>;
    else if constexpr (I == 0x30)
        return lowerOp<mVUlowerIADD, mVUmacroTwoPass>;
    else if constexpr (I == 0x31)
        return lowerOp<mVUlowerISUB, mVUmacroTwoPass>;
    else if constexpr (I == 0x32)
        return lowerOp<mVUlowerIADDI, mVUmacroTwoPass>;
    else if constexpr (I == 0x34)
        return lowerOp<mVUlowerIAND, mVUmacroTwoPass>;
    else if constexpr (I == 0x35)
        return lowerOp<mVUlowerIOR, mVUmacroTwoPass>;
    else if constexpr (I == 0x38)
        return cop2MacroVCALLMS;
    else if constexpr (I == 0x39)
        return cop2MacroVCALLMSR;
    else if constexpr (I >= 0x3C)
        return cop2MacroDispatchSpecial2;
    else
        return cop2MacroBadOpcode;
}

template <u32 I>
constexpr Cop2MacroTranslator special2Entry()
{
    constexpr u32 TwoPass = mVUmacroTwoPass, Divider = mVUmacroStoreQ;
    if constexpr (I == 47 || I == 59)
        return nothing;
    else if constexpr (I == 43)
        return cop2MacroBadOpcode;
    else if constexpr (I < 48)
        return special2Upper<I, upperFlags(I, true)>;
    else if constexpr (I == 48)
        return lowerOp<mVUlowerMOVE, TwoPass>;
    else if constexpr (I == 49)
        return lowerOp<mVUlowerMR32, 0>;
    else if constexpr (I == 52)
        return lowerOp<mVUlowerLQI, TwoPass>;
    else if constexpr (I == 53)
        return lowerOp<mVUlowerSQI, 0>;
    else if constexpr (I == 54)
        return lowerOp<mVUlowerLQD, TwoPass>;
    else if constexpr (I == 55)
        return lowerOp<mVUlowerSQD, 0>;
    else if constexpr (I == 56)
        return lowerOp<mVUlowerDIV, Divider>;
    else if constexpr (I == 57)
        return lowerOp<mVUlowerSQRT, Divider>;
    else if constexpr (I == 58)
        return lowerOp<mVUlowerRSQRT, Divider>;
    else if constexpr (I == 60)
        return lowerOp<mVUlowerMTIR, TwoPass>;
    else if constexpr (I == 61)
        return lowerOp<mVUlowerMFIR, TwoPass>;
    else if constexpr (I == 62)
        return lowerOp<mVUlowerILWR, TwoPass>;
    else if constexpr (I == 63)
        return lowerOp<mVUlowerISWR, 0>;
    else if constexpr (I == 64)
        return lowerOp<mVUlowerRNEXT, TwoPass>;
    else if constexpr (I == 65)
        return lowerOp<mVUlowerRGET, TwoPass>;
    else if constexpr (I == 66)
        return lowerOp<mVUlowerRINIT, 0>;
    else if constexpr (I == 67)
        return lowerOp<mVUlowerRXOR, 0>;
    else
        return cop2MacroBadOpcode;
}

template <u32... I>
constexpr std::array<Cop2MacroTranslator, 64> special1(std::integer_sequence<u32, I...>)
{
    return {special1Entry<I>()...};
}

template <u32... I>
constexpr std::array<Cop2MacroTranslator, 128> special2(std::integer_sequence<u32, I...>)
{
    return {special2Entry<I>()...};
}

constexpr std::array<Cop2MacroTranslator, 32> rsTable()
{
    std::array<Cop2MacroTranslator, 32> t{};
    for (Cop2MacroTranslator& e : t)
        e = cop2MacroBadOpcode;
    t[1] = cop2MacroQMFC2;
    t[2] = cop2MacroCFC2;
    t[5] = cop2MacroQMTC2;
    t[6] = cop2MacroCTC2;
    t[8] = cop2MacroDispatchBc2;
    for (u32 i = 16; i < 32; ++i)
        t[i] = cop2MacroDispatchSpecial1;
    return t;
}

constexpr std::array<Cop2MacroTranslator, 32> bc2Table()
{
    std::array<Cop2MacroTranslator, 32> t{};
    for (Cop2MacroTranslator& e : t)
        e = cop2MacroBadOpcode;
    t[0] = cop2MacroBC2F;
    t[1] = cop2MacroBC2T;
    t[2] = cop2MacroBC2FL;
    t[3] = cop2MacroBC2TL;
    return t;
}
} // namespace

constexpr std::array<Cop2MacroTranslator, 32> cop2MacroTable = rsTable();
constexpr std::array<Cop2MacroTranslator, 32> cop2MacroBc2Table = bc2Table();
constexpr std::array<Cop2MacroTranslator, 64> cop2MacroSpecial1Table =
    special1(std::make_integer_sequence<u32, 64>());
constexpr std::array<Cop2MacroTranslator, 128> cop2MacroSpecial2Table =
    special2(std::make_integer_sequence<u32, 128>());

void cop2MacroFlush(bool forCall)
{
    recFlushForCall(forCall ? FLUSH_BLOCK_END | FLUSH_PC : FLUSH_BLOCK_END);
    // ebx holds the status in macro code; a copy of an EE register anywhere but memory would
    // miss what a transfer writes or be lost when a called routine leaves the block.
    for (int r = Ebx; r < 8; ++r)
        if (x86RegSlots[r].inUse && (r == Ebx || x86RegSlots[r].kind == X86K_EE_GPR))
            _spillX86reg(r);
}

void mVUmacroBegin(u32 macroFlags)
{
    MicroVUState& mVU = microVU0;
    mVU.code = cpuRegs.code;
    mVU.cop2Mode = 1;
    mVU.wordPos = 0;
    MicroVUOpInfo& info = mVUinfo(mVU);
    info = {};
    cop2MacroFlush(false);
    mVU.regAllocator.clearAll();
    // VU0 arithmetic rounds as a micro program's does; the EE's FPU control word comes back at
    // the end.
    xLDMXCSR_Impl(xPtr32[&vuMxcsr.bitmask]);
    if (macroFlags & mVUmacroLoadQ)
        xMOVSS_Xmm_M32(MicroVuLower::QpReg, vi(VuRegQ));
    if (macroFlags & mVUmacroClip)
        info.clipFlag.writeInst = info.clipFlag.prevWriteInst = OwnRegister;
    if (macroFlags & mVUmacroFlags)
    {
        info.statusFlag.update = info.statusFlag.updateNonSticky = true;
        info.macFlag.update = true;
        info.macFlag.writeInst = OwnRegister;
        loadStatus();
    }
}

void mVUmacroEnd(u32 macroFlags)
{
    MicroVUState& mVU = microVU0;
    if (macroFlags & mVUmacroStoreQ)
    {
        xMOVSS_M32_Xmm(vi(VuRegQ), MicroVuLower::QpReg);
        mergeDivStatus();
    }
    if (macroFlags & mVUmacroFlags)
        storeStatus();
    mVU.regAllocator.writeBackAll();
    xLDMXCSR_Impl(xPtr32[&fpuMxcsr.bitmask]);
    mVU.cop2Mode = 0;
}

void cop2MacroDispatch()
{
    cop2MacroTable[(cpuRegs.code >> 21) & 0x1F]();
}

void cop2MacroDispatchBc2()
{
    cop2MacroBc2Table[(cpuRegs.code >> 16) & 0x1F]();
}

void cop2MacroDispatchSpecial1()
{
    cop2MacroSpecial1Table[cpuRegs.code & 0x3F]();
}

void cop2MacroDispatchSpecial2()
{
    cop2MacroSpecial2Table[((cpuRegs.code >> 6) & 0x1F) * 4 + (cpuRegs.code & 3)]();
}

void cop2MacroBadOpcode()
{
    Console.WriteError("Cop2 bad opcode: %x", cpuRegs.code);
}
