/*
 * Carries GS work from the emulation thread to the thread that runs the GS plug-in, through a ring
 * of quadwords. A data packet is opened with PrepDataPacket, filled with WriteRingData and closed
 * with CommitDataPacket; the consumer sees nothing of it until the write position moves.
 * RunThreadTask sleeps on an event, then drains the ring through ProcessPacket and moves the read
 * position. Separate semaphores let the producer wait for ring space, for queued vsyncs and for
 * the plug-in to open. Only one packet may be open at a time, since packets are all built at the
 * write position.
 */
#include "MTGS.h"

#include <cstring>

#include "Boot/ElfLoader.h"
#include "GifPath.h"
#include "System/Config.h"
#include "Utilities/Console.h"

GsRingBuffer gsRingBuffer;
// A copy, so the plug-in reads a steady set of registers while the emulation goes on changing
// gsPrivRegs. It is refreshed by vsync packets, by WaitUntilIdle and when the plug-in opens.
GsPrivRegs GsPluginRegs;
bool gsRenderSwitch = false;
GsFrameSkipState gsFrameSkipState = {false, 0, 0};

namespace
{
// Work committed while the thread sleeps is batched up to this many quadwords, 128 KB, before a
// commit wakes it.
constexpr u32 WakeThresholdQwc = 8192;
constexpr u32 SpinLimitQwc = 128;

u8* ringAt(u32 pos)
{
    return gsRingBuffer.data + size_t(pos & GsRingMask) * 16;
}

// A simple packet fills the whole header quadword. A data packet writes just the command and size,
// and CommitDataPacket later corrects the size. Headers are one quadword, so they never straddle
// the ring end.
void writeHeader(u32 pos, u32 w0, u32 w1, u32 w2, bool simple)
{
    u32 header[4] = {w0, w1, w2, 0};
    std::memcpy(ringAt(pos), header, simple ? 16 : 8);
}

// The plug-in's interrupts are ignored because the GIF parser already acts on SIGNAL, FINISH and
// LABEL on the EE side.
void TAVRO_CALLBACK ignoreGsIrq() {}

// Copies qwc quadwords of src into the ring from pos, wrapping at its end. The library's copy is
// faster at every packet size; the release store of the write position publishes what it wrote.
void copyIntoRing(u32 pos, const u8* src, u32 qwc)
{
    pos &= GsRingMask;
    // Example: 5 quadwords at 0x7FFFE put 2 at the end of the ring and 3 at its start.
    const u32 first = qwc < GsRingQwc - pos ? qwc : GsRingQwc - pos;
    std::memcpy(ringAt(pos), src, size_t(first) * 16);
    if (qwc > first)
        std::memcpy(ringAt(0), src + size_t(first) * 16, size_t(qwc - first) * 16);
}

// The data of a GIF packet in one or two calls: the second carries what wrapped past the ring end
// (none when it ends there exactly).
void sendGif(_GSgifTransfer transfer, u32 dataPos, u32 qwc)
{
    if (dataPos + qwc <= GsRingQwc && dataPos + qwc != GsRingQwc)
    {
        transfer(reinterpret_cast<const u32*>(ringAt(dataPos)), qwc);
        return;
    }
    transfer(reinterpret_cast<const u32*>(ringAt(dataPos)), GsRingQwc - dataPos);
    // Masking leaves just the wrapped part: data at 0x7FFFE of length 5 gives 3 here, and 0 for
    // data that stops exactly at the ring end.
    transfer(reinterpret_cast<const u32*>(ringAt(0)), (dataPos + qwc) & GsRingMask);
}

// Holds no state; it passes the plug-in manager's calls on to mtgsThread, which is touched only
// when a call arrives.
class MtgsLink final : public GsThreadLink
{
public:
    void Resume() override { mtgsThread.Resume(); }
    void WaitForGsOpen() override { mtgsThread.WaitForGsOpen(); }
    void Suspend() override { mtgsThread.Suspend(true); }
    void Cancel() override { mtgsThread.Cancel(true); }
    bool IsSelf() const override { return mtgsThread.IsSelf(); }
    bool Freeze(int mode, PluginFreezeData* data) override { return mtgsThread.Freeze(mode, data); }
};

MtgsLink mtgsLink;
} // namespace

