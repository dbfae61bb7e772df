#pragma once

// The serial port of the pads and memory cards: the device side of the byte link that the SIO2
// controller and the IOP registers at 0x1F801040-0x1F80104F reach. The first byte of a command
// names the device (0x01 pad, 0x21 multitap, 0x61 none, 0x81 memory card); every byte written
// prepares one reply byte.

#include <cstddef>

#include "Utilities/Types.h"

class SavestateStream;

// Saved raw in the savestate section "sio".
struct SioState
{
    u16 statusReg; // bit 1 reply byte available, bit 2 last reply read, bit 9 interrupt request
    u16 modeReg;
    u16 ctrlReg; // bit 1 device selected, bit 13 port
    u16 baudReg;
    u8 buf[256];  // reply bytes of the current command
    s32 bufCount; // index of the last reply byte
    s32 parp;     // index of the current byte within the command
    s32 mcdState; // 0 idle, 1 card command byte expected, 99 inside a card command
    s32 rdwr;     // 1 / 2 after card command 0x52 / 0x57
    u32 reserved0;
    s32 padState;  // 0 idle, 1 pad command byte expected, 2 inside a pad command, 3 no device
    s32 mtapState; // 0 idle, 1 command expected, 2 inside a reply, 0x21 / 0x22 slot expected
    s32 packetSize;
    u8 terminator;
    u8 reserved1;
    u8 mcCommand;
    u8 reserved2[5];
    u32 mcSector;
    u32 mcTransferOffset;
    s32 dmaBlockFlag; // set at each SIO2 DMA block until the next command's first byte
    u8 padSlot[2];
    u8 mcSlot[2];
};
static_assert(sizeof(SioState) == 320);
static_assert(offsetof(SioState, buf) == 8);
static_assert(offsetof(SioState, bufCount) == 264);
static_assert(offsetof(SioState, padState) == 284);
static_assert(offsetof(SioState, packetSize) == 292);
static_assert(offsetof(SioState, terminator) == 296);
static_assert(offsetof(SioState, mcCommand) == 298);
static_assert(offsetof(SioState, mcSector) == 304);
static_assert(offsetof(SioState, dmaBlockFlag) == 312);
static_assert(offsetof(SioState, padSlot) == 316);
static_assert(offsetof(SioState, mcSlot) == 318);

extern SioState sioState;

// The reply byte to the last byte written (0xFF when none is available).
u8 sioReadByte();
void sioWriteByte(u8 value, bool fromDma);

u16 sioReadStatus();
u16 sioReadMode();
void sioWriteMode(u16 value);
u16 sioReadCtrl();
void sioWriteCtrl(u16 value);
u16 sioReadBaud();
void sioWriteBaud(u16 value);

// The reset of the IOP hardware reset.
void sioReset();
// The reset SIO2 makes before each transfer: the command states end, the settings stay.
void sioResetBySio2();

// The core setting "MultitapPort0_Enabled" or "MultitapPort1_Enabled".
bool sioIsMultitapEnabled(int port);
u8 sioXorChecksum(const u8* data, int length);

// The section "sio": the record and the checksums of the cards in the slots. Loading a state saved
// with another card makes that card look removed for a while, when card ejection is enabled.
void sioFreezeState(SavestateStream& stream);
