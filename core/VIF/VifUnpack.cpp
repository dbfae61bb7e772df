// The interpreted VIF unpack: set-up, write masks, element writers and the vector loops.

#include "VifUnpack.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "Utilities/Console.h"
#include "VifUnpackInternal.h"
#include "VU/VuMemory.h"
#include "x86/VifUnpack.h"

// Decodes an UNPACK command into per-unit state, then writes its vectors to VU data memory one at
// a time. The set-up must run first: it leaves NUM, the destination address and the cycle position
// that the loops read and advance. With an offset or difference mode, the loops go through a
// compile-time table of element writers, which read the mask, ROW and COL as they go. Without one
// they call generated routines, which take masking from the single table below; both units share
// it, so it is refilled before a run that needs it.
VifWriteMasks vifWriteMasks = {};

namespace
{
void unpackSetup(int idx, const u32* data)
{
    VifUnitState& unit = vifUnpackUnit(idx);
    const u32 code = *data;
    const u32 cycle = vifUnpackReg(idx, VifCycle);
    const u32 cl = cycle & 0xFF;
    const u32 wl = (cycle >> 8) & 0xFF;
    // Dropping the command here leaves NUM and the destination address untouched. WL 0 with CL 0
    // goes on, and the division by wl below is still never reached, because cl < wl is then false.
    if (wl == 0 && cl != 0)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteLine("Vif%d CL %d, WL %d", idx, int(cl), 0);
        unit.activeCmd = 0;
        return;
    }

    const u32 format = (code >> 24) & 0x0F;
    if (DevConsoleEnabled)
    {
        if (vifUnpackElementBytes[format] == 0)
            DevConsole.WriteLine("Vif%d: UNPACK of format %u, which does not exist; nothing is written", idx,
                                 format);
        else if ((vifUnpackReg(idx, VifMode) & 3) == 3)
            DevConsole.WriteLine("Vif%d: undefined MODE 3; the UNPACK is written without offset", idx);
    }

    unit.unsignedUnpack = (code >> 14) & 1;
    const u32 n = ((code >> 16) & 0xFF) ? (code >> 16) & 0xFF : 256;
    setVifUnpackReg(idx, VifNum, n);
    unit.unpackCmd = unit.activeCmd;
    unit.cycleIndex = 0;

    // In a fill cycle only the first CL of every WL vectors consume input. With CL 1, WL 4 and NUM
    // 10 that is 1 * 2 + min(1, 2) = 3 elements; at 6 bytes each, 18 bytes round up to 5 words.
    const u32 elements = cl < wl ? cl * (n / wl) + std::min(cl, n % wl) : n;
    unit.dataWordsLeft = (elements * vifUnpackElementBytes[format] + 3) / 4;

    if (idx == 0)
        unit.dataAddr = (code & 0xFF) * 16;
    else
    {
        // Bit 15 makes the address relative to TOPS. The sum wraps at 0x400 quadwords, which also
        // strips the command's upper bits: 0x3F0 plus a TOPS of 0x20 gives quadword 0x10, byte
        // address 0x100.
        const u32 tops = (code & 0x8000) ? vifUnpackReg(1, VifTops) : 0;
        unit.dataAddr = ((code + tops) & 0x3FF) * 16;
    }
}

// ---------------------------------------------------------------------------------------------
// Element conversion and writers

template <u32 Format, bool Usn>
u32 component(const u8* source, int i)
{
    constexpr u32 width = Format & 3;
    if constexpr (width == 0)
    {
        u32 v;
        std::memcpy(&v, source + 4 * i, 4);
        return v;
    }
    else if constexpr (width == 1)
    {
        u16 v;
        std::memcpy(&v, source + 2 * i, 2);
        return Usn ? u32(v) : u32(s32(s16(v)));
    }
    else
    {
        const u8 v = source[i];
        return Usn ? u32(v) : u32(s32(s8(v)));
    }
}

