// STAND-IN for the IPU registers, commands, FIFO and IPU DMA (issue 31, H8): the fromIPU
// completion, the hard reset, the command processor and the FIFOs do nothing; IPU_CMD and
// IPU_CTRL writes are stored as written. That issue defines these names in its own files and
// deletes this one.
#include "Dmac.h"
#include "Hw.h"
#include "Ipu.h"

void ipu0DmaComplete() {}
void ipuHardReset() {}
void ipu0ChannelStart() {}
void ipu1ChannelStart() {}

IpuBitReader ipuBitReader = {};
u32 ipuCodedBlockPattern = 0;
void ipuProcessCommand() {}
void ipuCmdWrite(u32 command)
{
    setEeHwWord(0x10002000, command);
}
void ipuCtrlWrite(u32 value)
{
    setEeHwWord(0x10002010, value);
}
u32 ipuFifoInWrite(const u128*, u32)
{
    return 0;
}
u32 ipuFifoOutRead(u128*, u32)
{
    return 0;
}

IpuCommandState ipuCommandState = {};
u8 ipuTh0 = 0;
u8 ipuTh1 = 0;
u32 ipuFifoOutWrite(const u128*, u32)
{
    return 0;
}
bool ipuFillWindow(u32)
{
    return false;
}
u32 ipuPeekBits(u32)
{
    return 0;
}
void ipuAdvanceBits(u32) {}
bool ipuGetBits64(u8*)
{
    return false;
}
bool ipuPeekBits8(u8*)
{
    return false;
}
Ipu1DmaState ipu1DmaState = {};
int ipu1DmaRun()
{
    return 0;
}
