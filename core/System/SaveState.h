#pragma once

// The savestate stream: the whole machine as a sequence of tagged blocks in one memory buffer.
// Every component describes its state once, as a freeze routine passing its fields in a fixed
// order through FreezeMem; a saver appends those bytes to the buffer, a loader copies them back.
//
// Block: a 32-bit id, a 32-byte NUL-padded tag, a 32-bit payload size, the payload. A saved state
// holds the BIOS description (0), the main memories (1), the register and hardware-unit sections
// (2), one block per plug-in kind (3), the EE timing that lies outside the registers (4), and the
// end id -1. A loader skips blocks it does not know, so a state with the timing block still loads
// where it is not known, and one without it loads here (the timing then stays as it was).

#include "Utilities/SafeArray.h"
#include "Utilities/Types.h"

class SavestateStream
{
public:
    static constexpr u32 Version = 0x8B4C0000;
    static constexpr int TagSize = 32;
    static constexpr int BiosDescriptionSize = 128;
    // Block 1: EE RAM, scratchpad and hardware registers, IOP RAM and hardware registers, and the
    // last 256 bytes of the IOP memory block.
    static constexpr u32 MainMemorySize = 0x2224100;

    enum BlockId : s32
    {
        BlockBiosVersion = 0,
        BlockMainMemory = 1,
        BlockHardwareRegisters = 2,
        BlockPlugin = 3,
        BlockEeTiming = 4,
        BlockEnd = -1,
        BlockEndAlt = -2,
    };

protected:
    SafeArray<u8>& m_memory;
    char m_tagspace[TagSize] = {};
    u32 m_version = Version;
    u32 m_idx = 0;    // the next byte of the buffer
    s32 m_sectid = 0; // the block to write next, or the one just read
    u32 m_pid = 0;    // the next plug-in kind to write, or the one just read
    bool m_DidBios = false;

public:
    explicit SavestateStream(SafeArray<u8>& buffer) : m_memory(buffer) {}
    virtual ~SavestateStream() = default;
    SavestateStream(const SavestateStream&) = delete;
    SavestateStream& operator=(const SavestateStream&) = delete;

    // Saves or loads every block; returns once the end id has been passed.
    virtual void FreezeAll();
    // Saving appends count bytes; loading copies the next count bytes out (throws
    // Exception::SaveStateLoadError when fewer remain).
    virtual void FreezeMem(void* data, int count) = 0;
    virtual bool IsSaving() const = 0;

    bool IsLoading() const { return !IsSaving(); }
    u32 GetOffset() const { return m_idx; }

    template <typename T>
    void Freeze(T& data)
    {
        FreezeMem(&data, sizeof(T));
    }

    // Passes the 32-byte tag; a loaded tag that differs throws Exception::SaveStateLoadError.
    void FreezeTag(const char* name);
    // Before count bytes are used in place in the buffer: saving grows the buffer to hold them;
    // loading throws Exception::SaveStateLoadError when fewer remain.
    void PrepBlock(int count);
    // The buffer at the current offset, and moving the offset past count bytes used in place.
    u8* GetBlockPtr() const { return m_memory.GetPtr(static_cast<int>(m_idx)); }
    void CommitBlock(int count);

protected:
    // One block; false at the end id.
    bool FreezeBlock();
    // The tag and size word of a block whose size is fixed; a loaded size that differs throws.
    void FreezeFixedSizeHeader(const char* tag, u32 size);
    // Writes the current BIOS description once per stream, or compares it with the stored one.
    void FreezeBiosCheck();
    void FreezeMainMemory();
    void FreezeRegisters();
    void FreezePlugin();
    void FreezeEeTiming();
    void SkipUnknownBlock();
    // The tag, a size word and the body: saving fills the size word with the bytes the body
    // passed; loading compares them with it and throws, naming the section, when they differ.
    void FreezeSizedBlock(const char* tag, void (SavestateStream::*body)(), const char* section);
    // Bytes left in the buffer after the offset.
    u32 Remaining() const;
};

class SavestateSaver : public SavestateStream
{
public:
    explicit SavestateSaver(SafeArray<u8>& buffer) : SavestateStream(buffer) {}

    // Reserves room for the whole machine first; the buffer ends with the last byte written.
    void FreezeAll() override;
    void FreezeMem(void* data, int count) override;
    bool IsSaving() const override { return true; }
};

class SavestateLoader : public SavestateStream
{
public:
    explicit SavestateLoader(SafeArray<u8>& buffer) : SavestateStream(buffer) {}

    void FreezeMem(void* data, int count) override;
    bool IsSaving() const override { return false; }
};

// The full path of a slot's savestate file: "%08X.%03d" of the game CRC and the slot, in the
// application's savestates folder.
wxString getSavestateFileName(int slot);
