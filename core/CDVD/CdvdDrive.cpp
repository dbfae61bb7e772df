/*
 * Register writes from the IOP start N-commands, which turn into drive actions or sector reads
 * that finish later through scheduled IOP events. A read sets the format, speed and sector time
 * first, then schedules the seek; the read event completes that seek, fetches a sector into the
 * shared buffer, copies it to IOP RAM as DMA channel 3 and schedules itself again until the count
 * runs out. Progress is kept in cdvdState, so a handler picks up where the previous one stopped
 * and a savestate can resume in the middle of a read. The vertical sync tick separately drives the
 * clock and the closing of the virtual tray.
 */
#include "CDVD/CdvdDrive.h"

#include <algorithm>
#include <cstring>

#include "CDVD/CdvdSCommands.h"
#include "CDVD/DiscSource.h"
#include "Hw/Counters.h"
#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "IOP/IopIrq.h"
#include "IOP/IopMemory.h"
#include "IOP/R3000ACpuProvider.h"
#include "System/Config.h"
#include "System/PluginErrors.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"

CdvdState cdvdState;
bool cdvdTrayOpen = false;
u8 cdvdSectorBuffer[CdvdSectorBufferSize];

namespace
{
// DMA channel 3, through which sectors reach IOP RAM.
constexpr u32 Dma3Madr = 0x1F8010B0;
constexpr u32 Dma3Bcr = 0x1F8010B4;
constexpr u32 Dma3Chcr = 0x1F8010B8;
constexpr u32 ChcrBusy = 1u << 24;
constexpr u32 IopRamMask = 0x1FFFFF;

// A DVD sector as the IOP receives it: a 12-byte header, 2048 data bytes and 4 trailing bytes.
constexpr u32 DvdSectorBytes = 2064;
// Delays are in IOP cycles at 36864000 a second: spinning up takes a third of a second, a fast
// seek 30 ms, a full seek 100 ms and a stop a sixth of a second.
constexpr s32 SpinUpCycles = 12288000;
constexpr s32 FastSeekCycles = 1105920;
constexpr s32 FullSeekCycles = 3686400;
constexpr s32 StopCycles = 6144000;
constexpr s32 BreakCycles = 64;
constexpr s32 FastCdvdCycles = 3000;

// The second at which the clock closes a tray opened by a disc change.
u8 trayCloseSecond = 0;

// Holds two decimal digits, so value must stay below 100: 59 becomes 0x59.
u8 toBcd(u32 value)
{
    return static_cast<u8>(((value / 10) << 4) | (value % 10));
}

// Parameters arrive low byte first. The top byte is widened to u32 before the shift, because as a
// promoted int a value of 0x80 or more would be shifted into the sign bit.
u32 paramWord(int at)
{
    const u8* p = cdvdState.param + at;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (u32(p[3]) << 24);
}

// Sector size and speed must be set before this is called. A 2064-byte DVD sector at speed 4 gives
// 2064 * 36864000 / (4 * 1638400) = 11610 cycles; a 2048-byte CD sector at speed 24 gives 10240.
// The product exceeds 32 bits, hence the s64, and a speed of zero would divide by zero.
s32 readTimeFor(s64 bytesPerSpeedUnit)
{
    return static_cast<s32>(s64(cdvdState.sectorBytes) * 36864000 / (cdvdState.speed * bytesPerSpeedUnit));
}

void setDvdReadTime()
{
    cdvdState.readTime = readTimeFor(1638400);
}

void setCdReadTime()
{
    cdvdState.readTime = readTimeFor(307200);
}

// Ends the transfer as the guest sees it: the busy bit drops before the channel's interrupt is
// raised, so a handler finds the channel idle.
void dma3Done()
{
    setIopHwWord(Dma3Chcr, iopHwWord(Dma3Chcr) & ~ChcrBusy);
    iopDmaRaiseIrq(3);
}

void raiseDriveIrq()
{
    cdvdState.interruptReason |= 0x02;
    setIopHwWord(IOP_I_STAT, iopHwWord(IOP_I_STAT) | 4);
    iopTestInterrupts();
    eeRaiseIntc(1);
}

// Copies bytes into IOP RAM at offset; what would run past the end of RAM is dropped.
u32 copyToIopRam(u32 offset, const u8* src, u32 bytes)
{
    // Offset must not exceed RamSize, or the unsigned subtraction wraps and the limit is lost;
    // callers mask the DMA address with IopRamMask first.
    const u32 fits = std::min(bytes, IopBlock::RamSize - offset);
    std::memcpy(iopRamBase + offset, src, fits);
    return fits;
}

// The result steers the next read interrupt: 0 means the sector still has to be fetched, -1 means
// the read failed and is retried, and other values go straight on to the transfer.
void startRead(u32 lsn)
{
    cdvdState.readResult = cdvdStartRead(cdvdState.readMode, lsn);
}

// Shared tail of the three read commands, which must have set speed and sector format already.
// Parameter bytes 0-3 are the first sector, 4-7 the sector count, 8 the retry limit and 9 the
// spindle control; the callers take the format from byte 10 where they need one.
void readSetUp(const wchar_t* name, CdvdSeekRow row)
{
    cdvdState.seekTarget = paramWord(0);
    cdvdState.sectorsLeft = static_cast<s32>(paramWord(4));
    // A limit byte of 0 stands for 256, which the byte itself cannot express.
    cdvdState.retryLimit = cdvdState.param[8] ? cdvdState.param[8] : 256;
    cdvdState.spindleControl = cdvdState.param[9];
    if (emuConfig.CdvdVerboseReads)
        Console.WriteLine(L"%s: Reading Sector %d(%d Blocks of Size %d) at Speed=%dx", name, cdvdState.sector,
                          cdvdState.sectorsLeft, cdvdState.sectorBytes, cdvdState.speed);
    if (row == CdvdSeek_Cd)
        setCdReadTime();
    else
        setDvdReadTime();
    // The sector time has to be current here, since a short seek is charged as a multiple of it.
    cdvdScheduleReadIrq(cdvdSeekCycles(cdvdState.seekTarget, row));
    startRead(cdvdState.seekTarget);
    // Set after the seek call because cdvdSeekCycles clears the flag.
    cdvdState.reading = 1;
}

void setReadFormat(s32 mode, s32 bytes)
{
    cdvdState.readMode = mode;
    cdvdState.sectorBytes = bytes;
}

void cdRead()
{
    cdvdState.speed = 24;
    switch (cdvdState.param[10])
    {
        case 1:
            setReadFormat(2, 2328);
            break;
        case 2:
            setReadFormat(1, 2340);
            break;
        default:
            setReadFormat(3, 2048);
            break;
    }
    readSetUp(L"CdRead", CdvdSeek_Cd);
}

void cdAudioRead()
{
    static const s32 speeds[5] = {24, 1, 2, 4, 12};
    const u8 spindle = cdvdState.param[9];
    // Spindle values 0 to 4 index the table, so 3 selects speed 4; larger values fall back to 24.
    cdvdState.speed = spindle < 5 ? speeds[spindle] : 24;
    switch (cdvdState.param[10])
    {
        case 0:
        case 2:
            setReadFormat(0, 2352);
            break;
        case 1:
            setReadFormat(4, 2368);
            break;
        default:
            break;
    }
    readSetUp(L"CdAudioRead", CdvdSeek_Cd);
}

void dvdRead()
{
    cdvdState.speed = 4;
    // The source is asked for the same mode as a 2048-byte CD read; cdvdReadSectorToIop recognises
    // the 2064-byte size and builds the header around the data.
    setReadFormat(3, DvdSectorBytes);
    readSetUp(L"DvdRead", CdvdSeek_Dvd);
}

// The source writes the table straight into IOP RAM; it is staged so that a table running past
// the end of RAM writes nothing beyond it, and what it leaves untouched keeps its bytes.
void readToc()
{
    if (DevConsoleEnabled)
        DevConsole.WriteLine("CDGetToc Param[0]=%d, Param[1]=%d", cdvdState.param[0], cdvdState.param[1]);
    // The mask turns the DMA address into an offset within the 2 MB of IOP RAM.
    const u32 offset = iopHwWord(Dma3Madr) & IopRamMask;
    u8 staging[DvdSectorBytes];
    const u32 fits = std::min<u32>(sizeof(staging), IopBlock::RamSize - offset);
    std::memcpy(staging, iopRamBase + offset, fits);
    cdvdSource->getTOC(staging);
    copyToIopRam(offset, staging, fits);
    // Clear counts in words, so the byte count is rounded up: 2064 bytes make 516 words.
    iopCpu->Clear(iopHwWord(Dma3Madr), (fits + 3) / 4);
    cdvdRaiseIopIrq();
    dma3Done();
}

void breakCommand()
{
    // A break is accepted while a command is busy, which a status of 0 marks, and a second one is
    // ignored until the first has completed.
    if (cdvdState.nCommandStatus != 0 || cdvdState.action == CdvdAction_Break)
        return;
    // Both pending events are cancelled first, so the interrupted read or action cannot complete
    // later. This must precede the scheduling below, which uses the same action event.
    iopRegs.interrupt &= ~((1u << IopEvent_CdvdRead) | (1u << IopEvent_CdvdAction));
    cdvdState.action = CdvdAction_Break;
    cdvdActionInterrupt(BreakCycles);
    cdvdState.seekDone = 0;
    cdvdState.reading = 0;
    cdvdState.status = 0;
}

// Both parameter registers, 0x05 and 0x17, fill this one buffer. Bytes past the 32nd are dropped.
void storeParam(u8 value)
{
    if (cdvdState.paramPos >= sizeof(cdvdState.param))
        return;
    cdvdState.param[cdvdState.paramPos++] = value;
    cdvdState.paramCount++;
}

// Reading consumes a byte. The read that takes the last one also sets status bit 0x40, so with two
// results the second read returns its value and marks the queue empty; further reads give 0.
u8 nextResult()
{
    if ((cdvdState.sCommandStatus & 0x40) || cdvdState.resultPos >= cdvdState.resultCount ||
        cdvdState.resultPos >= sizeof(cdvdState.result))
        return 0;
    const u8 value = cdvdState.result[cdvdState.resultPos++];
    if (cdvdState.resultPos >= cdvdState.resultCount)
        cdvdState.sCommandStatus |= 0x40;
    return value;
}

void firstGenerationMode(u8 value)
{
    if (value == 0xFE)
        Console.WriteWarning("*TAVRO*: go PS1 mode DISC SPEED = FAST");
    else
        Console.WriteWarning("*TAVRO*: go PS1 mode DISC SPEED = %dX", value);
    // The cycle count is carried across the CPU reset so that IOP time continues instead of
    // restarting under events scheduled against it.
    const u32 cycle = iopRegs.cycle;
    iopCpuReset();
    iopRegs.cycle = cycle;
    setIopHwWord(0x1F801450, 8);
    setIopHwWord(IOP_I_CTRL, 1);
}

// Adds one second and carries upwards, returning at the first field that does not overflow. Fields
// are binary, with day and month starting at 1.
void advanceClock()
{
    static const u8 monthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    u8* clock = cdvdState.clock;
    if (++clock[CdvdClock_Second] < 60)
        return;
    clock[CdvdClock_Second] = 0;
    if (++clock[CdvdClock_Minute] < 60)
        return;
    clock[CdvdClock_Minute] = 0;
    if (++clock[CdvdClock_Hour] < 24)
        return;
    clock[CdvdClock_Hour] = 0;
    const u8 month = clock[CdvdClock_Month];
    // A month the guest set out of range counts as a long one.
    u8 days = month >= 1 && month <= 12 ? monthDays[month - 1] : 31;
    // The year counts from 2000, a leap year itself, so divisibility by 4 is enough for 2000 to
    // 2099. On 28 February 2024 the day becomes 29 and stays; a day later 30 exceeds 29 and the
    // date moves to 1 March.
    if (month == 2 && clock[CdvdClock_Year] % 4 == 0)
        days = 29;
    if (++clock[CdvdClock_Day] <= days)
        return;
    clock[CdvdClock_Day] = 1;
    if (++clock[CdvdClock_Month] <= 12)
        return;
    clock[CdvdClock_Month] = 1;
    if (++clock[CdvdClock_Year] > 99)
        clock[CdvdClock_Year] = 0;
}
} // namespace

