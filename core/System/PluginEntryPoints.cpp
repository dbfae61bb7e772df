/*
 * Holds the process-wide pointers through which devices call the plug-ins, and the two tables that
 * say how to fill them. Each row ties an export name to the place its address goes and to what
 * happens when the export is missing: a built-in replacement, a pointer left null, or a failed
 * load. Entries that all kinds share are described by offset into a per-library struct, the rest
 * by the address of a global here or of a slot in the disc-source table. The macros build both
 * tables at compile time, so the rows themselves hold no state; only the pointers they name change
 * as libraries come and go.
 */
#include "System/PluginEntryPoints.h"

#include "System/PluginFallbacks.h"

// The rows keep targets and fallbacks as untyped data pointers, which is only workable where a
// function pointer has the same size. Two entry types stand in for the rest, since ordinary
// function pointers share one size on the supported platforms.
static_assert(sizeof(_GSopen) == sizeof(void*) && sizeof(_GSprintf) == sizeof(void*),
              "binding copies entry points as data pointers");

// None of these pointers has an initialiser: static storage starts zeroed, which gives the null
// state that callers of optional entries test for.
_GSopen GSopen;
_GSvsync GSvsync;
_GSgifTransfer GSgifTransfer;
_GSgifTransfer GSgifTransfer2;
_GSgifTransfer GSgifTransfer3;
_GSreadFIFO2 GSreadFIFO2;
_GSmakeSnapshot GSmakeSnapshot;
_GSirqCallback GSirqCallback;
_GSprintf GSprintf;
_GSsetBaseMem GSsetBaseMem;
_GSwriteCSR GSwriteCSR;
_GSsetGameCRC GSsetGameCRC;
_GSsetFlag GSsetFrameSkip;
_GSsetFlag GSsetVsync;
_GSsetFlag GSsetExclusive;
_GSchangeSaveState GSchangeSaveState;
_GSgetTitleInfo GSgetTitleInfo;
_GSopen2 GSopen2;
_GSreset GSreset;
_PS2EsetupRecording GSsetupRecording;
_GSmakeSnapshot2 GSmakeSnapshot2;
_GSgifSoftReset GSgifSoftReset;
_GSreadFIFO GSreadFIFO;
_GSgifTransfer1 GSgifTransfer1;

_PS2EdeviceOpen PADopen;
_PADstartPoll PADstartPoll;
_PADpoll PADpoll;
_PADquery PADquery;
_PADkeyEvent PADkeyEvent;
_PADsetSlot PADsetSlot;
_PADqueryMtap PADqueryMtap;
_PADupdate PADupdate;

_PS2EdeviceOpen SPU2open;
_SPU2reset SPU2reset;
_SPU2write SPU2write;
_SPU2read SPU2read;
// These four share one type, so the compiler would not notice one being used in place of another.
// Their rows take the export name and the target from a single macro argument, which keeps the two
// matched.
_SPU2dmaMem SPU2readDMA4Mem;
_SPU2dmaMem SPU2readDMA7Mem;
_SPU2dmaMem SPU2writeDMA4Mem;
_SPU2dmaMem SPU2writeDMA7Mem;
_SPU2interruptDMA SPU2interruptDMA4;
_SPU2interruptDMA SPU2interruptDMA7;
_SPU2ReadMemAddr SPU2ReadMemAddr;
_SPU2irqCallback SPU2irqCallback;
_SPU2setClockPtr SPU2setClockPtr;
_SPU2async SPU2async;
_SPU2WriteMemAddr SPU2WriteMemAddr;
_SPU2setDMABaseAddr SPU2setDMABaseAddr;
_PS2EsetupRecording SPU2setupRecording;

// One struct instead of separate globals, so its rows point at members. A slot without a row in
// the table below is not filled through that table.
CdvdSourceApi cdvdPluginSource;

_PS2EdeviceOpen USBopen;
_PS2Eread8 USBread8;
_PS2Eread16 USBread16;
_PS2Eread32 USBread32;
_PS2Ewrite8 USBwrite8;
_PS2Ewrite16 USBwrite16;
_PS2Ewrite32 USBwrite32;
_PS2EcycleIrqCallback USBirqCallback;
_PS2EirqHandler USBirqHandler;
_USBasync USBasync;

