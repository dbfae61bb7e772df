// STAND-IN for the IPU MPEG-2 decoding (issue 32, H9): the picture commands complete at once
// without reading or writing anything; no macroblock type or address increment matches. That
// issue defines these names in its own files and deletes this one.
#include "IpuDecode.h"

IpuDecoderState ipuDecoderState = {};

void ipuIdecSetUp(u32) {}
void ipuBdecSetUp(u32) {}

bool ipuDecodeSlice()
{
    return true;
}
bool ipuDecodeMacroblock()
{
    return true;
}
bool ipuCscMacroblocks()
{
    return true;
}
bool ipuPackMacroblocks()
{
    return true;
}

s32 ipuMacroblockModes()
{
    return 0;
}

s32 ipuMacroblockIncrement()
{
    return 0;
}
