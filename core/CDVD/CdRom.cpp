/*
 * Emulates the IOP's CD-ROM controller: its byte registers, its commands, sector reads and DMA
 * channel 3. A command write runs startCommand, which schedules an event; cdrInterrupt then runs
 * runStage, which fills the result FIFO, sets interruptCode and may leave a second stage pending
 * until the guest acknowledges. Reads have their own event, in which cdrReadInterrupt collects the
 * sector requested by startRead and requests the next. Both events put themselves off while
 * interruptCode is nonzero. The state is in cdromState, the sector data in the shared
 * cdvdSectorBuffer.
 */
#include "CDVD/CdRom.h"

#include <algorithm>
#include <cstring>

#include "CDVD/CdvdDrive.h"
#include "CDVD/DiscSource.h"
#include "IOP/IopCore.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "IOP/IopIrq.h"
#include "IOP/IopMemory.h"
#include "IOP/R3000ACpuProvider.h"
#include "System/PluginErrors.h"
#include "System/SaveState.h"

CdromState cdromState;

static_assert(CdromSectorBytes <= CdvdSectorBufferSize, "the controller's part of the shared buffer");

namespace
{
constexpr u32 Dma3Chcr = 0x1F8010B8;
constexpr u32 ChcrBusy = 1u << 24;
// Reduces a DMA address to an offset within 2 MiB of RAM: 0x80012340 becomes 0x12340.
constexpr u32 IopRamMask = 0x1FFFFF;

constexpr s32 StageCycles = 2048;
constexpr s32 PauseCycles = 0x40000;
constexpr s32 ReadDelayAfterReset = 41962;
// Held in pendingStage while a stage runs. If the stage sets no follow-up, acknowledge() turns it
// into 0 and schedules nothing.
constexpr u8 NoStage = 0xFF;
constexpr u8 ReadStage = 0xFA;
// With exactly this value in interruptEnable, cdrInterrupt still sets results and interruptCode
// but does not raise the IOP interrupt.
constexpr u8 IrqDisabled = 0x18;

// The guest writes the command bytes; the second stages are reached only through setPending.
// startCommand does not list them, so a guest that writes such a value starts nothing.
enum Command : u8
{
    Sync = 0x00,
    GetStat = 0x01,
    Setloc = 0x02,
    Play = 0x03,
    Forward = 0x04,
    Backward = 0x05,
    ReadN = 0x06,
    Standby = 0x07,
    Stop = 0x08,
    Pause = 0x09,
    Init = 0x0A,
    Mute = 0x0B,
    Demute = 0x0C,
    Setfilter = 0x0D,
    Setmode = 0x0E,
    Getparam = 0x0F,
    GetlocL = 0x10,
    GetlocP = 0x11,
    GetTN = 0x13,
    GetTD = 0x14,
    SeekL = 0x15,
    SeekP = 0x16,
    Test = 0x19,
    GetID = 0x1A,
    ReadS = 0x1B,
    Reset = 0x1C,
    ReadTOC = 0x1E,
    // Second stages.
    PauseDone = 0x29,
    InitDone = 0x2A,
    SeekLDone = 0x35,
    SeekPDone = 0x36,
    GetIDDone = 0x3A,
    ReadTOCDone = 0x3E,
};

// Kept in cdr.interruptCode until the guest acknowledges it or starts another command; 0 means
// that none is waiting.
enum InterruptCode : u8
{
    DataReady = 1,
    Complete = 2,
    Acknowledge = 3,
    DiskError = 5,
};

// Not saved: every reset brings it back.
s32 readDelay = ReadDelayAfterReset;

CdromState& cdr = cdromState;

u8 toBcd(u32 value)
{
    // Meant for 0 to 99: 42 gives 0x42.
    return static_cast<u8>(((value / 10) << 4) | (value % 10));
}

u8 fromBcd(u8 value)
{
    return static_cast<u8>((value >> 4) * 10 + (value & 0x0F));
}

// Bit 0 of register 0 selects which of two meanings the other registers have.
bool bank1()
{
    return (cdr.control & 1) != 0;
}

u8* sectorBuffer()
{
    return cdvdSectorBuffer;
}

// Replaces the whole answer, so unread bytes of the previous one are lost. The list must fit
// cdr.result; the longest passed here has eight bytes.
void setResults(std::initializer_list<u8> bytes)
{
    std::copy(bytes.begin(), bytes.end(), cdr.result);
    cdr.resultCount = static_cast<u8>(bytes.size());
    cdr.resultPos = 0;
    cdr.resultsReady = 1;
}

void ackWithStatus()
{
    // Set before the result is built, so that the answer already shows the bit.
    cdr.driveStatus |= 0x02;
    setResults({cdr.driveStatus});
}

void raiseIrq()
{
    // ORed in, so that other interrupts already waiting in I_STAT are kept.
    setIopHwWord(IOP_I_STAT, iopHwWord(IOP_I_STAT) | 4);
    iopTestInterrupts();
}

void cancelRead()
{
    if (cdr.reading)
    {
        cdr.reading = 0;
        // Clearing the flag alone is not enough: if a new read started at once, the old event
        // would still fire and count as the new read's.
        iopRegs.interrupt &= ~(1u << IopEvent_CdromRead);
    }
}

void stopPlayingAndReading()
{
    cdr.playing = 0;
    cdr.driveStatus &= ~0x80;
    cancelRead();
}

// Only records the stage; acknowledge() schedules it, so the guest sees the first answer before
// the second one comes.
void setPending(u8 stage, s32 delay)
{
    cdr.pendingStage = stage;
    cdr.pendingDelay = delay;
}

s32 sectorDelay()
{
    // Mode bit 7 selects double speed, which halves the wait: 41962 cycles become 20981.
    return (cdr.mode & 0x80) ? readDelay / 2 : readDelay;
}

u32 lsnOf(const u8* msf)
{
    // Takes binary minutes, seconds and frames, not BCD. The 150 frames of lead-in are taken off,
    // so 00:02:00 is sector 0 and 01:02:03 is 4500 + 150 + 3 - 150 = 4503.
    return u32(msf[0]) * 4500 + u32(msf[1]) * 75 + msf[2] - 150;
}

void startRead()
{
    // Kept in BCD, the form in which GetlocP returns it, while setPos stays binary for the
    // arithmetic.
    cdr.prevPos[0] = toBcd(cdr.setPos[0]);
    cdr.prevPos[1] = toBcd(cdr.setPos[1]);
    cdr.prevPos[2] = toBcd(cdr.setPos[2]);
    cdr.readResult = cdvdStartRead(1, lsnOf(cdr.setPos));
}

void advanceSetPos()
{
    // Carries frames into seconds and seconds into minutes: 00:02:74 becomes 00:03:00.
    if (++cdr.setPos[2] < 75)
        return;
    cdr.setPos[2] = 0;
    if (++cdr.setPos[1] < 60)
        return;
    cdr.setPos[1] = 0;
    ++cdr.setPos[0];
}

void startCommand()
{
    const u8* p = cdr.param;
    s32 delay = StageCycles;
    switch (cdr.command)
    {
        case Sync:
        case GetStat:
            break;
        case Setloc:
            cancelRead();
            for (int i = 0; i < 3; ++i)
                cdr.setPos[i] = fromBcd(p[i]);
            cdr.setPos[3] = 0;
            // A position of 00:00:00 stands for the target of the last seek.
            if (p[0] == 0 && p[1] == 0 && p[2] == 0)
                std::memcpy(cdr.setPos, cdr.seekPos, sizeof(cdr.setPos));
            break;
        case Play:
            cdr.playing = 1;
            break;
        case Forward:
            if (cdr.trackCounter < 170)
                cdr.trackCounter++;
            break;
        case Backward:
            if (cdr.trackCounter > 1)
                cdr.trackCounter--;
            break;
        case ReadN:
        case ReadS:
            cancelRead();
            cdr.reading = cdr.command == ReadN ? 1 : 2;
            cdr.firstSector = 1;
            // Any nonzero value makes cdrWrite8 refuse a data request; cdrReadInterrupt sets it to
            // 0 when the first sector is there.
            cdr.dataReady = 0xFF;
            break;
        case Standby:
        case Stop:
        case Init:
        case Reset:
            stopPlayingAndReading();
            break;
        case Pause:
            stopPlayingAndReading();
            delay = PauseCycles;
            break;
        case Mute:
            cdr.audio = 0;
            break;
        case Demute:
            cdr.audio = 1;
            break;
        case Setfilter:
            cdr.filterFile = p[0];
            cdr.filterChannel = p[1];
            break;
        case Setmode:
            cdr.mode = p[0];
            break;
        case Getparam:
        case GetlocL:
        case GetlocP:
        case GetTN:
        case GetTD:
        case Test:
        case GetID:
        case ReadTOC:
            break;
        case SeekL:
        case SeekP:
            // The target is recorded when the command is written; the two seek stages only report.
            std::memcpy(cdr.seekPos, cdr.setPos, sizeof(cdr.seekPos));
            break;
        default:
            // Leaving here also keeps the busy bit, the pending stage and the interrupt code as
            // they were.
            return; // no such command: no interrupt
    }
    // Both read commands share one first stage; cdr.reading remembers which of them it was.
    cdr.pendingStage = cdr.command == ReadN || cdr.command == ReadS ? ReadStage : cdr.command;
    cdr.control |= 0x80;
    // A code left from an earlier command would make cdrInterrupt keep putting the new one off.
    cdr.interruptCode = 0;
    iopScheduleEvent(IopEvent_CdromCommand, delay);
}

void getTrackNumbers()
{
    cdr.commandInProgress = 0;
    cdr.driveStatus |= 0x02;
    CdvdTrackNumbers tn = {};
    if (cdvdSource->getTN(&tn) == -1)
    {
        cdr.result[0] = cdr.driveStatus | 0x01;
        cdr.resultCount = 3;
        cdr.resultPos = 0;
        cdr.resultsReady = 1;
        cdr.interruptCode = DiskError;
        return;
    }
    cdr.trackNumbers[0] = tn.strack;
    cdr.trackNumbers[1] = tn.etrack;
    setResults({cdr.driveStatus, toBcd(tn.strack), toBcd(tn.etrack)});
    cdr.interruptCode = Acknowledge;
}

void getTrackDescriptor()
{
    cdr.commandInProgress = 0;
    cdr.driveStatus |= 0x02;
    cdr.track = fromBcd(cdr.param[0]);
    CdvdTrackDescriptor td = {};
    cdr.resultCount = 4;
    cdr.resultPos = 0;
    cdr.resultsReady = 1;
    if (cdvdSource->getTD(cdr.track, &td) == -1)
    {
        cdr.result[0] |= 0x01;
        cdr.interruptCode = DiskError;
        return;
    }
    // The 150 frames are added back before the split: sector 16 gives 166, which is 00:02:16.
    const u32 t = td.lsn + 150;
    cdr.trackTime[0] = toBcd(t / 4500);
    cdr.trackTime[1] = toBcd((t / 75) % 60);
    cdr.trackTime[2] = toBcd(t % 75);
    setResults({cdr.driveStatus, cdr.trackTime[2], cdr.trackTime[1], cdr.trackTime[0]});
    cdr.interruptCode = Acknowledge;
}

void test()
{
    switch (cdr.param[0])
    {
        case 0x20:
            setResults({0x98, 0x06, 0x10, 0xC3});
            break;
        case 0x22:
            std::memcpy(cdr.result, "for ", 4);
            cdr.resultCount = 8;
            cdr.resultPos = 0;
            cdr.resultsReady = 1;
            break;
        case 0x23:
        case 0x24:
            std::memcpy(cdr.result, "CXD2", 4);
            cdr.resultCount = 8;
            cdr.resultPos = 0;
            cdr.resultsReady = 1;
            break;
        default:
            break;
    }
    cdr.interruptCode = Acknowledge;
}

// One stage of a command; false when it raised no interrupt.
bool runStage(u8 stage)
{
    // Pause, Init, the seeks, GetID and ReadTOC answer twice: here with Acknowledge, leaving a
    // Done stage pending, and then with Complete when that stage runs.
    switch (stage)
    {
        case Sync:
        case Mute:
        case Demute:
        case Setfilter:
        case Setmode:
            ackWithStatus();
            cdr.interruptCode = Acknowledge;
            return true;
        case GetStat:
            setResults({cdr.driveStatus});
            cdr.interruptCode = Acknowledge;
            return true;
        case Setloc:
            cdr.commandInProgress = 0;
            ackWithStatus();
            cdr.interruptCode = Acknowledge;
            return true;
        case Play:
            cdr.commandInProgress = 0;
            // The answer is built before the playing bit is set, so the guest first sees that bit
            // in a later status.
            setResults({cdr.driveStatus});
            cdr.driveStatus |= 0x82;
            cdr.interruptCode = Acknowledge;
            return true;
        case Forward:
        case Backward:
        case Standby:
            cdr.commandInProgress = 0;
            ackWithStatus();
            cdr.interruptCode = Complete;
            return true;
        case Stop:
            cdr.commandInProgress = 0;
            // Cleared before the answer is built, so the guest sees the motor bit already off.
            cdr.driveStatus &= ~0x02;
            setResults({cdr.driveStatus});
            cdr.interruptCode = Complete;
            return true;
        case Pause:
            setResults({cdr.driveStatus});
            setPending(PauseDone, StageCycles);
            cdr.interruptCode = Acknowledge;
            return true;
        case Init:
            cdr.driveStatus = 0x02;
            setResults({0x02});
            setPending(InitDone, StageCycles);
            cdr.interruptCode = Acknowledge;
            return true;
        case Getparam:
            cdr.driveStatus |= 0x02;
            setResults({cdr.driveStatus, u8(cdr.mode), u8(cdr.filterFile), u8(cdr.filterChannel), 0, 0});
            cdr.interruptCode = Acknowledge;
            return true;
        case GetlocL:
        {
            const u8* b = sectorBuffer();
            setResults({b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]});
            cdr.interruptCode = Acknowledge;
            return true;
        }
        case GetlocP:
        {
            // The stored values are BCD, so the seconds are converted for the sum: 0x10 gives (10
            // + 58) % 60 = 8, returned as 0x08.
            const u8 m = cdr.prevPos[0], s = cdr.prevPos[1], f = cdr.prevPos[2];
            // Track-relative seconds behind the two-second lead-in, wrapping within the minute.
            setResults({1, 1, m, toBcd((fromBcd(s) + 58) % 60), f, m, s, f});
            cdr.interruptCode = Acknowledge;
            return true;
        }
        case GetTN:
            getTrackNumbers();
            return true;
        case GetTD:
            getTrackDescriptor();
            return true;
        case SeekL:
        case SeekP:
            ackWithStatus();
            setPending(stage == SeekL ? SeekLDone : SeekPDone, StageCycles);
            cdr.interruptCode = Acknowledge;
            return true;
        case Test:
            test();
            return true;
        case GetID:
            ackWithStatus();
            setPending(GetIDDone, StageCycles);
            cdr.interruptCode = Acknowledge;
            return true;
        case Reset:
            cdr.driveStatus = 0x02;
            setResults({0x02});
            cdr.interruptCode = Acknowledge;
            return true;
        case ReadTOC:
            ackWithStatus();
            setPending(ReadTOCDone, StageCycles);
            cdr.interruptCode = Acknowledge;
            return true;
        case PauseDone:
            // Takes back the reading bit that cdrReadInterrupt sets with each sector.
            cdr.driveStatus = (cdr.driveStatus & ~0x20) | 0x02;
            setResults({cdr.driveStatus});
            cdr.interruptCode = Complete;
            return true;
        case InitDone:
            setResults({cdr.driveStatus});
            cdr.initDone = 1;
            cdr.interruptCode = Complete;
            return true;
        case SeekLDone:
        case SeekPDone:
        case ReadTOCDone:
            ackWithStatus();
            cdr.interruptCode = Complete;
            return true;
        case GetIDDone:
            setResults({0x00, 0x80, 0x00, 0x00, 'I', 'L', 'V', 'A'});
            cdr.interruptCode = Complete;
            return true;
        case ReadStage:
            // Without a read in progress, false keeps cdrInterrupt from raising an interrupt.
            if (!cdr.reading)
                return false;
            ackWithStatus();
            // The source gets the request now, and cdrReadInterrupt collects the sector after the
            // delay.
            startRead();
            iopScheduleEvent(IopEvent_CdromRead, sectorDelay());
            cdr.interruptCode = Acknowledge;
            return true;
        default:
            return false;
    }
}