// Some reads have effects: 0x0F asks for the disc type again and stores it, and 0x18 takes a byte
// from the result queue.
u8 cdvdRead8(u8 reg)
{
    switch (reg)
    {
        case 0x04:
            return cdvdState.nCommand;
        case 0x05:
            return cdvdState.nCommandStatus;
        case 0x06:
            return cdvdState.error;
        case 0x07:
            return 0;
        case 0x08:
        case 0x0A:
            return cdvdState.status;
        case 0x0B:
            return cdvdTrayOpen ? 1 : 0;
        case 0x0C:
            // Position is reported as minutes, seconds and frames, at 75 sectors a second and 4500
            // a minute. The seconds include the two-second offset of disc addresses: sector 1234
            // reads as 0x00, 0x18, 0x34.
            return toBcd(static_cast<u8>(cdvdState.sector / 4500));
        case 0x0D:
            return toBcd((cdvdState.sector / 75) % 60 + 2);
        case 0x0E:
            return toBcd(cdvdState.sector % 75);
        case 0x0F:
            cdvdState.discType = static_cast<u8>(cdvdGetDiscType());
            return cdvdState.discType;
        case 0x13:
            return 4;
        case 0x15:
            return 1;
        case 0x16:
            return cdvdState.sCommand;
        case 0x17:
            return cdvdState.sCommandStatus;
        case 0x18:
            return nextResult();
        default:
            Console.WriteError("IOP Unknown 8bit read from addr 0x1f4020%x", reg);
            return 0;
    }
}

