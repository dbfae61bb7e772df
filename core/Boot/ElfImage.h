#pragma once

// One ELF file read whole into memory, for the identification of the game that boots.

#include "Utilities/SafeArray.h"

class IsoFsFileReader;

// The fields of the ELF32 file header that are checked and shown.
struct ElfHeader
{
    u8 e_ident[16];
    u16 e_type;
    u16 e_machine;
    u32 e_version;
    u32 e_entry;
    u32 e_phoff;
    u32 e_shoff;
    u32 e_flags;
    u16 e_ehsize;
    u16 e_phentsize;
    u16 e_phnum;
    u16 e_shentsize;
    u16 e_shnum;
    u16 e_shstrndx;
};
static_assert(sizeof(ElfHeader) == 52, "the ELF32 file header is 52 bytes");

// One ELF file held whole in memory while the game is identified. Construction checks the size
// before allocating, reads the whole file and checks the header; failures are Exception::BadStream
// (sizes, a file shorter than its header or its tables), Exception::FileNotFound and
// Exception::EndOfStream.
class ElfImage
{
public:
    // A host file of the given size (-1 when it is missing).
    ElfImage(const wxString& name, s64 size);
    // A file on the disc.
    ElfImage(const wxString& name, IsoFsFileReader reader);
    // A file already in memory.
    ElfImage(const wxString& name, const void* data, s64 size);
    virtual ~ElfImage() = default;

    ElfImage(const ElfImage&) = delete;
    ElfImage& operator=(const ElfImage&) = delete;

    // XOR of the whole little-endian 32-bit words of the file (1-3 trailing bytes do not count).
    u32 GetCRC() const;
    u32 GetEntryPoint() const { return m_header.e_entry; }
    s32 GetLength() const { return m_length; }
    const ElfHeader& GetHeader() const { return m_header; }
    const wxString& GetName() const { return m_name; }

private:
    wxString m_name;
    SafeArray<u8> m_data;
    s32 m_length = 0;
    ElfHeader m_header = {};

    void allocate(s64 size);
    void checkHeader();
};