// Clearing the code lets both events proceed. A real pending stage is scheduled with the delay it
// was given; 0 and NoStage schedule nothing.
void acknowledge()
{
    cdr.interruptCode = 0;
    if (cdr.pendingStage == NoStage)
        cdr.pendingStage = 0;
    else if (cdr.pendingStage != 0)
        iopScheduleEvent(IopEvent_CdromCommand, cdr.pendingDelay);
}

void requestData()
{
    cdr.dataReady = 1;
    const s32 position = cdr.mode & 0x30;
    // The buffer begins with the sector header. With mode bit 5 clear the transfer skips 12 bytes,
    // the 4 of the header and 8 of the subheader; with it set, it starts at byte 0.
    cdr.dataOffset = position == 0 || position == 0x10 ? 12 : 0;
}

// Bits 5 and 6 are worked out afresh from resultsReady and busyReading, then stored back in
// control; bits 3 and 4 read as set either way.
u8 readStatus()
{
    u8 value = cdr.control;
    if (cdr.resultsReady)
        value |= 0x20;
    else
        value &= ~0x20;
    if (cdr.busyReading)
        value |= 0x58;
    else
        value = (value & ~0x40) | 0x18;
    cdr.control = value;
    return value;
}

u8 nextResult()
{
    // Results can be read only in bank 1. The second limit keeps the position inside the array
    // even if the count were larger.
    if (!cdr.resultsReady || !bank1() || cdr.resultPos >= cdr.resultCount || cdr.resultPos >= sizeof(cdr.result))
        return 0;
    const u8 value = cdr.result[cdr.resultPos++];
    // Taking the last byte clears the flag, so bit 5 of the status drops at its next read.
    if (cdr.resultPos >= cdr.resultCount)
        cdr.resultsReady = 0;
    return value;
}

