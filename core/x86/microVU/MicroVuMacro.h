#pragma once

// COP2 macro mode in the EE recompiler: every COP2 instruction of an EE block is compiled here,
// the VU0 operations through microVU's emitters on microVU0, the transfers, BC2 branches and
// VCALLMS/VCALLMSR directly. Each translator reads cpuRegs.code and emits at the global emit
// position. No VU0 value stays in a host register from one EE instruction to the next.
//
// Host registers: xmm0-xmm6 through microVU0's allocator, xmm7 Q, ebx the status flag in
// microVU's layout, eax, ecx and edx as temporaries. Before any of them is used, the EE
// recompiler's copies in them are written back and freed, ebx included. VI16 stays in the VU
// layout outside a macro operation, as after a micro program on any back end.

#include <array>

#include "Utilities/Types.h"

using Cop2MacroTranslator = void (*)();

// macroFlags of mVUmacroBegin and mVUmacroEnd.
constexpr u32 mVUmacroLoadQ = 1;   // begin: xmm7 lane 0 = VU0's Q
constexpr u32 mVUmacroStoreQ = 2;  // end: VU0's Q = xmm7 lane 0 (the divider)
constexpr u32 mVUmacroTwoPass = 4; // the emitter runs its analysis pass first
constexpr u32 mVUmacroClip = 8;    // the clip flag is VU0's clip register itself
constexpr u32 mVUmacroFlags = 16;  // status in ebx, MAC straight to VU0's MAC register

void mVUmacroBegin(u32 macroFlags);
void mVUmacroEnd(u32 macroFlags);

// The COP2 record's translator: by the rs field.
void cop2MacroDispatch();
void cop2MacroDispatchBc2();
void cop2MacroDispatchSpecial1();
void cop2MacroDispatchSpecial2();
// Undefined encodings: logged at compile time, no code.
void cop2MacroBadOpcode();

extern const std::array<Cop2MacroTranslator, 32> cop2MacroTable;
extern const std::array<Cop2MacroTranslator, 32> cop2MacroBc2Table;
extern const std::array<Cop2MacroTranslator, 64> cop2MacroSpecial1Table;
extern const std::array<Cop2MacroTranslator, 128> cop2MacroSpecial2Table;

// The transfers, branches and calls.
void cop2MacroQMFC2();
void cop2MacroCFC2();
void cop2MacroQMTC2();
void cop2MacroCTC2();
void cop2MacroBC2F();
void cop2MacroBC2T();
void cop2MacroBC2FL();
void cop2MacroBC2TL();
void cop2MacroVCALLMS();
void cop2MacroVCALLMSR();

// Writes back and frees what the EE recompiler holds in the registers macro code uses and every
// EE register copy outside memory; with forCall also stores the pc, for a routine that may leave
// the block.
void cop2MacroFlush(bool forCall);
