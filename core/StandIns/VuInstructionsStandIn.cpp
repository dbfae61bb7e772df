// STAND-IN for the VU upper and lower instructions (issue 37, VU2, and issue 38, VU3): every entry
// of both instruction tables does nothing. Those issues define these tables in their own files and
// delete this one.
#include "VU/VuTables.h"

namespace
{
void doNothing(VURegisters&) {}
} // namespace

constexpr std::array<VuInstruction, 64> vuUpperTable = vuFilledTable<VuInstruction, 64>(doNothing);
constexpr std::array<VuInstruction, 128> vuLowerTable = vuFilledTable<VuInstruction, 128>(doNothing);
