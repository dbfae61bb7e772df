#pragma once

// The built-in replacements for entry points a library may lack (private to the binding tables).

#include "System/PluginTypes.h"

namespace PluginFallback
{
// Common
void TAVRO_CALLBACK keyEvent(keyEvent* ev);
void TAVRO_CALLBACK setDir(const char* dir);
s32 TAVRO_CALLBACK freeze(int mode, PluginFreezeData* data);
s32 TAVRO_CALLBACK test();
void TAVRO_CALLBACK nothing(); // configure, about

// GS
void TAVRO_CALLBACK GSgifTransfer(const u32* data, u32 qwc);
void TAVRO_CALLBACK GSmakeSnapshot(const char* path);
void TAVRO_CALLBACK GSirqCallback(PluginIrqCallback callback);
void GSprintf(int timeout, const char* fmt, ...);
void TAVRO_CALLBACK GSsetGameCRC(int crc, int options);
void TAVRO_CALLBACK GSsetFlag(int flag);
void TAVRO_CALLBACK GSchangeSaveState(int state, const char* filename);
void TAVRO_CALLBACK GSgetTitleInfo(char* dest);
// Drops a packet part the GSgifTransfer fallback holds, when its GS library goes.
void discardGifStaging();

// PAD
s32 TAVRO_CALLBACK PADsetSlot(u8 port, u8 slot);
s32 TAVRO_CALLBACK PADqueryMtap(u8 port);

// SPU2
void TAVRO_CALLBACK SPU2reset();

// CDVD
void TAVRO_CALLBACK CDVDnewDiskCB(PluginIrqCallback callback);
s32 TAVRO_CALLBACK CDVDreadSector(u8* buffer, u32 lsn, int mode);
s32 TAVRO_CALLBACK CDVDgetBuffer2(u8* buffer);
s32 TAVRO_CALLBACK CDVDgetDualInfo(s32* dualType, u32* layer1Start);
} // namespace PluginFallback
