#pragma once

// What the stand-ins share: the error of a recompiler that is not built, and the notice that an
// instruction of a unit not built yet ran.

#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900OpcodeTables.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

// Back-end slots of a unit that is not built: they do nothing, run nothing and keep no cache.
namespace StandIn
{
inline void ignore() {}
inline s32 executeNothing(s32)
{
    return 0;
}
inline void clearNothing(u32, u32) {}
inline u32 noCache()
{
    return 0;
}
inline void ignoreCache(u32) {}

// An IOP back end that runs nothing and keeps no cache, with the given Reserve.
constexpr R3000ACpuProvider inertIopBackEnd(void (*reserve)())
{
    return {
        .Reserve = reserve,
        .Reset = ignore,
        .Execute = ignore,
        .ExecuteBlock = executeNothing,
        .Clear = clearNothing,
        .Shutdown = ignore,
        .GetCacheReserve = noCache,
        .SetCacheReserve = ignoreCache,
    };
}
} // namespace StandIn

// What a recompiler not built yet throws from Reserve, so that the CPU back-end pack falls back.
inline Exception::RuntimeError notBuiltError(const char* cacheName)
{
    Exception::RuntimeError ex;
    ex.SetDiagMsg(wxString::Format(L"%s: this build has no recompiler to use it.", cacheName));
    return ex;
}

// The members of a VU recompiler that is not built: Reserve throws, the rest does nothing.
#define TAVRO_VU_RECOMPILER_NOT_BUILT(classname)                                                             \
    void classname::Reserve()                                                                                \
    {                                                                                                        \
        throw notBuiltError(HostAddressMap::entry(m_slot).name);                                             \
    }                                                                                                        \
    void classname::Shutdown() {}                                                                            \
    void classname::Reset() {}                                                                               \
    void classname::Execute(u32) {}                                                                          \
    void classname::Clear(u32, u32) {}
