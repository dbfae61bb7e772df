// STAND-IN for the R3000A recompiler (not filed yet): it is "not built", so its Reserve throws
// and the CPU back-end pack falls back to the IOP interpreter. The IOP recompiler's issue defines
// this name in its own files and deletes this one.
#include "IOP/R3000ACpuProvider.h"
#include "StandIns/StandIn.h"
#include "Utilities/HostAddressMap.h"

namespace
{
void notBuilt()
{
    throw notBuiltError(HostAddressMap::entry(HostAddressMap::IopRecCache).name);
}
} // namespace

using namespace StandIn;

R3000ACpuProvider iopRecompiler = inertIopBackEnd(notBuilt);
