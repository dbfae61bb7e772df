// The emit position, the raw writers and the ModRM/SIB encoder every instruction is built on.
// Code generation runs on one thread at a time: nothing here locks, and nothing checks the end of
// the buffer (the code caches keep their own headroom).
#pragma once

#include "cpudetect.h"
#include "x86types.h"

// Address of the next byte of generated code, shared by every generator.
extern u8* xEmitPtr;

inline u8* xGetPtr()
{
    return xEmitPtr;
}
inline void xSetPtr(void* p)
{
    xEmitPtr = static_cast<u8*>(p);
}
inline void xAdvancePtr(u32 n)
{
    xEmitPtr += n;
}

// Call targets only gain from 16-byte alignment on hosts older than SSSE3; no filler is written.
void xAlignPtr16(const HostCpuInfo& host = hostCpuInfo);
u8* xAlignPtr16Get(const HostCpuInfo& host = hostCpuInfo);
// n must be a power of two; no filler is written.
void xAlignPtrTo(u32 n);

inline void xAlignPtr(const HostCpuInfo& host = hostCpuInfo)
{
    xAlignPtr16(host);
}
inline u8* xGetAlignedCallTarget(const HostCpuInfo& host = hostCpuInfo)
{
    return xAlignPtr16Get(host);
}

inline u8* xWrite8(u8 b)
{
    u8* at = xEmitPtr;
    *at = b;
    xEmitPtr = at + 1;
    return at;
}

// Little-endian, low byte first: 0x0FF2 emits F2 0F.
inline void xWrite16(u16 w)
{
    xEmitPtr[0] = static_cast<u8>(w);
    xEmitPtr[1] = static_cast<u8>(w >> 8);
    xEmitPtr += 2;
}

inline u32* xWrite32(u32 d)
{
    u8* at = xEmitPtr;
    at[0] = static_cast<u8>(d);
    at[1] = static_cast<u8>(d >> 8);
    at[2] = static_cast<u8>(d >> 16);
    at[3] = static_cast<u8>(d >> 24);
    xEmitPtr = at + 4;
    return reinterpret_cast<u32*>(at);
}

void xWriteImm64(s32 value);
// Writes value in the width of the operand (1, 2, 4 bytes, or 8 sign-extended from 32 bits); the
// bits above that width are dropped. Other widths are refused before anything is written.
void xWriteImm(const xOperandBase& operand, s32 value);
void xWriteImmOfSize(int size, s32 value);

// The width of a memory operand where the instruction fixes it (a register operand or the
// instruction itself): an untyped operand takes it, a sized one must agree.
void xCheckMemWidth(const xMemOperand& m, int size);
// The width of a memory operand that alone decides the operand size (immediate and one-operand
// forms): it must be typed 1, 2 or 4.
int xMemOperandWidth(const xMemOperand& m);

// The ModRM writers come after the opcode, too late to refuse: the instruction checks its
// registers (xCheckReg) before its first byte.
inline void xWriteModRm(int mod, int reg, int rm)
{
    xWrite8(static_cast<u8>(mod << 6 | reg << 3 | rm));
}
inline void xEmitModRmDigit(int digit, const xRegBase& reg)
{
    xWrite8(static_cast<u8>(0xC0 | digit << 3 | reg.id));
}
inline void xEmitModRmRegReg(const xRegBase& regField, const xRegBase& rmReg)
{
    xWrite8(static_cast<u8>(0xC0 | regField.id << 3 | rmReg.id));
}

void xEmitModRmMem(int regField, const xMemOperand& mem);

inline void xEmitModRmRegMem(const xRegBase& reg, const xMemOperand& mem)
{
    xEmitModRmMem(reg.id, mem);
}

// The r/m operand of an instruction: register-direct, or the memory encoding.
inline void xEmitModRm(int regField, const xRegBase& rm)
{
    xEmitModRmDigit(regField, rm);
}
inline void xEmitModRm(int regField, const xMemOperand& rm)
{
    xEmitModRmMem(regField, rm);
}

// Displacement class of the shortest encoding: 0 none, 1 8-bit, 2 32-bit (the ModRM mod value).
inline int xDispClass(s32 d)
{
    return d == 0 ? 0 : (d >= -128 && d <= 127) ? 1 : 2;
}
inline bool xIsImm8(s32 v)
{
    return v >= -128 && v <= 127;
}

// Shift counts travel as one unsigned byte; a wider count would silently become another one.
inline void xCheckShiftCount(int n)
{
    if (n < 0 || n > 255)
        xEmitterFail(L"Shift count does not fit in a byte");
}
