#pragma once

// The float discipline of both vector units: operands clamped on reading, each field evaluated in
// double precision and rounded once to single, results classified into the working MAC flag, the
// status flag summarised from it.

#include "VU/VuRegisters.h"

// MAC flag bits of field x; y, z and w are the next lower bits of each group.
constexpr u32 VuMacZeroX = 0x0008;
constexpr u32 VuMacSignX = 0x0080;
constexpr u32 VuMacUnderflowX = 0x0800;
constexpr u32 VuMacOverflowX = 0x8000;

// Field numbers: 0 = x ... 3 = w.
u32 vuClampFloat(u32 pattern);
// Classifies a field's single-precision result into the working MAC flag; returns the pattern
// to store.
u32 vuMacUpdate(VURegisters& unit, int field, float result);
// Clears the MAC bits of a field the instruction does not compute.
void vuMacClear(VURegisters& unit, int field);
void vuStatusUpdate(VURegisters& unit);
// Sign-magnitude comparisons of raw patterns, no clamp.
u32 vuFloatMax(u32 a, u32 b);
u32 vuFloatMin(u32 a, u32 b);

// Whatever the emulation thread or generated code left in MXCSR, evaluations made while one of
// these lives round to nearest, without flush-to-zero or denormals-are-zero.
class VuDefaultRounding
{
    u32 m_saved;

public:
    VuDefaultRounding();
    ~VuDefaultRounding();
    VuDefaultRounding(const VuDefaultRounding&) = delete;
    VuDefaultRounding& operator=(const VuDefaultRounding&) = delete;
};

// Evaluations over operands the caller has clamped, independent of the host's SIMD control word.
float vuEvalAdd(u32 a, u32 b);
float vuEvalSub(u32 a, u32 b);
float vuEvalMul(u32 a, u32 b);
// acc + a * b and acc - a * b, the product exact and the sum rounded to double first.
float vuEvalMadd(u32 acc, u32 a, u32 b);
float vuEvalMsub(u32 acc, u32 a, u32 b);
// A fixed-point integer with the given number of fraction bits as the nearest single, ties to even.
u32 vuEvalIntToFloat(s32 value, int fractionBits);