void cdvdWrite8(u8 reg, u8 value)
{
    switch (reg)
    {
        case 0x04:
            cdvdNCommand(value);
            break;
        case 0x05:
        case 0x17:
            storeParam(value);
            break;
        case 0x06:
            cdvdState.howTo = value;
            break;
        case 0x07:
            breakCommand();
            break;
        case 0x08:
            // Writing a 1 acknowledges that reason bit; bits written as 0 keep their value.
            cdvdState.interruptReason &= static_cast<u8>(~value);
            break;
        case 0x0A:
            break;
        case 0x0F:
            if (DevConsoleEnabled)
                DevConsole.WriteLine("*TAVRO*: CDVD TYPE %x", value);
            break;
        case 0x14:
            firstGenerationMode(value);
            break;
        case 0x16:
            cdvdSCommand(value);
            break;
        case 0x18:
            Console.WriteLine("*TAVRO* SDATAOUT");
            break;
        default:
            Console.WriteWarning("IOP Unknown 8bit write to addr 0x1f4020%x = 0x%x", reg, value);
            break;
    }
}

// Short commands raise the interrupt before returning, while seeks, stops and reads schedule an
// event and finish in cdvdActionInterrupt or cdvdReadInterrupt.
void cdvdNCommand(u8 command)
{
    cdvdState.nCommand = command;
    cdvdState.status = 0;
    // Cleared before the dispatch, because a command that completes at once sets its reason bit
    // inside the switch.
    cdvdState.interruptReason = 0;
    switch (command)
    {
        case 0x00:
        case 0x01:
        case 0x04:
            cdvdRaiseIopIrq();
            break;
        case 0x02:
            if (DevConsoleEnabled)
                DevConsole.WriteLine("CdStandby : %d", command);
            cdvdState.action = CdvdAction_Standby;
            setDvdReadTime();
            cdvdActionInterrupt(cdvdSeekCycles(0, CdvdSeek_Dvd));
            break;
        case 0x03:
            if (DevConsoleEnabled)
                DevConsole.WriteLine("CdStop : %d", command);
            cdvdState.action = CdvdAction_Stop;
            cdvdActionInterrupt(StopCycles);
            break;
        case 0x05:
            cdvdState.action = CdvdAction_Seek;
            // Refreshed before the distance is priced, since near seeks cost sector times. It uses
            // the sector size and speed left by the last read.
            setDvdReadTime();
            cdvdActionInterrupt(cdvdSeekCycles(paramWord(0), CdvdSeek_Dvd));
            break;
        case 0x06:
            cdRead();
            break;
        case 0x07:
        case 0x0E:
            cdAudioRead();
            break;
        case 0x08:
            dvdRead();
            break;
        case 0x09:
            readToc();
            break;
        case 0x0F:
            Console.WriteWarning("sceCdChgSpdlCtrl(%d)", cdvdState.param[0]);
            cdvdRaiseIopIrq();
            break;
        default:
            Console.WriteWarning("NCMD Unknown %x", command);
            cdvdRaiseIopIrq();
            break;
    }
    // Rewinds the buffer so that the next command's parameters start at param[0].
    cdvdState.paramPos = 0;
    cdvdState.paramCount = 0;
}

