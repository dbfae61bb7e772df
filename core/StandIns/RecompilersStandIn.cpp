// STAND-IN for the R5900 and R3000A recompilers (not filed yet): both are "not built", so their
// Reserve throws and the CPU back-end pack falls back to the interpreters; every opcode record's
// recompiler entry compiles nothing. The recompilers' issue defines these names in its own files
// and deletes this one.
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900CpuProvider.h"
#include "EE/R5900Exceptions.h"
#include "StandIns/StandIn.h"
#include "Utilities/HostAddressMap.h"

void recOpcodePlaceholder() {}

namespace
{
template <HostAddressMap::Slot slot>
void notBuilt()
{
    throw notBuiltError(HostAddressMap::entry(slot).name);
}
} // namespace

using namespace StandIn;

R5900CpuProvider eeRecompiler = {
    .Reserve = notBuilt<HostAddressMap::EeRecCache>,
    .Shutdown = ignore,
    .Reset = ignore,
    .Step = ignore,
    .Execute = ignore,
    .CheckExecutionState = ignore,
    .RethrowException = [](const Exception::BaseException& ex) { ex.Rethrow(); },
    .RethrowCpuException = [](const BaseR5900Exception& ex) { ex.Rethrow(); },
    .Clear = clearNothing,
    .GetCacheReserve = noCache,
    .SetCacheReserve = ignoreCache,
};

R3000ACpuProvider iopRecompiler = inertIopBackEnd(notBuilt<HostAddressMap::IopRecCache>);
