// The built-in memory-card component: cards are plain image files, opened "r+b" on every resume of
// the emulation and closed on every suspend. An image behaves like the card's flash memory: erased
// bytes are 0xFF, a save can only clear bits, an erase sets a whole block back to 0xFF.
//
// The files are unbuffered, so every save and erase has reached the file when the SIO gets its
// answer: a crashed or killed emulator loses at most the one in flight.
#include "MemoryCardFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <vector>

#include "App/AppConfig.h"
#include "Dialogs/MessageBoxes.h"
#include "System/Config.h"
#include "System/McdComponent.h"
#include "Utilities/Console.h"
#include "Utilities/SafeArray.h"
#include "Utilities/Translation.h"
#include "App/WindowsServices.h"

namespace
{
constexpr uint SlotCount = 8;
constexpr u32 PageBytes = 528;
constexpr uint BlocksPerMB = 128;
// The checksum runs over whole groups of four erase blocks.
constexpr u32 CrcChunkBytes = 4 * McdEraseBlockBytes;

// The slot index of a port (0-1) and a slot on it (0-3); -1 for anything else.
int slotIndex(u32 port, u32 slot)
{
    if (port > 1 || slot > 3)
        return -1;
    if (slot == 0)
        return static_cast<int>(port);
    return static_cast<int>(port == 0 ? slot + 1 : slot + 4);
}

// First-generation images are known by their size alone; their data starts after a header.
u32 headerBytesForSize(u64 length)
{
    if (length == 0x20040)
        return 64;
    if (length == 0x20F40)
        return 3904;
    return 0;
}

const u8* erasedBlock()
{
    static const std::vector<u8> block(McdEraseBlockBytes, 0xFF);
    return block.data();
}

// The length of the file at the path; 0 when it cannot be read.
u64 fileLength(const wxString& path)
{
    struct stat info;
    if (::stat(path.fn_str(), &info) != 0)
        return 0;
    return static_cast<u64>(info.st_size);
}

struct CardFile
{
    std::FILE* file = nullptr;
    wxString name;
    u64 length = 0;
    // Added to every address: the header of a first-generation image.
    u32 shift = 0;

    // Closing the file lets its lock go.
    void close()
    {
        if (file)
            std::fclose(file);
        file = nullptr;
        name.clear();
        length = 0;
        shift = 0;
    }

    bool seek(u64 address) { return ::fseeko(file, static_cast<off_t>(address + shift), SEEK_SET) == 0; }

    // A save or erase that did not reach the file: the SIO refuses the guest's write, and the log
    // says which file and why.
    bool failedWrite(const wxString& reason) const
    {
        Console.WriteError(L"(FileMcd) Failed to write to memory card file %s: %s", name.wc_str(),
                           reason.wc_str());
        return false;
    }
    bool failedWrite() const
    {
        char text[256];
        const int error = errno;
        return failedWrite(wxString::FromUTF8(strerror_r(error, text, sizeof text)));
    }

    // Whether bytes at the address lie inside the image: a save or erase beyond it would grow the
    // file, and the guest chooses the address.
    bool holds(u64 address, u64 bytes) const { return address + shift + bytes <= length; }

    // Writes the bytes at the address and hands them to the system before returning.
    bool write(u64 address, const u8* data, size_t bytes)
    {
        if (!seek(address))
            return failedWrite();
        errno = 0;
        const size_t written = std::fwrite(data, 1, bytes, file);
        if (std::fflush(file) != 0 || written != bytes)
            return errno ? failedWrite() : failedWrite(L"the write stopped short");
        return true;
    }
};

class FileMemoryCard
{
public:
    FileMemoryCard() = default;
    ~FileMemoryCard() { Close(); }
    FileMemoryCard(const FileMemoryCard&) = delete;
    FileMemoryCard& operator=(const FileMemoryCard&) = delete;

    void Open();
    void Close()
    {
        for (CardFile& card : m_cards)
            card.close();
    }

    s32 IsPresent(u32 port, u32 slot) { return cardAt(port, slot) != nullptr; }
    void GetSizeInfo(u32 port, u32 slot, McdSizeInfo& info);
    s32 Read(u32 port, u32 slot, u8* dest, u32 address, int size);
    s32 Save(u32 port, u32 slot, const u8* src, u32 address, int size);
    s32 EraseBlock(u32 port, u32 slot, u32 address);
    u64 GetCRC(u32 port, u32 slot);

private:
    CardFile m_cards[SlotCount];
    SafeArray<u8> m_mergeBuffer;

    // The open card of the slot; null for a disabled card.
    CardFile* cardAt(u32 port, u32 slot)
    {
        const int index = slotIndex(port, slot);
        return index >= 0 && m_cards[index].file ? &m_cards[index] : nullptr;
    }

