// STAND-IN for the VU state and interpreter (issue 36, VU1): the interpreters run nothing and are
// always available; vu0Cpu and vu1Cpu start on them. That issue defines these names in its own
// files and deletes this one.
#include "VU/VuInterp.h"

void IntVuProvider::Reserve() {}
void IntVuProvider::Shutdown() {}
void IntVuProvider::Reset() {}
void IntVuProvider::Execute(u32) {}
void IntVuProvider::ExecuteBlock(bool) {}
void IntVuProvider::Clear(u32, u32) {}

u32 IntVuProvider::GetCacheReserve() const
{
    return 0;
}

void IntVuProvider::SetCacheReserve(u32) {}

namespace
{
IntVU0Provider startVu0;
IntVU1Provider startVu1;
} // namespace

BaseVuCpuProvider* vu0Cpu = &startVu0;
BaseVuCpuProvider* vu1Cpu = &startVu1;