// X Y Z W of one element; V3 takes its W from the word that follows it.
template <u32 Format, bool Usn>
void convertElement(const u8* source, u32 out[4])
{
    if constexpr (Format == VifUnpackV4_5)
    {
        // Each 5-bit colour lands in the top of a byte and the last bit becomes 0x80, so 0x801F
        // unpacks to 248, 0, 0, 128.
        u16 v;
        std::memcpy(&v, source, 2);
        out[0] = (v & 0x1F) << 3;
        out[1] = ((v >> 5) & 0x1F) << 3;
        out[2] = ((v >> 10) & 0x1F) << 3;
        out[3] = ((v >> 15) & 1) << 7;
    }
    else if constexpr ((Format >> 2) == 0)
        out[0] = out[1] = out[2] = out[3] = component<Format, Usn>(source, 0);
    else if constexpr ((Format >> 2) == 1)
    {
        out[0] = out[2] = component<Format, Usn>(source, 0);
        out[1] = out[3] = component<Format, Usn>(source, 1);
    }
    else
    {
        // For V3 the fourth read lies past the element, so the source must stay readable beyond
        // the last one.
        for (int i = 0; i < 4; ++i)
            out[i] = component<Format, Usn>(source, i);
    }
}

template <int Idx, u32 Mode, bool Usn, u32 Cmd>
void writeElement(u32* dest, const u8* source)
{
    constexpr u32 format = Cmd & 0x0F;
    constexpr u32 mode = format == VifUnpackV4_5 ? 0 : Mode;
    u32 value[4];
    convertElement<format, Usn>(source, value);

    VifUnitState& unit = vifUnpackUnit(Idx);
    // The mask has four rows of eight bits; cycles past the fourth keep using the last row.
    const u32 c = std::min<u32>(unit.cycleIndex, 3);
    const u32 mask = (Cmd & 0x10) ? vifUnpackReg(Idx, VifMask) >> (8 * c) : 0;
    for (int f = 0; f < 4; ++f)
    {
        switch ((mask >> (2 * f)) & 3)
        {
            // Difference mode stores the sum back into ROW, so the next vector builds on it: a row
            // of 10 with inputs 1 and 2 writes 11, then 13. Masked fields leave ROW alone.
            case 0:
                if constexpr (mode == 0)
                    dest[f] = value[f];
                else if constexpr (mode == 1)
                    dest[f] = value[f] + unit.row[f];
                else
                    dest[f] = unit.row[f] = unit.row[f] + value[f];
                break;
            case 1:
                dest[f] = unit.row[f];
                break;
            case 2:
                // COL is picked by cycle, whereas ROW is picked by field.
                dest[f] = unit.col[c];
                break;
            default:
                break;
        }
    }
}

constexpr u32 WritersPerUnit = 3 * 2 * 32;

template <int Idx, u32 I>
constexpr VifElementWriter writerAt()
{
    constexpr u32 cmd = I & 31;
    // The null entry is never called by the loops, since unpackLoopFor returns early for these
    // formats.
    if constexpr (vifUnpackElementBytes[cmd & 0x0F] == 0)
        return nullptr;
    else
        return &writeElement<Idx, I / 64, ((I >> 5) & 1) != 0, cmd>;
}

template <int Idx, u32... I>
constexpr auto makeWriters(std::integer_sequence<u32, I...>)
{
    return std::array<VifElementWriter, WritersPerUnit>{writerAt<Idx, I>()...};
}

// Index mode * 64 + usn * 32 + (CMD & 0x1F).
constexpr std::array<VifElementWriter, WritersPerUnit> elementWriters[2] = {
    makeWriters<0>(std::make_integer_sequence<u32, WritersPerUnit>{}),
    makeWriters<1>(std::make_integer_sequence<u32, WritersPerUnit>{}),
};

// ---------------------------------------------------------------------------------------------
// The loops

