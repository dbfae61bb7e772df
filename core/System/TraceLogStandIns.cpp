// STAND-IN: the EE and IOP processor state does not exist yet. These probes give 0 for the pc
// and the cycle counter in every trace prefix. The EE unit replaces eeTraceProbe and the IOP unit
// iopTraceProbe with functions that read their registers; delete this file when both have.
#include "System/TraceLog.h"

namespace
{
u32 standInZero()
{
    return 0;
}
} // namespace

TraceCpuProbe eeTraceProbe = {standInZero, standInZero};
TraceCpuProbe iopTraceProbe = {standInZero, standInZero};
