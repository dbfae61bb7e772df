#pragma once

// The C interface of the device plug-ins: the kinds, the identity exports, the common entry points
// and the per-kind entry points. Every export and every callback handed to a plug-in pops its own
// arguments (TAVRO_CALLBACK); only GSprintf is variadic and uses the C convention. Texts crossing
// the interface are narrow and NUL-terminated.

#include "Utilities/Types.h"

// Slot of a kind in the plug-in manager and row of pluginTypeTable.
enum PluginsEnum
{
    PluginId_GS = 0,
    PluginId_PAD,
    PluginId_SPU2,
    PluginId_CDVD,
    PluginId_USB,
    PluginId_FW,
    PluginId_DEV9,
    PluginId_Count,
    // The built-in memory-card component: no library, but named in messages.
    PluginId_Mcd = 8,
};

struct PluginTypeInfo
{
    const char* shortname; // prefix of the common entry points and of log lines
    PluginsEnum id;
    u32 typemask; // bit the library reports for the kind and is asked about in PS2EgetLibVersion2
    u32 version;  // interface version a library must report for the kind
};

// The seven kinds in load order, an all-zero end row, then the "Mcd" row (index PluginId_Mcd).
extern const PluginTypeInfo pluginTypeTable[PluginId_Mcd + 1];

// The kind's short name; "" for an index that names no kind.
const char* pluginShortName(u32 id);

enum FreezeMode : int
{
    FREEZE_LOAD = 0,
    FREEZE_SAVE = 1,
    FREEZE_SIZE = 2,
};

struct PluginFreezeData
{
    s32 size;
    u8* data;
};
static_assert(sizeof(PluginFreezeData) == 8, "the freeze record crosses the plug-in interface");

// The GUI's key event as plug-ins receive it.
struct keyEvent
{
    u32 key;
    u32 evt;
};

// Interrupt callbacks handed to plug-ins, and the handlers DEV9 and USB hand back.
typedef void(TAVRO_CALLBACK* PluginIrqCallback)();
typedef void(TAVRO_CALLBACK* PluginCycleCallback)(int cycles);
typedef int(TAVRO_CALLBACK* PluginIrqHandler)();

// Identity exports.
typedef const char*(TAVRO_CALLBACK* _PS2EgetLibName)();
typedef u32(TAVRO_CALLBACK* _PS2EgetLibVersion2)(u32 type);
typedef u32(TAVRO_CALLBACK* _PS2EgetLibType)();
typedef void(TAVRO_CALLBACK* _PS2EsetEmuVersion)(const char* emuName, u32 version);

// Common entry points, named by the kind's short name and a suffix. The PAD's init takes one
// argument; the manager calls it through a wrapper.
typedef s32(TAVRO_CALLBACK* _PS2EPluginInit)();
typedef s32(TAVRO_CALLBACK* _PADinit)(u32 flags);
typedef void(TAVRO_CALLBACK* _PS2EPluginClose)();
typedef void(TAVRO_CALLBACK* _PS2EPluginShutdown)();
typedef void(TAVRO_CALLBACK* _PS2EPluginKeyEvent)(keyEvent* ev);
typedef void(TAVRO_CALLBACK* _PS2EPluginSetDir)(const char* dir);
typedef s32(TAVRO_CALLBACK* _PS2EPluginFreeze)(int mode, PluginFreezeData* data);
typedef s32(TAVRO_CALLBACK* _PS2EPluginTest)();
typedef void(TAVRO_CALLBACK* _PS2EPluginConfigure)();
typedef void(TAVRO_CALLBACK* _PS2EPluginAbout)();

// GS
// What the GS, PAD, SPU2, DEV9, USB and FW open entries are handed the address of. On Linux: the
// X11 Display* and the X11 Window of the GS panel, two pointer-sized words.
struct GsWindowHandle
{
    void* display = nullptr;
    uptr window = 0;
};

typedef s32(TAVRO_CALLBACK* _GSopen)(void* display, const char* title, int flags);
typedef s32(TAVRO_CALLBACK* _GSopen2)(void* display, u32 flags);
typedef void(TAVRO_CALLBACK* _GSvsync)(int field);
typedef void(TAVRO_CALLBACK* _GSgifTransfer)(const u32* data, u32 qwc);
typedef void(TAVRO_CALLBACK* _GSgifTransfer1)(u32* data, u32 addr);
typedef void(TAVRO_CALLBACK* _GSreadFIFO)(u64* data);
typedef void(TAVRO_CALLBACK* _GSreadFIFO2)(u64* data, int qwc);
typedef void(TAVRO_CALLBACK* _GSmakeSnapshot)(const char* path);
typedef void(TAVRO_CALLBACK* _GSmakeSnapshot2)(const char* path, int* done, int flags);
typedef void(TAVRO_CALLBACK* _GSirqCallback)(PluginIrqCallback callback);
typedef void (*_GSprintf)(int timeout, const char* fmt, ...);
typedef void(TAVRO_CALLBACK* _GSsetBaseMem)(void* regs);
typedef void(TAVRO_CALLBACK* _GSwriteCSR)(u32 value);
typedef void(TAVRO_CALLBACK* _GSsetGameCRC)(int crc, int options);
typedef void(TAVRO_CALLBACK* _GSsetFlag)(int flag); // GSsetFrameSkip, GSsetVsync, GSsetExclusive
typedef void(TAVRO_CALLBACK* _GSchangeSaveState)(int state, const char* filename);
typedef void(TAVRO_CALLBACK* _GSgetTitleInfo)(char* dest);
typedef void(TAVRO_CALLBACK* _GSreset)();
typedef int(TAVRO_CALLBACK* _PS2EsetupRecording)(int start, void* data); // GS and SPU2
typedef void(TAVRO_CALLBACK* _GSgifSoftReset)(u32 pathMask);

