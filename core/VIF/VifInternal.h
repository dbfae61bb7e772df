#pragma once

// What the VIF DMA and the VIFcode interpreter share: register bits and the per-unit view.

#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "Vif.h"

namespace VifBits
{
constexpr u32 Vif0Channel = 0x10008000;
constexpr u32 Vif1Channel = 0x10009000;
constexpr u32 DmaAsr0 = 0x40;
constexpr u32 DmaAsr1 = 0x50;
constexpr u32 DRbsr = 0x1000E040;
constexpr u32 DRbor = 0x1000E050;
constexpr u32 DStadr = 0x1000E060;
constexpr u32 FromSprMadr = 0x1000D010;
constexpr u32 GifChannel = 0x1000A000;

// CHCR.
constexpr u32 ChcrDir = 1u << 0;
constexpr u32 ChcrModShift = 2;
constexpr u32 ChcrAspShift = 4;
constexpr u32 ChcrTte = 1u << 6;
constexpr u32 ChcrTie = 1u << 7;
constexpr u32 ChcrStr = 1u << 8;
constexpr u32 TagIrq = 1u << 31;

// D_CTRL, D_STAT.
constexpr u32 DCtrlDmae = 1u << 0;
constexpr u32 DStatSis = 1u << 13;
constexpr u32 DStatMeis = 1u << 14;
constexpr u32 DStatBeis = 1u << 15;
constexpr u32 DStatSim = 1u << 29;
constexpr u32 DStatMeim = 1u << 30;

// VIF STAT and ERR.
constexpr u32 StatVps = 3u << 0;
constexpr u32 StatVew = 1u << 2;
constexpr u32 StatVgw = 1u << 3;
constexpr u32 StatMrk = 1u << 6;
constexpr u32 StatDbf = 1u << 7;
constexpr u32 StatVis = 1u << 10;
constexpr u32 StatEr1 = 1u << 13;
constexpr u32 StatFqcShift = 24;
constexpr u32 StatFqc = 0x1Fu << StatFqcShift;
constexpr u32 ErrMii = 1u << 0;
constexpr u32 ErrMe1 = 1u << 2;

// GIF_STAT and GIF_CTRL.
constexpr u32 GifStatM3p = 1u << 1;
constexpr u32 GifStatImt = 1u << 2;
constexpr u32 GifStatPse = 1u << 3;
constexpr u32 GifStatP3q = 1u << 6;
constexpr u32 GifStatP2q = 1u << 7;
constexpr u32 GifStatP1q = 1u << 8;
constexpr u32 GifStatOph = 1u << 9;
constexpr u32 GifStatApathShift = 10;
constexpr u32 GifStatDir = 1u << 12;
constexpr u32 GifStatFqc = 0x1Fu << 24;
constexpr u32 GifCtrlPse = 1u << 3;

// VIFcodes the DMA side looks for.
constexpr u32 CmdMark = 0x07;
constexpr u32 CmdFlushA = 0x13;
constexpr u32 CmdMscal = 0x14;
constexpr u32 CmdMscnt = 0x17;
constexpr u32 CmdDirect = 0x50;
constexpr u32 CmdDirectHl = 0x51;
} // namespace VifBits

inline void vifSetBits(u32 addr, u32 set, u32 clear = 0)
{
    setEeHwWord(addr, (eeHwWord(addr) & ~clear) | set);
}

inline void vifSetFqc(VifRegisterBlock regs, u32 fqc)
{
    regs.set(VifStat, (regs[VifStat] & ~VifBits::StatFqc) | (fqc << VifBits::StatFqcShift));
}

inline u32 gifPath3State()
{
    return (gifArbitrationState >> 8) & 0xF;
}

inline u32 gifApath()
{
    return (eeHwWord(GIF_STAT) >> VifBits::GifStatApathShift) & 3;
}

// The command interpreter's own state of a unit, emptied by the unit's reset.
void vifCodesReset(int unitIndex);