MtgsThread mtgsThread;
GsThreadLink& mtgsThreadLink = mtgsLink;

// Holds the ring lock with the busy flag set; a cancellation of the thread unwinds through it.
class MtgsThread::RingLockScope
{
public:
    explicit RingLockScope(MtgsThread& owner) : m_owner(owner) {}
    ~RingLockScope() { Release(); }
    // Acquire and Release do nothing when repeated, so the destructor can run after an explicit
    // Release.
    void Acquire()
    {
        if (m_held)
            return;
        m_owner.m_ringLock.Acquire();
        m_held = true;
        m_owner.m_busy.store(true);
    }
    // The busy flag falls before the lock is given up, so whoever obtains the lock next finds it
    // clear.
    void Release()
    {
        if (!m_held)
            return;
        // Sequentially consistent with the producer's wait registrations and its read of the flag.
        m_owner.m_busy.store(false);
        m_held = false;
        m_owner.m_ringLock.Release();
    }

private:
    MtgsThread& m_owner;
    bool m_held = false;
};

MtgsThread::MtgsThread()
{
    m_name = L"MTGS";
}

MtgsThread::~MtgsThread()
{
    // No exception may leave a destructor, so a failure while cancelling is swallowed.
    try
    {
        Cancel(true);
    }
    catch (...)
    {
    }
}

// Both positions return to 0, so each start begins with an empty ring and no waiters left from an
// earlier run.
void MtgsThread::OnStart()
{
    m_gsOpened = false;
    m_readPos.store(0, std::memory_order_relaxed);
    m_writePos.store(0, std::memory_order_relaxed);
    m_busy = false;
    m_packetSize = m_packetWritePos = m_packetStart = 0;
    m_ringSpaceWaitArmed = 0;
    m_ringSpaceCountdown = 0;
    m_queuedVsyncs = 0;
    m_vsyncWaiter = 0;
    m_uncountedQwc = 0;
    _parent::OnStart();
}

// Equal positions mean an empty ring. With the read position at 40 and the write position at 100,
// 60 quadwords are in use and 524228 are free.
u32 MtgsThread::FreeSpace() const
{
    const u32 readPos = ReadPos();
    const u32 writePos = m_writePos.load(std::memory_order_relaxed);
    return writePos < readPos ? readPos - writePos : readPos - writePos + GsRingQwc;
}

// A busy thread needs no post, since it rereads the write position before it ends its drain.
void MtgsThread::WakeThread()
{
    if (!m_busy.load())
        m_sem_event.Post();
    m_uncountedQwc = 0;
}

// More than qwc must be free, not just qwc: a ring filled completely would have equal positions
// and look empty. For the same reason qwc must be below GsRingQwc, or the wait could not end.
void MtgsThread::ReserveRingSpace(u32 qwc)
{
    if (FreeSpace() > qwc)
        return;
    // Waits for a quarter of the backlog to drain rather than for the bare minimum, so the
    // producer is not woken for every small packet. With 1000 free and 5000 wanted the target is
    // 130822.
    u32 target = (GsRingQwc - FreeSpace()) / 4;
    if (target < qwc + 1)
        target = qwc + 1;
    if (target <= SpinLimitQwc)
    {
        WakeThread();
        for (u32 spins = 1; FreeSpace() <= qwc; ++spins)
        {
            __builtin_ia32_pause();
            // A wake-up skipped because the thread was just ending its drain is posted again.
            if ((spins & 0xFFFF) == 0)
                WakeThread();
        }
        return;
    }
    m_ringSpaceCountdown.store(s32(target), std::memory_order_release);
    do
    {
        // Armed before the wake-up: the thread disarms and posts at the end of its drain at the
        // latest, so the wait cannot miss it.
        m_ringSpaceWaitArmed.exchange(1);
        WakeThread();
        m_semRingSpace.Wait();
    } while (FreeSpace() <= qwc);
}