// PAD
typedef s32(TAVRO_CALLBACK* _PS2EdeviceOpen)(void* display); // PAD, SPU2, USB, FW, DEV9
typedef u8(TAVRO_CALLBACK* _PADstartPoll)(int pad);
typedef u8(TAVRO_CALLBACK* _PADpoll)(u8 value);
typedef u32(TAVRO_CALLBACK* _PADquery)();
typedef keyEvent*(TAVRO_CALLBACK* _PADkeyEvent)();
typedef s32(TAVRO_CALLBACK* _PADsetSlot)(u8 port, u8 slot);
typedef s32(TAVRO_CALLBACK* _PADqueryMtap)(u8 port);
typedef void(TAVRO_CALLBACK* _PADupdate)(int pad);

// SPU2
typedef void(TAVRO_CALLBACK* _SPU2reset)();
typedef void(TAVRO_CALLBACK* _SPU2write)(u32 addr, u16 value);
typedef u16(TAVRO_CALLBACK* _SPU2read)(u32 addr);
typedef void(TAVRO_CALLBACK* _SPU2dmaMem)(u16* mem, u32 size); // read/write DMA4/DMA7 memory
typedef void(TAVRO_CALLBACK* _SPU2interruptDMA)();
typedef u32(TAVRO_CALLBACK* _SPU2ReadMemAddr)(int core);
typedef void(TAVRO_CALLBACK* _SPU2WriteMemAddr)(int core, u32 value);
typedef void(TAVRO_CALLBACK* _SPU2irqCallback)(PluginIrqCallback spu2Irq, PluginIrqCallback dma4Done,
                                               PluginIrqCallback dma7Done);
typedef void(TAVRO_CALLBACK* _SPU2setClockPtr)(u32* cycleCounter);
typedef void(TAVRO_CALLBACK* _SPU2async)(u32 cycles);
typedef void(TAVRO_CALLBACK* _SPU2setDMABaseAddr)(uptr base);

// USB, FW and DEV9 registers, DMA and interrupts
typedef u8(TAVRO_CALLBACK* _PS2Eread8)(u32 addr);
typedef u16(TAVRO_CALLBACK* _PS2Eread16)(u32 addr);
typedef u32(TAVRO_CALLBACK* _PS2Eread32)(u32 addr);
typedef void(TAVRO_CALLBACK* _PS2Ewrite8)(u32 addr, u8 value);
typedef void(TAVRO_CALLBACK* _PS2Ewrite16)(u32 addr, u16 value);
typedef void(TAVRO_CALLBACK* _PS2Ewrite32)(u32 addr, u32 value);
typedef void(TAVRO_CALLBACK* _PS2EcycleIrqCallback)(PluginCycleCallback callback); // USB, DEV9
typedef PluginIrqHandler(TAVRO_CALLBACK* _PS2EirqHandler)();                       // USB, DEV9
typedef void(TAVRO_CALLBACK* _USBasync)(u32 cycles);
typedef void(TAVRO_CALLBACK* _FWirqCallback)(PluginIrqCallback callback);
typedef void(TAVRO_CALLBACK* _DEV9dmaMem)(u32* mem, int size);

// CDVD. The records the disc layer exchanges with a source are its own; here they pass by pointer.
struct CdvdSubQ;
struct CdvdTrackNumbers;
struct CdvdTrackDescriptor;

// A disc source: the CDVD plug-in's entry points, or a built-in source with the same table.
struct CdvdSourceApi
{
    void(TAVRO_CALLBACK* close)();
    s32(TAVRO_CALLBACK* open)(const char* fileName);
    s32(TAVRO_CALLBACK* readTrack)(u32 lsn, int mode);
    u8*(TAVRO_CALLBACK* getBuffer)();
    s32(TAVRO_CALLBACK* readSubQ)(u32 lsn, CdvdSubQ* subq);
    s32(TAVRO_CALLBACK* getTN)(CdvdTrackNumbers* tn);
    s32(TAVRO_CALLBACK* getTD)(u8 track, CdvdTrackDescriptor* td);
    s32(TAVRO_CALLBACK* getTOC)(void* toc);
    s32(TAVRO_CALLBACK* getDiskType)();
    s32(TAVRO_CALLBACK* getTrayStatus)();
    s32(TAVRO_CALLBACK* ctrlTrayOpen)();
    s32(TAVRO_CALLBACK* ctrlTrayClose)();
    void(TAVRO_CALLBACK* newDiskCB)(PluginIrqCallback callback);
    s32(TAVRO_CALLBACK* readSector)(u8* buffer, u32 lsn, int mode);
    s32(TAVRO_CALLBACK* getBuffer2)(u8* buffer);
    s32(TAVRO_CALLBACK* getDualInfo)(s32* dualType, u32* layer1Start);
};
static_assert(sizeof(CdvdSourceApi) == 16 * sizeof(void*), "sixteen slots, in the interface's order");
