/*
 * Saves a small emulated machine to a byte buffer, loads it back and checks both directions,
 * including what happens when the buffer is damaged. The fixture runs a guest loop, plants markers
 * in the other saved areas, freezes the machine, overwrites it and thaws the buffer again. Saver
 * and loader work on the global machine state, so a test must copy whatever it wants to compare
 * before it scrambles or thaws. Layout checks and damage cases find their bytes through offsets
 * that are built up block by block from the constants below.
 */
#include <cstring>
#include <functional>
#include <utility>
#include <random>
#include <string>
#include <vector>

#include "EE/COP0.h"
#include "Hw/Counters.h"
#include "core/EeBackEndChoice.h"
#include "core/VuBackEndChoice.h"
#include "core/EeCpuFixture.h"
#include "Boot/ElfLoader.h"
#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHwHandlers.h"
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900BootHooks.h"
#include "System/CpuProviderPack.h"
#include "System/PluginErrors.h"
#include "System/SaveState.h"

namespace
{
using Bytes = std::vector<u8>;

// Block offsets of a state saved with no plug-in loaded.
constexpr u32 MainMemoryBlock = 4 + 32 + 4 + 128;
// A block starts with a 4-byte id and a 32-byte tag, so its size word lies 36 bytes in and its
// payload 40 bytes in. The BIOS block takes 4 + 32 + 4 + 128 = 168 bytes, which puts this word at
// 168 + 36 = 204.
constexpr u32 MainMemorySizeWord = MainMemoryBlock + 36;
constexpr u32 RegistersBlock = MainMemorySizeWord + 4 + SavestateStream::MainMemorySize;
constexpr u32 RegistersSizeWord = RegistersBlock + 36;
constexpr u32 RegistersPayload = RegistersSizeWord + 4;
// One 32-byte tag, cpuRegs, covers the four structures that follow it, so the next tag comes right
// after the last of them. A change in the size of any of the four moves it.
constexpr u32 CyclesTag =
    RegistersPayload + 32 + sizeof(cpuRegs) + sizeof(iopRegs) + sizeof(fpuRegs) + sizeof(eeTlb);
// Each plug-in block: id, tag, size, index, the plug-in's size word 0.
constexpr u32 PluginBlockSize = 4 + 32 + 4 + 4 + 4;

// Neither this nor setWord checks the range: the caller has to pass an offset with four bytes left
// in the buffer.
s32 wordAt(const Bytes& state, u32 offset)
{
    s32 value;
    std::memcpy(&value, state.data() + offset, sizeof(value));
    return value;
}

void setWord(Bytes& state, u32 offset, s32 value)
{
    std::memcpy(state.data() + offset, &value, sizeof(value));
}

std::string tagAt(const Bytes& state, u32 offset)
{
    // The explicit length keeps the zero padding in the string, so a comparison covers all 32
    // bytes and not just the visible name.
    return std::string(reinterpret_cast<const char*>(state.data() + offset), 32);
}

std::string paddedTag(const char* name)
{
    std::string tag(name);
    // Pads with zeros as a state does: "cpuRegs" becomes its 7 characters and 25 zero bytes.
    tag.resize(32, '\0');
    return tag;
}

class SaveStateTest : public EeCpuTest
{
protected:
    SysCpuProviderPack* m_savedPack = nullptr;
    // Copied when the fixture object is built, which is before SetUp hands the settings to the
    // choice of the VU back end.
    RecompilerConfig m_savedRec = emuConfig.Cpu.Recompiler;

    static SysCpuProviderPack& pack()
    {
        // Built on the first call and kept until the process ends, so the tests share one set of
        // providers.
        static SysCpuProviderPack* shared = []
        {
            identifyHostForTheRecompiler();
            return new SysCpuProviderPack;
        }();
        return *shared;
    }

    void SetUp() override
    {
        EeCpuTest::SetUp();
        // The counters as a reset leaves them: a load re-times the vsync, which then changes nothing.
        UpdateVSyncRate();
        eeCounterReset();
        // Remembered before the shared pack replaces it, so that TearDown can put it back.
        m_savedPack = appCpuProviderPack;
        chooseVuBackEndOfTheRun(emuConfig.Cpu.Recompiler);
        appCpuProviderPack = &pack();
        // A load installs the back ends the settings choose: the IOP runs on its interpreter
        // from the start, so a machine that ran through runs the same IOP as a thawed one.
        iopCpu = &iopInterpreter;
    }

