/*
 * Answers some library calls of IOP modules on the host: file access through the host device and
 * console text. iopTryImport reads the word at pc, irxImportLibraryName finds the library's name
 * in front of it, and irxImportHandler picks a handler by name and index. A handler takes its
 * arguments from the IOP registers. It returns 1 once the call is complete and pc holds the return
 * address, or 0 with the registers untouched, so that the IOP can carry on with the call itself.
 * Opens fail until hostRoot is set.
 */
#include "IOP/IopHost.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "IOP/IopCore.h"
#include "IOP/IopImports.h"
#include "IOP/IopMemory.h"
#include "R3000ACpuProvider.h"
#include "EE/R5900.h"
#include "System/Config.h"
#include "System/TraceLog.h"
#include "Utilities/Console.h"
#include "Utilities/StringHelpers.h"

namespace
{
// IOP registers by their ABI names.
constexpr u32 V0 = 2, A0 = 4, A1 = 5, A2 = 6, A3 = 7, SP = 29, RA = 31;

constexpr s32 ErrNoEntry = -2;
constexpr s32 ErrIo = -5;
constexpr s32 ErrNoMemory = -12;
constexpr s32 ErrAccess = -13;
constexpr s32 ErrIsDir = -21;
constexpr s32 ErrTooMany = -24;

// Descriptors run from 256 to 511. openFile returns null for others, and the handlers then decline
// the call, apart from console output on descriptor 1.
constexpr u32 HandleBase = 256;
constexpr u32 HandleCount = 256;
constexpr size_t RootLimit = 1000;
constexpr size_t PathLimit = 1024;
constexpr size_t PrintLimit = 1023;
constexpr ConsoleColor IopConsoleColor = 8;

// The IOP RAM (mirrored four times in the first 8 MiB) is the only IOP memory the host device
// reads or writes: an address outside it, or a span running off its end, is cut there.
u8* ramAt(u32 addr, u32& available)
{
    // Drops the segment bits; the mask below then folds the mirrors. 0xA0200010 becomes 0x200010
    // and then offset 0x10, with 0x1FFFF0 bytes left up to the end of RAM.
    const u32 physical = addr & 0x1FFFFFFF;
    if (!iopRamBase || physical >= 0x800000)
    {
        available = 0;
        return nullptr;
    }
    const u32 offset = physical & (IopBlock::RamSize - 1);
    available = IopBlock::RamSize - offset;
    return iopRamBase + offset;
}

// The NUL-ended text at addr, at most limit bytes; false when addr is not IOP RAM.
bool guestText(u32 addr, size_t limit, std::string& text)
{
    u32 available;
    const u8* p = ramAt(addr, available);
    if (!p)
        return false;
    // Without a NUL the text is exactly n bytes long, so a caller can tell by its length that the
    // limit cut it.
    const size_t n = std::min<size_t>(available, limit);
    const void* end = std::memchr(p, 0, n);
    text.assign(reinterpret_cast<const char*>(p), end ? static_cast<const u8*>(end) - p : n);
    return true;
}

s32 mapErrno(int error)
{
    switch (error)
    {
        case EISDIR:
            return ErrIsDir;
        case EACCES:
        case EPERM:
        case ELOOP: // a symbolic link on the way: refused
            return ErrAccess;
        case ENOENT:
            return ErrNoEntry;
        default:
            return ErrIo;
    }
}

// Owns its descriptor: deleting the object closes it, so a copy would close it twice. Failed calls
// come back as negative IOP errors.
class HostFile
{
public:
    explicit HostFile(int fd) : m_fd(fd) {}
    virtual ~HostFile() { ::close(m_fd); }
    virtual s32 lseek(s32 offset, int whence)
    {
        const off_t r = ::lseek(m_fd, offset, whence);
        return r < 0 ? mapErrno(errno) : static_cast<s32>(r);
    }
    virtual s32 read(void* buffer, u32 size)
    {
        const ssize_t r = ::read(m_fd, buffer, size);
        return r < 0 ? mapErrno(errno) : static_cast<s32>(r);
    }
    virtual s32 write(const void* buffer, u32 size)
    {
        const ssize_t r = ::write(m_fd, buffer, size);
        return r < 0 ? mapErrno(errno) : static_cast<s32>(r);
    }

private:
    int m_fd;
};

// The table owns the file. A slot's kind and hostHandleCount have to change together, since the
// open handler checks the count before it looks for a slot.
struct HostHandle
{
    int kind = 0; // 0 free, 1 file
    HostFile* file = nullptr;
};

HostHandle hostHandles[HandleCount];
u32 hostHandleCount = 0;
std::string hostRoot;

void finish(s32 result)
{
    iopRegs.GPR[V0] = static_cast<u32>(result);
    iopRegs.pc = iopRegs.GPR[RA];
}

// "host", any number of decimal digits, ":".
bool isHostDevice(const std::string& path, size_t& colon)
{
    if (path.compare(0, 4, "host") != 0)
        return false;
    size_t i = 4;
    while (i < path.size() && path[i] >= '0' && path[i] <= '9')
        ++i;
    if (i >= path.size() || path[i] != ':')
        return false;
    colon = i;
    return true;
}

// Splits the IOP path (after the device) into components below the root. Absolute host paths
// and ".." are refused: the device serves the root's tree and nothing else.
bool pathComponents(std::string p, std::vector<std::string>& parts)
{
    // This prefix is taken off and the rest treated as relative: /usr/local/mods/a.irx gives mods
    // and a.irx.
    if (p.compare(0, 11, "/usr/local/") == 0)
        p.erase(0, 11);
    else if (!p.empty() && (p[0] == '/' || p[0] == '\\'))
        return false;
    else if (p.size() >= 2 && p[1] == ':' && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z'))
        return false;
    std::string part;
    // Runs one step past the end so that the last component is stored too. Empty parts and single
    // dots vanish: a//./b gives a and b.
    for (size_t i = 0; i <= p.size(); ++i)
    {
        if (i == p.size() || p[i] == '/' || p[i] == '\\')
        {
            if (part == "..")
                return false;
            if (!part.empty() && part != ".")
                parts.push_back(part);
            part.clear();
        }
        else
            part += p[i];
    }
    // openBelowRoot takes parts.back(), which needs at least one component.
    return !parts.empty();
}

// The low two bits choose the access, with 0 and 1 both read-only. 0x602 becomes O_WRONLY with
// O_CREAT and O_TRUNC.
int hostOpenFlags(u32 iopFlags)
{
    int flags;
    switch (iopFlags & 3)
    {
        case 2:
            flags = O_WRONLY;
            break;
        case 3:
            flags = O_RDWR;
            break;
        default:
            flags = O_RDONLY;
            break;
    }
    if (iopFlags & 0x100)
        flags |= O_APPEND;
    if (iopFlags & 0x200)
        flags |= O_CREAT;
    if (iopFlags & 0x400)
        flags |= O_TRUNC;
    return flags;
}

// Opens the file below the root one component at a time, never following a symbolic link, so
// that no link can lead out of the root. Returns the descriptor or a negative IOP error.
s32 openBelowRoot(const std::vector<std::string>& parts, int flags)
{
    if (hostRoot.empty() || hostRoot.size() > RootLimit)
        return ErrNoEntry;
    int dir = ::open(hostRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return mapErrno(errno);
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        const int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(dir);
        // With O_DIRECTORY and O_NOFOLLOW a link in the middle of the path can fail as ENOTDIR, so
        // that error is answered as access denied, -13. A plain file in that place gets the same
        // answer.
        if (next < 0)
            return mapErrno(error == ENOTDIR ? ELOOP : error);
        dir = next;
    }
    const int fd = ::openat(dir, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0644);
    const int error = errno;
    ::close(dir);
    if (fd < 0)
        return mapErrno(error);
    struct stat st;
    // A directory can be opened read-only without an error, so it is turned away here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    {
        ::close(fd);
        return ErrIsDir;
    }
    return fd;
}

HostFile* openFile(u32 descriptor)
{
    if (descriptor < HandleBase || descriptor >= HandleBase + HandleCount)
        return nullptr;
    const HostHandle& h = hostHandles[descriptor - HandleBase];
    return h.kind == 1 ? h.file : nullptr;
}

int hostOpenHandler()
{
    // Before the ELF's entry has been reached the device is served whatever the setting says.
    if (elfEntryReached && !emuConfig.HostFs)
        return 0;
    std::string path;
    if (!guestText(iopRegs.GPR[A0], PathLimit, path))
        return 0;
    size_t colon;
    if (!isHostDevice(path, colon))
        return 0;
    // Checked before the file is opened: with O_CREAT or O_TRUNC, a call that then failed for want
    // of a slot would already have changed the disk.
    if (hostHandleCount >= HandleCount)
    {
        finish(ErrTooMany);
        return 1;
    }
    std::vector<std::string> parts;
    // A path of 1024 bytes had no NUL within the limit; opening its cut form could hit another
    // file.
    if (path.size() >= PathLimit || !pathComponents(path.substr(colon + 1), parts))
    {
        finish(ErrAccess);
        return 1;
    }
    const s32 fd = openBelowRoot(parts, hostOpenFlags(iopRegs.GPR[A1]));
    if (fd < 0)
    {
        finish(fd);
        return 1;
    }
    HostFile* file = new (std::nothrow) HostFile(fd);
    // No object owns the descriptor yet, so it is closed by hand.
    if (!file)
    {
        ::close(fd);
        finish(ErrNoMemory);
        return 1;
    }
    for (u32 i = 0; i < HandleCount; ++i)
        if (hostHandles[i].kind == 0)
        {
            hostHandles[i] = {1, file};
            ++hostHandleCount;
            finish(static_cast<s32>(HandleBase + i));
            return 1;
        }
    delete file;
    finish(ErrTooMany);
    return 1;
}

int hostCloseHandler()
{
    const u32 descriptor = iopRegs.GPR[A0];
    HostFile* file = openFile(descriptor);
    if (!file)
        return 0;
    // Closes the descriptor as well. The slot becomes free, and a later open may give out the same
    // number.
    delete file;
    hostHandles[descriptor - HandleBase] = {};
    --hostHandleCount;
    finish(0);
    return 1;
}

int hostReadHandler()
{
    HostFile* file = openFile(iopRegs.GPR[A0]);
    u32 available;
    u8* buffer = ramAt(iopRegs.GPR[A1], available);
    if (!file || !buffer)
        return 0;
    const u32 size = std::min(iopRegs.GPR[A2], available);
    const s32 r = file->read(buffer, size);
    // The data may be code, so iopCpu is told which words changed. The count includes partly
    // written ones: 3 bytes at an address ending in 2 touch two words, (3 + 2 + 3) / 4 = 2.
    if (r > 0)
        iopCpu->Clear(iopRegs.GPR[A1] & ~3u, (static_cast<u32>(r) + (iopRegs.GPR[A1] & 3) + 3) / 4);
    finish(r);
    return 1;
}

void writeConsole(const wxString& text)
{
    ConsoleColorGuard colour(IopConsoleColor);
    Console.Write(text);
}

int hostWriteHandler()
{
    const u32 descriptor = iopRegs.GPR[A0];
    if (descriptor == 1)
    {
        if (logSourceIOPout.IsActive())
        {
            u32 available;
            if (const u8* text = ramAt(iopRegs.GPR[A1], available))
                writeConsole(fromShiftJIS(reinterpret_cast<const char*>(text),
                                          std::min(iopRegs.GPR[A2], available)));
        }
        // The full length is reported even with the log off or the text cut, so the IOP program
        // sees a completed write.
        finish(static_cast<s32>(iopRegs.GPR[A2]));
        return 1;
    }
    HostFile* file = openFile(descriptor);
    u32 available;
    const u8* buffer = ramAt(iopRegs.GPR[A1], available);
    if (!file || !buffer)
        return 0;
    finish(file->write(buffer, std::min(iopRegs.GPR[A2], available)));
    return 1;
}

int hostLseekHandler()
{
    HostFile* file = openFile(iopRegs.GPR[A0]);
    if (!file)
        return 0;
    // Indexed by the IOP's 0, 1 and 2; a larger value is answered with -5 before the table is
    // read.
    static const int whences[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const u32 whence = iopRegs.GPR[A2];
    finish(whence < 3 ? file->lseek(static_cast<s32>(iopRegs.GPR[A1]), whences[whence]) : ErrIo);
    return 1;
}

// Formats Kprintf's text. Each conversion is rebuilt from the characters allowed in it and given
// one value of the type it names: the guest's text is never a format.
std::string formatKprintf(const std::string& format, u32 argAddress)
{
    std::string out;
    // Walks the argument words upward in memory. A conversion that prints a value takes one, while
    // %% and unknown letters take none.
    auto nextWord = [&]() {
        const u32 v = iopRead32(argAddress);
        argAddress += 4;
        return v;
    };
    char piece[PrintLimit + 1];
    for (size_t i = 0; i < format.size() && out.size() < PrintLimit; ++i)
    {
        if (format[i] != '%')
        {
            out += format[i];
            continue;
        }
        std::string spec = "%";
        ++i;
        // Collects width and precision: %08lx leads to the spec %08x.
        while (i < format.size() && (format[i] == '.' || format[i] == 'l' || (format[i] >= '0' && format[i] <= '9')))
        {
            // 'l' is dropped: every value is one 32-bit word. Long specs are cut.
            if (format[i] != 'l' && spec.size() < 8)
                spec += format[i];
            ++i;
        }
        if (i >= format.size())
            break;
        const char c = format[i];
        piece[0] = 0;
        switch (c)
        {
            case 'd':
            case 'i':
            case 'D':
                std::snprintf(piece, sizeof(piece), (spec + 'd').c_str(), static_cast<s32>(nextWord()));
                break;
            case 'o':
            case 'O':
            case 'x':
            case 'X':
                std::snprintf(piece, sizeof(piece), (spec + static_cast<char>(c == 'O' ? 'o' : c)).c_str(), nextWord());
                break;
            case 'p':
                std::snprintf(piece, sizeof(piece), (spec + 'p').c_str(), reinterpret_cast<void*>(static_cast<uptr>(nextWord())));
                break;
            case 'c':
                piece[0] = static_cast<char>(nextWord());
                piece[1] = 0;
                break;
            case 's':
            {
                std::string text;
                guestText(nextWord(), PrintLimit, text);
                std::snprintf(piece, sizeof(piece), (spec + 's').c_str(), text.c_str());
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                std::snprintf(piece, sizeof(piece), (spec + c).c_str(), static_cast<double>(nextWord()));
                break;
            case '%':
                piece[0] = '%';
                piece[1] = 0;
                break;
            default:
                break;
        }
        // A %c of 0 ends the text here, as the NUL would.
        out.append(piece, c == 'c' ? 1 : std::strlen(piece));
    }
    // The loop checks the length between pieces, so the last piece can run over.
    if (out.size() > PrintLimit)
        out.resize(PrintLimit);
    return out;
}

int iopKprintfHandler()
{
    const u32 sp = iopRegs.GPR[SP];
    // Stores a0 to a3 in the four stack words the MIPS calling convention reserves for them. The
    // arguments then lie in one row: the format at sp, the first value at sp + 4, the fourth at sp
    // + 16.
    for (u32 i = 0; i < 4; ++i)
        iopWrite32(sp + i * 4, iopRegs.GPR[A0 + i]);
    iopRegs.pc = iopRegs.GPR[RA];
    if (logSourceIOPout.IsActive())
    {
        std::string format;
        if (guestText(iopRegs.GPR[A0], PrintLimit, format))
        {
            const std::string text = formatKprintf(format, sp + 4);
            writeConsole(fromShiftJIS(text.data(), text.size()));
        }
    }
    return 1;
}
} // namespace

const char* irxImportLibraryName(u32 address)
{
    // Searches backwards word by word for the head of the import table and takes the name 12 bytes
    // after it. The result points into IOP RAM and has eight readable bytes, but not necessarily a
    // NUL.
    for (u32 a = address & ~3u;; a -= 4)
    {
        u32 available;
        const u8* p = ramAt(a, available);
        if (!p)
            return nullptr;
        u32 word;
        std::memcpy(&word, p, 4);
        if (word == 0x41E00000)
        {
            const u8* name = ramAt(a + 12, available);
            return name && available >= 8 ? reinterpret_cast<const char*>(name) : nullptr;
        }
        // The search ends at the bottom of a RAM mirror, or it would run on into the one below.
        if ((a & 0x1FFFFF) == 0)
            return nullptr;
    }
}

IrxHandler irxImportHandler(const char* libraryName, u16 index)
{
    auto named = [&](const char* name) {
        // The padding makes all eight bytes count, so ioman does not match iomanX. libraryName
        // must therefore have eight readable bytes.
        char padded[8] = {};
        std::strncpy(padded, name, sizeof(padded));
        return std::memcmp(libraryName, padded, sizeof(padded)) == 0;
    };
    if (named("ioman"))
    {
        switch (index)
        {
            case 4:
                return hostOpenHandler;
            case 5:
                return hostCloseHandler;
            case 6:
                return hostReadHandler;
            case 7:
                return hostWriteHandler;
            case 8:
                return hostLseekHandler;
            default:
                return nullptr;
        }
    }
    if (named("sysmem") && index == 14)
        return iopKprintfHandler;
    return nullptr;
}

bool iopTryImport()
{
    const u32 slot = iopRead32(iopRegs.pc);
    // The upper half marks an import slot and the lower half holds the index: 0x24000004 under
    // ioman selects hostOpenHandler.
    if ((slot >> 16) != 0x2400)
        return false;
    const char* library = irxImportLibraryName(iopRegs.pc);
    if (!library)
        return false;
    const IrxHandler handler = irxImportHandler(library, static_cast<u16>(slot & 0xFFFF));
    return handler && handler() != 0;
}

void hostSetRootFromElf(const char* elfPath)
{
    if (DevConsoleEnabled)
        DevConsole.WriteLine("HLE Host: Will load ELF: %s", elfPath);
    const std::string path(elfPath);
    // Both kinds of slash count, and the root keeps its trailing one: /games/demo/main.elf gives
    // /games/demo/.
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos)
    {
        // A folder longer than the root may be is not kept: every open then answers -2.
        hostRoot = slash + 1 <= RootLimit ? path.substr(0, slash + 1) : std::string();
        Console.WriteLine("HLE Host: Set 'host:' root path to: %s", hostRoot.c_str());
        return;
    }
    Console.WriteWarning("HLE Warning: ELF does not have a path!!");
    // Without a folder in the path the root becomes the host folder below the working directory:
    // /work gives /work/host/.
    char cwd[RootLimit + 1];
    hostRoot = getcwd(cwd, sizeof(cwd)) ? cwd : "";
    if (hostRoot.empty() || (hostRoot.back() != '/' && hostRoot.back() != '\\'))
        hostRoot += '/';
    hostRoot += "host/";
}

void hostReset()
{
    // Closes the files the IOP left open; their descriptors are invalid afterwards, while hostRoot
    // stays.
    for (HostHandle& h : hostHandles)
    {
        if (h.kind == 1)
            delete h.file;
        h = {};
    }
    hostHandleCount = 0;
}

// Prints whether or not logSourceIOPout is active, unlike the handlers above; text must end in a
// NUL.
void iopConsoleWrite(const char* text)
{
    writeConsole(fromShiftJIS(text, std::strlen(text)));
}