// Reads past the controller's part of the sector buffer answer 0.
u8 readData()
{
    if (!cdr.dataReady || cdr.dataOffset >= CdromSectorBytes)
        return 0;
    return sectorBuffer()[cdr.dataOffset++];
}

void storeRegisterImage(u8 reg, u8 value)
{
    iopHwRegs.image[0x1800 + reg] = value;
}
} // namespace

u8 cdrRead8(u8 reg)
{
    u8 value = 0;
    switch (reg & 3)
    {
        case 0:
            value = readStatus();
            break;
        case 1:
            value = nextResult();
            break;
        case 2:
            // Data bytes return directly and are not copied into the register image.
            return readData();
        case 3:
            if (cdr.interruptCode)
                value = bank1() ? (cdr.interruptCode | 0xE0) : 0xFF;
            break;
    }
    storeRegisterImage(reg & 3, value);
    return value;
}

void cdrWrite8(u8 reg, u8 value)
{
    switch (reg & 3)
    {
        case 0:
            cdr.control = (cdr.control & 0xFC) | value;
            // A plain 0 also empties the parameter FIFO and drops unread results, so the next
            // command's parameters start at index 0.
            if (value == 0)
            {
                cdr.paramCount = 0;
                cdr.paramPos = 0;
                cdr.resultsReady = 0;
            }
            break;
        case 1:
            cdr.command = value;
            // Turns the data bit of the status off until the read event delivers another sector.
            cdr.busyReading = 0;
            if (!bank1())
                startCommand();
            break;
        case 2:
            if (bank1())
            {
                // In bank 1 the value 7 is a reset of FIFOs and control, and interruptEnable keeps
                // its old value.
                if (value == 7)
                {
                    cdr.paramCount = 0;
                    cdr.paramPos = 0;
                    cdr.resultsReady = 0;
                    cdr.control = 0;
                }
                else
                    cdr.interruptEnable = value;
            }
            else if (cdr.paramCount < sizeof(cdr.param))
            {
                // Parameters beyond the FIFO's size are ignored, so param is not overrun.
                cdr.param[cdr.paramCount++] = value;
                cdr.paramPos = cdr.paramCount;
            }
            break;
        case 3:
            // The data request is honoured once per sector: requestData makes dataReady nonzero,
            // and the next sector sets it back to 0.
            if (value == 7 && bank1())
                acknowledge();
            else if (value == 0x80 && !bank1() && cdr.dataReady == 0)
                requestData();
            break;
    }
}

