/*
 * Reads one ELF file whole into memory from a host path, a disc file or a caller's buffer, and
 * checks its size and header. The constructors share one order of steps: allocate() bounds the
 * size and creates the buffer, the bytes are copied in, and checkHeader() takes out the header and
 * tests the table bounds. Failures leave by exception, so a finished object has a full buffer and
 * tables that end inside it.
 */
#include "ElfImage.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "CDVD/IsoFS.h"
#include "System/TraceLog.h"
#include "Utilities/Console.h"

namespace
{
Exception::BadStream badElf(const wxString& name, const wxChar* text)
{
    Exception::BadStream ex(name);
    ex.SetBothMessages(text);
    return ex;
}

// A null result for a number without a name makes dumpHeader print the raw value instead.
const wxChar* machineName(u16 machine)
{
    switch (machine)
    {
        case 1:
            return L"AT&T WE 32100";
        case 2:
            return L"SPARC";
        case 3:
            return L"Intel 80386";
        case 4:
            return L"Motorola 68000";
        case 5:
            return L"Motorola 88000";
        case 7:
            return L"Intel 80860";
        case 8:
            return L"mips_rs3000";
        default:
            return nullptr;
    }
}

const wxChar* typeName(u16 type)
{
    switch (type)
    {
        case 0:
            return L"no file type";
        case 1:
            return L"relocatable";
        case 2:
            return L"executable";
        default:
            return nullptr;
    }
}

// A table of count entries of entrySize bytes at offset must lie inside the file (64-bit sums: the
// fields are outside input).
bool tableInFile(u32 offset, u16 count, u16 entrySize, s32 length)
{
    // An empty table passes whatever its offset says. With offset 52 and 2 entries of 32 bytes the
    // end is 116, so a 100-byte file fails. In 32 bits an offset of 0xFFFFFFF0 plus 64 would wrap
    // to 0x30 and pass.
    return count == 0 || u64(offset) + u64(count) * entrySize <= u64(length);
}

void dumpHeader(const ElfHeader& h)
{
    const ConsoleLogSource& log = logSourceELF;
    if (const wxChar* type = typeName(h.e_type))
        log.Write(L"type:      %s", type);
    else
        log.Write(L"type:      unknown = %x", h.e_type);
    if (const wxChar* machine = machineName(h.e_machine))
        log.Write(L"machine:  %s", machine);
    else
        log.Write(L"machine:  unknown = %x", h.e_machine);
    log.Write("version:   %d", h.e_version);
    log.Write("entry:\t    %08x", h.e_entry);
    log.Write("flags:     %08x", h.e_flags);
    log.Write("eh size:   %08x", h.e_ehsize);
    log.Write("ph off:    %08x", h.e_phoff);
    log.Write("ph entsiz: %08x", h.e_phentsize);
    log.Write("ph num:    %08x", h.e_phnum);
    log.Write("sh off:    %08x", h.e_shoff);
    log.Write("sh entsiz: %08x", h.e_shentsize);
    log.Write("sh num:    %08x", h.e_shnum);
    log.Write("sh strndx: %08x", h.e_shstrndx);
    log.Write("\n");
}
} // namespace

void ElfImage::allocate(s64 size)
{
    // The largest size that passes still fits the signed 32-bit m_length and the int given to
    // ExactAlloc.
    if (size > 0x7FFFFFFF)
        throw badElf(m_name, L"Illegal ELF file size over 2GB!");
    // A missing host file arrives as -1, so a negative size is reported as absence.
    if (size < 0)
        throw badElf(m_name, L"ELF file does not exist!");
    // A file shorter than the header is refused before anything of it is read.
    if (size < s64(sizeof(ElfHeader)))
        throw badElf(m_name, L"Unexpected end of ELF file.");
    m_data.Name = L"ELF headers";
    m_data.ExactAlloc(int(size));
    m_length = s32(size);
}

ElfImage::ElfImage(const wxString& name, s64 size) : m_name(name)
{
    allocate(size);
    // The deleter closes the file on the throwing paths below as well.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(name.mb_str(), "rb"), std::fclose);
    if (!file)
        throw Exception::FileNotFound(name);
    // The size was taken before the file was opened, so a file that has shrunk since gives a short
    // read and is refused.
    if (std::fread(m_data.GetPtr(), 1, size_t(m_length), file.get()) != size_t(m_length))
        throw Exception::EndOfStream(name);
    checkHeader();
}

ElfImage::ElfImage(const wxString& name, IsoFsFileReader reader) : m_name(name)
{
    allocate(reader.GetLength());
    if (reader.Read(m_data.GetPtr(), m_length) != m_length)
        throw Exception::EndOfStream(name);
    checkHeader();
}

// At least size bytes must be readable at data; they are copied, so the caller may release its
// buffer afterwards.
ElfImage::ElfImage(const wxString& name, const void* data, s64 size) : m_name(name)
{
    allocate(size);
    std::memcpy(m_data.GetPtr(), data, size_t(m_length));
    checkHeader();
}

void ElfImage::checkHeader()
{
    // allocate() has already refused files shorter than the header, so this copy stays inside the
    // buffer.
    std::memcpy(&m_header, m_data.GetPtr(), sizeof(m_header));
    Console.WriteLine("Initializing Elf: %d bytes", m_length);

    const ElfHeader& h = m_header;
    // Only logged: the bounds test below multiplies by the entry size the file itself gives, so an
    // unusual size does not upset it.
    if (h.e_shnum != 0 && h.e_shentsize != 40)
        Console.WriteError("(ELF) Size of section headers is not standard");
    if (h.e_phnum != 0 && h.e_phentsize != 32)
        Console.WriteError("(ELF) Size of program headers is not standard");
    if (logSourceELF.IsActive())
        dumpHeader(h);

    // Tables that end past the file mean a truncated file, which the BIOS could not load either.
    if (!tableInFile(h.e_phoff, h.e_phnum, h.e_phentsize, m_length) ||
        !tableInFile(h.e_shoff, h.e_shnum, h.e_shentsize, m_length))
        throw badElf(m_name, L"Unexpected end of ELF file.");
}

u32 ElfImage::GetCRC() const
{
    u32 crc = 0;
    const u8* data = m_data.GetPtr();
    // A 10-byte file is read at 0 and 4; at 8 the test 12 <= 10 ends the loop. Being a plain XOR,
    // the result does not depend on the order of the words.
    for (s32 i = 0; i + 4 <= m_length; i += 4)
    {
        u32 word;
        std::memcpy(&word, data + i, 4);
        crc ^= word;
    }
    return crc;
}
