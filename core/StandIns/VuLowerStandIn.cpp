// STAND-IN for the VU lower instructions (issue 38, VU3): every entry of the lower instruction
// table does nothing. That issue defines the table in its own files and deletes this one.
#include "VU/VuTables.h"

namespace
{
void doNothing(VURegisters&) {}
} // namespace

constexpr std::array<VuInstruction, 128> vuLowerTable = vuFilledTable<VuInstruction, 128>(doNothing);
