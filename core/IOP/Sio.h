#pragma once

// The serial port of the pads and memory cards, as the IOP registers at 0x1F801040-0x1F80104F
// and the IOP hardware reset reach it.

#include "Utilities/Types.h"

// The reply byte to the last byte written.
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
