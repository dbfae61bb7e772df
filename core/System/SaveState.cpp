/*
 * Writes and reads a savestate with one shared walk: the same Freeze calls copy machine state into
 * the buffer when saving and out of it when loading, so their order is the format. FreezeAll
 * repeats FreezeBlock, which passes a section id, then a tag, a size and the section's bytes,
 * until an end id comes. A wrong tag or size throws on load, by which time earlier sections have
 * already overwritten the live machine. The steps share the offset m_idx into m_memory; m_sectid
 * and m_pid tell a save which block comes next.
 */
#include "System/SaveState.h"

#include <climits>
#include <cstring>

#include "Boot/BiosImage.h"
#include "CDVD/CdRom.h"
#include "CDVD/CdvdDrive.h"
#include "EE/COP0.h"
#include "Hw/Counters.h"
#include "Boot/ElfLoader.h"
#include "DMA/GifDma.h"
#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "IOP/IopCounters.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHwHandlers.h"
#include "IOP/IopMemory.h"
#include "IOP/Sif.h"
#include "IOP/Sio.h"
#include "IOP/Sio2.h"
#include "IPU/Ipu.h"
#include "Memory/Memory.h"
#include "EE/R5900.h"
#include "EE/R5900CpuProvider.h"
#include "EE/R5900BootHooks.h"
#include "DMA/SprDma.h"
#include "System/AppConfigPaths.h"
#include "System/CpuProviderPack.h"
#include "System/PluginErrors.h"
#include "System/PluginManager.h"
#include "VU/VuRegisters.h"
#include "VIF/Vif.h"
#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Path.h"
#include "Utilities/Translation.h"

namespace
{
// 43 MiB, allocated once up front so that PrepBlock need not regrow the buffer for block after
// block; a larger state still grows past it.
constexpr int SaverReserve = 0x2B00000;
// Holds the place of a section's size until FreezeSizedBlock knows the real one.
constexpr s32 SizePlaceholder = 0xDEAD;
// The IOP memory block's last 256 bytes, after RAM and the parallel-port area.
constexpr u32 IopBlockTailOffset = IopBlock::RamSize + IopBlock::ParallelPortSize;
constexpr u32 IopBlockTailSize = IopBlock::Size - IopBlockTailOffset;

// The size goes into the stream ahead of the data, so the six pieces FreezeMainMemory passes must
// add up to exactly this constant.
static_assert(EeBlock::RamSize + EeBlock::ScratchSize + sizeof(EeHwRegisterBlock) + IopBlock::RamSize +
                      sizeof(IopHwRegisterBlock) + IopBlockTailSize ==
                  SavestateStream::MainMemorySize,
              "the main memory block's size");
// A different size would shift everything behind the table, and states saved before the change
// would fail at the next tag.
static_assert(sizeof(eeTlb) == 2304, "eeTlb is saved whole");

// Builds the exception but leaves the throw to the caller; the diagnostic names the detail, while
// the user sees one general text.
Exception::SaveStateLoadError invalidData(const wxString& diagnostic)
{
    Exception::SaveStateLoadError ex;
    ex.SetDiagMsg(diagnostic);
    ex.SetUserMsg(GetTranslationString(L"The savestate data is invalid or corrupted."));
    return ex;
}

// The BIOS description as the block stores it: narrow, NUL-padded, and always NUL-terminated
// inside its field.
void describeBios(char (&area)[SavestateStream::BiosDescriptionSize])
{
    std::memset(area, 0, sizeof(area));
    wxString description;
    DescribeBiosImage(AppConfigPaths::BiosFilePath(), description);
    const wxScopedCharBuffer narrow = description.utf8_str();
    std::memcpy(area, narrow.data(), std::min<size_t>(narrow.length(), sizeof(area) - 1));
}
} // namespace

// --------------------------------------------------------------------------------------------
//  Stream primitives
// --------------------------------------------------------------------------------------------

u32 SavestateStream::Remaining() const
{
    // An offset past the end gives 0 instead of wrapping: with length 100 and m_idx 104 the plain
    // difference would be 4294967292.
    const u32 length = static_cast<u32>(m_memory.GetLength());
    return m_idx < length ? length - m_idx : 0;
}