// Besides computing the delay, this marks the drive busy and records the target, so it must be
// called once per movement and its result scheduled.
s32 cdvdSeekCycles(u32 target, CdvdSeekRow row)
{
    cdvdState.seekTarget = target;
    cdvdState.nCommandStatus = 0;
    cdvdState.reading = 0;
    cdvdState.seekDone = 0;
    cdvdState.status = 0;
    // A stopped disc costs the full spin-up time whatever the distance, and seekDone stays 0 so
    // the read event still performs the arrival step.
    if (!cdvdState.spinning)
    {
        cdvdState.spinning = 1;
        return SpinUpCycles;
    }
    // Subtracting the smaller from the larger avoids unsigned wrap on backward seeks.
    const u32 distance = target > cdvdState.sector ? target - cdvdState.sector : cdvdState.sector - target;
    const u32 contiguous = row == CdvdSeek_Cd ? 8 : 16;
    const u32 fastSeek = row == CdvdSeek_Cd ? 4371 : 14764;
    // Near targets are reached by reading on. For CD timing, sector 100 to 105 costs 5 sector
    // times, a distance of 20 a fast seek and 5000 a full seek; with DVD timing 5000 is still a
    // fast seek.
    if (distance < contiguous)
    {
        if (distance == 0)
        {
            cdvdState.status = 10;
            // The head is already there, so the read event skips its arrival step and delivers the
            // first sector after one sector time.
            cdvdState.seekDone = 1;
            cdvdState.retries = 0;
            return cdvdState.readTime;
        }
        return static_cast<s32>(distance) * cdvdState.readTime;
    }
    return distance < fastSeek ? FastSeekCycles : FullSeekCycles;
}