// The extra quadword is for the header. The published write position stays put, so the consumer
// cannot see the packet yet.
void MtgsThread::PrepDataPacket(u32 size, u32 command)
{
    m_packetSize = size;
    ReserveRingSpace(size + 1);
    const u32 writePos = m_writePos.load(std::memory_order_relaxed);
    writeHeader(writePos, command, size, 0, false);
    m_packetStart = writePos;
    m_packetWritePos = (writePos + 1) & GsRingMask;
}

void MtgsThread::WriteRingData(const void* src, u32 qwc)
{
    // Data quadwords so far, without the header: start 100 and position 111 give 10. Adding 8 to a
    // packet reserved for 16 raises the reservation to 18. The PATH1 wrap can need this, as it
    // goes past the size first asked for.
    const u32 written = (m_packetWritePos - m_packetStart - 1) & GsRingMask;
    if (written + qwc > m_packetSize)
    {
        // Never past the space reserved: the packet's header already sits at the write position,
        // so reserving from there covers everything it holds.
        m_packetSize = written + qwc;
        ReserveRingSpace(m_packetSize + 1);
    }
    copyIntoRing(m_packetWritePos, static_cast<const u8*>(src), qwc);
    m_packetWritePos = (m_packetWritePos + qwc) & GsRingMask;
}

void MtgsThread::RewindPacketWrite(u32 pos)
{
    m_packetWritePos = pos & GsRingMask;
}

// The release store pairs with the acquire in WritePos, so the thread that sees the new position
// also sees the data before it.
void MtgsThread::Publish(u32 pos)
{
    m_writePos.store(pos & GsRingMask, std::memory_order_release);
}

void MtgsThread::CommitDataPacket()
{
    // The parser may consume less than was reserved, so the true count replaces the size in the
    // header. This must come before Publish, after which the consumer may read it.
    const u32 qwc = ((m_packetWritePos - m_packetStart) & GsRingMask) - 1;
    std::memcpy(ringAt(m_packetStart) + 4, &qwc, 4);
    Publish(m_packetWritePos);
    if (emuConfig.GS.SynchronousMTGS)
    {
        WaitUntilIdle();
        m_packetSize = 0;
        return;
    }
    // A sleeping thread is woken only after enough work has gathered; smaller amounts wait for the
    // next vsync or an explicit wake-up.
    if (!m_busy.load())
    {
        m_uncountedQwc += m_packetSize;
        if (m_uncountedQwc > WakeThresholdQwc)
        {
            m_sem_event.Post();
            m_uncountedQwc = 0;
        }
    }
    m_packetSize = 0;
}

// Must not be called with a data packet open, because it would overwrite that packet's header.
// Outside synchronous mode it does not wake the thread; the caller does that, or the next vsync.
void MtgsThread::PostSimplePacket(u32 command, u32 data0, u32 data1, u32)
{
    ReserveRingSpace(1);
    const u32 writePos = m_writePos.load(std::memory_order_relaxed);
    writeHeader(writePos, command, data0, data1, true);
    Publish(writePos + 1);
    if (emuConfig.GS.SynchronousMTGS)
        WaitUntilIdle();
    else
        m_uncountedQwc += 1;
}

// Only the address of the request enters the ring, so the request must stay alive until the thread
// has filled in the result.
void MtgsThread::PostFreezePacket(int mode, GsFreezeRequest& request)
{
    // Host pointers fit a header word on this 32-bit build.
    static_assert(sizeof(void*) == 4);
    PostSimplePacket(GsRingFreeze, u32(mode), u32(reinterpret_cast<uintptr_t>(&request)), 0);
}

