/*
 * Parses patch and cheat lines into two fixed tables and applies their entries to guest memory.
 * The loaders pass lines to dispatchLine, and parsePatchLine fills the next free slot of the table
 * in use. applyPatches and applyCheats later walk a table for one place value and hand each match
 * to applyPatch. Plain entries become a compare and write through the EE or IOP access table,
 * while extended entries are steps of a small code interpreter. Its progress lives in
 * extendedCodeState, which both tables share and which carries over between calls, so the order of
 * the entries matters.
 */
#include "System/Patch.h"

#include "IOP/IopMemory.h"
#include "Memory/Memory.h"
#include "Memory/vtlb.h"

#include <algorithm>
#include <cwchar>

#include <wx/arrstr.h>
#include <wx/log.h>
#include <wx/textfile.h>

#include "System/GameDatabase.h"
#include "Utilities/Console.h"
#include "Utilities/StringHelpers.h"

PatchEntry patchTable[MaxPatches];
int patchCount = 0;
PatchEntry cheatTable[MaxCheats];
int cheatCount = 0;

// All zero is the idle state: with skipCount 0 and pendingOp 0, the next extended entry starts a
// new code.
ExtendedCodeState extendedCodeState = {};

namespace
{
// Patch addresses come from outside and need not be aligned. A sized access that crosses a page
// end would run off the host block behind the page, so it goes byte by byte (little-endian),
// each byte translated on its own.
bool crossesPage(u32 addr, u32 size)
{
    // For a size of 4, the offset VTLB_PAGE_SIZE - 4 is the last that fits; VTLB_PAGE_SIZE - 3
    // already crosses.
    return (addr & VTLB_PAGE_MASK) > VTLB_PAGE_SIZE - size;
}

template <typename T>
T readBytes(u32 addr)
{
    T value = 0;
    // Bytes 78 56 34 12 give 0x12345678. Each byte is widened to T before the shift, since a u64
    // needs shifts of up to 56 bits.
    for (u32 i = 0; i < sizeof(T); ++i)
        value |= T(vtlbRead8(addr + i)) << (8 * i);
    return value;
}

template <typename T>
void writeBytes(u32 addr, T value)
{
    for (u32 i = 0; i < sizeof(T); ++i)
        vtlbWrite8(addr + i, u8(value >> (8 * i)));
}

u16 patchEeRead16(u32 addr)
{
    return crossesPage(addr, 2) ? readBytes<u16>(addr) : vtlbRead16(addr);
}
u32 patchEeRead32(u32 addr)
{
    return crossesPage(addr, 4) ? readBytes<u32>(addr) : vtlbRead32(addr);
}
void patchEeRead64(u32 addr, u64* dest)
{
    if (crossesPage(addr, 8))
        *dest = readBytes<u64>(addr);
    else
        vtlbRead64(addr, dest);
}
void patchEeWrite16(u32 addr, u16 value)
{
    if (crossesPage(addr, 2))
        writeBytes(addr, value);
    else
        vtlbWrite16(addr, value);
}
void patchEeWrite32(u32 addr, u32 value)
{
    if (crossesPage(addr, 4))
        writeBytes(addr, value);
    else
        vtlbWrite32(addr, value);
}
void patchEeWrite64(u32 addr, const u64* value)
{
    if (crossesPage(addr, 8))
        writeBytes(addr, *value);
    else
        vtlbWrite64(addr, value);
}
} // namespace

// The 8-bit members need no wrapper, because a single byte cannot cross a page.
PatchMemoryAccess patchEeMemory = {
    .read8 = vtlbRead8,
    .read16 = patchEeRead16,
    .read32 = patchEeRead32,
    .read64 = patchEeRead64,
    .write8 = vtlbWrite8,
    .write16 = patchEeWrite16,
    .write32 = patchEeWrite32,
    .write64 = patchEeWrite64,
};

// The IOP takes no "double" entries: its 64-bit members are never called.
PatchMemoryAccess patchIopMemory = {
    .read8 = iopRead8,
    .read16 = iopRead16,
    .read32 = iopRead32,
    .read64 = [](u32, u64*) {},
    .write8 = iopWrite8,
    .write16 = iopWrite16,
    .write32 = iopWrite32,
    .write64 = [](u32, const u64*) {},
};