void cdvdActionInterrupt(s32 delay)
{
    if (delay != 0)
    {
        iopScheduleEvent(IopEvent_CdvdAction, delay);
        return;
    }
    switch (cdvdState.action)
    {
        case CdvdAction_Standby:
            if (DevConsoleEnabled)
                DevConsole.WriteLine("CDVD Standby Call");
            [[fallthrough]];
        case CdvdAction_Seek:
            cdvdState.spinning = 1;
            cdvdState.nCommandStatus = 0x40;
            // The head position changes on completion, so until then the position registers still
            // report the old sector.
            cdvdState.sector = cdvdState.seekTarget;
            cdvdState.status = 10;
            break;
        case CdvdAction_Stop:
            cdvdState.spinning = 0;
            cdvdState.nCommandStatus = 0x40;
            cdvdState.sector = 0;
            cdvdState.status = 0;
            break;
        case CdvdAction_Break:
            if (DevConsoleEnabled)
                DevConsole.WriteLine("CDVD Break Call");
            cdvdState.reading = 0;
            cdvdState.seekDone = 0;
            cdvdState.nCommandStatus = 0x4E;
            cdvdState.status = 0;
            cdvdState.readResult = 0;
            cdvdState.nCommand = 0;
            break;
        default:
            break;
    }
    cdvdState.interruptReason |= 0x02;
    setIopHwWord(IOP_I_STAT, iopHwWord(IOP_I_STAT) | 4);
    // Back to none, which lets a later break command through the check in breakCommand.
    cdvdState.action = CdvdAction_None;
    eeRaiseIntc(1);
}

void cdvdScheduleReadIrq(s32 delay)
{
    iopScheduleEvent(IopEvent_CdvdRead, emuConfig.Speedhacks.fastCDVD ? FastCdvdCycles : delay);
}

// Used by commands that finish inside the register write; the short delta brings the next IOP
// event test close.
void cdvdRaiseIopIrq()
{
    raiseDriveIrq();
    iopSetNextEventDelta(20);
}

