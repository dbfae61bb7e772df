#pragma once

// The process-wide entry points through which the devices call the bound plug-ins directly. Each
// is null until a library of its kind is bound, and null again once that library is unloaded;
// callers of an optional entry test it for null. The CDVD entries live in cdvdPluginSource.

#include <cstddef>

#include "System/PluginTypes.h"

// GS
extern _GSopen GSopen;
extern _GSvsync GSvsync;
extern _GSgifTransfer GSgifTransfer;
extern _GSgifTransfer GSgifTransfer2;
extern _GSgifTransfer GSgifTransfer3;
extern _GSreadFIFO2 GSreadFIFO2;
extern _GSmakeSnapshot GSmakeSnapshot;
extern _GSirqCallback GSirqCallback;
extern _GSprintf GSprintf;
extern _GSsetBaseMem GSsetBaseMem;
extern _GSwriteCSR GSwriteCSR;
extern _GSsetGameCRC GSsetGameCRC;
extern _GSsetFlag GSsetFrameSkip;
extern _GSsetFlag GSsetVsync;
extern _GSsetFlag GSsetExclusive;
extern _GSchangeSaveState GSchangeSaveState;
extern _GSgetTitleInfo GSgetTitleInfo;
// GS, optional
extern _GSopen2 GSopen2;
extern _GSreset GSreset;
extern _PS2EsetupRecording GSsetupRecording;
extern _GSmakeSnapshot2 GSmakeSnapshot2;
extern _GSgifSoftReset GSgifSoftReset;
extern _GSreadFIFO GSreadFIFO;
extern _GSgifTransfer1 GSgifTransfer1;

// PAD
extern _PS2EdeviceOpen PADopen;
extern _PADstartPoll PADstartPoll;
extern _PADpoll PADpoll;
extern _PADquery PADquery;
extern _PADkeyEvent PADkeyEvent;
extern _PADsetSlot PADsetSlot;
extern _PADqueryMtap PADqueryMtap;
extern _PADupdate PADupdate; // optional

// SPU2
extern _PS2EdeviceOpen SPU2open;
extern _SPU2reset SPU2reset;
extern _SPU2write SPU2write;
extern _SPU2read SPU2read;
extern _SPU2dmaMem SPU2readDMA4Mem;
extern _SPU2dmaMem SPU2readDMA7Mem;
extern _SPU2dmaMem SPU2writeDMA4Mem;
extern _SPU2dmaMem SPU2writeDMA7Mem;
extern _SPU2interruptDMA SPU2interruptDMA4;
extern _SPU2interruptDMA SPU2interruptDMA7;
extern _SPU2ReadMemAddr SPU2ReadMemAddr;
extern _SPU2irqCallback SPU2irqCallback;
// SPU2, optional
extern _SPU2setClockPtr SPU2setClockPtr;
extern _SPU2async SPU2async;
extern _SPU2WriteMemAddr SPU2WriteMemAddr;
extern _SPU2setDMABaseAddr SPU2setDMABaseAddr;
extern _PS2EsetupRecording SPU2setupRecording;

// CDVD: the plug-in's disc-source table.
extern CdvdSourceApi cdvdPluginSource;

// USB
extern _PS2EdeviceOpen USBopen;
extern _PS2Eread8 USBread8;
extern _PS2Eread16 USBread16;
extern _PS2Eread32 USBread32;
extern _PS2Ewrite8 USBwrite8;
extern _PS2Ewrite16 USBwrite16;
extern _PS2Ewrite32 USBwrite32;
extern _PS2EcycleIrqCallback USBirqCallback;
extern _PS2EirqHandler USBirqHandler;
extern _USBasync USBasync; // optional

// FW
extern _PS2EdeviceOpen FWopen;
extern _PS2Eread32 FWread32;
extern _PS2Ewrite32 FWwrite32;
extern _FWirqCallback FWirqCallback;

// DEV9
extern _PS2EdeviceOpen DEV9open;
extern _PS2Eread8 DEV9read8;
extern _PS2Eread16 DEV9read16;
extern _PS2Eread32 DEV9read32;
extern _PS2Ewrite8 DEV9write8;
extern _PS2Ewrite16 DEV9write16;
extern _PS2Ewrite32 DEV9write32;
extern _DEV9dmaMem DEV9readDMA8Mem;
extern _DEV9dmaMem DEV9writeDMA8Mem;
extern _PS2EcycleIrqCallback DEV9irqCallback;
extern _PS2EirqHandler DEV9irqHandler;

// The common entry points of one library, in binding order.
struct PluginCommonApi
{
    _PS2EPluginInit init;
    _PS2EPluginClose close;
    _PS2EPluginShutdown shutdown;
    _PS2EPluginKeyEvent keyEvent;
    _PS2EPluginSetDir setSettingsDir;
    _PS2EPluginSetDir setLogDir;
    _PS2EPluginFreeze freeze;
    _PS2EPluginTest test;
    _PS2EPluginConfigure configure;
    _PS2EPluginAbout about;
};

// One common entry point: looked up as the kind's short name plus the suffix. Fallback points at a
// variable holding the built-in replacement; null makes a missing export fail the load.
struct PluginCommonRow
{
    const char* suffix;
    size_t offset; // of the member in PluginCommonApi
    const void* fallback;
};

// One per-kind entry point. Target is the process-wide pointer (or disc-source slot) it binds to;
// fallback as above. An optional row stays null when the export is missing.
struct PluginApiRow
{
    PluginsEnum kind;
    bool optional;
    const char* name;
    void* target;
    const void* fallback;
};

extern const PluginCommonRow commonPluginApi[10];
// Every kind's rows, kinds in table order, each kind's required rows before its optional ones.
extern const PluginApiRow pluginEntryPoints[];
extern const size_t pluginEntryPointCount;
