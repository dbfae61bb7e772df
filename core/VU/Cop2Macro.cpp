// VU0 operations run by the EE in COP2 macro mode. Each handler takes the EE's word as VU0's own,
// runs the very routine a VU0 micro program runs for it (the low 25 bits of both forms agree) and
// then publishes at once what the pipelines would carry to the registers in micro mode.
#include <utility>

#include "EE/R5900.h"
#include "EE/R5900OpcodeTables.h"
#include "VU/Cop2.h"
#include "VU/VuTables.h"

namespace
{
enum Publication
{
    PublishNothing,
    // The FMAC operations: the status and MAC flags.
    PublishFlags,
    // The divider: the status flag and Q.
    PublishDivider,
};

template <Publication P>
void publish()
{
    if constexpr (P != PublishNothing)
        VU0.VI[VuRegStatusFlag].UL[0] = VU0.statusFlag;
    if constexpr (P == PublishFlags)
        VU0.VI[VuRegMacFlag].UL[0] = VU0.macFlag;
    if constexpr (P == PublishDivider)
        VU0.VI[VuRegQ].UL[0] = VU0.pendingQ.UL[0];
}

using MicroTable = std::array<VuInstruction, 64>;
using MicroTables = std::array<std::array<VuInstruction, 32>, 4>;

// The micro routine at an index of a one-level table.
template <const MicroTable& Table, u32 Index, Publication P>
void single()
{
    VU0.code = cpuRegs.code;
    Table[Index](VU0);
    publish<P>();
}

// The micro routine of a SPECIAL2 index: table index mod 4, row index div 4.
template <const MicroTables& Tables, u32 Index, Publication P>
void split()
{
    VU0.code = cpuRegs.code;
    Tables[Index & 3][Index / 4](VU0);
    publish<P>();
}

// VNOP and VWAITQ: without a pipeline there is nothing to wait for.
void VNOP()
{
    VU0.code = cpuRegs.code;
}

// Below 48 both tables hold upper operations; these publish nothing of their own (MAX, MINI,
// ITOF, FTOI, ABS, CLIP) or are VNOP and the empty SPECIAL2 43.
constexpr Publication upperClass(u32 index)
{
    const bool quiet =
        (index >= 16 && index < 24) || index == 29 || index == 31 || index == 43 || index == 47;
    return quiet ? PublishNothing : PublishFlags;
}

template <u32 Index>
constexpr Cop2Handler special1Entry()
{
    if constexpr (Index < 48)
        return single<vuUpperTable, Index, upperClass(Index)>;
    else if constexpr (Index <= 50 || Index == 52 || Index == 53)
        return single<vuLower2Table, Index, PublishNothing>;
    else if constexpr (Index == 56)
        return cop2CallMicro;
    else if constexpr (Index == 57)
        return cop2CallMicroReg;
    else if constexpr (Index >= 60)
        return cop2Special2Dispatch;
    else
        return R5900Interp::Unknown;
}

template <u32 Index>
constexpr Cop2Handler special2Entry()
{
    if constexpr (Index == 43 || Index == 50 || Index == 51 || Index >= 68)
        return R5900Interp::Unknown;
    else if constexpr (Index == 47 || Index == 59)
        return VNOP;
    else if constexpr (Index < 48)
        return split<vuUpperSecondTables, Index, upperClass(Index)>;
    else if constexpr (Index >= 56 && Index <= 58)
        return split<vuLower3Tables, Index, PublishDivider>;
    else
        return split<vuLower3Tables, Index, PublishNothing>;
}

template <u32... I>
constexpr std::array<Cop2Handler, 64> special1(std::integer_sequence<u32, I...>)
{
    return {special1Entry<I>()...};
}

template <u32... I>
constexpr std::array<Cop2Handler, 128> special2(std::integer_sequence<u32, I...>)
{
    return {special2Entry<I>()...};
}
} // namespace

constexpr std::array<Cop2Handler, 64> cop2Special1Table = special1(std::make_integer_sequence<u32, 64>());
constexpr std::array<Cop2Handler, 128> cop2Special2Table = special2(std::make_integer_sequence<u32, 128>());
