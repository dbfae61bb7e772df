/*
 * Runs one drive command to completion: cdvdSCommand zeroes the first result byte and dispatches
 * on the code, and the handler takes its arguments from cdvdState.param, fills cdvdState.result
 * and sets the answer's length through setResults. Stored data goes through the NVM and MEC
 * functions, which throw CannotCreateStream when a file cannot be created or opened. The
 * configuration commands span several calls: 0x40 chooses mode, area and block count, 0x41 or 0x42
 * then moves one 16-byte block per call, and 0x43 clears that state.
 */
#include "CDVD/CdvdSCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Boot/BiosImage.h"
#include "CDVD/CdvdDrive.h"
#include "CDVD/DiscSource.h"
#include "System/AppConfigPaths.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/FileReplace.h"
#include "Utilities/Path.h"

namespace
{
// Where the blocks lie in the NVM file; the layout changed with BIOS version 1.70 (0x146).
struct NvmLayout
{
    // Byte offsets of the three configuration areas, indexed by area number.
    u32 config[3];
    u32 mechaconBlock; // S-command 0x03, sub-commands 0x44-0x45
    u32 block12;       // S-commands 0x12-0x13
    u32 block17;       // S-commands 0x17-0x18
    u32 regionParams;  // S-commands 0x36, 0x3E
    u32 block37;       // S-commands 0x37-0x38
};
constexpr NvmLayout OldLayout = {{0x280, 0x300, 0x200}, 0x1C8, 0x1C0, 0x1A0, 0x180, 0x198};
constexpr NvmLayout NewLayout = {{0x270, 0x2B0, 0x200}, 0x1C8, 0x1E0, 0x1B0, 0x180, 0x198};
// Blocks of 16 bytes per area. In NewLayout the areas adjoin: area 2 fills 0x200-0x26F (7 blocks),
// area 0 0x270-0x2AF (4), area 1 0x2B0-0x2CF (2).
constexpr u32 ConfigAreaBlocks[3] = {4, 2, 7};
constexpr u32 ConfigBlockBytes = 16;

const wchar_t* const RegionNames[8] = {L"Japan", L"USA",    L"Europe", L"Oceania",
                                       L"Asia",  L"Russia", L"China",  L"Mexico"};

// The first byte is also the region index that regionParams uses, so the substitute answers as
// Oceania, index 3.
constexpr u8 MecSubstitute[4] = {0x03, 0x06, 0x02, 0x00};

// The version is signed with -1 for none; compared unsigned, none takes the newer layout.
const NvmLayout& nvmLayout()
{
    return static_cast<u32>(BiosVersion) < 0x146 ? OldLayout : NewLayout;
}

// A file kept beside the BIOS image, with the contents it gets when it has to be created. The size
// describes those contents; an existing file may have another length.
struct ConsoleFile
{
    const wchar_t* extension;
    const wchar_t* missingWarning;
    const u8* blank;
    u32 size;
};

const u8 BlankNvm[CdvdNvmSize] = {};
constexpr ConsoleFile NvmFile = {L"nvm", L"NVM File Not Found, Creating Blank File", BlankNvm, CdvdNvmSize};
constexpr ConsoleFile MecFile = {L"mec", L"MEC File Not Found, creating substitute...", MecSubstitute, 4};

using FileHandle = std::unique_ptr<FILE, int (*)(FILE*)>;

// The file's path, created first when it is missing.
wxString consoleFilePath(const ConsoleFile& file)
{
    const wxString path = Path::ReplaceExtension(AppConfigPaths::BiosFilePath(), file.extension);
    // A negative size means missing. An existing empty file has size 0 and is used as it stands.
    if (Path::GetFileSize(path) >= 0)
        return path;
    Console.WriteWarning(file.missingWarning);
    wxString error;
    if (!replaceFileContents(path, file.blank, file.size, error))
        throw Exception::CannotCreateStream(path).SetDiagMsg(error);
    return path;
}

void readConsoleFile(const ConsoleFile& file, u8* dst, u32 offset, u32 bytes)
{
    const wxString path = consoleFilePath(file);
    FileHandle f(std::fopen(path.fn_str(), "rb"), std::fclose);
    if (!f)
        throw Exception::CannotCreateStream(path).SetDiagMsg(L"The file cannot be opened for reading.");
    // A short read is accepted, so the count is dropped; the negation is there because a plain
    // void cast does not silence GCC's unused-result warning.
    if (std::fseek(f.get(), long(offset), SEEK_SET) == 0)
        (void)!std::fread(dst, 1, bytes, f.get());
}

// Returns how many of the bytes lie inside the NVM: offset 1020 with 8 bytes gives 4, offset 1024
// gives 0. Testing the offset first keeps the subtraction from wrapping.
u32 clampNvmRange(u32 offset, u32 bytes)
{
    return offset >= CdvdNvmSize ? 0 : std::min(bytes, CdvdNvmSize - offset);
}

u8& result(int i)
{
    return cdvdState.result[i];
}

const u8* params(int from)
{
    return cdvdState.param + from;
}

// Clears status bit 0x40 and rewinds the answer to its first byte. The result bytes themselves are
// untouched, so a handler may call this before or after filling them.
void setResults(u8 count)
{
    cdvdState.sCommandStatus &= static_cast<u8>(~0x40);
    cdvdState.resultCount = count;
    cdvdState.resultPos = 0;
}

// Two decimal digits, one per nibble: 59 becomes 0x59. The value must be below 100 to fit.
u8 toBcd(u8 value)
{
    return static_cast<u8>(((value / 10) << 4) | (value % 10));
}

// Digits above 9 are not rejected: 0x59 gives 59, but 0xFF gives 165.
u8 fromBcd(u8 value)
{
    return static_cast<u8>((value >> 4) * 10 + (value & 0x0F));
}

// The clock is kept in binary and answered in BCD. result(0) keeps the zero set by cdvdSCommand,
// which makes eight bytes in all.
void readClock()
{
    const u8* clock = cdvdState.clock;
    result(1) = toBcd(clock[CdvdClock_Second]);
    result(2) = toBcd(clock[CdvdClock_Minute]);
    result(3) = toBcd(clock[CdvdClock_Hour]);
    result(4) = 0;
    result(5) = toBcd(clock[CdvdClock_Day]);
    result(6) = toBcd(clock[CdvdClock_Month]);
    result(7) = toBcd(clock[CdvdClock_Year]);
}

// From the last seven parameter bytes written; fewer than seven take the buffer's first seven.
void setClock()
{
    const u8 n = cdvdState.paramPos;
    // With eight bytes written, the time starts at the second one.
    const u8* p = params(n >= 7 ? n - 7 : 0);
    u8* clock = cdvdState.clock;
    clock[CdvdClock_Second] = fromBcd(p[0]);
    // The remainder brings an out-of-range value back into the hour: 0x75 decodes to 75 and is
    // stored as 15.
    clock[CdvdClock_Minute] = static_cast<u8>(fromBcd(p[1]) % 60);
    clock[CdvdClock_Hour] = static_cast<u8>(fromBcd(p[2]) % 24);
    // p[3] is ignored; readClock likewise answers zero in that place.
    clock[CdvdClock_Hour + 1] = 0;
    clock[CdvdClock_Day] = fromBcd(p[4]);
    // The top bit is dropped before decoding, so 0x92 is taken as 0x12, month 12.
    clock[CdvdClock_Month] = fromBcd(p[5] & 0x7F);
    clock[CdvdClock_Year] = fromBcd(p[6]);
}

// Answers a status byte and the ten bytes of CdvdSubQ. The record starts zeroed, so a source that
// fails without filling it yields zeros.
void subQ()
{
    CdvdSubQ q = {};
    const s32 answer = cdvdSource->readSubQ(cdvdState.sector, &q);
    std::memcpy(&result(1), &q, sizeof(q));
    result(0) = answer == -1 ? 0x80 : static_cast<u8>(answer);
    setResults(11);
}

void trayChanged()
{
    // Kept between commands, since the answer is relative to the previous call: a tray opened and
    // closed again in between reads as unchanged.
    static bool lastTrayOpen = false;
    result(0) = cdvdTrayOpen != lastTrayOpen ? 1 : 0;
    lastTrayOpen = cdvdTrayOpen;
    setResults(1);
}

// High byte first: parameters 0x01, 0x23 name word 0x123, at byte 0x246. Two bytes can address far
// more than the 512 words present, so callers check the range.
u32 nvmWordAddress()
{
    return cdvdState.param[0] * 256u + cdvdState.param[1];
}

void readNvmWord()
{
    const u32 a = nvmWordAddress();
    if (a >= CdvdNvmSize / 2)
    {
        result(0) = 0xFF;
        setResults(1);
        return;
    }
    // Seeded from the result buffer because a short file leaves bytes unread. The file holds the
    // low byte first and the answer the high byte first: 34 12 in the file is answered as 12 34.
    u8 word[2] = {result(2), result(1)};
    cdvdReadNvm(word, 2 * a, 2);
    result(1) = word[1];
    result(2) = word[0];
    setResults(3);
}

void writeNvmWord()
{
    const u32 a = nvmWordAddress();
    if (a >= CdvdNvmSize / 2)
        result(0) = 0xFF;
    else
    {
        // Swapped to low byte first, the order readNvmWord undoes.
        const u8 word[2] = {cdvdState.param[3], cdvdState.param[2]};
        cdvdWriteNvm(word, 2 * a, 2);
    }
    setResults(1);
}

void mechacon()
{
    switch (cdvdState.param[0])
    {
        case 0x00:
            // The version starts at result(0), so this answer has no separate status byte.
            cdvdReadMec(&result(0));
            setResults(4);
            break;
        case 0x44:
            cdvdWriteNvm(params(1), nvmLayout().mechaconBlock, 8);
            setResults(1);
            break;
        case 0x45:
            cdvdReadNvm(&result(1), nvmLayout().mechaconBlock, 8);
            setResults(9);
            break;
        case 0xFD:
        {
            static const u8 answer[6] = {0x00, 0x04, 0x12, 0x10, 0x01, 0x30};
            std::memcpy(&result(0), answer, sizeof(answer));
            setResults(6);
            break;
        }
        default:
            result(0) = 0x80;
            setResults(1);
            Console.WriteLine("*Unknown Mecacon Command param[0]=%02X", cdvdState.param[0]);
            break;
    }
}

void regionParams()
{
    // The order matters: the four version bytes land in result(1) to result(4), and the NVM block
    // then overwrites the last two. Reversed, they would destroy the block's start.
    cdvdReadMec(&result(1));
    cdvdReadNvm(&result(3), nvmLayout().regionParams, 8);
    const u8 index = result(1);
    // The ninth byte stays zero and ends the string, as the stored eight need no terminator.
    char text[9] = {};
    std::memcpy(text, &result(3), 8);
    Console.WriteLine(L"REGION PARAMS = %s %s", index < 8 ? RegionNames[index] : L"(unknown region)",
                      wxString(text, wxConvISO8859_1).wc_str());
    // The index becomes a single bit: 3 gives 0x08. An index of 8 or more gives 0.
    result(1) = index < 8 ? static_cast<u8>(1u << index) : 0;
    result(2) = 0;
    std::memset(&result(11), 0, 4);
    setResults(15);
}

// The area's file offset and how many blocks it holds; an area above 2 lies where area 1 does
// and reaches to the end of the file.
void configArea(u32& offset, u32& blocks)
{
    const u8 area = cdvdState.configArea;
    offset = nvmLayout().config[area <= 2 ? area : 1];
    // For an area above 2, the old layout leaves (1024 - 0x300) / 16 = 16 blocks and the new one
    // (1024 - 0x2B0) / 16 = 21.
    blocks = area <= 2 ? ConfigAreaBlocks[area] : (CdvdNvmSize - offset) / ConfigBlockBytes;
}

void readConfigBlock()
{
    setResults(16);
    // Reading requires mode 0; in another mode the answer is 0x80 followed by zeros.
    if (cdvdState.configMode != 0)
    {
        result(0) = 0x80;
        std::memset(&result(1), 0, 15);
        return;
    }
    const u32 index = cdvdState.configBlockIndex;
    // Also ends reads after closeConfig, which leaves the mode at 0 but the count at 0 too.
    if (index >= cdvdState.configBlockCount)
        return;
    u32 offset, blocks;
    configArea(offset, blocks);
    // The opened count may exceed the area: area 1 opened with 5 blocks gives 2 from the file,
    // then 3 of zeros, each advancing the index.
    if (index >= blocks)
        std::memset(&result(0), 0, ConfigBlockBytes);
    else
        cdvdReadNvm(&result(0), offset + index * ConfigBlockBytes, ConfigBlockBytes);
    cdvdState.configBlockIndex++;
}

void writeConfigBlock()
{
    setResults(1);
    const u32 index = cdvdState.configBlockIndex;
    u32 offset, blocks;
    configArea(offset, blocks);
    // The area's own limit protects its neighbour: in NewLayout, block 7 of area 2 would fall on
    // 0x270, where area 0 starts. A refused write still answers zero.
    if (cdvdState.configMode != 1 || index >= cdvdState.configBlockCount || index >= blocks)
        return;
    cdvdWriteNvm(params(0), offset + index * ConfigBlockBytes, ConfigBlockBytes);
    cdvdState.configBlockIndex++;
}

// The parameters are stored unchecked; configArea and the block functions apply the limits on use.
void openConfig()
{
    cdvdState.configMode = cdvdState.param[0];
    cdvdState.configArea = cdvdState.param[1];
    cdvdState.configBlockCount = cdvdState.param[2];
    cdvdState.configBlockIndex = 0;
    setResults(1);
}

void closeConfig()
{
    cdvdState.configMode = 0;
    cdvdState.configArea = 0;
    cdvdState.configBlockCount = 0;
    cdvdState.configBlockIndex = 0;
    setResults(1);
}

// The list replaces result(0) as well, so its first byte stands where other answers have their
// status.
void fixedAnswer(std::initializer_list<u8> bytes)
{
    std::copy(bytes.begin(), bytes.end(), &result(0));
    setResults(static_cast<u8>(bytes.size()));
}
} // namespace