    void TearDown() override
    {
        // The fixture's own changes are undone before the base class tears down.
        appCpuProviderPack = m_savedPack;
        emuConfig.Cpu.Recompiler = m_savedRec;
        EeCpuTest::TearDown();
    }

    static Bytes freezeMachine()
    {
        // The saver fills this array; the copy gives the tests a plain vector that they can
        // compare, patch and resize without touching the machine.
        SafeArray<u8> buffer;
        SavestateSaver(buffer).FreezeAll();
        return Bytes(buffer.GetPtr(), buffer.GetPtr() + buffer.GetLength());
    }

    static void thaw(const Bytes& state)
    {
        // Loads in place, into the global machine. Exceptions of the loader pass through to the
        // caller, which the damage test relies on.
        SafeArray<u8> buffer(static_cast<int>(state.size()));
        // An empty vector may have a null data pointer, which memcpy must not get even for zero
        // bytes. The loader still runs on the empty buffer.
        if (!state.empty())
            std::memcpy(buffer.GetPtr(), state.data(), state.size());
        SavestateLoader(buffer).FreezeAll();
    }

    static void run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            eeInterpreter.Step();
    }

    // Runs the loop program, then gives every other saved area a pattern of its own.
    void runGuestCode(int steps)
    {
        load("savestate");
        cpuRegs.pc = GuestProgram("savestate")["start"];
        // The patterns below come after the run, so the guest loop cannot overwrite them before a
        // freeze that follows directly.
        run(steps);
        for (int i = 0; i < EeTlbEntries; ++i)
        {
            // With the fields a TLB write derives from it: a load derives them again.
            eeTlb[i].EntryHi = 0x1000u * i;
            // Clears the low 13 bits: entry 2 has 0x2000 in both fields, entry 3 has EntryHi
            // 0x3000 and VPN2 0x2000. A VPN2 that did not match would come back changed, and a
            // second freeze would differ from the first.
            eeTlb[i].VPN2 = eeTlb[i].EntryHi & ~0x1FFFu;
        }
        fpuRegs.fpr[3].UL = 0x3F800000;
        iopRegs.pc = 0xBFC00100;
        iopRegs.CP2C[31] = 0xC2C2C2C2;
        iopRegs.interrupt = 1u << 19;
        iopRegs.sCycle[19] = 0x55;
        iopRegs.eCycle[31] = -3;
        iopNextEventCycle = 0x777;
        cop0PerfStamp[1] = 0x4242;
        deci2State.deci2Addr = 0x00123450;
        // Six bytes take the terminating zero along, so the tests can read the buffer back as a C
        // string.
        std::memcpy(deci2State.deci2Buffer, "hello", 6);
        eeMemoryBase[EeBlock::ScratchOffset + 0x10] = 0x5C;
        eeHwRegs.image[0xF000] = 0xE1;
        iopHwRegs.image[0x1070] = 0x1F;
        iopRamBase[0x1234] = 0x10;
        // The last of the 0x210100 bytes that scramble overwrites from iopRamBase, so a copy that
        // stops short shows up.
        iopRamBase[0x210000 + 0xFF] = 0x7E;
    }

    // Puts different bytes over everything a state holds.
    static void scramble()
    {
        // Each area gets a fill byte of its own that differs from the markers planted there, so an
        // area that the load left alone cannot pass for a restored one.
        std::memset(eeMemoryBase, 0xA5, EeBlock::RamSize + EeBlock::ScratchSize);
        std::memset(iopRamBase, 0x3C, 0x210100);
        std::memset(&eeHwRegs, 0x11, sizeof(eeHwRegs));
        std::memset(&iopHwRegs, 0x22, sizeof(iopHwRegs));
        std::memset(&cpuRegs, 0x33, sizeof(cpuRegs));
        std::memset(&iopRegs, 0x44, sizeof(iopRegs));
        std::memset(&fpuRegs, 0x55, sizeof(fpuRegs));
        std::memset(&eeTlb, 0x66, sizeof(eeTlb));
        std::memset(&deci2State, 0x77, sizeof(deci2State));
        eeToIopCycles = eeToIopStamp = 9;
        eeNextEventCycle = iopNextEventCycle = cop0CountStamp = cop0PerfStamp[0] = cop0PerfStamp[1] = 9;
    }

