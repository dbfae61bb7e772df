#pragma once

// Card files for the tests of the file-backed memory-card component: settings that point every
// slot at a folder of its own, a card image mapped into memory (so a test sees and changes the
// file's bytes directly), and MemoryCardFiles, which gives the SIO tests the face of
// MemoryCardsFake over the real component and real files made by CreateBlankCardFile.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filefn.h>
#include <wx/utils.h>

#include "App/AppConfig.h"
#include "SaveData/MemoryCardFile.h"
#include "System/Config.h"
#include "System/McdComponent.h"
#include "Utilities/Console.h"

// For its life: settings with a memory-card folder of its own in the working folder and every
// slot disabled under its default name; both multitaps off.
class CardSettingsScope
{
public:
    wxString folder;

    CardSettingsScope() : m_saved(appConfig), m_savedFlags(emuConfig.bitset)
    {
        static int counter = 0;
        folder = wxGetCwd() + wxString::Format(L"/memcards-%d", counter++);
        wxMkdir(folder);
        appConfig = new AppConfig;
        appConfig->Folders.MemoryCards = wxDirName(folder);
        for (AppConfig::McdSlotOptions& slot : appConfig->Mcd)
            slot.Enabled = false;
        emuConfig.MultitapPort0_Enabled = false;
        emuConfig.MultitapPort1_Enabled = false;
    }
    ~CardSettingsScope()
    {
        delete appConfig;
        appConfig = m_saved;
        emuConfig.bitset = m_savedFlags;
    }
    CardSettingsScope(const CardSettingsScope&) = delete;
    CardSettingsScope& operator=(const CardSettingsScope&) = delete;

    static wxString path(uint index) { return AppConfig::McdFilePath(index); }
    static void enable(uint index, bool on = true) { appConfig->Mcd[index].Enabled = on; }

private:
    AppConfig* m_saved;
    u32 m_savedFlags;
};

// For a forked child that works the cards: its console says nothing.
inline void silenceConsole()
{
    SetActiveConsoleWriter(ConsoleWriter{
        .Write = [](const wxString&) {},
        .WriteLn = [](const wxString&) {},
        .SetColor = [](ConsoleColor) {},
        .WriteStdout = [](const wxString&) {},
        .NewLine = [] {},
        .SetTitle = [](const wxString&) {},
        .Indentation = 0,
    });
}

// A card file mapped shared into memory: what the component writes shows here at once, and what
// a test writes here is what the component reads.
class CardImage
{
public:
    explicit CardImage(const wxString& path)
    {
        const int fd = ::open(path.fn_str(), O_RDWR);
        struct stat info;
        if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size == 0)
        {
            ADD_FAILURE() << "cannot map " << path.utf8_str();
            if (fd >= 0)
                ::close(fd);
            return;
        }
        m_size = static_cast<size_t>(info.st_size);
        void* at = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (at == MAP_FAILED)
        {
            ADD_FAILURE() << "cannot map " << path.utf8_str();
            m_size = 0;
            return;
        }
        m_bytes = static_cast<u8*>(at);
    }
    ~CardImage()
    {
        if (m_bytes)
            ::munmap(m_bytes, m_size);
    }
    CardImage(const CardImage&) = delete;
    CardImage& operator=(const CardImage&) = delete;

    u8* begin() const { return m_bytes; }
    u8* end() const { return m_bytes + m_size; }
    u8* data() const { return m_bytes; }
    size_t size() const { return m_size; }
    u8& operator[](size_t at) const { return m_bytes[at]; }

private:
    u8* m_bytes = nullptr;
    size_t m_size = 0;
};

// Turns every open descriptor of the file into one of /dev/full, so that each later write fails
// as on a full disk (and reads give zeros); the number of descriptors turned.
inline int failWritesTo(const wxString& path)
{
    char wanted[PATH_MAX];
    if (!::realpath(path.fn_str(), wanted))
        return 0;
    int turned = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    while (dirent* entry = fds ? ::readdir(fds) : nullptr)
    {
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0 || std::string(target, size_t(length)) != wanted)
            continue;
        const int full = ::open("/dev/full", O_RDWR);
        turned += full >= 0 && ::dup2(full, std::atoi(entry->d_name)) >= 0;
        if (full >= 0)
            ::close(full);
    }
    if (fds)
        ::closedir(fds);
    return turned;
}