void cdrInterrupt()
{
    // The last answer is not acknowledged yet. Trying again later keeps its results from being
    // overwritten, and pendingStage stays as it is.
    if (cdr.interruptCode != 0)
    {
        iopScheduleEvent(IopEvent_CdromCommand, StageCycles);
        return;
    }
    cdr.control &= ~0x80;
    const u8 stage = cdr.pendingStage;
    // Must come before runStage, which may store its own follow-up here; clearing it afterwards
    // would lose the second answer.
    cdr.pendingStage = NoStage;
    if (runStage(stage) && cdr.interruptEnable != IrqDisabled)
        raiseIrq();
}

void cdrReadInterrupt()
{
    if (!cdr.reading)
        return;
    // The buffer still holds the sector the guest was told about, so the next one waits for the
    // acknowledgement.
    if (cdr.interruptCode != 0)
    {
        iopScheduleEvent(IopEvent_CdromRead, StageCycles);
        return;
    }
    cdr.driveStatus |= 0x22;
    setResults({cdr.driveStatus});
    cdr.busyReading = 1;

    // A source that stays "not ready" is given up on by the access layer after a bounded wait.
    if (cdr.readResult == 0)
        cdr.readResult = cdvdFetchSector(sectorBuffer());
    // Nonzero means that either the request or the fetch failed; a failed request skips the fetch
    // above.
    if (cdr.readResult != 0)
    {
        std::memset(sectorBuffer(), 0, CdvdSectorBufferSize);
        // The error bit goes into this answer only, not into driveStatus.
        cdr.result[0] |= 0x01;
        cdr.interruptCode = DiskError;
        // setPos has not moved, so the same sector is requested again.
        startRead();
        iopScheduleEvent(IopEvent_CdromRead, sectorDelay());
        return;
    }

    cdr.interruptCode = DataReady;
    // Must come before startRead below, which would otherwise request the sector just delivered.
    advanceSetPos();
    cdr.dataReady = 0;
    // Byte 6 is the submode byte of the subheader, whose top bit marks the end of a file; mode bit
    // 1 asks for the automatic pause.
    if ((sectorBuffer()[6] & 0x80) && (cdr.mode & 0x02))
    {
        // The end of a file: pause instead of reading on.
        raiseIrq();
        // The Pause stage runs once this sector has been acknowledged. Neither a request nor a
        // read event follows, so no further sector arrives.
        setPending(Pause, StageCycles);
        return;
    }
    startRead();
    iopScheduleEvent(IopEvent_CdromRead, sectorDelay());
    raiseIrq();
}

