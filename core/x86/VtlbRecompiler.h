#pragma once

// The x86 code that recompiled EE loads and stores carry inline: the page-map lookup, the direct
// host access, the jump to one of ten shared handler dispatchers, and the forms for guest
// addresses known when the block is compiled.
//
// Registers of all emitted access code (callers load them before and read them after):
//   ecx  guest virtual address; scratch afterwards
//   edx  the 8/16/32-bit value to store, or the host address of the 64/128-bit value to store or
//        of the 64/128-bit destination of a read; unchanged afterwards
//   eax  scratch; the 8/16/32-bit read result (extended to 32 bits for 8 and 16)
//   ebx  scratch (the dispatchers return through it)

#include "Memory/vtlb.h"
#include "x86emitter.h"

enum class VtlbDirection : int
{
    Read = 0,
    Write = 1,
};

// The dispatcher page: ten dispatchers of 64 bytes, (direction, width index) at
// (direction * 5 + width index) * 64, the rest breakpoints. Built by vtlbEmitHandlerDispatchers.
constexpr u32 VtlbDispatcherSize = 64;
const u8* vtlbDispatcherPage();
// width in bits: 8, 16, 32, 64 or 128.
const u8* vtlbDispatcher(u32 width, VtlbDirection direction);

// While it lives, an XMM register emitted code may use freely: a free allocator slot taken as an
// integer temporary, or else xmm0, parked in its save-area slot and reloaded at the end.
class TempXmmReg
{
public:
    TempXmmReg();
    ~TempXmmReg();
    TempXmmReg(const TempXmmReg&) = delete;
    TempXmmReg& operator=(const TempXmmReg&) = delete;

    const xRegXmm& reg() const { return m_reg; }

private:
    xRegXmm m_reg;
    bool m_borrowed;
};

// MOV eax, ecx; SHR eax, 12; MOV eax, [eax * 4 + page map]; MOV ebx, placeholder; ADD ecx, eax.
// Returns the placeholder immediate: the caller stores the address the dispatcher returns to.
u32* vtlbEmitLookup();
// JS to the dispatcher of the width and direction, on the sign the lookup's ADD left.
void vtlbEmitDispatcherJump(u32 width, VtlbDirection direction);
// The access at [ecx] on a memory page; 64/128 bits go between [ecx] and [edx].
void vtlbEmitDirectRead(u32 width, bool signExtend);
void vtlbEmitDirectWrite(u32 width);
void vtlbEmitCopy64(const xMemOperand& dst, const xMemOperand& src);
void vtlbEmitCopy128(const xMemOperand& dst, const xMemOperand& src);

// The whole 8/16/32-bit read of the address in ecx into eax. Stores and wide reads are composed
// by the callers from the pieces above in the same order: lookup, dispatcher jump, direct access,
// the placeholder set to the address that follows.
void vtlbEmitDynamicRead(u32 width, bool signExtend);

// Forms for an address known now: the path is chosen from the page map of this moment, so blocks
// holding them are discarded whenever the map changes.
void vtlbEmitConstRead(u32 addr, u32 width, bool signExtend);
void vtlbEmitConstReadWide(u32 addr, u32 width);
void vtlbEmitConstWrite(u32 addr, u32 width);