// Makes a blank card of the given size in sectors with CreateBlankCardFile: whole megabytes
// rounded up, then cut to the size.
inline bool makeCardFile(const wxString& path, u32 sectors)
{
    const u64 bytes = u64(sectors) * 528;
    const uint megabytes = static_cast<uint>((sectors + 2047) / 2048);
    return CreateBlankCardFile(path, megabytes) && ::truncate(path.fn_str(), static_cast<off_t>(bytes)) == 0;
}

// The file-backed component over card files, with the face of MemoryCardsFake: every call is
// logged ("read 0 0 16896 128") and passed on to the real component.
class MemoryCardFiles
{
public:
    McdComponentApi api = {};
    std::vector<std::string> calls;

    MemoryCardFiles() : m_real(McdComponentLibrary.NewInstance(8))
    {
        current() = this;
        api.McdOpen = [](McdComponentApi*, void* arg) { real()->McdOpen(real(), arg); };
        api.McdClose = [](McdComponentApi*) { real()->McdClose(real()); };
        api.McdIsPresent = [](McdComponentApi*, u32 port, u32 slot)
        { return real()->McdIsPresent(real(), port, slot); };
        api.McdGetSizeInfo = [](McdComponentApi*, u32 port, u32 slot, McdSizeInfo* info)
        {
            current()->log("size", port, slot);
            real()->McdGetSizeInfo(real(), port, slot, info);
        };
        api.McdRead = [](McdComponentApi*, u32 port, u32 slot, u8* dest, u32 address, int size)
        {
            current()->log("read", port, slot, address, size);
            return real()->McdRead(real(), port, slot, dest, address, size);
        };
        api.McdSave = [](McdComponentApi*, u32 port, u32 slot, const u8* src, u32 address, int size)
        {
            current()->log("save", port, slot, address, size);
            return real()->McdSave(real(), port, slot, src, address, size);
        };
        api.McdEraseBlock = [](McdComponentApi*, u32 port, u32 slot, u32 address)
        {
            current()->log("erase", port, slot, address);
            return real()->McdEraseBlock(real(), port, slot, address);
        };
        api.McdGetCRC = [](McdComponentApi*, u32 port, u32 slot)
        { return real()->McdGetCRC(real(), port, slot); };
        m_sizeInfo = api.McdGetSizeInfo;
    }
    ~MemoryCardFiles()
    {
        McdComponentLibrary.DeleteInstance(m_real);
        current() = nullptr;
    }
    MemoryCardFiles(const MemoryCardFiles&) = delete;
    MemoryCardFiles& operator=(const MemoryCardFiles&) = delete;

    // A blank card of the given size in sectors in the slot's file; the component reopens its
    // cards (as at a resume) and the image maps the new file.
    CardImage& insert(u32 port, u32 slot, u32 sectors = 0x4000)
    {
        const uint index = slot == 0 ? port : port == 0 ? slot + 1 : slot + 4;
        EXPECT_TRUE(makeCardFile(m_settings.path(index), sectors));
        m_settings.enable(index);
        if (index >= 2)
            (index <= 4 ? emuConfig.MultitapPort0_Enabled : emuConfig.MultitapPort1_Enabled) = true;
        m_real->McdClose(m_real);
        m_real->McdOpen(m_real, nullptr);
        m_images[index] = std::make_unique<CardImage>(m_settings.path(index));
        return *m_images[index];
    }

    void useSizeInfo(bool offered) { api.McdGetSizeInfo = offered ? m_sizeInfo : nullptr; }
    // Every later write to the card's open file fails, as on a full disk.
    void failWrites(u32 port, u32 slot)
    {
        const uint index = slot == 0 ? port : port == 0 ? slot + 1 : slot + 4;
        EXPECT_EQ(failWritesTo(m_settings.path(index)), 1);
    }

private:
    CardSettingsScope m_settings;
    McdComponentApi* m_real;
    std::unique_ptr<CardImage> m_images[8];
    decltype(McdComponentApi::McdGetSizeInfo) m_sizeInfo = nullptr;

    static MemoryCardFiles*& current()
    {
        static MemoryCardFiles* instance = nullptr;
        return instance;
    }
    static McdComponentApi* real() { return current()->m_real; }

    void log(const char* name, u32 port, u32 slot, s64 a = -1, s64 b = -1)
    {
        std::string text = std::string(name) + " " + std::to_string(port) + " " + std::to_string(slot);
        if (a >= 0)
            text += " " + std::to_string(a);
        if (b >= 0)
            text += " " + std::to_string(b);
        calls.push_back(text);
    }
};
