// STAND-IN: the IOP processor state does not exist yet. This probe gives 0 for the pc and the
// cycle counter in every IOP trace prefix. The IOP unit replaces iopTraceProbe with functions that
// read its registers; delete this file when it has.
#include "System/TraceLog.h"

namespace
{
u32 standInZero()
{
    return 0;
}
} // namespace

TraceCpuProbe iopTraceProbe = {standInZero, standInZero};