// Passes a name as a fixed field of TagSize bytes, zero-padded. A save writes m_tagspace and then
// compares it with itself, in effect; a load overwrites it from the stream, so the comparison
// finds a stream that is out of step.
void SavestateStream::FreezeTag(const char* name)
{
    std::memset(m_tagspace, 0, sizeof(m_tagspace));
    std::strncpy(m_tagspace, name, sizeof(m_tagspace) - 1);
    FreezeMem(m_tagspace, sizeof(m_tagspace));

    char expected[TagSize] = {};
    std::strncpy(expected, name, sizeof(expected) - 1);
    if (std::memcmp(m_tagspace, expected, sizeof(expected)) != 0)
        throw Exception::SaveStateLoadError().SetDiagMsg(
            L"Savestate data corruption detected while reading tag: " + wxString::FromUTF8(name));
}

// Makes room for count bytes at m_idx without moving it. A save grows the buffer; a load can only
// check that the bytes are there. Code that accesses the buffer directly calls this first and
// CommitBlock afterwards.
void SavestateStream::PrepBlock(int count)
{
    if (IsSaving())
    {
        pxAssertMsg(count >= 0, L"A savestate block below 0 bytes.");
        // Added in 64 bits so that the sum cannot wrap before the limit check; the limit is
        // INT_MAX because ExactAlloc takes an int. Clamping keeps a negative count from becoming a
        // huge unsigned one.
        const u64 end = u64(m_idx) + u64(std::max(count, 0));
        if (end > u64(INT_MAX))
            throw Exception::OutOfMemory(m_memory.Name)
                .SetDiagMsg(wxString::Format(L"Savestate block of %d bytes at offset %u", count, m_idx));
        if (end > u64(m_memory.GetLength()))
            m_memory.ExactAlloc(static_cast<int>(end));
    }
    else if (count < 0 || u32(count) > Remaining())
        throw Exception::SaveStateLoadError();
}

// Steps over bytes handled directly in the buffer. The check applies to saving too, so the space
// must already have been allocated by PrepBlock.
void SavestateStream::CommitBlock(int count)
{
    if (count < 0 || u32(count) > Remaining())
        throw Exception::SaveStateLoadError();
    m_idx += count;
}

void SavestateSaver::FreezeMem(void* data, int count)
{
    if (count <= 0)
        return;
    // Must come before GetPtr, since growing the buffer may move it.
    PrepBlock(count);
    std::memcpy(m_memory.GetPtr(static_cast<int>(m_idx)), data, count);
    m_idx += count;
}

void SavestateLoader::FreezeMem(void* data, int count)
{
    // The negative test has to come first: as u32, -1 would be 4294967295. Unlike the saver, which
    // ignores a negative count, the loader treats it as corrupt data.
    if (count < 0 || u32(count) > Remaining())
        throw Exception::SaveStateLoadError();
    if (count == 0)
        return;
    std::memcpy(data, m_memory.GetPtr(static_cast<int>(m_idx)), count);
    m_idx += count;
}

// Wraps a section whose length is known only after its body has run. The size slot lies just
// before start: if start is 100 and the body passes 8 bytes, a save writes 8 over the placeholder
// at offset 96, and a load expects to find 8 there.
void SavestateStream::FreezeSizedBlock(const char* tag, void (SavestateStream::*body)(), const char* section)
{
    FreezeTag(tag);
    s32 size = SizePlaceholder;
    Freeze(size);
    const u32 start = m_idx;
    (this->*body)();
    const u32 passed = m_idx - start;
    if (IsSaving())
    {
        std::memcpy(m_memory.GetPtr(static_cast<int>(start - sizeof(s32))), &passed, sizeof(passed));
        return;
    }
    if (size < 0 || u32(size) != passed)
        throw invalidData(wxString::Format(L"Invalid size encountered on section '%s'.", section));
}

// --------------------------------------------------------------------------------------------
//  Blocks
// --------------------------------------------------------------------------------------------

void SavestateStream::FreezeAll()
{
    // Only a save needs a starting point; a load takes the section id and the plug-in index from
    // the stream.
    if (IsSaving())
    {
        m_sectid = BlockBiosVersion;
        m_pid = 0;
    }
    while (FreezeBlock())
    {
    }
}