_PS2EdeviceOpen FWopen;
_PS2Eread32 FWread32;
_PS2Ewrite32 FWwrite32;
_FWirqCallback FWirqCallback;

_PS2EdeviceOpen DEV9open;
_PS2Eread8 DEV9read8;
_PS2Eread16 DEV9read16;
_PS2Eread32 DEV9read32;
_PS2Ewrite8 DEV9write8;
_PS2Ewrite16 DEV9write16;
_PS2Ewrite32 DEV9write32;
_DEV9dmaMem DEV9readDMA8Mem;
_DEV9dmaMem DEV9writeDMA8Mem;
_PS2EcycleIrqCallback DEV9irqCallback;
_PS2EirqHandler DEV9irqHandler;

// Each fallback sits in a variable of its entry's own type, so a replacement whose signature
// differs from the entry it stands for does not compile.
namespace
{
namespace fb = PluginFallback;

// The variables are needed as well as the functions: a row stores the address of a pointer,
// because a function pointer does not convert implicitly to a data pointer. They have static
// lifetime, so the addresses in the tables stay valid.
const decltype(PluginCommonApi::keyEvent) keyEvent_fallback = fb::keyEvent;
// Serves both the settings and the log directory rows, whose members have the same type.
const decltype(PluginCommonApi::setSettingsDir) setDir_fallback = fb::setDir;
const decltype(PluginCommonApi::freeze) freeze_fallback = fb::freeze;
const decltype(PluginCommonApi::test) test_fallback = fb::test;
const decltype(PluginCommonApi::configure) configure_fallback = fb::nothing;
const decltype(PluginCommonApi::about) about_fallback = fb::nothing;

const decltype(GSgifTransfer) GSgifTransfer_fallback = fb::GSgifTransfer;
const decltype(GSmakeSnapshot) GSmakeSnapshot_fallback = fb::GSmakeSnapshot;
const decltype(GSirqCallback) GSirqCallback_fallback = fb::GSirqCallback;
const decltype(GSprintf) GSprintf_fallback = fb::GSprintf;
const decltype(GSsetGameCRC) GSsetGameCRC_fallback = fb::GSsetGameCRC;
// Typed after GSsetVsync but also used for GSsetFrameSkip and GSsetExclusive. That holds while all
// three share _GSsetFlag; the rows are untyped and would not reveal a difference.
const decltype(GSsetVsync) GSsetFlag_fallback = fb::GSsetFlag;
const decltype(GSchangeSaveState) GSchangeSaveState_fallback = fb::GSchangeSaveState;
const decltype(GSgetTitleInfo) GSgetTitleInfo_fallback = fb::GSgetTitleInfo;
const decltype(PADsetSlot) PADsetSlot_fallback = fb::PADsetSlot;
const decltype(PADqueryMtap) PADqueryMtap_fallback = fb::PADqueryMtap;
const decltype(SPU2reset) SPU2reset_fallback = fb::SPU2reset;
const decltype(CdvdSourceApi::newDiskCB) CDVDnewDiskCB_fallback = fb::CDVDnewDiskCB;
const decltype(CdvdSourceApi::readSector) CDVDreadSector_fallback = fb::CDVDreadSector;
const decltype(CdvdSourceApi::getBuffer2) CDVDgetBuffer2_fallback = fb::CDVDgetBuffer2;
const decltype(CdvdSourceApi::getDualInfo) CDVDgetDualInfo_fallback = fb::CDVDgetDualInfo;
} // namespace

// Stores an offset, not an address, because the struct describes one library and the same rows
// serve each of them. With 8-byte pointers, keyEvent is the fourth member and gets offset 24.
#define COMMON(suffix, member, fallback)                                                                     \
    {                                                                                                        \
        suffix, offsetof(PluginCommonApi, member), fallback                                                  \
    }

