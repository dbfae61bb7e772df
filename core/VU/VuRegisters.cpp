/*
 * Holds the two unit records and handles their memory pointers, register reset and savestate
 * section. vuPublishMemories must have supplied all four pointers before freezeVuState runs, since
 * it throws if one is null. A register reset leaves those pointers in place.
 */
#include "VU/VuRegisters.h"

#include <cstring>

#include "System/SaveState.h"
#include "Utilities/Exceptions.h"

alignas(16) VURegisters VU0 = {};
alignas(16) VURegisters VU1 = {};

namespace
{
constexpr u32 Vu0MemorySize = 0x1000;
constexpr u32 Vu1MemorySize = 0x4000;
constexpr u32 OneFloat = 0x3F800000;

void resetUnit(VURegisters& unit)
{
    std::memset(&unit.ACC, 0, sizeof(unit.ACC));
    std::memset(unit.VF, 0, sizeof(unit.VF));
    std::memset(unit.VI, 0, sizeof(unit.VI));
    // Must follow the clear of VF, which would wipe it; 0x3F800000 is 1.0 as a float.
    unit.VF[0].UL[3] = OneFloat;
}

void freezeUnit(SavestateStream& state, VURegisters& unit, u32 memorySize)
{
    // The order and sizes of these calls are the section's layout, so changing either makes
    // existing states load into the wrong fields.
    state.FreezeMem(&unit.ACC, sizeof(unit.ACC));
    state.FreezeMem(&unit.code, sizeof(unit.code));
    state.FreezeMem(unit.dataMemory, memorySize);
    state.FreezeMem(unit.microMemory, memorySize);
    state.FreezeMem(unit.VF, sizeof(unit.VF));
    state.FreezeMem(unit.VI, sizeof(unit.VI));
}
} // namespace

void vuPublishMemories(u8* vu0Micro, u8* vu0Data, u8* vu1Micro, u8* vu1Data)
{
    VU0.microMemory = vu0Micro;
    VU0.dataMemory = vu0Data;
    VU1.microMemory = vu1Micro;
    VU1.dataMemory = vu1Data;
}

void vuResetRegisters()
{
    resetUnit(VU0);
    resetUnit(VU1);
}

void freezeVuState(SavestateStream& state)
{
    // Checked in every build: without the on-chip block the copies below go through null pointers.
    if (!(VU0.microMemory && VU0.dataMemory && VU1.microMemory && VU1.dataMemory))
        throw Exception::RuntimeError().SetDiagMsg(L"VU state frozen while the VU memories are not reserved");
    state.FreezeTag("vuMicro");
    freezeUnit(state, VU0, Vu0MemorySize);
    freezeUnit(state, VU1, Vu1MemorySize);
}