    void openSlot(uint index);
};

wxString disabledCardText(uint index)
{
    return wxString::Format(
        TranslateMessageKey(
            L".Popup:Mcd:HasBeenDisabled",
            L"The memory card in slot %d has been automatically disabled.  You can correct the "
            L"problem\nand re-enable the memory card at any time using Config:Memory cards from "
            L"the main menu."),
        int(index));
}

void FileMemoryCard::Open()
{
    for (uint index = 0; index < SlotCount; ++index)
    {
        m_cards[index].close();
        if (index >= 2 && index <= 4 && !emuConfig.MultitapPort0_Enabled)
            continue;
        if (index >= 5 && !emuConfig.MultitapPort1_Enabled)
            continue;
        openSlot(index);
    }
}

void FileMemoryCard::openSlot(uint index)
{
    const wxString path = AppConfig::McdFilePath(index);
    wxString text = path;
    bool usable = true;
    if (!appConfig || appConfig->Mcd[index].Filename.GetFullName().IsEmpty())
    {
        text += L" [empty filename]";
        usable = false;
    }
    if (!appConfig || !appConfig->Mcd[index].Enabled)
    {
        text += L" [disabled]";
        usable = false;
    }
    Console.WriteLine(usable ? 1 : 6, L"McdSlot %u: %s", index, text.wc_str());
    if (!usable)
        return;

    if (fileLength(path) == 0 && !CreateBlankCardFile(path, 8))
    {
        Popup::Alert(wxString::Format(GetTranslation(L"Could not create a memory card file: \n\n%s\n\n"),
                                      path.wc_str()) +
                         disabledCardText(index),
                     L"TAVRO Message");
        return;
    }
    NTFS_CompressFile(path, appConfig->McdCompressNTFS);

    CardFile& card = m_cards[index];
    card.file = std::fopen(path.fn_str(), "r+b");
    if (!card.file)
    {
        Popup::Alert(wxString::Format(GetTranslation(L"Access denied to memory card file: \n\n%s\n\n"),
                                      path.wc_str()) +
                         disabledCardText(index),
                     L"TAVRO Message");
        return;
    }
    // Two machines writing one card corrupt it: the lock, held while the card is open, keeps a
    // second instance (or a second slot naming the same file) off it.
    if (::flock(fileno(card.file), LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        char reason[256];
        const wxString why =
            error == EWOULDBLOCK
                ? wxString(GetTranslation(L"The file is in use by another running copy of the "
                                          L"program, or by another card slot."))
                : wxString::FromUTF8(strerror_r(error, reason, sizeof reason));
        std::fclose(card.file);
        card.file = nullptr;
        Console.WriteError(L"(FileMcd) Cannot lock memory card file %s: %s", path.wc_str(), why.wc_str());
        Popup::Alert(wxString::Format(GetTranslation(L"Memory card file is in use: \n\n%s\n\n%s\n\n"),
                                      path.wc_str(), why.wc_str()) +
                         disabledCardText(index),
                     L"TAVRO Message");
        return;
    }
    std::setvbuf(card.file, nullptr, _IONBF, 0);
    card.name = path;
    struct stat info;
    card.length = ::fstat(fileno(card.file), &info) == 0 ? static_cast<u64>(info.st_size) : 0;
    card.shift = headerBytesForSize(card.length);
}

void FileMemoryCard::GetSizeInfo(u32 port, u32 slot, McdSizeInfo& info)
{
    info.SectorSize = 512;
    info.EraseBlockSizeInSectors = 16;
    const CardFile* card = cardAt(port, slot);
    const u64 sectors = card ? card->length / PageBytes : 16384;
    info.McdSizeInSectors = static_cast<u32>(std::min<u64>(sectors, 0xFFFFFFFFu));
}

s32 FileMemoryCard::Read(u32 port, u32 slot, u8* dest, u32 address, int size)
{
    CardFile* card = cardAt(port, slot);
    if (!card)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteError("(FileMcd) Ignoring attempted read from disabled card.");
        if (size > 0)
            std::memset(dest, 0, static_cast<size_t>(size));
        return 1;
    }
    if (size <= 0 || !card->seek(address))
        return 0;
    // Past the file's end the read stops short and the rest of the destination is left as it was.
    return std::fread(dest, 1, static_cast<size_t>(size), card->file) > 0;
}

s32 FileMemoryCard::Save(u32 port, u32 slot, const u8* src, u32 address, int size)
{
    CardFile* card = cardAt(port, slot);
    if (!card)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteError("(FileMcd) Ignoring attempted save/write to disabled card.");
        return 1;
    }
    if (size <= 0)
        return 0;
    if (!card->holds(address, static_cast<u64>(size)))
        return card->failedWrite(L"the address lies beyond the end of the card image");
    if (!card->seek(address))
        return card->failedWrite();