// Takes a snapshot of the registers: the first 240 bytes of the image, then CSR, IMR and SIGLBLID
// packed into the sixteenth quadword. ProcessPacket unpacks the same layout.
void MtgsThread::PostVsync()
{
    PrepDataPacket(16, GsRingVsync);
    WriteRingData(gsPrivRegs.image, 15);
    u32 last[4];
    std::memcpy(&last[0], gsPrivRegs.image + GS_CSR, 4);
    std::memcpy(&last[1], gsPrivRegs.image + GS_IMR, 4);
    std::memcpy(&last[2], gsPrivRegs.image + GS_SIGLBLID, 8);
    WriteRingData(last, 1);
    CommitDataPacket();
    // Wakes a sleeping thread for whatever is still uncounted, so small packets wait no longer
    // than one frame.
    if (m_uncountedQwc != 0)
    {
        if (!m_busy.load())
            m_sem_event.Post();
        m_uncountedQwc = 0;
    }
    // The count is the one before this vsync: with a queue size of 2, the third vsync outstanding
    // makes the emulation wait until the thread releases it.
    const s32 queued = m_queuedVsyncs.fetch_add(1);
    if (queued >= emuConfig.GS.VsyncQueueSize && (emuConfig.GS.VsyncEnable || emuConfig.GS.FrameLimitEnable))
    {
        m_vsyncWaiter.exchange(1);
        m_semVsync.WaitNoCancel();
    }
}

void MtgsThread::WaitUntilIdle()
{
    // A stopped or suspended thread would not drain the ring, so waiting for it could last
    // forever.
    if (!IsThreadRunning() || GetExecutionMode() <= Suspended)
        return;
    if (ReadPos() != WritePos())
    {
        WakeThread();
        RethrowException();
        do
        {
            // The thread holds this lock while it drains, so taking it sleeps through the work
            // instead of polling. An exception from the thread is rethrown here, as the ring would
            // then never empty.
            m_ringLock.Acquire();
            m_ringLock.Release();
            RethrowException();
            // The thread may have ended its drain just before the last packet was published,
            // while the wake-up above saw it busy.
            if (ReadPos() != WritePos())
                WakeThread();
        } while (ReadPos() != WritePos());
    }
    std::memcpy(&GsPluginRegs, &gsPrivRegs, sizeof(GsPluginRegs));
}

void MtgsThread::ResetGS()
{
    m_readPos.store(m_writePos.load(std::memory_order_relaxed), std::memory_order_release);
    // The dropped vsync packets will never reach the code that counts them down, so their count is
    // cleared with them.
    m_queuedVsyncs = 0;
    m_vsyncWaiter = 0;
    PostSimplePacket(GsRingReset, 0, 0, 0);
    PostSimplePacket(GsRingFrameSkip, 0, 0, 0);
    WakeThread();
    gifPathReset();
}

bool MtgsThread::Freeze(int mode, PluginFreezeData* data)
{
    // The result starts at 0, which is neither done nor failed, so only a request the plug-in
    // carried out returns true.
    GsFreezeRequest request = {data, 0};
    PostFreezePacket(mode, request);
    WaitUntilIdle();
    return request.result == 1;
}

