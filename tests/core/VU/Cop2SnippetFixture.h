#pragma once

// The EE snippet rig for COP2 programs: both VUs reset over cleared memories, and VU micro
// programs written in place.

#include <cstring>
#include <vector>

#include "Hw/Hw.h"
#include "VU/VuRegisters.h"
#include "core/EeSnippetFixture.h"
#include "core/VU/VuMicroFixture.h"

inline constexpr u32 Vif0Stat = 0x10003800;
inline constexpr u32 Vif1Stat = 0x10003C00;
inline constexpr u32 Vu0Running = 0x1;
inline constexpr u32 Vu1Running = 0x100;

// A micro program's pair whose upper word ends the program after the next pair.
constexpr Pair endWith(u32 upper, u32 lower)
{
    return {upper | Enc::E, lower};
}
inline constexpr Pair idle = {Enc::nop, Enc::lnop};

// VI1 counts down from the start value, three pairs a turn, then VF6 takes VF8 and the program
// ends; the first pair may carry the M bit.
inline std::vector<Pair> countdown(u32 turns, u32 firstUpper = Enc::nop)
{
    return {
        {firstUpper, Enc::iaddiu(1, 0, turns)},
        {Enc::nop, Enc::isubiu(1, 1, 1)},
        {Enc::nop, Enc::lower(0x29, 0, 0, 1, u32(-2))}, // ibne vi1, vi0 back to pair 1
        idle,
        endWith(Enc::nop, Enc::move(15, 6, 8)),
        idle,
    };
}

class Cop2SnippetTest : public EeSnippetTest
{
protected:
    // Both units zeroed over cleared memories, both VIFs idle.
    void resetVu()
    {
        std::memset(vu, 0, TestVuSize);
        std::memset(&VU0, 0, sizeof(VU0));
        std::memset(&VU1, 0, sizeof(VU1));
        publish(iop, vu);
        vuResetRegisters();
        setEeHwWord(Vif0Stat, 0);
        setEeHwWord(Vif1Stat, 0);
    }

    static void loadMicro(VURegisters& unit, const std::vector<Pair>& program, u32 at = 0)
    {
        u32* words = reinterpret_cast<u32*>(unit.microMemory + at);
        for (size_t i = 0; i < program.size(); ++i)
        {
            words[2 * i] = program[i].lower;
            words[2 * i + 1] = program[i].upper;
        }
    }

    static u32& vi(u32 reg) { return VU0.VI[reg].UL[0]; }
};