    if (m_mergeBuffer.GetLength() < size)
        m_mergeBuffer.ExactAlloc(size);
    u8* const merged = m_mergeBuffer.GetPtr();
    const size_t bytes = static_cast<size_t>(size);
    const size_t got = std::fread(merged, 1, bytes, card->file);
    // Bytes the read did not reach (the file shrank under us) count as erased.
    std::memset(merged + got, 0xFF, bytes - got);
    for (size_t i = 0; i < bytes; ++i)
    {
        if (src[i] & ~merged[i])
            Console.WriteWarning("(FileMcd) Warning: writing to uncleared data.");
        merged[i] &= src[i];
    }
    return card->write(address, merged, bytes);
}

s32 FileMemoryCard::EraseBlock(u32 port, u32 slot, u32 address)
{
    CardFile* card = cardAt(port, slot);
    if (!card)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteError("MemoryCard: Ignoring erase for disabled card.");
        return 1;
    }
    if (!card->holds(address, McdEraseBlockBytes))
        return card->failedWrite(L"the address lies beyond the end of the card image");
    return card->write(address, erasedBlock(), McdEraseBlockBytes);
}

u64 FileMemoryCard::GetCRC(u32 port, u32 slot)
{
    CardFile* card = cardAt(port, slot);
    if (!card || !card->seek(0))
        return 0;
    std::vector<u8> chunk(CrcChunkBytes);
    u64 crc = 0;
    for (u64 n = card->length / CrcChunkBytes; n > 0; --n)
    {
        const size_t got = std::fread(chunk.data(), 1, CrcChunkBytes, card->file);
        std::memset(chunk.data() + got, 0, CrcChunkBytes - got);
        for (u32 at = 0; at < CrcChunkBytes; at += 8)
        {
            u64 word;
            std::memcpy(&word, chunk.data() + at, 8);
            crc ^= word;
        }
        if (got < CrcChunkBytes)
            break;
    }
    return crc;
}

// One instance: the entry points, immediately followed by the cards they serve.
struct FileMcdInstance : McdComponentApi
{
    FileMemoryCard cards;
};

FileMemoryCard& cardsOf(McdComponentApi* self)
{
    return static_cast<FileMcdInstance*>(self)->cards;
}

McdComponentApi* newInstance(u32 version)
{
    if (version != 8)
        return nullptr;
    FileMcdInstance* instance = new (std::nothrow) FileMcdInstance;
    if (!instance)
    {
        Console.WriteError("Allocation failed on Component_FileMcd! (out of memory?)");
        return nullptr;
    }
    McdComponentApi& api = *instance;
    api = McdComponentApi{};
    api.McdOpen = [](McdComponentApi* self, void*) { cardsOf(self).Open(); };
    api.McdClose = [](McdComponentApi* self) { cardsOf(self).Close(); };
    api.McdIsPresent = [](McdComponentApi* self, u32 port, u32 slot)
    { return cardsOf(self).IsPresent(port, slot); };
    api.McdGetSizeInfo = [](McdComponentApi* self, u32 port, u32 slot, McdSizeInfo* info)
    { cardsOf(self).GetSizeInfo(port, slot, *info); };
    api.McdRead = [](McdComponentApi* self, u32 port, u32 slot, u8* dest, u32 address, int size)
    { return cardsOf(self).Read(port, slot, dest, address, size); };
    api.McdSave = [](McdComponentApi* self, u32 port, u32 slot, const u8* src, u32 address, int size)
    { return cardsOf(self).Save(port, slot, src, address, size); };
    api.McdEraseBlock = [](McdComponentApi* self, u32 port, u32 slot, u32 address)
    { return cardsOf(self).EraseBlock(port, slot, address); };
    api.McdGetCRC = [](McdComponentApi* self, u32 port, u32 slot)
    { return cardsOf(self).GetCRC(port, slot); };
    return instance;
}

void deleteInstance(McdComponentApi* instance)
{
    delete static_cast<FileMcdInstance*>(instance);
}
} // namespace

const McdComponentLibraryApi McdComponentLibrary = {
    .NewInstance = newInstance,
    .DeleteInstance = deleteInstance,
};

wxString FileMcd_GetDefaultName(uint slot)
{
    if (slot >= SlotCount)
        return wxString();
    if (slot < 2)
        return wxString::Format(L"Mcd%03u.ps2", slot + 1);
    // Slots 2-4 are the second to fourth slots of port 0's multitap, 5-7 those of port 1's.
    return wxString::Format(L"Mcd-Multitap%u-Slot%02u.ps2", (slot - 2) / 3 + 1, (slot - 2) % 3 + 2);
}

bool CreateBlankCardFile(const wxString& path, uint sizeInMB)
{
    Console.WriteLine(L"(FileMcd) Creating new %uMB memory card: %s", sizeInMB, path.wc_str());
    std::FILE* file = std::fopen(path.fn_str(), "wb");
    if (!file)
        return false;
    for (uint block = 0; block < sizeInMB * BlocksPerMB; ++block)
    {
        if (std::fwrite(erasedBlock(), 1, McdEraseBlockBytes, file) != McdEraseBlockBytes)
        {
            std::fclose(file);
            return false;
        }
    }
    // Buffered bytes that cannot be written make the close fail.
    return std::fclose(file) == 0;
}