// Returns 0 for a vsync, which moves the read position itself; otherwise the header plus its data.
u32 MtgsThread::ProcessPacket(u32 pos, RingLockScope& lock)
{
    u32 header[4];
    std::memcpy(header, ringAt(pos), 16);
    const u32 dataPos = (pos + 1) & GsRingMask;
    switch (header[0])
    {
        case GsRingPath1:
            sendGif(GSgifTransfer, dataPos, header[1]);
            return header[1] + 1;
        case GsRingPath2:
            sendGif(GSgifTransfer2, dataPos, header[1]);
            return header[1] + 1;
        case GsRingPath3:
            sendGif(GSgifTransfer3, dataPos, header[1]);
            return header[1] + 1;
        case GsRingVsync:
        {
            // Gathered quadword by quadword, because the packet may wrap at the ring end.
            u8 regs[16 * 16];
            for (u32 i = 0; i < 16; ++i)
                std::memcpy(regs + i * 16, ringAt(dataPos + i), 16);
            std::memcpy(GsPluginRegs.image, regs, 15 * 16);
            std::memcpy(GsPluginRegs.image + GS_CSR, regs + 240, 4);
            std::memcpy(GsPluginRegs.image + GS_IMR, regs + 244, 4);
            std::memcpy(GsPluginRegs.image + GS_SIGLBLID, regs + 248, 8);
            u32 csr;
            std::memcpy(&csr, regs + 240, 4);
            // Bit 13 of CSR is the field being shown.
            GSvsync(csr & 0x2000);

            GsFrameSkipState& fs = gsFrameSkipState;
            if (emuConfig.GS.FrameSkipEnable)
            {
                // With 2 frames to draw and 1 to skip, two vsyncs pass 0 and the third passes 1,
                // then the cycle repeats.
                GSsetFrameSkip(fs.skipping);
                if (fs.skipping)
                {
                    if (s32(++fs.framesSkipped) >= emuConfig.GS.FramesToSkip)
                        fs.framesSkipped = 0, fs.skipping = false;
                }
                else if (s32(++fs.framesDrawn) >= emuConfig.GS.FramesToDraw)
                    fs.framesDrawn = 0, fs.skipping = true;
            }
            else if (fs.skipping)
            {
                // Reached when skipping is switched off in the middle of a skip; without it the
                // plug-in would go on skipping.
                GSsetFrameSkip(0);
                fs.skipping = false;
            }
            if (!GSopen2 && PADupdate)
                PADupdate(0);

            m_queuedVsyncs.fetch_sub(1);
            if (m_vsyncWaiter.exchange(0))
                m_semVsync.Post();

            // Suspend and pause requests take effect between vsyncs even with a ring never empty;
            // the read position moves past the vsync first so a parked ring is consistent.
            m_readPos.store((pos + 17) & GsRingMask, std::memory_order_release);
            // The thread may park or be cancelled inside the check. It must not do so with the
            // lock held, or WaitUntilIdle would block on it.
            lock.Release();
            CheckStateInThread();
            lock.Acquire();
            return 0;
        }
        case GsRingFrameSkip:
            GSsetFrameSkip(0);
            return 1;
        case GsRingFreeze:
        {
            GsFreezeRequest* request = reinterpret_cast<GsFreezeRequest*>(uintptr_t(header[2]));
            // The result is stored before the read position passes this packet, so a caller that
            // sees the ring drained can read it.
            request->result = corePlugins->DoFreeze(PluginId_GS, s32(header[1]), request->data) ? 1 : -1;
            return 1;
        }
        case GsRingReset:
            if (GSreset)
                GSreset();
            return 1;
        case GsRingSoftReset:
            if (GSgifSoftReset)
                GSgifSoftReset(header[1]);
            return 1;
        case GsRingGameCrc:
            GSsetGameCRC(s32(header[1]), 0);
            return 1;
        default: // the mode change and anything never written
            return 1;
    }
}

