// STAND-IN for the VU upper instructions (issue 37, VU2): every entry of the upper instruction
// table does nothing. That issue defines the table in its own files and deletes this one.
#include "VU/VuTables.h"

namespace
{
void doNothing(VURegisters&) {}
} // namespace

constexpr std::array<VuInstruction, 64> vuUpperTable = vuFilledTable<VuInstruction, 64>(doNothing);