    static bool logged(const std::wstring& text)
    {
        // Finds a part of a recorded text, so callers can give just the piece that matters. A
        // result of false says something about one load only if the list was cleared before it.
        for (const RecordedCall& call : calls())
            if (call.text.find(text) != std::wstring::npos)
                return true;
        return false;
    }
};
} // namespace

TEST_F(SaveStateTest, BlocksFollowInTheirOrderWithTheirTagsAndSizes)
{
    // Steps through the buffer from front to back. Later offsets build on sizes read earlier, so
    // one wrong size brings further failures after it; the first failure is the one to look at.
    runGuestCode(200);
    const Bytes state = freezeMachine();

    const struct
    {
        u32 offset;
        s32 id;
        const char* tag;
        s32 size;
    } blocks[] = {
        {0, 0, "BiosVersion", 128},
        {MainMemoryBlock, 1, "MainMemory", s32(SavestateStream::MainMemorySize)},
        {RegistersBlock, 2, "HardwareRegisters", -1},
    };
    for (const auto& b : blocks)
    {
        SCOPED_TRACE(b.tag);
        EXPECT_EQ(wordAt(state, b.offset), b.id);
        EXPECT_EQ(tagAt(state, b.offset + 4), paddedTag(b.tag));
        // The -1 stands for the register block, whose size is not fixed here. It is read below to
        // find the first plug-in block.
        if (b.size >= 0)
        {
            EXPECT_EQ(wordAt(state, b.offset + 36), b.size);
        }
    }
    EXPECT_EQ(tagAt(state, RegistersPayload), paddedTag("cpuRegs"));
    EXPECT_EQ(tagAt(state, CyclesTag), paddedTag("Cycles"));

    // The register block's size covers everything up to the first plug-in block.
    const u32 firstPlugin = RegistersPayload + wordAt(state, RegistersSizeWord);
    for (int pid = 0; pid < PluginId_Count; ++pid)
    {
        // A plug-in block is 4 + 32 + 4 + 4 + 4 = 48 bytes, so plug-in 2 starts 96 bytes after the
        // first. Its index is the first word after the 40-byte header.
        const u32 at = firstPlugin + pid * PluginBlockSize;
        SCOPED_TRACE(pid);
        EXPECT_EQ(wordAt(state, at), 3);
        EXPECT_EQ(tagAt(state, at + 4), paddedTag("Plugin"));
        EXPECT_EQ(wordAt(state, at + 36), 8) << "index and the plug-in's size word";
        EXPECT_EQ(wordAt(state, at + 40), pid);
    }
    // The EE timing after them: the interpreter's fraction of a cycle and the field count.
    const u32 timing = firstPlugin + PluginId_Count * PluginBlockSize;
    EXPECT_EQ(wordAt(state, timing), 4);
    EXPECT_EQ(tagAt(state, timing + 4), paddedTag("EeTiming"));
    EXPECT_EQ(wordAt(state, timing + 36), 8);
    EXPECT_EQ(u32(wordAt(state, timing + 40)), eeCycleRemainder);
    EXPECT_EQ(u32(wordAt(state, timing + 44)), frameNumber);
    const u32 end = timing + 48;
    // An ASSERT, because the next line reads the word at end and needs those four bytes to exist.
    ASSERT_EQ(state.size(), end + 4) << "the buffer ends with the end id";
    EXPECT_EQ(wordAt(state, end), -1);

    // The deci2 section is the last in the register block.
    const u32 deci2 = firstPlugin - sizeof(deci2State) - 32;
    // Located from the back: the register block ends where the first plug-in block starts, so the
    // structure and its 32-byte tag are subtracted from there.
    EXPECT_EQ(tagAt(state, deci2), paddedTag("deci2"));
    EXPECT_EQ(std::memcmp(state.data() + deci2 + 32, &deci2State, sizeof(deci2State)), 0);
}

