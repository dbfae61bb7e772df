// STAND-IN for the GIF path parser and the GS thread with its ring (issue 25, H2): there is no
// thread, so nothing waits, packets are dropped and no exception is ever pending; no ring either.
// That issue defines these names in its own files and deletes this one.
#include "MTGS.h"

MtgsThread mtgsThread;

SysSuspendableThread::ExecMode MtgsThread::GetExecutionMode() const
{
    return SysSuspendableThread::NoThread;
}

void MtgsThread::WaitUntilIdle() {}
void MtgsThread::ResetGS() {}
void MtgsThread::PostSimplePacket(u32, u32, u32, u32) {}
void MtgsThread::RethrowException() const {}

bool MtgsThread::HasPendingException() const
{
    return false;
}

GsRingBounds gsRingBounds = {nullptr, nullptr};
