// STAND-IN for the serial port of the pads and memory cards (issue 49, S2): no device answers,
// its registers read 0 and ignore writes. That issue defines these names in its own files and
// deletes this one.
#include "IOP/Sio.h"

u8 sioReadByte()
{
    return 0xFF;
}
void sioWriteByte(u8, bool) {}
u16 sioReadStatus()
{
    return 0;
}
u16 sioReadMode()
{
    return 0;
}
void sioWriteMode(u16) {}
u16 sioReadCtrl()
{
    return 0;
}
void sioWriteCtrl(u16) {}
u16 sioReadBaud()
{
    return 0;
}
void sioWriteBaud(u16) {}
void sioReset() {}