void cdrDma3(u32 madr, u32 bcr, u32 chcr)
{
    if (chcr == 0x41000200)
        return; // the CDVD drive's own transfer, which it runs itself
    if ((chcr == 0x11000000 || chcr == 0x11400100) && cdr.dataReady)
    {
        // Clipped to what is left of the sector and of IOP RAM.
        const u32 offset = madr & IopRamMask;
        // The low half of bcr counts 32-bit words: 0x200 asks for 2048 bytes.
        const u32 wanted = (bcr & 0xFFFF) * 4;
        const u32 left = cdr.dataOffset < CdromSectorBytes ? CdromSectorBytes - cdr.dataOffset : 0;
        const u32 bytes = std::min({wanted, left, IopBlock::RamSize - offset});
        std::memcpy(iopRamBase + offset, sectorBuffer() + cdr.dataOffset, bytes);
        // The CPU back end is told which RAM has changed, in words rounded up: 2050 bytes count as
        // 513.
        iopCpu->Clear(madr, (bytes + 3) / 4);
        cdr.dataOffset += bytes;
    }
    // Done even when nothing was copied, so a guest that waits for the channel always sees it
    // finish.
    setIopHwWord(Dma3Chcr, iopHwWord(Dma3Chcr) & ~ChcrBusy);
    iopDmaRaiseIrq(3);
}

