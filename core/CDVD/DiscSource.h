#pragma once

// The disc sources behind the CDVD layer (the built-in image reader, the CDVD plug-in, no disc)
// and the access layer over the current one: selection, open, disc-type detection, reads and the
// block dump written while reading. Everything here runs on the emulation thread, or on another
// thread while the emulation thread is parked; only cdvdNewDiscCallback may come from any thread.

#include <cstddef>

#include "CDVD/IsoFS.h"
#include "System/PluginTypes.h"
#include "Utilities/Mutex.h"

class isoFile;

// The records a source fills.
struct CdvdTrackNumbers
{
    u8 strack; // first track
    u8 etrack; // last track
};

struct CdvdTrackDescriptor
{
    u32 lsn; // start sector; for track 0 the size of the disc in sectors
    u8 type; // CdvdTrack_Audio, CdvdTrack_Mode1, or data in mode 2
};

struct CdvdSubQ
{
    u8 ctrl;
    u8 trackNum;
    u8 trackIndex;
    u8 trackM; // track-relative time, BCD
    u8 trackS;
    u8 trackF;
    u8 pad;
    u8 discM; // absolute time, BCD
    u8 discS;
    u8 discF;
};
static_assert(sizeof(CdvdSubQ) == 10, "ten bytes, as a source writes them");
static_assert(sizeof(CdvdTrackNumbers) == 2, "two bytes, as a source writes them");
static_assert(sizeof(CdvdTrackDescriptor) == 8 && offsetof(CdvdTrackDescriptor, type) == 4, "lsn, then type");

enum CdvdTrackType : u8
{
    CdvdTrack_Audio = 0x01,
    CdvdTrack_Mode1 = 0x41,
};

// The console's disc-type codes.
enum CdvdDiscType : s32
{
    CdvdDisc_None = 0x00,
    CdvdDisc_DetectCd = 0x02,
    CdvdDisc_DetectDvdSingle = 0x03,
    CdvdDisc_DetectDvdDual = 0x04,
    CdvdDisc_Ps1Cd = 0x10,
    CdvdDisc_Ps1CdAudio = 0x11,
    CdvdDisc_Ps2Cd = 0x12,
    CdvdDisc_Ps2CdAudio = 0x13,
    CdvdDisc_Ps2Dvd = 0x14,
    CdvdDisc_AudioCd = 0xFD,
    CdvdDisc_VideoDvd = 0xFE,
    CdvdDisc_Illegal = 0xFF,
};

enum CdvdSourceKind : s32
{
    CdvdSrc_Iso = 0,
    CdvdSrc_Plugin = 1,
    CdvdSrc_NoDisc = 2,
    CdvdSrc_Count = 3,
};

// The current kind (initially CdvdSrc_NoDisc) and the kinds' names, null-terminated.
extern CdvdSourceKind CdvdSourceType;
extern const wxChar* const CdvdSourceNames[CdvdSrc_Count + 1];

// The current source's table; null before the first selection. The plug-in's table is bound by
// the plug-in manager (cdvdPluginSource); the other two are constant.
extern CdvdSourceApi* cdvdSource;
extern CdvdSourceApi cdvdNoDiscSource;

// The file name each kind opens, indexed by CdvdSourceKind; an empty one passes null to open.
extern wxString cdvdSourceFileName[CdvdSrc_Count];

// The byte count and sector of the last read started; the plug-in fallbacks share them.
extern u32 cdvdSectorBytes;
extern u32 cdvdSectorNumber;
extern s32 cdvdCachedDiscType; // -1: not yet known
// The dump written while the disc is read (when "CdvdDumpBlocks" is on).
extern isoFile cdvdBlockDump;

// Guards the reading of the boot file against a disc change reported from another thread.
extern Threading::RecursiveMutex cdvdDiscMutex;

// How often a source's "not ready" answer is polled before the read counts as failed.
constexpr u32 CdvdNotReadyPolls = 2000;

// Closes the CDVD slot and selects the kind's source; every selection but the first since
// start-up opens the virtual tray.
void cdvdSetSource(CdvdSourceKind kind);
// Opens the current source and, when asked for, creates the block dump; false when the source
// failed to open, Exception::CancelEvent when the user cancelled its dialog.
bool cdvdOpenDisc();
void cdvdCloseBlockDump();

// The disc type, detected on first use and cached until the source closes or the medium changes.
s32 cdvdGetDiscType();
s32 cdvdDetectDisc();
// The file-system test: what SYSTEM.CNF, PSX.EXE or VIDEO_TS make of a disc of the given type.
s32 cdvdDetectDiscType(s32 type);

// Remembers lsn and the mode's byte count, then starts the source's read.
s32 cdvdStartRead(int mode, u32 lsn);
// Fetches the sector started by cdvdStartRead into buffer and appends it to the dump. A "not
// ready" answer is polled again, at most CdvdNotReadyPolls times; then the read fails with -1.
s32 cdvdFetchSector(u8* buffer);
// Reads 2048 user-data bytes synchronously and appends them to the dump.
s32 cdvdReadSectorDirect(u32 lsn, u8* buffer);

// The ISO-9660 reader's view of the current source.
class IsoFsSectorSource : public SectorSource
{
public:
    u32 GetSectorCount() override;
    bool ReadSector(u8* dst, u32 lsn) override;
};

// Handed to every source: the medium changed. Dropped while another thread holds the disc mutex;
// from any thread but the emulation thread the change waits for cdvdHandleDiscChange there.
void TAVRO_CALLBACK cdvdNewDiscCallback();
// On the emulation thread: takes in a change reported from elsewhere (type detection and the
// boot file's identity are redone only here).
void cdvdHandleDiscChange();
// On the emulation thread, after a reset: the game on a console disc in the drive is identified
// (CRC, serial) whether or not the boot goes through the fast-boot hook. A disc that cannot be
// identified is logged; the boot goes on.
void cdvdIdentifyDisc();
