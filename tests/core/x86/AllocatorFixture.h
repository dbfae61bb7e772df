/*
 * Brackets the allocator's output between a load and a store of the host registers, all in one
 * executable buffer. SetUp saves the guest register files, fills them and hostIn with patterns and
 * emits the loads; a test then emits its code at the current pointer and calls run, which adds the
 * stores and the return and executes the routine through the gate. Results are read from hostOut
 * or from the guest files. TearDown puts the guest files and constant masks back.
 */
#pragma once

// Runs what the register allocator emits: a routine loads every host register from hostIn, then
// the test's emitted code runs, then every register is stored to hostOut. The guest register
// files start from known patterns and are restored after the test.

#include <cstring>

#include "EE/R5900.h"
#include "IOP/IopCore.h"
#include "VU/VuRegisters.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "common/src/emitter/ExecutableBuffer.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/RegisterAllocator.h"

// MOVAPS faults on an address that is not a multiple of 16; the alignment, with xmm as the first
// member, puts each xmm row on one.
struct alignas(16) HostRegs
{
    u32 xmm[8][4];
    u64 mm[8];
    u32 gpr[8]; // esp and ebp are left alone
};

inline HostRegs hostIn, hostOut;

// Distinct words, so that a value read from the wrong place shows.
constexpr u32 gprWordPattern(int gpr, int word)
{
    // GPR 3, word 2 gives 0xA003025A.
    return 0xA0000000u | static_cast<u32>(gpr) << 16 | static_cast<u32>(word) << 8 | 0x5Au;
}
constexpr u32 hostXmmPattern(int xmm, int word)
{
    return 0xE0000000u | static_cast<u32>(xmm) << 16 | static_cast<u32>(word) << 8 | 0x3Cu;
}
constexpr u32 vuWordPattern(int unit, int reg, int word)
{
    // Unit 1, register 33, word 2 gives 0x71021027. VI registers are numbered from 32 so that they
    // never share a pattern with VF.
    return 0x70000000u | static_cast<u32>(unit) << 24 | static_cast<u32>(reg) << 12 |
           static_cast<u32>(word) << 4 | 7u;
}

class AllocatorTest : public RecordingConsoleTest
{
protected:
    GeneratedCodeGate gate;
    ExecutableBuffer buffer;
    R5900Registers savedCpu;
    FpuRegisters savedFpu;
    IopCpuRegs savedIop;
    VURegisters savedVu[2];
    u32 savedMask = 0, savedFlushed = 0;

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        savedCpu = cpuRegs;
        savedFpu = fpuRegs;
        savedIop = iopRegs;
        savedVu[0] = VU0;
        savedVu[1] = VU1;
        savedMask = recConstMask;
        savedFlushed = recConstFlushed;

        resetAllocator();
        regWritebackWord = 0x0BADF00D;
        // Bit 0 makes GPR 0 a known constant that is already flushed; its value is the zero
        // written by the memset below.
        recConstMask = recConstFlushed = 1;
        std::memset(recConstValues, 0, sizeof(recConstValues));
        for (int r = 0; r < 8; ++r)
        {
            xmmRegTypes[r] = XmmTypeInt;
            hostIn.gpr[r] = 0x10000000u * static_cast<u32>(r) + 0x01020304u;
            hostIn.mm[r] =
                0xD000000000000000ull | static_cast<u64>(r) << 32 | 0xCAFE0000u | static_cast<u32>(r);
            for (int w = 0; w < 4; ++w)
                hostIn.xmm[r][w] = hostXmmPattern(r, w);
        }
        for (int r = 0; r < 32; ++r)
            for (int w = 0; w < 4; ++w)
            {
                // GPR 0 gets a pattern in memory too, although its constant is zero, so code that
                // loads it from memory shows 0xA000005A.
                cpuRegs.GPR[r].UL[w] = gprWordPattern(r, w);
                VU0.VF[r].UL[w] = vuWordPattern(0, r, w);
                VU1.VF[r].UL[w] = vuWordPattern(1, r, w);
                VU0.VI[r].UL[w] = vuWordPattern(0, 32 + r, w);
                VU1.VI[r].UL[w] = vuWordPattern(1, 32 + r, w);
            }
        for (int w = 0; w < 4; ++w)
        {
            cpuRegs.HI.UL[w] = gprWordPattern(32, w);
            cpuRegs.LO.UL[w] = gprWordPattern(33, w);
        }
        for (int r = 0; r < 32; ++r)
        {
            // The bits of 1.0f and of the 31 floats just above it: distinct, and all ordinary
            // numbers.
            fpuRegs.fpr[r].UL = 0x3F800000u + static_cast<u32>(r);
            iopRegs.GPR[r] = 0x50000000u + static_cast<u32>(r);
        }
        xSetPtr(buffer.base());
        for (int r = 0; r < 8; ++r)
        {
            if (r != 4 && r != 5)
                xMOV_R32_M32(r, reinterpret_cast<uptr>(&hostIn.gpr[r]));
            xMOVAPS_Xmm_M128(r, reinterpret_cast<uptr>(hostIn.xmm[r]));
            xMOVQ_Mm_M64(r, reinterpret_cast<uptr>(&hostIn.mm[r]));
        }
    }

    void TearDown() override
    {
        cpuRegs = savedCpu;
        fpuRegs = savedFpu;
        iopRegs = savedIop;
        VU0 = savedVu[0];
        VU1 = savedVu[1];
        recConstMask = savedMask;
        recConstFlushed = savedFlushed;
        resetAllocator();
        RecordingConsoleTest::TearDown();
    }

    static void resetAllocator()
    {
        regAllocResetAll();
        mmxUsedInBlock = 0;
        curRegUsage = nullptr;
        svuCurrentVU = &VU0;
    }

    // Ends the routine and runs it.
    void run()
    {
        for (int r = 0; r < 8; ++r)
        {
            if (r != 4 && r != 5)
                xMOV_M32_R32(reinterpret_cast<uptr>(&hostOut.gpr[r]), r);
            xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(hostOut.xmm[r]), r);
            xMOVQ_M64_Mm(reinterpret_cast<uptr>(&hostOut.mm[r]), r);
        }
        // EMMS must follow the last MMX store and precede the return to C++: MMX use marks the x87
        // registers as occupied, which would spoil later x87 arithmetic.
        xEMMS();
        xEmitRet();
        // The routine overwrites ebx, esi and edi without saving them, so it relies on the gate to
        // restore them.
        gate.Run(buffer.base());
    }

    // Makes a GPR a known constant that memory does not hold yet: its memory keeps the pattern, so
    // a write-back can be seen. For GPR 4 straight after SetUp, recConstMask goes from 1 to 0x11
    // and recConstFlushed stays 1. Only the low 64 bits are set.
    static void setConst(int gpr, u64 value)
    {
        recConstMask |= 1u << gpr;
        recConstFlushed &= ~(1u << gpr);
        recConstValues[gpr].UD[0] = value;
    }

    static u64 xmmLow(int r) { return hostOut.xmm[r][0] | static_cast<u64>(hostOut.xmm[r][1]) << 32; }
    static u64 xmmHigh(int r) { return hostOut.xmm[r][2] | static_cast<u64>(hostOut.xmm[r][3]) << 32; }
    // Half 0 joins words 0 and 1, half 1 words 2 and 3, the lower word in the low bits: GPR 3,
    // half 1 is 0xA003035AA003025A.
    static u64 gprPattern64(int gpr, int half)
    {
        return gprWordPattern(gpr, 2 * half) | static_cast<u64>(gprWordPattern(gpr, 2 * half + 1)) << 32;
    }
};