// Rows follow the member order of PluginCommonApi, which is the binding order. The size is fixed
// here and in the header: an eleventh row fails to compile, but a removed one would leave a zeroed
// row with a null suffix unless both sizes change.
const PluginCommonRow commonPluginApi[10] = {
    COMMON("init", init, nullptr),
    COMMON("close", close, nullptr),
    COMMON("shutdown", shutdown, nullptr),
    COMMON("keyEvent", keyEvent, &keyEvent_fallback),
    COMMON("setSettingsDir", setSettingsDir, &setDir_fallback),
    COMMON("setLogDir", setLogDir, &setDir_fallback),
    COMMON("freeze", freeze, &freeze_fallback),
    COMMON("test", test, &test_fallback),
    COMMON("configure", configure, &configure_fallback),
    COMMON("about", about, &about_fallback),
};

// REQUIRED(GS, GSopen) becomes { PluginId_GS, false, "GSopen", &GSopen, nullptr }. The variable's
// name is also the export looked up, so renaming the variable changes which export is bound.
#define REQUIRED(kind, name)                                                                                 \
    {                                                                                                        \
        PluginId_##kind, false, #name, &name, nullptr                                                        \
    }
// Also marked non-optional; the non-null last field is what lets a load go on without the export.
// Both addresses lose their type here, so the pairing of entry and fallback must be checked by
// eye.
#define FALLBACK(kind, name, fallback)                                                                       \
    {                                                                                                        \
        PluginId_##kind, false, #name, &name, &fallback                                                      \
    }
#define OPTIONAL(kind, name)                                                                                 \
    {                                                                                                        \
        PluginId_##kind, true, #name, &name, nullptr                                                         \
    }
// The export name and the slot are separate arguments because they differ, as in "CDVDopen" and
// open, so a mismatched pair would still compile if the slot exists. The fallback is passed
// through unchanged: rows write the & themselves, or nullptr for a required entry.
#define CDVD(name, slot, fallback)                                                                           \
    {                                                                                                        \
        PluginId_CDVD, false, #name, &cdvdPluginSource.slot, fallback                                        \
    }

