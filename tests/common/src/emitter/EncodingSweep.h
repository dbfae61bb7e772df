// The encoding sweep's case list and operand tables, shared by the integer and SIMD case builders:
// every case is emitted into one buffer, decoded by one objdump run and bounded by one as run.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "x86emitter.h"

inline std::string Hex(u32 v)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%x", v);
    return buf;
}

inline std::string SizeWord(int size)
{
    return size == 1   ? "BYTE PTR "
           : size == 2 ? "WORD PTR "
           : size == 4 ? "DWORD PTR "
           : size == 8 ? "QWORD PTR "
                       : "XMMWORD PTR ";
}

// CMP and TEST refuse a value that an 8- or 16-bit operand cannot hold; the sweeps hand them such
// a value as the operand holds it, which encodes and decodes as the truncating forms do.
inline s32 ComparedImm(int size, s32 v)
{
    if (size == 1 && (v < -0x80 || v > 0xFF))
        return u8(v);
    if (size == 2 && (v < -0x8000 || v > 0xFFFF))
        return u16(v);
    return v;
}

struct MemForm
{
    const char* text; // objdump's spelling, without the size word
    int base, index, factor;
    s32 disp;
    bool absolute;

    xMemOperand Untyped() const
    {
        return absolute ? xMemOperand::FromDisp(static_cast<u32>(disp))
                        : xMemOperand::FromParts(xReg32(base), xReg32(index), factor, disp);
    }
    xMemOperandSized Sized(int size) const
    {
        if (absolute)
        {
            if (size == 1)
                return xMemOperandSized(xMemOperand8::FromDisp(static_cast<u32>(disp)));
            if (size == 2)
                return xMemOperandSized(xMemOperand16::FromDisp(static_cast<u32>(disp)));
            return xMemOperandSized(xMemOperand32::FromDisp(static_cast<u32>(disp)));
        }
        const xReg32 b(base), i(index);
        if (size == 1)
            return xMemOperandSized(xMemOperand8(b, i, factor, disp));
        if (size == 2)
            return xMemOperandSized(xMemOperand16(b, i, factor, disp));
        return xMemOperandSized(xMemOperand32(b, i, factor, disp));
    }
    std::string Text(int size) const { return SizeWord(size) + text; }
};

inline const MemForm memForms[] = {
    {"[eax]", 0, -1, 0, 0, false},
    {"[ebp+0x0]", 5, -1, 0, 0, false},
    {"[esp]", 4, -1, 0, 0, false},
    {"[esp+0x8]", 4, -1, 0, 8, false},
    {"[ecx+0x7f]", 1, -1, 0, 0x7F, false},
    {"[ecx-0x80]", 1, -1, 0, -0x80, false},
    {"[edx+0x80]", 2, -1, 0, 0x80, false},
    {"[esi-0x81]", 6, -1, 0, -0x81, false},
    {"[edi+0x12345678]", 7, -1, 0, 0x12345678, false},
    {"[eax+ecx*1]", 0, 1, 1, 0, false},
    {"[ebp+edx*2+0x0]", 5, 2, 2, 0, false},
    {"[esi+edi*8+0x12345]", 6, 7, 8, 0x12345, false},
    {"[esp+eax*4-0x10]", 4, 0, 4, -0x10, false},
    {"[ecx*4+0x10]", -1, 1, 4, 0x10, false},
    {"[edx*8+0x0]", -1, 2, 8, 0, false},
    {"[eax+eax*2]", -1, 0, 3, 0, false},
    {"[ebp+ebp*8+0x4]", -1, 5, 9, 4, false},
    {"[ebx+ebx*4-0x1]", -1, 3, 5, -1, false},
    {"ds:0x10", -1, -1, 0, 0x10, true},
    {"ds:0x1000", -1, -1, 0, 0x1000, true},
    {"ds:0x80001234", -1, -1, 0, s32(0x80001234), true},
};
// A few forms for the less common widths and instructions.
inline const MemForm* const someMemForms[] = {&memForms[0], &memForms[1], &memForms[11], &memForms[15],
                                              &memForms[19]};

struct SweepCase
{
    std::string expect;  // decoded text, one instruction a line; "@N" is the case's start + N
    std::string asmText; // what as assembles for the length bound; empty: no bound
    std::function<void()> emit;
    size_t start = 0, end = 0;
};

class Sweep
{
public:
    std::vector<SweepCase> cases;

    // The decoded text is also the assembler's input.
    void Add(const std::string& text, std::function<void()> emit)
    {
        cases.push_back({text, text, std::move(emit)});
    }
    void Add(const std::string& expect, const std::string& asmText, std::function<void()> emit)
    {
        cases.push_back({expect, asmText, std::move(emit)});
    }
};

// The SIMD cases (SimdSweepCases.cpp).
void AddSimdCases(Sweep& s);
// The flat-layer cases (FlatSweepCases.cpp).
void AddFlatCases(Sweep& s);