// Runs as a state machine: the first event may only complete the seek, and later ones each try to
// deliver one sector. Paths that continue the read schedule the next event themselves.
void cdvdReadInterrupt()
{
    cdvdState.nCommandStatus = 0;
    if (!cdvdState.seekDone)
    {
        cdvdState.reading = 1;
        cdvdState.seekDone = 1;
        cdvdState.sector = cdvdState.seekTarget;
        cdvdState.spinning = 1;
        cdvdState.retries = 0;
        cdvdState.status = 10;
        cdvdScheduleReadIrq(cdvdState.readTime);
        return;
    }

    // A non-zero result is kept, so when the transfer below has to wait, the next event does not
    // fetch the sector again.
    if (cdvdState.readResult == 0)
        cdvdState.readResult = cdvdFetchSector(cdvdSectorBuffer);

    if (cdvdState.readResult == -1)
    {
        // With a limit of 3, failures one to three reissue the read and the fourth ends it with
        // the error message. The counter restarts after a delivered sector.
        if (++cdvdState.retries > cdvdState.retryLimit)
        {
            Console.WriteError("CDVD READ ERROR, sector = 0x%08x", cdvdState.sector);
            return;
        }
        startRead(cdvdState.sector);
        cdvdScheduleReadIrq(cdvdState.readTime);
        return;
    }

    cdvdState.reading = 0;
    if (cdvdReadSectorToIop() == -1)
    {
        // The DMA channel has no room for a whole sector yet, so the same sector is offered again
        // after a quarter of a sector time.
        cdvdScheduleReadIrq(cdvdState.readTime / 4);
        return;
    }
    cdvdState.sector++;
    // The count is tested after a delivery, so a count of 0 or 1 both transfer one sector.
    if (--cdvdState.sectorsLeft > 0)
    {
        cdvdState.retries = 0;
        cdvdState.reading = 1;
        startRead(cdvdState.sector);
        cdvdScheduleReadIrq(cdvdState.readTime);
        return;
    }
    raiseDriveIrq();
    dma3Done();
    cdvdState.nCommandStatus = 0x4E;
}

s32 cdvdReadSectorToIop()
{
    const u32 bcr = iopHwWord(Dma3Bcr);
    const u32 blockWords = bcr & 0xFFFF;
    const u32 blocks = bcr >> 16;
    const u32 bytes = static_cast<u32>(cdvdState.sectorBytes);
    // This also rules out a block size of zero, because sectorBytes is positive, and so protects
    // the division that updates the block count below.
    if (blockWords * blocks * 4 < bytes)
    {
        if (iopHwWord(Dma3Chcr) & ChcrBusy)
            dma3Done();
        return -1;
    }

    const u32 madr = iopHwWord(Dma3Madr);
    const u32 offset = madr & IopRamMask;
    if (bytes == DvdSectorBytes)
    {
        s32 dualType = 0;
        u32 layer1Start = 0;
        cdvdSource->getDualInfo(&dualType, &layer1Start);
        const u32 s = cdvdState.sector;
        u32 layer = 0;
        // Physical sector numbers start at 0x30000: sector 16 is stored as 03 00 10, high byte
        // first. With dual type 1 the second layer starts again from 0x30000.
        u32 number = s + 0x30000;
        if (dualType == 1 && s >= layer1Start)
        {
            layer = 1;
            number = s - layer1Start + 0x30000;
        }
        else if (dualType == 2 && s >= layer1Start)
        {
            layer = 1;
            number = ~(layer1Start + 0x2FFFF);
        }
        // Zeroed so that header bytes 4-11 and the last four bytes, which are not filled in here,
        // do not carry stack contents into guest memory.
        u8 sector[DvdSectorBytes] = {};
        sector[0] = static_cast<u8>(0x20 | layer);
        sector[1] = static_cast<u8>(number >> 16);
        sector[2] = static_cast<u8>(number >> 8);
        sector[3] = static_cast<u8>(number);
        std::memcpy(sector + 12, cdvdSectorBuffer, 2048);
        copyToIopRam(offset, sector, bytes);
    }
    else
        copyToIopRam(offset, cdvdSectorBuffer, std::min<u32>(bytes, CdvdSectorBufferSize));

    // Uses the address from before the advance, so it covers the words just written.
    iopCpu->Clear(madr, std::min(bytes, IopBlock::RamSize - offset) / 4);
    // Address and block count move on so that the next sector lands right behind this one. With
    // 12-word blocks a 2064-byte sector uses 43 blocks, so a count of 86 drops to 43.
    setIopHwWord(Dma3Madr, madr + bytes);
    setIopHwWord(Dma3Bcr, (bcr & 0xFFFF) | ((blocks - bytes / (4 * blockWords)) << 16));
    return 0;
}