namespace
{
// --------------------------------------------------------------------------------------
//  Line parsing
// --------------------------------------------------------------------------------------

struct PatchTableRef
{
    PatchEntry* slots;
    // Refers to patchCount or cheatCount itself, so an accepted line updates the global count
    // directly.
    int& count;
    int limit;
    const wxChar* fullMessage;
};

typedef void (*LineHandler)(PatchTableRef& table, const wxString& key, const wxString& value);

// Keyword tables end with an empty name; names match exactly, letter case included.
struct Keyword
{
    const wxChar* name;
    u32 value;
};

struct LineCommand
{
    const wxChar* name;
    int value;
    LineHandler handler;
};

const Keyword cpuKeywords[] = {
    {L"EE", PatchCpu_EE},
    {L"IOP", PatchCpu_IOP},
    {L"", 0},
};

const Keyword typeKeywords[] = {
    {L"byte", PatchType_Byte},     {L"short", PatchType_Short},       {L"word", PatchType_Word},
    {L"double", PatchType_Double}, {L"extended", PatchType_Extended}, {L"", 0},
};

u32 lookupKeyword(const Keyword* table, const wxString& name)
{
    for (; table->name[0]; ++table)
    {
        if (name == table->name)
            return table->value;
    }
    // The parser compares this with PatchCpu_None and PatchType_None, so both have to be 0 for an
    // unknown name to be rejected.
    return 0;
}

wxString trimmed(const wxString& text)
{
    wxString copy(text);
    copy.Trim(true).Trim(false);
    return copy;
}

// Empty on success, otherwise the failure text; a failed line leaves its slot disabled and the
// count unchanged, so the next line reuses the slot.
wxString parsePatchLine(PatchTableRef& table, const wxString& value)
{
    // Tested before the slot is touched, because at the limit slots[count] would lie past the end
    // of the table.
    if (table.count >= table.limit)
        return table.fullMessage;

    wxArrayString fields;
    SplitString(fields, value, L",");
    if (fields.size() < 5)
        return wxString::Format(L"Expected 5 data parameters; only found %d", int(fields.size()));

    // As an example, "1,EE,0010A2B4,word,0000270F" gives place 1, address 0x10A2B4 and data
    // 0x270F. Fields after the fifth are ignored.
    PatchEntry& entry = table.slots[table.count];
    entry.enabled = 0;
    // The numeric fields cannot fail a line: the conversion skips leading blanks, stops at the
    // first character that is not a digit, and gives 0 when there are no digits.
    entry.place = u32(std::wcstoul(fields[0].wc_str(), nullptr, 10));
    // Keywords match exactly, so the blanks around the name have to go first.
    entry.cpu = lookupKeyword(cpuKeywords, trimmed(fields[1]));
    entry.address = u32(std::wcstoul(fields[2].wc_str(), nullptr, 16));
    entry.type = lookupKeyword(typeKeywords, trimmed(fields[3]));
    entry.data = u64(std::wcstoull(fields[4].wc_str(), nullptr, 16));

    if (entry.cpu == PatchCpu_None)
        return wxString::Format(L"Unrecognized CPU Target: '%s'", fields[1]);
    if (entry.type == PatchType_None)
        return wxString::Format(L"Unrecognized Operand Size: '%s'", fields[3]);

    entry.enabled = 1;
    ++table.count;
    return wxString();
}

void handleComment(PatchTableRef&, const wxString&, const wxString& value)
{
    Console.WriteLine(L"comment: %s", value.wc_str());
}

void handlePatchLine(PatchTableRef& table, const wxString& key, const wxString& value)
{
    if (DevConsoleEnabled)
        DevConsole.WriteLine(L"%s %s", key.wc_str(), value.wc_str());

    const wxString failure = parsePatchLine(table, value);
    if (!failure.empty())
    {
        Console.WriteError(L"(Patch) Error Parsing: %s=%s", key.wc_str(), value.wc_str());
        Console.Indent().WriteError(L"%s", failure.wc_str());
    }
}

const LineCommand lineCommands[] = {
    {L"comment", 1, handleComment},
    {L"patch", 2, handlePatchLine},
    {L"", 0, nullptr},
};

LineHandler findLineCommand(const wxString& name)
{
    for (const LineCommand* cmd = lineCommands; cmd->name[0]; ++cmd)
    {
        if (name == cmd->name)
            return cmd->handler;
    }
    return nullptr;
}

void dispatchLine(PatchTableRef& table, const wxString& line)
{
    wxString key, value;
    if (!parseAssignment(line, key, value))
        return; // comment line
    // A "patch" key with an empty value thus reaches the parser as the single field "patch" and is
    // reported as having too few parameters.
    if (value.empty())
        value = key;
    // A key that is in no table entry is passed over silently, so a file may hold other
    // assignments.
    if (LineHandler handler = findLineCommand(key))
        handler(table, key, value);
}

// Leading blanks go; a line of at most one character, or a "//" comment, becomes empty.
wxString cleanCheatLine(const wxString& line)
{
    wxString text(line);
    text.Trim(false);
    // The length is taken before trailing blanks are removed, so "x " passes this test and comes
    // out as "x".
    if (text.length() <= 1 || text.StartsWith(L"//"))
        return wxString();
    text.Trim(true);
    return text;
}

// --------------------------------------------------------------------------------------
//  Guest memory
// --------------------------------------------------------------------------------------

u8 read8(const PatchMemoryAccess& mem, u32 addr)
{
    return mem.read8(addr);
}
u16 read16(const PatchMemoryAccess& mem, u32 addr)
{
    return mem.read16(addr);
}
u32 read32(const PatchMemoryAccess& mem, u32 addr)
{
    return mem.read32(addr);
}
void write8(const PatchMemoryAccess& mem, u32 addr, u8 value)
{
    mem.write8(addr, value);
}
void write16(const PatchMemoryAccess& mem, u32 addr, u16 value)
{
    mem.write16(addr, value);
}
void write32(const PatchMemoryAccess& mem, u32 addr, u32 value)
{
    mem.write32(addr, value);
}

// Writes only when the value differs, so a patch that already holds leaves handlers untouched.
void applySimplePatch(const PatchMemoryAccess& mem, const PatchEntry& entry)
{
    switch (entry.type)
    {
        case PatchType_Byte:
            // Both sides are cut to the width of the access. With data 0x1FF the byte compared is
            // 0xFF; comparing the full data would differ every time and write on each pass.
            if (read8(mem, entry.address) != u8(entry.data))
                write8(mem, entry.address, u8(entry.data));
            break;
        case PatchType_Short:
            if (read16(mem, entry.address) != u16(entry.data))
                write16(mem, entry.address, u16(entry.data));
            break;
        case PatchType_Word:
            if (read32(mem, entry.address) != u32(entry.data))
                write32(mem, entry.address, u32(entry.data));
            break;
        case PatchType_Double:
        {
            u64 current = 0;
            mem.read64(entry.address, &current);
            if (current != entry.data)
                mem.write64(entry.address, &entry.data);
            break;
        }
        // An "extended" entry for the IOP ends up here and does nothing.
        default:
            break;
    }
}

// --------------------------------------------------------------------------------------
//  Extended codes (EE only)
// --------------------------------------------------------------------------------------

u8 eeRead8(u32 addr)
{
    return read8(patchEeMemory, addr);
}
u16 eeRead16(u32 addr)
{
    return read16(patchEeMemory, addr);
}
u32 eeRead32(u32 addr)
{
    return read32(patchEeMemory, addr);
}
// Takes the full 32 bits and drops the upper ones, so callers can pass plain arithmetic: 0xFF + 1
// stores 0x00.
void eeWrite8(u32 addr, u32 value)
{
    write8(patchEeMemory, addr, u8(value));
}
void eeWrite16(u32 addr, u32 value)
{
    write16(patchEeMemory, addr, u16(value));
}
void eeWrite32(u32 addr, u32 value)
{
    write32(patchEeMemory, addr, value);
}

// size 0 byte, 1 16-bit, 2 32-bit; other sizes write nothing.
void writeSized(u32 size, u32 addr, u32 value)
{
    if (size == 0)
        eeWrite8(addr, value);
    else if (size == 1)
        eeWrite16(addr, value);
    else if (size == 2)
        eeWrite32(addr, value);
}

// A pointer chain ends at a null (or nearly null) pointer without writing.
bool isPointer(u32 p)
{
    // The top four bits and the lowest two are ignored, so 0x20000003 counts as null while
    // 0x00100000 is a pointer.
    return (p & 0x0FFFFFFC) != 0;
}

// One step down a pointer chain; true when the chain ended (with its write when the last pointer
// was valid).
bool followPointer(ExtendedCodeState& s, u32 pointerAt, u32 offset, u32& p)
{
    p = eeRead32(pointerAt);
    // The sum wraps at 32 bits, so an offset of 0xFFFFFFF0 steps back by 16.
    s.pendingAddress = offset + p;
    // The counter has to be at least 1 on entry; from 0 it would wrap and the chain would not end.
    // At 1, this step is the last and does the write.
    if (--s.counter != 0)
        return false;
    if (isPointer(p))
        writeSized(s.pointerWriteSize, s.pendingAddress, s.value);
    return true;
}

// The source of a copy code is a physical address below 0x10000000: main RAM, or the unmapped
// range above it that reads 0. The count comes from the cheat line as it stands; a copy never goes
// past the end of the region its source starts in (a count of FFFFFFFF would otherwise run billions
// of accesses at every vsync and stop the machine).
u32 copyLength(u32 source, u32 count)
{
    const u32 regionEnd = source < EeBlock::RamSize ? EeBlock::RamSize : 0x10000000;
    // The source is below 0x10000000 because startCode masks it, so the subtraction cannot wrap. A
    // source of 0x0FFFFFF0 with a count of 0x20 copies 0x10 bytes.
    return std::min(count, regionEnd - source);
}

void completePendingCode(ExtendedCodeState& s, u32 A, u32 D)
{
    const u32 op = s.pendingOp;
    // Cleared before the work, so a code ends with this line unless a case below sets pendingOp
    // again to ask for one more.
    s.pendingOp = 0;
    switch (op)
    {
        // For 3040 and 3050 the whole word A is the 32-bit amount, and D is not used.
        case 0x3040:
            eeWrite32(s.pendingAddress, eeRead32(s.pendingAddress) + A);
            break;
        case 0x3050:
            eeWrite32(s.pendingAddress, eeRead32(s.pendingAddress) - A);
            break;
        case 0x4000:
            for (u32 i = 0; i < s.counter; ++i)
                eeWrite32(s.pendingAddress + i * s.value, A + i * D);
            break;
        case 0x5000:
            // D is the destination and A is not used. Bytes go in ascending order, so a
            // destination one byte above the source repeats the first byte through the whole
            // range.
            for (u32 i = 0, n = copyLength(s.pendingAddress, s.counter); i < n; ++i)
                eeWrite8(D + i, eeRead8(s.pendingAddress + i));
            break;
        case 0x6000:
            if (s.value == 0)
            {
                const u32 p = eeRead32(s.pendingAddress);
                // A sets both the width and the scaled index. A = 0x10 writes a byte at p + 0x10,
                // A = 0x200 writes 16 bits at p + 0x400, and A = 0x1000 writes 32 bits at p +
                // 0x4000.
                const u32 size = (A < 0x100) ? 0 : (A < 0x1000) ? 1 : 2;
                if (isPointer(p))
                    writeSized(size, p + A * (1u << size), D);
            }
            else
            {
                // Low half of A: the number of pointers to follow. Zero is raised to 1, because
                // followPointer decrements before it tests. Bits 16-19 give the width of the final
                // write, whose value came with the first line.
                s.counter = A & 0xFFFF;
                if (s.counter == 0)
                    s.counter = 1;
                s.pointerWriteSize = (A >> 16) & 0xF;
                u32 p;
                // Another line is needed only if the chain is unfinished and this pointer was
                // usable. With A = 0x00020002, this line takes the first of two steps and the next
                // line's A is the offset of the second, which does a 32-bit write.
                if (!followPointer(s, s.pendingAddress, D, p) && isPointer(p))
                    s.pendingOp = 0x6001;
            }
            break;
        case 0x6001:
        {
            u32 p;
            // A continuation line carries two offsets, A and then D. When the step with A finishes
            // the chain, the short circuit leaves D unused; if both steps leave the counter above
            // zero, the next line continues in the same way.
            if (!followPointer(s, s.pendingAddress & 0x0FFFFFFF, A, p) &&
                !followPointer(s, s.pendingAddress, D, p))
                s.pendingOp = 0x6001;
            break;
        }
        default:
            break;
    }
}

// The 16-bit conditional of the address-digit forms: skip the next code when the value differs.
void conditionalSkip16(ExtendedCodeState& s, u32 addr, u32 D)
{
    const u32 form = D & 0xFFFF0000;
    if (form == 0x00000000 || form == 0x00100000 || form == 0x00200000 || form == 0x00300000)
    {
        if (eeRead16(addr) != (D & 0xFFFF))
            s.skipCount = 1;
    }
}

// Here D holds the address and A the operation and amount: 30000005 00100000 adds 5 to the byte at
// 0x100000. An A that matches no form below is treated as a conditional on its own low 28 bits.
void startIncrementCode(ExtendedCodeState& s, u32 A, u32 D, u32 addr)
{
    const u32 form = A & 0xFFFF0000;
    if (form == 0x30000000)
        eeWrite8(D, eeRead8(D) + (A & 0xFF));
    else if (form == 0x30100000)
        eeWrite8(D, eeRead8(D) - (A & 0xFF));
    else if (form == 0x30200000)
        eeWrite16(D, eeRead16(D) + (A & 0xFFFF));
    else if (form == 0x30300000)
        eeWrite16(D, eeRead16(D) - (A & 0xFFFF));
    else if (A == 0x30400000 || A == 0x30500000)
    {
        // A 32-bit amount does not fit beside the operation, so it comes as the next line's first
        // word. The shift turns 0x30400000 into the 0x3040 that completePendingCode switches on.
        s.pendingOp = A >> 16;
        s.pendingAddress = D;
    }
    else
        conditionalSkip16(s, addr, D);
}

void bitwiseCode(u32 addr, u32 D)
{
    // This digit picks operation and width together, and the operand sits in the low bits. The
    // selector needs no masking, since the write drops it: D = 0x00100003 ORs the 16-bit value
    // with 3.
    switch (D & 0x00F00000)
    {
        case 0x000000:
            eeWrite8(addr, eeRead8(addr) | D);
            break;
        case 0x100000:
            eeWrite16(addr, eeRead16(addr) | D);
            break;
        case 0x200000:
            eeWrite8(addr, eeRead8(addr) & D);
            break;
        case 0x300000:
            eeWrite16(addr, eeRead16(addr) & D);
            break;
        case 0x400000:
            eeWrite8(addr, eeRead8(addr) ^ D);
            break;
        case 0x500000:
            eeWrite16(addr, eeRead16(addr) ^ D);
            break;
        default:
            break;
    }
}

void startCode(ExtendedCodeState& s, u32 A, u32 D)
{
    // The top digit of A is the code type and the other seven the address: 2010A2B4 0000270F
    // writes 0x270F as 32 bits at 0x0010A2B4.
    const u32 addr = A & 0x0FFFFFFF;
    switch (A >> 28)
    {
        case 0x0:
            eeWrite8(addr, D);
            break;
        case 0x1:
            eeWrite16(addr, D);
            break;
        case 0x2:
            eeWrite32(addr, D);
            break;
        case 0x3:
            startIncrementCode(s, A, D, addr);
            break;
        case 0x4:
            // Nothing is written yet; the data comes with the next line. The upper half of D is
            // the number of writes, the lower half the step in 32-bit words, kept here in bytes.
            s.pendingOp = 0x4000;
            s.pendingAddress = addr;
            s.counter = D >> 16;
            s.value = (D & 0xFFFF) * 4;
            break;
        case 0x5:
            s.pendingOp = 0x5000;
            s.pendingAddress = addr;
            // Kept as given; copyLength limits it when the copy runs.
            s.counter = D;
            break;
        case 0x6:
            s.pendingOp = 0x6000;
            s.pendingAddress = addr;
            s.value = D;
            // The next line supplies the real count, or needs none when the value is zero.
            s.counter = 0;
            break;
        case 0x7:
            bitwiseCode(addr, D);
            break;
        case 0xE:
            // E0020001 00100000 compares the 16-bit value at 0x100000 with 1 and, if they differ,
            // skips the next two extended entries. The count has 12 bits, so at most 4095 are
            // skipped. With either of D's top two bits set there is no test and no skip.
            if ((D & 0xC0000000) == 0 && eeRead16(D & 0x0FFFFFFF) != (A & 0xFFFF))
                s.skipCount = (A >> 16) & 0xFFF;
            break;
        case 0xF:
            break;
        // Leading digits 8 to D come here: D0100000 00000001 skips the next extended entry unless
        // the 16-bit value at 0x100000 is 1.
        default:
            conditionalSkip16(s, addr, D);
            break;
    }
}

void runExtendedCode(u32 A, u32 D)
{
    ExtendedCodeState& s = extendedCodeState;
    // Skipping comes before everything else and counts entries, not codes: each line of a two-line
    // code uses up one. Only enabled EE entries of type "extended" get here, so plain entries in
    // between neither use up a skip nor are skipped.
    if (s.skipCount > 0)
        --s.skipCount;
    else if (s.pendingOp != 0)
        completePendingCode(s, A, D);
    else
        startCode(s, A, D);
}

void applyTable(const PatchEntry* table, int count, u32 place)
{
    for (int i = 0; i < count; ++i)
    {
        // Entries run in table order. The lines of a multi-line code need the same place value,
        // since a pending code takes the next extended entry that runs, whichever it is.
        if (table[i].place == place)
            applyPatch(table[i]);
    }
}
} // namespace