void cdvdReadNvm(u8* dst, u32 offset, u32 bytes)
{
    bytes = clampNvmRange(offset, bytes);
    // An empty range returns without touching, or creating, the file.
    if (bytes)
        readConsoleFile(NvmFile, dst, offset, bytes);
}

void cdvdWriteNvm(const u8* src, u32 offset, u32 bytes)
{
    bytes = clampNvmRange(offset, bytes);
    if (!bytes)
        return;
    const wxString path = consoleFilePath(NvmFile);
    const s64 size = Path::GetFileSize(path);
    // Large enough for both the old contents and the new range: writing 8 bytes at 0x1C8 to a
    // 100-byte file gives 464 bytes, with zeros in the gap. Bytes beyond the NVM size in a longer
    // file are kept.
    std::vector<u8> image(static_cast<size_t>(std::max<s64>(size, offset + bytes)), 0);
    FileHandle f(std::fopen(path.fn_str(), "rb"), std::fclose);
    if (!f)
        throw Exception::CannotCreateStream(path).SetDiagMsg(L"The file cannot be opened for reading.");
    (void)!std::fread(image.data(), 1, image.size(), f.get());
    // Closed before the rename puts the new file in its place.
    f.reset();
    std::memcpy(image.data() + offset, src, bytes);
    wxString error;
    if (!replaceFileContents(path, image.data(), image.size(), error))
        throw Exception::CannotCreateStream(path).SetDiagMsg(error);
}