void cdrReset()
{
    // Zero means no pending stage, no read and no waiting interrupt; the fields set below start at
    // 1 instead. CdromState must remain plain data for this and for the raw copies in cdrFreeze.
    std::memset(&cdromState, 0, sizeof(cdromState));
    cdr.trackCounter = 1;
    cdr.filterFile = 1;
    cdr.filterChannel = 1;
    readDelay = ReadDelayAfterReset;
}

void cdrFreeze(SavestateStream& stream)
{
    stream.FreezeTag("cdrom");
    if (stream.IsSaving())
    {
        // The sector lives outside cdromState, so it is copied in for the save and cleared again
        // afterwards. The structure is written as raw bytes, so changing its layout changes the
        // savestate format.
        std::memcpy(cdr.sectorImage, sectorBuffer(), CdromSectorBytes);
        stream.FreezeMem(&cdromState, sizeof(cdromState));
        std::memset(cdr.sectorImage, 0, CdromSectorBytes);
        return;
    }

    // Checked before it is taken: the counts and positions index the FIFOs and the offset the
    // sector buffer.
    static CdromState loaded;
    // Read into a separate copy, so a refused state leaves the running controller unchanged.
    stream.FreezeMem(&loaded, sizeof(loaded));
    // The FIFOs hold 8 bytes; a position of 8 is allowed because it means that all of them are
    // used up.
    if (loaded.dataOffset > CdromSectorBytes || loaded.paramCount > 8 || loaded.paramPos > 8 ||
        loaded.resultCount > 8 || loaded.resultPos > 8 || loaded.reading < 0 || loaded.reading > 2 ||
        loaded.pendingDelay < 0)
        throw Exception::SaveStateLoadError().SetDiagMsg(L"CD-ROM controller state out of range");
    std::memcpy(&cdromState, &loaded, sizeof(cdromState));
    // Puts the sector back, so a transfer that was under way can go on from dataOffset.
    std::memcpy(sectorBuffer(), cdr.sectorImage, CdromSectorBytes);
    std::memset(cdr.sectorImage, 0, CdromSectorBytes);
    // The source forgets the read it was given; the sector the next read event fetches is the
    // set position's.
    if (cdr.reading && (iopRegs.interrupt & (1u << IopEvent_CdromRead)) && cdr.readResult == 0)
        cdr.readResult = cdvdStartRead(1, lsnOf(cdr.setPos));
}
