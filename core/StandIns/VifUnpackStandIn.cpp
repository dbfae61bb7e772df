// STAND-IN for the VIF unpack recompiler and the UNPACK command (issue 30, H7): the code caches are
// reserved and reset as the recompiler does, but nothing is compiled into them; UNPACK sizes and
// takes its data without writing VU memory. That issue defines these names in its own files and
// deletes this one.
#include "x86/VifUnpack.h"

#include <algorithm>

VifUnpackRecState nVif[2] = {
    {0, 0, {}, HostAddressMap::megsOf(HostAddressMap::Vif0UnpackCache), nullptr, nullptr, nullptr},
    {1, 0, {}, HostAddressMap::megsOf(HostAddressMap::Vif1UnpackCache), nullptr, nullptr, nullptr},
};

void nVifReserve(int idx)
{
    VifUnpackRecState& v = nVif[idx];
    const HostAddressMap::Slot slot = idx ? HostAddressMap::Vif1UnpackCache : HostAddressMap::Vif0UnpackCache;
    recompilerReserveFailed(reserveSlotCache(v.recReserve, slot, v.cacheMegs));
}

void nVifReset(int idx)
{
    VifUnpackRecState& v = nVif[idx];
    v.vifBlocks = std::make_unique<HashBucket>();
    if (v.recReserve)
        v.recReserve->Reset();
    v.recWritePos = v.recReserve ? static_cast<u8*>(v.recReserve->GetPtr()) : nullptr;
}

// No fixed routines: nothing is ever unpacked through them.
void nVifBuildFixedTable() {}

// UNPACK takes its data and writes nothing, so the stream stays in step with its commands.
#include "Vif.h"

namespace
{
constexpr u8 unpackElementBytes[16] = {4, 2, 1, 0, 8, 4, 2, 0, 12, 6, 3, 0, 16, 8, 4, 2};

void unpackSetup(VifUnitState& unit, VifRegisterBlock regs, u32 code)
{
    const u32 cl = regs[VifCycle] & 0xFF;
    const u32 wl = (regs[VifCycle] >> 8) & 0xFF;
    const u32 n = ((code >> 16) & 0xFF) ? (code >> 16) & 0xFF : 256;
    if (wl == 0 && cl != 0)
    {
        unit.activeCmd = 0;
        return;
    }
    const u32 elements = cl < wl ? cl * (n / wl) + std::min(cl, n % wl) : n;
    unit.dataWordsLeft = (elements * unpackElementBytes[(code >> 24) & 0xF] + 3) / 4;
    regs.set(VifNum, n);
    unit.cycleIndex = 0;
}
} // namespace

void vif0UnpackSetup(const u32* data)
{
    unpackSetup(vif0State, vif0Regs, *data);
}
void vif1UnpackSetup(const u32* data)
{
    unpackSetup(vif1State, vif1Regs, *data);
}

u32 nVifUnpack(int idx, const u8*)
{
    VifUnitState& unit = idx ? vif1State : vif0State;
    const u32 n = std::min(unit.packetWordsLeft, unit.dataWordsLeft);
    unit.dataWordsLeft -= n;
    if (unit.dataWordsLeft == 0)
        unit.activeCmd = 0;
    return n;
}