TEST_F(SaveStateTest, FreezeThawFreezeGivesTheSameBytes)
{
    runGuestCode(3000);
    const Bytes saved = freezeMachine();
    // Taken from guest RAM before scramble destroys it.
    const u32 tableWord = *reinterpret_cast<u32*>(eeMemoryBase + 0x200008);

    scramble();
    thaw(saved);
    // Equal bytes would also result if an area were missing from both the save and the load, so
    // three values are checked in the live machine as well.
    EXPECT_EQ(*reinterpret_cast<u32*>(eeMemoryBase + 0x200008), tableWord);
    EXPECT_EQ(iopRamBase[0x210000 + 0xFF], 0x7E);
    EXPECT_EQ(std::string(deci2State.deci2Buffer), "hello");
    EXPECT_TRUE(freezeMachine() == saved);
}

// Interpreter only: both runs stop after a count of instructions, which only stepping gives; the
// machine boot tests compare thawed and run-through machines on the recompiler.
TEST_F(SaveStateTest, AThawedMachineRunsOnLikeOneThatRanThrough)
{
    // Both runs share these 1500 steps. The first goes straight on for 2500 more; the second is
    // thawed at step 1500 and covers the same 2500 again.
    runGuestCode(1500);
    const Bytes saved = freezeMachine();

    run(2500);
    // The results of the first run are copied out, because scramble and the second run use the
    // same globals.
    const R5900Registers throughRegs = cpuRegs;
    // Guards against an empty comparison: had the loop stopped early, two idle machines would
    // match as well.
    ASSERT_GT(throughRegs.GPR[17].UL[0], 600u) << "the loop ran on";
    const u32 throughNextEvent = eeNextEventCycle;
    const Bytes throughRam(eeMemoryBase, eeMemoryBase + EeBlock::RamSize);

    scramble();
    thaw(saved);
    run(2500);
    EXPECT_EQ(std::memcmp(&cpuRegs, &throughRegs, sizeof(cpuRegs)), 0);
    // Already covered by the memcmp above, but as a single value it prints both numbers when it
    // fails.
    EXPECT_EQ(cpuRegs.GPR[9].UL[0], throughRegs.GPR[9].UL[0]);
    EXPECT_EQ(eeNextEventCycle, throughNextEvent);
    EXPECT_EQ(std::memcmp(eeMemoryBase, throughRam.data(), throughRam.size()), 0);
}

