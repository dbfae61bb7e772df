#pragma once

// The GS thread ("MTGS"): the one consumer of the GS ring, which runs the GS plug-in. The
// emulation thread is the one producer: it writes packets (GIF data of the three paths, vsyncs,
// resets, freezes, the game CRC) and publishes them by moving the write position past them.

#include <atomic>

#include "GS.h"
#include "System/PluginManager.h"
#include "System/SysThreadBase.h"
#include "Utilities/Types.h"

constexpr u32 GsRingQwc = 0x80000;
constexpr u32 GsRingMask = GsRingQwc - 1;

enum GsRingCommand : u32
{
    GsRingPath1 = 0,
    GsRingPath2 = 1,
    GsRingPath3 = 2,
    GsRingVsync = 3,
    GsRingFrameSkip = 4,
    GsRingFreeze = 5,
    GsRingReset = 6,
    GsRingSoftReset = 7,
    GsRingModeChange = 8,
    GsRingGameCrc = 9,
};

struct GsRingBuffer
{
    alignas(16) u8 data[GsRingQwc * 16];
};
extern GsRingBuffer gsRingBuffer;

// The copy of the GS registers the plug-in reads (GSsetBaseMem).
extern GsPrivRegs GsPluginRegs;

// Set by the application to force the software renderer at the next GS open.
extern bool gsRenderSwitch;

struct GsFreezeRequest
{
    PluginFreezeData* data;
    s32 result; // 1 done, -1 failed
};

struct GsFrameSkipState
{
    bool skipping;
    u32 framesDrawn;
    u32 framesSkipped;
};
extern GsFrameSkipState gsFrameSkipState;

class MtgsThread : public SysSuspendableThread
{
    typedef SysSuspendableThread _parent;

public:
    MtgsThread();
    ~MtgsThread() override;

    // Returns when more than qwc quadwords are free.
    void ReserveRingSpace(u32 qwc);
    // Opens a data packet of at most size quadwords (the parser may ask for more as it writes).
    void PrepDataPacket(u32 size, u32 command);
    // Writes quadwords at the packet write position, wrapping at the ring end; grows the packet's
    // reservation before it would write past it.
    void WriteRingData(const void* src, u32 qwc);
    u32 PacketWritePos() const { return m_packetWritePos; }
    // Discards what was written to the open packet since pos.
    void RewindPacketWrite(u32 pos);
    void CommitDataPacket();
    // A packet of the command and its arguments (command 9: the game CRC).
    void PostSimplePacket(u32 command, u32 data0, u32 data1, u32 data2);
    void PostFreezePacket(int mode, GsFreezeRequest& request);
    void PostVsync();

    // Wakes the thread and waits until its ring has drained.
    void WaitUntilIdle();
    // Drops the queued packets, posts a GS reset and a frame-skip reset, resets the path states.
    void ResetGS();
    // Starts or resumes the thread and waits until the GS plug-in is open.
    void WaitForGsOpen();
    // Freezes the GS plug-in on the thread; false when the plug-in reported a failure.
    bool Freeze(int mode, PluginFreezeData* data);

    u32 ReadPos() const { return m_readPos.load(std::memory_order_acquire); }
    u32 WritePos() const { return m_writePos.load(std::memory_order_acquire); }

protected:
    void OnStart() override;
    void OnThreadEnd() override;
    void RunThreadTask() override;
    bool PrepareResume() override;
    void EnterSuspendedState() override;
    void EnterPausedState() override {}
    void LeaveParkedState(bool fromSuspended) override;

private:
    class RingLockScope;

    u32 FreeSpace() const;
    void WakeThread();
    void OpenGsPlugin();
    void CloseGsPlugin();
    // Acts on the packet at the read position; returns the quadwords it takes.
    u32 ProcessPacket(u32 pos, RingLockScope& lock);
    void Publish(u32 pos);

    std::atomic<u32> m_readPos{0};
    std::atomic<u32> m_writePos{0};
    std::atomic<bool> m_busy{false};
    std::atomic<s32> m_ringSpaceWaitArmed{0};
    std::atomic<s32> m_ringSpaceCountdown{0};
    std::atomic<s32> m_queuedVsyncs{0};
    std::atomic<s32> m_vsyncWaiter{0};
    Threading::Mutex m_ringLock;
    Semaphore m_semRingSpace;
    Semaphore m_semVsync;
    u32 m_uncountedQwc = 0;
    Semaphore m_semGsOpen;
    std::atomic<bool> m_gsOpened{false};
    u32 m_packetStart = 0;
    u32 m_packetSize = 0;
    u32 m_packetWritePos = 0;
};

extern MtgsThread mtgsThread;

// The GS thread as the plug-in manager sees it; installed with SysCorePlugins::SetGsThread.
extern GsThreadLink& mtgsThreadLink;