void SavestateSaver::FreezeAll()
{
    if (m_memory.GetLength() < SaverReserve)
        m_memory.ExactAlloc(SaverReserve);
    SavestateStream::FreezeAll();
    // The reserve is only room to grow into: the buffer holds the state and nothing after it.
    m_memory.ExactAlloc(static_cast<int>(m_idx));
}

// For sections whose length is a constant: the final size is written at once, and a load accepts
// no other value, so the body can read its fields without measuring them.
void SavestateStream::FreezeFixedSizeHeader(const char* tag, u32 size)
{
    FreezeTag(tag);
    s32 stored = static_cast<s32>(size);
    Freeze(stored);
    if (stored != static_cast<s32>(size))
        throw invalidData(
            wxString::Format(L"Invalid size encountered on %s section.", wxString::FromUTF8(tag)));
}

// Passes one block and returns false at an end id. The m_sectid set at the end of a case is what a
// save writes on the next call; on load the next read replaces it, so the stream's own order
// decides.
bool SavestateStream::FreezeBlock()
{
    Freeze(m_sectid);
    switch (m_sectid)
    {
        // The id itself has already passed through Freeze above, which is how a saved state gets
        // its terminator. No tag or size follows it.
        case BlockEnd:
        case BlockEndAlt:
            return false;

        case BlockBiosVersion:
            FreezeFixedSizeHeader("BiosVersion", BiosDescriptionSize);
            FreezeBiosCheck();
            m_sectid = BlockMainMemory;
            break;

        case BlockMainMemory:
            FreezeFixedSizeHeader("MainMemory", MainMemorySize);
            FreezeMainMemory();
            m_sectid = BlockHardwareRegisters;
            break;

        case BlockHardwareRegisters:
            FreezeSizedBlock("HardwareRegisters", &SavestateStream::FreezeRegisters, "HardwareRegisters");
            m_sectid = BlockPlugin;
            break;

        case BlockPlugin:
            FreezeSizedBlock("Plugin", &SavestateStream::FreezePlugin, "Plugins");
            // While saving, the section id stays BlockPlugin for seven rounds, with m_pid running
            // from 0 to 6; the step to 7 moves on to the timing block.
            if (++m_pid >= PluginId_Count)
                m_sectid = BlockEeTiming;
            break;

        case BlockEeTiming:
            FreezeSizedBlock("EeTiming", &SavestateStream::FreezeEeTiming, "EeTiming");
            m_sectid = BlockEnd;
            break;

        default:
            SkipUnknownBlock();
            break;
    }
    return true;
}

void SavestateStream::FreezeBiosCheck()
{
    char stored[BiosDescriptionSize];
    char current[BiosDescriptionSize];
    describeBios(stored);
    std::memcpy(current, stored, sizeof(current));

    // A load reads the field even if the check was done before, or the next block would start at
    // the wrong offset.
    if (IsLoading() || !m_DidBios)
        FreezeMem(stored, sizeof(stored));
    // Only a load can differ here, because a save compares the description with its own copy. A
    // mismatch warns and the load goes on.
    if (!m_DidBios && std::memcmp(stored, current, sizeof(stored)) != 0)
    {
        // A stored description may fill its field: print it terminated.
        stored[sizeof(stored) - 1] = 0;
        Console.NewLine();
        Console.Indent(1).WriteError("Warning: BIOS Version Mismatch, savestate may be unstable!");
        Console.Indent(2).WriteError("Current Version:   %s\nSavestate Version: %s\n", current, stored);
    }
    m_DidBios = true;
}

void SavestateStream::FreezeMainMemory()
{
    // Without its memories there is no machine to save, nor one to load into.
    if (!eeMemoryBase || !iopRamBase)
    {
        Exception::SaveStateLoadError ex;
        ex.SetDiagMsg(L"The savestate needs the guest memories committed.");
        ex.SetUserMsg(GetTranslationString(
            L"There is no virtual machine to load the savestate into: boot a game first."));
        throw ex;
    }
    if (IsLoading())
        resetCpuProviders();
    // The order of these pieces is the file layout. The parallel-port area between IOP RAM and the
    // block's tail is left out.
    FreezeMem(eeMemoryBase + EeBlock::RamOffset, EeBlock::RamSize);
    FreezeMem(eeMemoryBase + EeBlock::ScratchOffset, EeBlock::ScratchSize);
    Freeze(eeHwRegs);
    FreezeMem(iopRamBase, IopBlock::RamSize);
    Freeze(iopHwRegs);
    FreezeMem(iopRamBase + IopBlockTailOffset, IopBlockTailSize);
}