TEST_F(SaveStateTest, DamagedStatesFailWithTheirDiagnostics)
{
    runGuestCode(100);
    const Bytes good = freezeMachine();
    const u32 firstPlugin = RegistersPayload + wordAt(good, RegistersSizeWord);
    // The last four bytes are the end id. Replacing that word is how the rows below append a block
    // of their own.
    const u32 end = u32(good.size()) - 4;
    const wxString invalid = L"The savestate data is invalid or corrupted.";

    const struct
    {
        const char* what;
        // Works on a fresh copy of the good state, so the change of one row does not reach the
        // next.
        std::function<void(Bytes&)> damage;
        const wchar_t* diagnostic;
        // True where the user message has to be the text in invalid; the other rows expect an
        // empty one.
        bool invalidData;
    } cases[] = {
        {"BIOS size", [](Bytes& s) { setWord(s, 36, 127); },
         L"Invalid size encountered on BiosVersion section.", true},
        {"main memory size +1", [](Bytes& s) { setWord(s, MainMemorySizeWord, 0x2224101); },
         L"Invalid size encountered on MainMemory section.", true},
        {"main memory size -256", [](Bytes& s) { setWord(s, MainMemorySizeWord, 0x2224000); },
         L"Invalid size encountered on MainMemory section.", true},
        {"block tag", [](Bytes& s) { s[MainMemoryBlock + 4] = 'm'; },
         L"Savestate data corruption detected while reading tag: MainMemory", false},
        {"tag padding", [](Bytes& s) { s[4 + 31] = 'x'; },
         L"Savestate data corruption detected while reading tag: BiosVersion", false},
        {"second section tag", [](Bytes& s) { s[CyclesTag] = 'X'; },
         L"Savestate data corruption detected while reading tag: Cycles", false},
        {"register block size",
         [](Bytes& s) { setWord(s, RegistersSizeWord, wordAt(s, RegistersSizeWord) + 4); },
         L"Invalid size encountered on section 'HardwareRegisters'.", true},
        {"plug-in block size", [=](Bytes& s) { setWord(s, firstPlugin + 36, 12); },
         L"Invalid size encountered on section 'Plugins'.", true},
        {"plug-in index", [=](Bytes& s) { setWord(s, firstPlugin + 40, 7); },
         L"Invalid plugin index 7 encountered on section 'Plugins'.", true},
        {"plug-in index below 0", [=](Bytes& s) { setWord(s, firstPlugin + 40, -1); },
         L"Invalid plugin index 4294967295 encountered on section 'Plugins'.", true},
        {"plug-in state past the end", [=](Bytes& s) { setWord(s, firstPlugin + 44, 0x7FFFFFFF); }, L"",
         false},
        {"truncated in main memory", [](Bytes& s) { s.resize(MainMemorySizeWord + 0x100000); }, L"", false},
        {"truncated in a tag", [](Bytes& s) { s.resize(CyclesTag + 5); }, L"", false},
        {"truncated before the end id", [=](Bytes& s) { s.resize(end); }, L"", false},
        {"unknown block past the end",
         [=](Bytes& s)
         {
             // Puts a block in place of the end id: 4 + 32 + 4 = 40 bytes of header that announce
             // 100 bytes of payload where the buffer has none left.
             setWord(s, end, 9);
             s.resize(end + 40, 0);
             setWord(s, end + 36, 100);
         },
         L"", false},
        {"unknown block size below 0",
         [=](Bytes& s)
         {
             setWord(s, end, 9);
             s.resize(end + 40, 0);
             // A negative size has to end in a load error too, not move the read position back.
             setWord(s, end + 36, -8);
         },
         L"", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes state = good;
        c.damage(state);
        // An exception of another type leaves the loop and fails the test, so the type is checked
        // as well as the texts.
        try
        {
            thaw(state);
            ADD_FAILURE() << "loaded";
        }
        catch (const Exception::SaveStateLoadError& ex)
        {
            EXPECT_EQ(ex.DiagMsg(), c.diagnostic);
            EXPECT_EQ(ex.UserMsg(), c.invalidData ? invalid : wxString());
        }
    }
}

TEST_F(SaveStateTest, UnknownBlocksAreSkippedAndAnotherBiosOnlyWarns)
{
    // Two BIOS images that describe themselves differently; the configured one is described.
    TempFolder folder;
    // Uses EXPECT, since an ASSERT needs a function that returns void and this lambda returns the
    // path.
    auto bios = [&](const char* name, const char* romver)
    {
        BiosFixture::RomSpec spec;
        spec.romver = romver;
        const wxString path = folder / wxString::FromUTF8(name);
        EXPECT_TRUE(writeTextFile(path, BiosFixture::asString(BiosFixture::buildRom(spec))));
        return path;
    };
    // The log lines expected below show how this is read: 0160 gives v01.60, A gives USA, C gives
    // Console and 20020207 gives 07/02/2002.
    const wxString usa = bios("usa.bin", "0160AC20020207");
    const wxString japan = bios("japan.bin", "0100JC20000117");
    // Set before the freeze, because the state records the description of the BIOS configured at
    // that moment.
    AppConfigPaths::SetBiosFilePath(usa);
    runGuestCode(100);
    Bytes state = freezeMachine();
    const u32 end = u32(state.size()) - 4;

    // Block 7 with a tag, 16 bytes of payload, then the end id.
    state.resize(end + 4 + 32 + 4 + 16 + 4, 0xEE);
    // Overwrites the old end id. The block takes 4 + 32 + 4 + 16 = 56 bytes from there, so the new
    // end id goes to end + 56; the payload keeps the 0xEE fill.
    setWord(state, end, 7);
    std::memset(&state[end + 4], 0, 32);
    std::memcpy(&state[end + 4], "Extra", 5);
    setWord(state, end + 36, 16);
    setWord(state, end + 56, -1);

    AppConfigPaths::SetBiosFilePath(japan);
    calls().clear();
    scramble();
    thaw(state);
    EXPECT_TRUE(logged(L"Warning: Unknown tag encountered while loading savestate; going to ignore it!\n\t"
                       L"Tagname: Extra, Size: 16"));
    EXPECT_TRUE(logged(L"Warning: BIOS Version Mismatch, savestate may be unstable!"));
    EXPECT_TRUE(logged(L"Current Version:   Japan   v01.00(17/01/2000)  Console\n"));
    EXPECT_TRUE(logged(L"Savestate Version: USA     v01.60(07/02/2002)  Console"));
    EXPECT_EQ(std::string(deci2State.deci2Buffer), "hello") << "the load completed";

    // The same BIOS again: no warning.
    AppConfigPaths::SetBiosFilePath(usa);
    // Without this the warning of the first load would still be in the list.
    calls().clear();
    thaw(state);
    EXPECT_FALSE(logged(L"BIOS Version Mismatch"));
}

TEST_F(SaveStateTest, MutatedStatesLoadOrFailCleanly)
{
    runGuestCode(100);
    const Bytes good = freezeMachine();
    // Mutations go to the framing and the small sections; the memory images take any bytes.
    const u32 headEnd = MainMemorySizeWord + 4;
    const u32 tailStart = RegistersBlock;
    const u32 tailSize = u32(good.size()) - tailStart;

    // The fixed seed makes each run try the same mutations, so a failure can be repeated.
    std::mt19937 random(21);
    auto offset = [&]
    {
        // Maps one range onto two pieces: headEnd is 208, so pick 207 is the last byte of the main
        // memory size word and pick 208 the first byte of the register block. The memory image
        // between them is left out.
        const u32 pick = random() % (headEnd + tailSize);
        return pick < headEnd ? pick : tailStart + (pick - headEnd);
    };
    // One buffer for every round: each round's changes are undone after it.
    const int fullSize = static_cast<int>(good.size());
    SafeArray<u8> buffer(fullSize);
    std::memcpy(buffer.GetPtr(), good.data(), good.size());
    std::vector<std::pair<u32, u8>> undo;
    auto poke = [&](u32 at, u8 value)
    {
        undo.emplace_back(at, buffer[at]);
        buffer[at] = value;
    };
    auto pokeWord = [&](u32 at, u32 value)
    {
        // Lowest byte first, the order in which a little-endian host reads the word back.
        for (u32 i = 0; i < 4; ++i)
            poke(at + i, static_cast<u8>(value >> (8 * i)));
    };

    int failures = 0;
    for (int round = 0; round < 120; ++round)
    {
        switch (random() % 4)
        {
            case 0:
                for (int n = 1 + random() % 8; n > 0; --n)
                {
                    const u32 at = offset();
                    // XOR with 1 to 255 is sure to change the byte; zero would leave it as it was.
                    poke(at, buffer[at] ^ static_cast<u8>(1 + random() % 255));
                }
                break;
            case 1:
                // Cuts the buffer to a length between 0 and one byte short of the full state.
                buffer.ExactAlloc(static_cast<int>(random() % good.size()));
                break;
            case 2:
                pokeWord(offset() & ~3u, random());
                break;
            default:
                // Gives -4 to 11, values close to real ids, sizes and indexes. Negative ones wrap:
                // a remainder of 3 becomes 0xFFFFFFFF, which is the end id.
                pokeWord(offset() & ~3u, static_cast<u32>(random() % 16) - 4);
                break;
        }
        try
        {
            // A load that succeeds is as good as one that throws SaveStateLoadError; another
            // exception type or a crash fails the test.
            SavestateLoader(buffer).FreezeAll();
        }
        catch (const Exception::SaveStateLoadError&)
        {
            ++failures;
        }
        const int kept = buffer.GetLength();
        // Reached after a truncating round. The regrown part need not hold its former bytes, so it
        // is copied from the good state.
        if (kept != fullSize)
        {
            buffer.ExactAlloc(fullSize);
            std::memcpy(buffer.GetPtr(kept), good.data() + kept, fullSize - kept);
        }
        // Backwards, because one byte may have been poked twice: if A became B and then C, the
        // list holds A and then B, and A has to be written last.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it)
            buffer[it->first] = it->second;
        undo.clear();
    }
    // With no failure at all, the mutations would not have reached the loader's checks.
    EXPECT_GT(failures, 0);
}

TEST_F(SaveStateTest, SlotFilesAreNamedByGameCrcAndSlot)
{
    gameCrc = 0x00ABCDEF;
    // The CRC is padded to eight hex digits and the slot to three. Only the end is compared, so
    // the folder and the rest of the name do not matter.
    EXPECT_TRUE(getSavestateFileName(7).EndsWith(L"00ABCDEF.007"));
    gameCrc = 0;
}