void MtgsThread::RunThreadTask()
{
    RingLockScope lock(*this);
    while (true)
    {
        // The lock and busy flag are dropped before sleeping; otherwise WakeThread would see a
        // busy thread and not post.
        lock.Release();
        m_sem_event.Wait();
        CheckStateInThread();
        lock.Acquire();

        while (ReadPos() != WritePos())
        {
            if (emuConfig.GS.DisableOutput)
            {
                m_readPos.store(WritePos(), std::memory_order_release);
                // The dropped vsyncs are no longer queued: later ones must not wait on them.
                m_queuedVsyncs = 0;
                break;
            }
            const u32 pos = ReadPos();
            const u32 consumed = ProcessPacket(pos, lock);
            if (consumed != 0)
                m_readPos.store((pos + consumed) & GsRingMask, std::memory_order_release);
            if (m_ringSpaceWaitArmed.load(std::memory_order_acquire))
            {
                // Compares the count before this packet: a target of 100 with packets of 60 goes
                // 100, 40, -20 and posts after the third. A vsync returned 0 but took 17
                // quadwords.
                const s32 before = m_ringSpaceCountdown.fetch_sub(s32(consumed ? consumed : 17));
                if (before <= 0 && m_ringSpaceWaitArmed.exchange(0))
                    m_semRingSpace.Post();
            }
        }

        lock.Release();
        if (m_ringSpaceWaitArmed.exchange(0))
        {
            // If the producer finds too little space and arms again, a count of 0 wakes it after
            // the next packet.
            m_ringSpaceCountdown = 0;
            m_semRingSpace.Post();
        }
        // Releases a vsync wait even when the packets were dropped instead of processed.
        if (m_vsyncWaiter.exchange(0))
            m_semVsync.Post();
    }
}

bool MtgsThread::PrepareResume()
{
    // Discards a post from an earlier opening, so WaitForGsOpen waits for the coming one.
    m_semGsOpen.Reset();
    return _parent::PrepareResume();
}

void MtgsThread::OpenGsPlugin()
{
    if (m_gsOpened)
        return;
    // The register copy, its address and the callback are in place before the plug-in opens.
    std::memcpy(&GsPluginRegs, &gsPrivRegs, sizeof(GsPluginRegs));
    GSsetBaseMem(&GsPluginRegs);
    GSirqCallback(ignoreGsIrq);

    s32 result;
    if (GSopen2)
        result = GSopen2(&gsWindowHandle, gsRenderSwitch ? 5 : 1);
    else
        result = GSopen(&gsWindowHandle, "TAVRO", gsRenderSwitch ? 2 : 1);

    if (gsRenderSwitch)
    {
        Console.Indent(2).WriteLine(L"Forced software switch enabled.");
        if (emuConfig.GS.VsyncEnable)
        {
            GSsetVsync(0);
            Console.Indent(2).WriteLine(L"Vsync temporarily disabled");
        }
    }
    else
        GSsetVsync(emuConfig.GS.FrameLimitEnable && emuConfig.GS.VsyncEnable);

    if (result != 0)
    {
        DevConsole.WriteLine("GSopen Failed: return code: 0x%x", unsigned(result));
        throw Exception::PluginOpenError(PluginId_GS);
    }
    m_gsOpened = true;
    m_semGsOpen.Post();
    // A newly opened plug-in has not been told of the running game, so its CRC is sent again.
    GSsetGameCRC(s32(gameCrc), 0);
}

// The flag makes a second call harmless, as when a thread ends after having been suspended.
void MtgsThread::CloseGsPlugin()
{
    if (!m_gsOpened)
        return;
    m_gsOpened = false;
    corePlugins->Close(PluginId_GS);
}

// A pause leaves the plug-in open, so after one this returns at once; after a suspension it opens
// the plug-in again.
void MtgsThread::LeaveParkedState(bool)
{
    OpenGsPlugin();
}

void MtgsThread::EnterSuspendedState()
{
    CloseGsPlugin();
}

void MtgsThread::OnThreadEnd()
{
    CloseGsPlugin();
    _parent::OnThreadEnd();
}

void MtgsThread::WaitForGsOpen()
{
    if (m_gsOpened)
        return;
    Resume();
    // Waits 14 seconds at most. The split lets an exception raised by the thread be reported after
    // 2 seconds instead of at the very end.
    if (!m_semGsOpen.TimedWait(wxTimeSpan::Seconds(2)))
    {
        RethrowException();
        if (!m_semGsOpen.TimedWait(wxTimeSpan::Seconds(12)))
        {
            RethrowException();
            throw Exception::PluginOpenError(PluginId_GS)
                .SetDiagMsg(
                    L"The MTGS thread has become unresponsive while waiting for the GS plugin to open.");
        }
    }
    RethrowException();
}