void cdvdReadMec(u8* version)
{
    readConsoleFile(MecFile, version, 0, 4);
}

void cdvdSCommand(u8 command)
{
    cdvdState.sCommand = command;
    // The default answer; handlers with nothing else to report just set a count of 1.
    result(0) = 0;
    const NvmLayout& layout = nvmLayout();
    switch (command)
    {
        case 0x02:
            subQ();
            break;
        case 0x03:
            mechacon();
            break;
        case 0x05:
            trayChanged();
            break;
        case 0x06:
            if (cdvdState.param[0] == 0)
                cdvdVirtualTrayOpen();
            else
                cdvdVirtualTrayClose();
            result(0) = 0;
            setResults(1);
            break;
        case 0x08:
            readClock();
            setResults(8);
            break;
        case 0x09:
            setClock();
            setResults(1);
            break;
        case 0x0A:
            readNvmWord();
            break;
        case 0x0B:
            writeNvmWord();
            break;
        case 0x0F:
        case 0x14:
        case 0x16:
        case 0x1B:
        case 0x1C:
        case 0x24:
        case 0x29:
        case 0x31:
            setResults(1);
            break;
        case 0x12:
            cdvdReadNvm(&result(1), layout.block12, 8);
            setResults(9);
            break;
        case 0x13:
            cdvdWriteNvm(params(1), layout.block12, 8);
            setResults(1);
            break;
        case 0x15:
            fixedAnswer({5});
            break;
        case 0x17:
            // The first parameter is a byte offset into the block. Even at 255 the range ends at
            // 0x1B0 + 263 = 695, inside the file.
            cdvdReadNvm(&result(1), layout.block17 + cdvdState.param[0], 8);
            setResults(9);
            break;
        case 0x18:
            cdvdWriteNvm(params(1), layout.block17 + cdvdState.param[0], 8);
            setResults(1);
            break;
        case 0x1A:
            fixedAnswer({1});
            break;
        case 0x1E:
            fixedAnswer({0x00, 0x14, 0x00, 0x00, 0x00});
            break;
        case 0x20:
            fixedAnswer({0x00, 0x01, 0x00});
            break;
        case 0x22:
            fixedAnswer({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
            break;
        case 0x32:
            setResults(2);
            break;
        case 0x36:
            regionParams();
            break;
        case 0x37:
            cdvdReadNvm(&result(1), layout.block37, 8);
            setResults(9);
            break;
        case 0x38:
            cdvdWriteNvm(params(0), layout.block37, 8);
            setResults(1);
            break;
        case 0x3E:
            // The two leading parameters are not stored; the eight bytes after them are what 0x36
            // returns from result(3) on.
            cdvdWriteNvm(params(2), layout.regionParams, 8);
            setResults(1);
            break;
        case 0x40:
            openConfig();
            break;
        case 0x41:
            readConfigBlock();
            break;
        case 0x42:
            writeConfigBlock();
            break;
        case 0x43:
            closeConfig();
            break;
        default:
            // An unknown command is logged and still answered with one zero byte.
            setResults(1);
            Console.WriteLine("SCMD Unknown %x", command);
            break;
    }
    // Reset after the dispatch because setClock needs paramPos to find its bytes.
    cdvdState.paramPos = 0;
    cdvdState.paramCount = 0;
}
