// STAND-IN for the VU register-usage analysis tables (issue 36, VU1, still open): every entry
// leaves the record empty, so nothing stalls or enters a pipeline. The analysis defines these
// tables in its own file and deletes this one.
#include "VU/VuTables.h"

namespace
{
void usesNothing(VURegisters&, VuRegUsage&) {}
} // namespace

constexpr std::array<VuAnalysis, 64> vuUpperAnalysisTable = vuFilledTable<VuAnalysis, 64>(usesNothing);
constexpr std::array<VuAnalysis, 128> vuLowerAnalysisTable = vuFilledTable<VuAnalysis, 128>(usesNothing);