void SavestateStream::FreezePlugin()
{
    // The index is part of the measured section, so it counts towards the stored size. On load it
    // replaces the counter that FreezeBlock advances.
    Freeze(m_pid);
    // A loaded index picks the kind; nothing past the seven kinds is one.
    if (m_pid >= PluginId_Count)
        throw invalidData(
            wxString::Format(L"Invalid plugin index %u encountered on section 'Plugins'.", m_pid));
    corePlugins->Freeze(PluginsEnum(m_pid), *this);
}

// Without the interpreter's fraction of a cycle a thawed run reaches its event tests at other
// cycles than the one that ran through; the field count goes on from where the state was taken.
void SavestateStream::FreezeEeTiming()
{
    Freeze(eeCycleRemainder);
    Freeze(frameNumber);
}

// Lets a load pass over a section id it does not know, relying on each block having the same
// start: id, tag, size.
void SavestateStream::SkipUnknownBlock()
{
    std::memset(m_tagspace, 0, sizeof(m_tagspace));
    FreezeMem(m_tagspace, sizeof(m_tagspace));
    s32 size = 0;
    Freeze(size);
    // The tag comes from the stream and may fill its field, so it is terminated before being
    // printed as text.
    m_tagspace[sizeof(m_tagspace) - 1] = 0;
    Console.WriteWarning("Warning: Unknown tag encountered while loading savestate; going to ignore "
                         "it!\n\tTagname: %s, Size: %d",
                         m_tagspace, size);
    // Throws on a negative size or one beyond the end of the buffer; otherwise the next
    // FreezeBlock starts at the following id.
    CommitBlock(size);
}

// --------------------------------------------------------------------------------------------
//  Section walk of the register block
// --------------------------------------------------------------------------------------------
// Each unit passes its own fields in a fixed order, and the units' sections follow in the order
// below.

void SavestateStream::FreezeRegisters()
{
    if (IsLoading())
        resetCpuProviders();

    // Tags inside the section are checkpoints: if a unit reads more or fewer bytes than were
    // saved, the load stops at the next tag rather than at the size check after the whole body.
    FreezeTag("cpuRegs");
    Freeze(cpuRegs);
    Freeze(iopRegs);
    Freeze(fpuRegs);
    Freeze(eeTlb);

    FreezeTag("Cycles");
    Freeze(eeToIopCycles);
    Freeze(eeToIopStamp);
    Freeze(eeNextEventCycle);
    Freeze(iopNextEventCycle);
    Freeze(cop0CountStamp);
    Freeze(cop0PerfStamp);

    FreezeTag("EE-Subsystems");
    eeCounterFreeze(*this);
    gifPathFreeze(*this);
    freezeVuState(*this);
    vifDmaFreeze(*this);
    vif1StateFreeze(*this);

    FreezeTag("SIFdma");
    sifFreeze(*this);
    ipuFreezeState(*this);

    FreezeTag("IPUdma");
    ipuDmaFreeze(*this);
    gifDmaFreeze(*this);

    FreezeTag("SPRdma");
    sprDmaFreeze(*this);

    FreezeTag("IOP-Subsystems");
    iopCountersFreeze(*this);
    sioFreezeState(*this);

    FreezeTag("sio2");
    sio2Freeze(*this);

    cdrFreeze(*this);
    cdvdFreezeState(*this);

    FreezeTag("deci2");
    Freeze(deci2State);

    if (IsLoading())
    {
        // Runs last, when the TLB and the units' fields have all been loaded, so nothing is
        // recomputed from a half-read state.
        for (int i = 0; i < EeTlbEntries; ++i)
            rebuildTlbEntry(i);
        UpdateVSyncRate();
    }
}

// The CRC gives eight hex digits and the slot at least three decimal ones: gameCrc 0x12ABCD with
// slot 3 gives "0012ABCD.003" in the savestates folder.
wxString getSavestateFileName(int slot)
{
    return Path::Combine(AppConfigPaths::SavestatesFolder(), wxString::Format(L"%08X.%03d", gameCrc, slot));
}
