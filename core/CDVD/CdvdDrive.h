#pragma once

// The CDVD drive as the IOP sees it: the register block at 0x1F402004-0x1F402018 (also reached by
// the EE's 8-bit accesses of 0x1F400000-0x1F40FFFF), the N-commands with their timing, the sector
// read path into IOP RAM through DMA channel 3, the virtual tray, the real-time clock, reset and
// the "cdvd" savestate section. Everything here runs on the emulation thread.

#include <cstddef>
#include <ctime>

#include "Utilities/Types.h"

class SavestateStream;

// Saved whole, byte for byte: the layout is a file format.
struct CdvdState
{
    u8 nCommand;
    u8 nCommandStatus; // 0x4E ready, 0x40 positioned, 0 busy
    u8 error;
    u8 interruptReason; // bit 0x02: the drive raised its interrupt
    u8 status;          // 0 stopped, 1 tray open, 10 positioned
    u8 discType;
    u8 sCommand;
    u8 sCommandStatus; // bit 0x40: no results to read
    u8 reserved8;
    u8 howTo;
    u8 param[32];
    u8 result[32];
    u8 paramCount;
    u8 paramPos;
    u8 resultCount;
    u8 resultPos;
    u8 configBlockIndex;
    u8 configArea;
    u8 configMode; // 0 read, 1 write
    u8 configBlockCount;
    u8 reserved82[2];
    s32 clockFrames;
    // reserved, second, minute, hour, reserved, day, month, year (binary, from 2000)
    u8 clock[8];
    u32 sector;
    s32 sectorsLeft;
    s32 seekDone;
    s32 reading;
    s32 readMode;
    s32 sectorBytes;
    s32 speed;
    s32 retryLimit;
    s32 retries;
    s32 readResult;
    s32 spindleControl;
    u8 reserved140[65600];
    u8 action; // CdvdAction
    u8 reserved65741[3];
    u32 seekTarget;
    s32 readTime; // IOP cycles per sector
    u8 spinning;
    u8 reserved65753[3];
};
static_assert(sizeof(CdvdState) == 65756, "the \"cdvd\" section");
static_assert(offsetof(CdvdState, param) == 10 && offsetof(CdvdState, result) == 42 &&
                  offsetof(CdvdState, paramCount) == 74 && offsetof(CdvdState, configBlockCount) == 81 &&
                  offsetof(CdvdState, clockFrames) == 84 && offsetof(CdvdState, clock) == 88 &&
                  offsetof(CdvdState, sector) == 96 && offsetof(CdvdState, spindleControl) == 136 &&
                  offsetof(CdvdState, action) == 65740 && offsetof(CdvdState, seekTarget) == 65744 &&
                  offsetof(CdvdState, readTime) == 65748 && offsetof(CdvdState, spinning) == 65752,
              "the \"cdvd\" section");

enum CdvdAction : u8
{
    CdvdAction_None = 0,
    CdvdAction_Seek = 1,
    CdvdAction_Standby = 2,
    CdvdAction_Stop = 3,
    CdvdAction_Break = 4,
};

enum CdvdClockField
{
    CdvdClock_Second = 1,
    CdvdClock_Minute = 2,
    CdvdClock_Hour = 3,
    CdvdClock_Day = 5,
    CdvdClock_Month = 6,
    CdvdClock_Year = 7,
};

extern CdvdState cdvdState;
// Read through register 0x1F40200B; not saved.
extern bool cdvdTrayOpen;

// Every sector a source delivers lands here; the legacy CD-ROM controller reads it too. Large
// enough for the widest sector the drive asks for (2368 bytes, audio with sub-channel Q) and for
// a raw sector with its full sub-channel.
constexpr u32 CdvdSectorBufferSize = 2448;
extern u8 cdvdSectorBuffer[CdvdSectorBufferSize];

// The register number is the address's low byte.
u8 cdvdRead8(u8 reg);
void cdvdWrite8(u8 reg, u8 value);

void cdvdNCommand(u8 command);

// Opens the virtual tray (warning "Open virtual disk tray"); the clock closes it a second later.
s32 cdvdVirtualTrayOpen();
s32 cdvdVirtualTrayClose();

// A non-zero delay schedules the completion of the pending drive action as IOP event 5; 0
// completes it at once (the IOP event test passes 0 when the event is due).
void cdvdActionInterrupt(s32 delay);
// IOP event 19, 3000 cycles away whatever the delay while "fastCDVD" is on.
void cdvdScheduleReadIrq(s32 delay);
// The sector read of IOP event 19.
void cdvdReadInterrupt();
void cdvdRaiseIopIrq();
// Moves the head towards target: IOP cycles until it gets there (row: the CD or DVD timing).
enum CdvdSeekRow
{
    CdvdSeek_Cd,
    CdvdSeek_Dvd,
};
s32 cdvdSeekCycles(u32 target, CdvdSeekRow row);
// Hands the sector buffer to DMA channel 3; -1 when the channel cannot take a whole sector.
s32 cdvdReadSectorToIop();

// Once per emulated vertical sync: counts the second of the clock and closes the tray.
void cdvdVsyncTick();
// Sets the clock from a host time: second and minute local, the rest in the console's own zone
// (GMT+9). Reset passes the current time.
void cdvdSetClock(std::time_t now);

// The drive's part of the IOP hardware reset.
void cdvdReset();
void cdvdFreezeState(SavestateStream& stream);
