#pragma once

// The legacy CD-ROM controller of the IOP's first-generation mode: four byte registers at
// 0x1F801800-0x1F801803 in two banks, commands answered through one or two interrupt stages
// (IOP event 17), sectors of 2340 bytes read through the current disc source (IOP event 18) into
// the sector buffer it shares with the CDVD drive, and handed out through register 2 or DMA
// channel 3. Everything here runs on the emulation thread.

#include <cstddef>

#include "Utilities/Types.h"

class SavestateStream;

// The bytes of the shared sector buffer that the controller hands out and saves.
constexpr u32 CdromSectorBytes = 2352;

// Saved whole as the "cdrom" section: the layout is a file format.
struct CdromState
{
    u8 busyReading; // set while a read stage is in progress; cleared by every command write
    u8 reserved1;
    u8 interruptEnable; // 0x18 keeps the controller from raising the IOP interrupt
    u8 commandInProgress;
    u8 control;       // bit 0 register bank, bit 5 results ready, bit 7 command busy
    u8 interruptCode; // 0 none, 1 data ready, 2 complete, 3 acknowledge, 5 error
    u8 driveStatus;   // bit 0 error, bit 1 motor on, bit 5 reading, bit 7 playing
    // The shared sector buffer's bytes, copied in only while a state is saved or loaded.
    u8 sectorImage[CdromSectorBytes];
    u8 reserved2359;
    u32 dataOffset;   // position of the next byte handed out, inside the sector buffer
    u8 prevPos[4];    // BCD minutes, seconds, frames of the last sector read
    u8 param[8];
    u8 result[8];
    u8 paramCount;
    u8 paramPos;
    u8 resultCount;
    u8 resultPos;
    u8 resultsReady;
    u8 command;
    u8 dataReady; // 0 empty, 0xFF first sector of a read pending, 1 after a data request
    u8 reserved2391;
    s32 reading; // 0 no, 1 normal, 2 with the sub-header filter
    u8 trackNumbers[2];
    u8 trackTime[3]; // BCD minutes, seconds, frames of the last GetTD
    u8 reserved2401;
    u8 setPos[4];  // binary minutes, seconds, frames
    u8 seekPos[4];
    u8 track;
    u8 reserved2411;
    s32 playing;
    s32 trackCounter; // 1..170
    s32 mode;         // bit 1 pause at the end of a file, bits 4-5 data position, bit 7 double speed
    s32 filterFile;
    s32 filterChannel;
    s32 audio;
    u8 reserved2436[4];
    s32 readResult;
    s32 firstSector;
    u8 reserved2448[32800];
    s32 initDone;
    u8 pendingStage; // 0xFF none, else the stage the next command interrupt handles
    u8 reserved35253[3];
    s32 pendingDelay; // IOP cycles
    u8 reserved35260[4088];
};
static_assert(sizeof(CdromState) == 39348, "the \"cdrom\" section");
static_assert(offsetof(CdromState, sectorImage) == 7 && offsetof(CdromState, dataOffset) == 2360 &&
                  offsetof(CdromState, param) == 2368 && offsetof(CdromState, result) == 2376 &&
                  offsetof(CdromState, paramCount) == 2384 && offsetof(CdromState, dataReady) == 2390 &&
                  offsetof(CdromState, reading) == 2392 && offsetof(CdromState, trackTime) == 2398 &&
                  offsetof(CdromState, setPos) == 2402 && offsetof(CdromState, seekPos) == 2406 &&
                  offsetof(CdromState, track) == 2410 && offsetof(CdromState, playing) == 2412 &&
                  offsetof(CdromState, audio) == 2432 && offsetof(CdromState, readResult) == 2440 &&
                  offsetof(CdromState, firstSector) == 2444 && offsetof(CdromState, initDone) == 35248 &&
                  offsetof(CdromState, pendingStage) == 35252 && offsetof(CdromState, pendingDelay) == 35256,
              "the \"cdrom\" section");

extern CdromState cdromState;

// The command completion of IOP event 17 and the sector read of IOP event 18.
void cdrInterrupt();
void cdrReadInterrupt();

// The four 8-bit registers at 0x1F801800-0x1F801803 (reg 0-3).
u8 cdrRead8(u8 reg);
void cdrWrite8(u8 reg, u8 value);
// DMA channel 3, started by its control word.
void cdrDma3(u32 madr, u32 bcr, u32 chcr);
// Clears the controller's state and gives it its reset values.
void cdrReset();
// The "cdrom" section.
void cdrFreeze(SavestateStream& stream);
