#pragma once

// Back-end slots for tests that must vary a CPU back end: slots that do nothing, an IOP back end
// that runs nothing, and the error a recompiler that is switched off throws from Reserve so that the
// CPU back-end pack falls back to the interpreter.

#include "IOP/R3000ACpuProvider.h"
#include "Utilities/Exceptions.h"

namespace TestBackEnds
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

inline Exception::RuntimeError notBuiltError(const char* cacheName)
{
    Exception::RuntimeError ex;
    ex.SetDiagMsg(wxString::Format(L"%s: this build has no recompiler to use it.", cacheName));
    return ex;
}
} // namespace TestBackEnds
