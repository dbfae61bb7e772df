#pragma once

// The GS thread ("MTGS"): the one consumer of the GS ring, which runs the GS plug-in. What the
// machine calls of it so far.

#include "System/SysThreadBase.h"
#include "Utilities/Types.h"

class MtgsThread
{
public:
    SysSuspendableThread::ExecMode GetExecutionMode() const;
    // Wakes the thread and waits until its ring has drained.
    void WaitUntilIdle();
    // Drops the queued packets, posts a GS reset and a frame-skip reset, resets the path states.
    void ResetGS();
    // A packet of the command and three arguments (command 9: the game CRC).
    void PostSimplePacket(u32 command, u32 data0, u32 data1, u32 data2);
    // Throws on the calling thread what the GS thread captured; returns when there is nothing.
    void RethrowException() const;
    bool HasPendingException() const;
};

extern MtgsThread mtgsThread;

// The ring whose wrapped packets the "GSgifTransfer" fallback joins; while it is unset every block
// passes straight through.
struct GsRingBounds
{
    const u8* start;
    const u8* end;
};
extern GsRingBounds gsRingBounds;