// --------------------------------------------------------------------------------------
//  Public interface
// --------------------------------------------------------------------------------------

int loadPatchesFromGameDatabase(const GameRecord& game, const wxString& crcText)
{
    // Reset before any early return, so a game without patches does not keep those of the previous
    // one. Old slots stay in the table but lie beyond the count.
    patchCount = 0;
    if (game.id.empty())
        return 0;

    const wxString generic = L"[patches]";
    // A crcText of 1A2B3C4D gives "[patches = 1A2B3C4D]". Record keys are compared without regard
    // to case, so the hexadecimal digits may be in either case.
    const wxString key =
        crcText.empty() ? generic : wxString::Format(L"[%s%s%s]", L"patches", L" = ", crcText);
    wxString block;
    // A block for this CRC replaces the generic one; the two are not merged.
    if (game.KeyExists(key))
        block = game.GetString(key);
    else if (game.KeyExists(generic))
        block = game.GetString(generic);
    else
        return 0;

    PatchTableRef table{patchTable, patchCount, MaxPatches, L"Maximum number of patches reached"};
    wxArrayString lines;
    SplitString(lines, block, L"\n");
    for (const wxString& line : lines)
    {
        if (!line.empty())
            dispatchLine(table, line);
    }
    return patchCount;
}

int loadCheatsFromFile(const wxString& crcText)
{
    cheatCount = 0;

    wxTextFile file;
    {
        wxLogNull quiet; // a missing file is reported below, not through the wx log
        // The path is relative, so the file is looked for under the process's current directory,
        // for example cheats/1A2B3C4D.pnach.
        if (!file.Open(L"cheats/" + crcText + L".pnach"))
        {
            Console.WriteLine(6, L"No cheats found. Resuming execution without cheats...");
            return 0;
        }
    }

    Console.WriteLine(1, L"Cheats found!");
    PatchTableRef table{cheatTable, cheatCount, MaxCheats, L"Maximum number of cheats reached"};
    for (size_t i = 0; i < file.GetLineCount(); ++i)
    {
        const wxString line = cleanCheatLine(file[i]);
        if (!line.empty())
            dispatchLine(table, line);
    }
    Console.WriteLine(L"Cheats Loaded: %d", cheatCount);
    return cheatCount;
}

void applyPatches(u32 place)
{
    applyTable(patchTable, patchCount, place);
}

void applyCheats(u32 place)
{
    applyTable(cheatTable, cheatCount, place);
}

void applyPatch(const PatchEntry& entry)
{
    if (!entry.enabled)
        return;
    if (entry.cpu == PatchCpu_EE)
    {
        // For an extended entry, the address field and the low 32 bits of the data are the two
        // words of a code line, not a plain address and value.
        if (entry.type == PatchType_Extended)
            runExtendedCode(entry.address, u32(entry.data));
        else
            applySimplePatch(patchEeMemory, entry);
    }
    else if (entry.cpu == PatchCpu_IOP && entry.type != PatchType_Double)
    {
        applySimplePatch(patchIopMemory, entry);
    }
}