template <int Idx, bool ModeSet, bool Fill>
void unpackLoop(const u8* source)
{
    VifUnitState& unit = vifUnpackUnit(Idx);
    const u32 cmd = unit.activeCmd & 0x1F;
    const u32 format = cmd & 0x0F;
    const u32 elementBytes = vifUnpackElementBytes[format];
    const VifUnpackCycle cycle = vifUnpackCycle(Idx);
    const u32 usn = unit.unsignedUnpack & 1;
    const u32 mode = vifUnpackMode(Idx, format);
    u8* const mem = vuDataMem[Idx];

    if constexpr (!ModeSet)
    {
        if (!nVifFixedTable[0][0][0][0])
            nVifBuildFixedTable();
        // Fill cycles use the masked routines even when the command itself is unmasked, so they
        // need the tables too. Once per run is enough, as ROW does not change without a mode.
        if ((cmd & 0x10) || Fill)
            vifPrepareWriteMasks(Idx);
    }

    for (u32 num = vifUnpackReg(Idx, VifNum); num; --num)
    {
        const bool fillCycle = Fill && unit.cycleIndex >= cycle.cl;
        // Only the access is wrapped; dataAddr itself keeps counting upwards.
        u32* const dest = reinterpret_cast<u32*>(mem + (unit.dataAddr & vifDataMemMask(Idx)));
        if constexpr (!ModeSet)
            nVifFixedTable[usn][fillCycle ? 1 : cmd >> 4][format][std::min<u32>(unit.cycleIndex, 3)](dest,
                                                                                                     source);
        else if (fillCycle)
            elementWriters[Idx][usn * 32 + (cmd | 0x10)](dest, source);
        else
            elementWriters[Idx][mode * 64 + usn * 32 + cmd](dest, source);

        unit.dataAddr += 16;
        unit.cycleIndex++;
        if constexpr (!Fill)
        {
            source += elementBytes;
            if (unit.cycleIndex >= cycle.wl)
            {
                // Skips the vectors the cycle leaves unwritten: CL 4 with WL 1 writes one and
                // steps over three, 48 bytes.
                unit.dataAddr += (cycle.cl - cycle.wl) * 16;
                unit.cycleIndex = 0;
            }
        }
        else
        {
            // A fill cycle consumes nothing, so its unmasked fields come from the element still
            // waiting. With CL 0 the source never moves.
            if (!fillCycle)
                source += elementBytes;
            if (unit.cycleIndex == cycle.wl)
                unit.cycleIndex = 0;
        }
    }
    setVifUnpackReg(Idx, VifNum, 0);
}

template <int Idx>
void unpackLoopFor(const u8* source)
{
    const VifUnitState& unit = vifUnpackUnit(Idx);
    const u32 format = unit.activeCmd & 0x0F;
    if (vifUnpackElementBytes[format] == 0)
    {
        setVifUnpackReg(Idx, VifNum, 0);
        return;
    }
    // Mode and fill are fixed for the whole run, so they are resolved here into one of four loop
    // instances.
    const bool modeSet = vifUnpackMode(Idx, format) != 0;
    const bool fill = vifUnpackCycle(Idx).isFill();
    if (modeSet)
        fill ? unpackLoop<Idx, true, true>(source) : unpackLoop<Idx, true, false>(source);
    else
        fill ? unpackLoop<Idx, false, true>(source) : unpackLoop<Idx, false, false>(source);
}
} // namespace

void vif0UnpackSetup(const u32* data)
{
    unpackSetup(0, data);
}
void vif1UnpackSetup(const u32* data)
{
    unpackSetup(1, data);
}

void vifPrepareWriteMasks(int idx)
{
    const VifUnitState& unit = vifUnpackUnit(idx);
    const u32 mask = vifUnpackReg(idx, VifMask);
    for (int i = 0; i < 16; ++i)
    {
        // Exactly one of the three tables contributes to a field. A MASK of 0x24 gives, in the
        // first cycle, data for X, row[1] for Y, col[0] for Z and data for W.
        const u32 m = (mask >> (2 * i)) & 3;
        vifWriteMasks.keepData[i] = m == 0 ? 0xFFFFFFFF : 0;
        vifWriteMasks.keepDest[i] = m == 3 ? 0xFFFFFFFF : 0;
        vifWriteMasks.fill[i] = m == 1 ? unit.row[i & 3] : m == 2 ? unit.col[i >> 2] : 0;
    }
}

void vif0UnpackLoop(const u8* source)
{
    unpackLoopFor<0>(source);
}
void vif1UnpackLoop(const u8* source)
{
    unpackLoopFor<1>(source);
}

VifElementWriter vifElementWriter(int idx, u32 mode, bool usn, u32 cmd)
{
    // Reducing each argument keeps the index inside the table; mode 3 selects the writer without
    // offset.
    return elementWriters[idx & 1][(mode % 3) * 64 + (usn ? 32 : 0) + (cmd & 0x1F)];
}