// A new entry needs a declaration in the header, a definition above and a row here, placed within
// its kind's group and ahead of that kind's optional rows. The header's extern declaration gives
// this const array external linkage; without it the array would be private to this source.
const PluginApiRow pluginEntryPoints[] = {
    REQUIRED(GS, GSopen),
    REQUIRED(GS, GSvsync),
    FALLBACK(GS, GSgifTransfer, GSgifTransfer_fallback),
    REQUIRED(GS, GSgifTransfer2),
    REQUIRED(GS, GSgifTransfer3),
    REQUIRED(GS, GSreadFIFO2),
    FALLBACK(GS, GSmakeSnapshot, GSmakeSnapshot_fallback),
    FALLBACK(GS, GSirqCallback, GSirqCallback_fallback),
    FALLBACK(GS, GSprintf, GSprintf_fallback),
    REQUIRED(GS, GSsetBaseMem),
    REQUIRED(GS, GSwriteCSR),
    FALLBACK(GS, GSsetGameCRC, GSsetGameCRC_fallback),
    FALLBACK(GS, GSsetFrameSkip, GSsetFlag_fallback),
    FALLBACK(GS, GSsetVsync, GSsetFlag_fallback),
    FALLBACK(GS, GSsetExclusive, GSsetFlag_fallback),
    FALLBACK(GS, GSchangeSaveState, GSchangeSaveState_fallback),
    FALLBACK(GS, GSgetTitleInfo, GSgetTitleInfo_fallback),
    OPTIONAL(GS, GSopen2),
    OPTIONAL(GS, GSreset),
    OPTIONAL(GS, GSsetupRecording),
    OPTIONAL(GS, GSmakeSnapshot2),
    OPTIONAL(GS, GSgifSoftReset),
    OPTIONAL(GS, GSreadFIFO),
    OPTIONAL(GS, GSgifTransfer1),

    REQUIRED(PAD, PADopen),
    REQUIRED(PAD, PADstartPoll),
    REQUIRED(PAD, PADpoll),
    REQUIRED(PAD, PADquery),
    REQUIRED(PAD, PADkeyEvent),
    FALLBACK(PAD, PADsetSlot, PADsetSlot_fallback),
    FALLBACK(PAD, PADqueryMtap, PADqueryMtap_fallback),
    OPTIONAL(PAD, PADupdate),

    REQUIRED(SPU2, SPU2open),
    FALLBACK(SPU2, SPU2reset, SPU2reset_fallback),
    REQUIRED(SPU2, SPU2write),
    REQUIRED(SPU2, SPU2read),
    REQUIRED(SPU2, SPU2readDMA4Mem),
    REQUIRED(SPU2, SPU2readDMA7Mem),
    REQUIRED(SPU2, SPU2writeDMA4Mem),
    REQUIRED(SPU2, SPU2writeDMA7Mem),
    REQUIRED(SPU2, SPU2interruptDMA4),
    REQUIRED(SPU2, SPU2interruptDMA7),
    REQUIRED(SPU2, SPU2ReadMemAddr),
    REQUIRED(SPU2, SPU2irqCallback),
    OPTIONAL(SPU2, SPU2setClockPtr),
    OPTIONAL(SPU2, SPU2async),
    OPTIONAL(SPU2, SPU2WriteMemAddr),
    OPTIONAL(SPU2, SPU2setDMABaseAddr),
    OPTIONAL(SPU2, SPU2setupRecording),

    CDVD(CDVDopen, open, nullptr),
    CDVD(CDVDclose, close, nullptr),
    CDVD(CDVDreadTrack, readTrack, nullptr),
    CDVD(CDVDgetBuffer, getBuffer, nullptr),
    CDVD(CDVDreadSubQ, readSubQ, nullptr),
    CDVD(CDVDgetTN, getTN, nullptr),
    CDVD(CDVDgetTD, getTD, nullptr),
    CDVD(CDVDgetTOC, getTOC, nullptr),
    CDVD(CDVDgetDiskType, getDiskType, nullptr),
    CDVD(CDVDgetTrayStatus, getTrayStatus, nullptr),
    CDVD(CDVDctrlTrayOpen, ctrlTrayOpen, nullptr),
    CDVD(CDVDctrlTrayClose, ctrlTrayClose, nullptr),
    CDVD(CDVDnewDiskCB, newDiskCB, &CDVDnewDiskCB_fallback),
    CDVD(CDVDreadSector, readSector, &CDVDreadSector_fallback),
    CDVD(CDVDgetBuffer2, getBuffer2, &CDVDgetBuffer2_fallback),
    CDVD(CDVDgetDualInfo, getDualInfo, &CDVDgetDualInfo_fallback),

    REQUIRED(USB, USBopen),
    REQUIRED(USB, USBread8),
    REQUIRED(USB, USBread16),
    REQUIRED(USB, USBread32),
    REQUIRED(USB, USBwrite8),
    REQUIRED(USB, USBwrite16),
    REQUIRED(USB, USBwrite32),
    REQUIRED(USB, USBirqCallback),
    REQUIRED(USB, USBirqHandler),
    OPTIONAL(USB, USBasync),

    REQUIRED(FW, FWopen),
    REQUIRED(FW, FWread32),
    REQUIRED(FW, FWwrite32),
    REQUIRED(FW, FWirqCallback),

    REQUIRED(DEV9, DEV9open),
    REQUIRED(DEV9, DEV9read8),
    REQUIRED(DEV9, DEV9read16),
    REQUIRED(DEV9, DEV9read32),
    REQUIRED(DEV9, DEV9write8),
    REQUIRED(DEV9, DEV9write16),
    REQUIRED(DEV9, DEV9write32),
    REQUIRED(DEV9, DEV9readDMA8Mem),
    REQUIRED(DEV9, DEV9writeDMA8Mem),
    REQUIRED(DEV9, DEV9irqCallback),
    REQUIRED(DEV9, DEV9irqHandler),
};

// Computed here because the header declares the array without a bound, so sizeof cannot be applied
// to it elsewhere. Added or removed rows are counted automatically.
const size_t pluginEntryPointCount = sizeof(pluginEntryPoints) / sizeof(pluginEntryPoints[0]);
