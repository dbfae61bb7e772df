/*
 * Gives the patch tests fake EE and IOP memories, a fixture that puts them behind the patch
 * applier, and a scope that moves the process into a folder for cheat files. A test loads text
 * into the global tables, applies it, and compares the write log of the fakes by width, address
 * and value. The access tables, the entry counts and the working folder belong to the whole
 * process, so the fixtures save them or reset them around each test.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "System/GameDatabase.h"
#include "System/Patch.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "common/src/Utilities/WxTestSupport.h"

// A sparse little-endian guest memory that logs every write; any 32-bit address is valid.
struct FakeGuestMemory
{
    struct Write
    {
        // Width of the access in bits, while load and store take their size in bytes.
        int bits;
        u32 addr;
        u64 value;
        bool operator==(const Write& o) const { return bits == o.bits && addr == o.addr && value == o.value; }
    };

    std::unordered_map<u32, u8> bytes;
    std::vector<Write> writes;

    // Goes from the highest byte down, so the byte at addr ends up lowest: 0x34 at 0x200 and 0x12
    // at 0x201 load as 0x1234. An address never stored reads as 0 and gets no entry.
    u64 load(u32 addr, int size) const
    {
        u64 value = 0;
        for (int i = size - 1; i >= 0; --i)
        {
            const auto it = bytes.find(addr + i);
            value = (value << 8) | (it == bytes.end() ? 0 : it->second);
        }
        return value;
    }
    // Leaves the log alone, so a test can prepare memory with it and still see only the writes of
    // the patches.
    void store(u32 addr, int size, u64 value)
    {
        for (int i = 0; i < size; ++i)
            bytes[addr + i] = u8(value >> (8 * i));
    }
    void logged(int bits, u32 addr, u64 value)
    {
        writes.push_back({bits, addr, value});
        store(addr, bits / 8, value);
    }
};

// One object for the whole process: SetUp assigns a fresh value to it, so references to it stay
// valid.
inline FakeGuestMemory& fakeEe()
{
    static FakeGuestMemory memory;
    return memory;
}

inline FakeGuestMemory& fakeIop()
{
    static FakeGuestMemory memory;
    return memory;
}

// The memory is a template argument so that the lambdas capture nothing and can convert to plain
// function pointers. The 64-bit accesses pass their value through a pointer, the smaller ones
// directly.
template <FakeGuestMemory& (*Mem)()>
PatchMemoryAccess fakeAccess()
{
    return PatchMemoryAccess{
        [](u32 a) { return u8(Mem().load(a, 1)); },   [](u32 a) { return u16(Mem().load(a, 2)); },
        [](u32 a) { return u32(Mem().load(a, 4)); },  [](u32 a, u64* dest) { *dest = Mem().load(a, 8); },
        [](u32 a, u8 v) { Mem().logged(8, a, v); },   [](u32 a, u16 v) { Mem().logged(16, a, v); },
        [](u32 a, u32 v) { Mem().logged(32, a, v); }, [](u32 a, const u64* v) { Mem().logged(64, a, *v); },
    };
}

// Fake memories behind both processors' access tables, a recording console, empty tables and a fresh
// extended-code state for every test.
class PatchTest : public RecordingConsoleTest
{
protected:
    PatchMemoryAccess m_savedEe{};
    PatchMemoryAccess m_savedIop{};

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        m_savedEe = patchEeMemory;
        m_savedIop = patchIopMemory;
        patchEeMemory = fakeAccess<fakeEe>();
        patchIopMemory = fakeAccess<fakeIop>();
        fakeEe() = FakeGuestMemory();
        fakeIop() = FakeGuestMemory();
        extendedCodeState = ExtendedCodeState{};
        patchCount = 0;
        cheatCount = 0;
    }
    void TearDown() override
    {
        patchEeMemory = m_savedEe;
        patchIopMemory = m_savedIop;
        RecordingConsoleTest::TearDown();
    }

    // The texts of every line written so far.
    static std::vector<std::wstring> lines()
    {
        std::vector<std::wstring> out;
        for (const RecordedCall& call : calls())
        {
            // Other recorded calls, such as colour changes, are left out; a test that needs them
            // reads calls().
            if (call.op == L"WriteLn")
                out.push_back(call.text);
        }
        return out;
    }

    // Puts the block under the generic key, so it loads whatever crc is given, and returns the
    // number of entries loaded. The record needs an id, because one with an empty id loads
    // nothing.
    static int loadBlock(const wxString& block, const wxString& crc = L"")
    {
        GameRecord game(L"TEST-00001");
        game.SetString(L"[patches]", block);
        return loadPatchesFromGameDatabase(game, crc);
    }
};

// A fresh working folder holding an empty "cheats/", where the cheat loader looks, for the scope.
class CheatFolderScope
{
    TempFolder m_folder;
    std::string m_previousFolder;
    // True only while the process is inside the temporary folder; it also tells Leave() whether
    // there is anything to undo.
    bool m_entered = false;

public:
    CheatFolderScope()
    {
        char cwd[4096];
        if (!m_folder.IsOk() || !getcwd(cwd, sizeof(cwd)))
            return;
        m_previousFolder = cwd;
        m_entered = chdir(m_folder.Path().utf8_str()) == 0;
        if (m_entered && mkdir("cheats", 0755) != 0)
            Leave();
    }
    // The body runs before the members are destroyed, so the process has left the folder by the
    // time m_folder goes.
    ~CheatFolderScope() { Leave(); }
    CheatFolderScope(const CheatFolderScope&) = delete;
    CheatFolderScope& operator=(const CheatFolderScope&) = delete;

    bool IsOk() const { return m_entered; }

private:
    void Leave()
    {
        if (m_entered)
        {
            EXPECT_EQ(chdir(m_previousFolder.c_str()), 0);
        }
        m_entered = false;
    }
};

// Runs the test body inside a fresh folder, where the cheat loader looks for "cheats/".
class CheatFileTest : public PatchTest
{
protected:
    std::unique_ptr<CheatFolderScope> m_folder;

    void SetUp() override
    {
        PatchTest::SetUp();
        m_folder = std::make_unique<CheatFolderScope>();
        ASSERT_TRUE(m_folder->IsOk());
    }
    void TearDown() override
    {
        // Back to the previous folder first, then the base class restores the memory tables.
        m_folder.reset();
        PatchTest::TearDown();
    }

    static bool writeCheats(const wxString& crc, const std::string& text)
    {
        return writeTextFile(L"cheats/" + crc + L".pnach", text);
    }
};