s32 cdvdVirtualTrayOpen()
{
    Console.WriteWarning("Open virtual disk tray");
    trayCloseSecond = cdvdState.clock[CdvdClock_Second];
    cdvdState.status = 1;
    cdvdTrayOpen = true;
    cdvdState.nCommandStatus = 0;
    return 0;
}

s32 cdvdVirtualTrayClose()
{
    Console.WriteWarning("Close virtual disk tray");
    cdvdState.status = 10;
    cdvdState.nCommandStatus = 0x40;
    cdvdTrayOpen = false;
    return 0;
}

void cdvdVsyncTick()
{
    cdvdState.clockFrames++;
    if (cdvdState.clockFrames < (gsRegionMode == Region_PAL ? 50 : 60))
        return;
    cdvdState.clockFrames = 0;
    // Tested before the clock advances. If the tray opens at second 10, the first boundary still
    // sees 10 and moves to 11, and the next one closes it, so it stays open for one to two
    // seconds.
    if (cdvdState.status == 1 && cdvdState.clock[CdvdClock_Second] != trayCloseSecond)
        cdvdVirtualTrayClose();
    advanceClock();
}

void cdvdSetClock(std::time_t now)
{
    std::tm local = {};
    localtime_r(&now, &local);
    // 32400 seconds are nine hours; breaking the shifted time down as GMT gives the date and hour
    // at GMT+9 without depending on the host's time zone.
    const std::time_t console = now + 32400;
    std::tm japan = {};
    gmtime_r(&console, &japan);
    u8* clock = cdvdState.clock;
    clock[CdvdClock_Second] = static_cast<u8>(local.tm_sec);
    clock[CdvdClock_Minute] = static_cast<u8>(local.tm_min);
    clock[CdvdClock_Hour] = static_cast<u8>(japan.tm_hour);
    clock[CdvdClock_Day] = static_cast<u8>(japan.tm_mday);
    clock[CdvdClock_Month] = static_cast<u8>(japan.tm_mon + 1);
    clock[CdvdClock_Year] = static_cast<u8>(japan.tm_year + 1900 - 2000);
}

void cdvdReset()
{
    std::memset(&cdvdState, 0, sizeof(cdvdState));
    cdvdState.discType = CdvdDisc_None;
    cdvdState.spinning = 0;
    cdvdState.sCommandStatus = 0x40;
    cdvdState.nCommandStatus = 0x4E;
    cdvdState.speed = 4;
    cdvdState.sectorBytes = DvdSectorBytes;
    cdvdState.action = CdvdAction_None;
    // The sector time of the format and speed set above, 2064 bytes at speed 4, so a seek before
    // the first read has a valid value.
    cdvdState.readTime = 11610;
    cdvdSetClock(std::time(nullptr));
}

void cdvdFreezeState(SavestateStream& stream)
{
    stream.FreezeTag("cdvd");
    if (stream.IsSaving())
    {
        stream.FreezeMem(&cdvdState, sizeof(cdvdState));
        return;
    }

    // Checked before it is taken: the positions index the buffers, the byte count sizes the copies
    // into IOP RAM and the speed divides.
    static CdvdState loaded;
    // Loaded into a separate copy, so a rejected state leaves the running drive untouched.
    stream.FreezeMem(&loaded, sizeof(loaded));
    static const s32 sizes[] = {2048, 2064, 2328, 2340, 2352, 2368};
    const bool knownSize =
        std::find(std::begin(sizes), std::end(sizes), loaded.sectorBytes) != std::end(sizes);
    // A position of 32 is accepted because it means a full or used-up buffer, which storeParam and
    // nextResult test before indexing.
    if (loaded.paramPos > 32 || loaded.resultPos > 32 || loaded.resultCount > 32 || !knownSize ||
        loaded.speed <= 0 || loaded.action > CdvdAction_Break)
        throw Exception::SaveStateLoadError().SetDiagMsg(L"CDVD drive state out of range");
    std::memcpy(&cdvdState, &loaded, sizeof(cdvdState));
    // The source's own read is not part of the section, so it is started again: at the current
    // sector once the seek is done, otherwise at the target.
    if (cdvdState.reading)
        startRead(cdvdState.seekDone ? cdvdState.sector : cdvdState.seekTarget);
}
