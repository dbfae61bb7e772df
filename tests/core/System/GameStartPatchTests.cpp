// The emulation thread over the real EE: the machine resets, the BIOS fast-boots into a game, and
// at the game's entry point the patches and cheats loaded for it are written into EE memory.
#include "CoreThreadTestSupport.h"
#include "PatchTestSupport.h"
#include "Hw/Counters.h"
#include "core/EeCpuFixture.h"
#include "core/GS/GsRingProbe.h"

using namespace CoreThreadTest;

namespace
{
constexpr u32 GameEntry = 0x00082008;
constexpr u32 PatchedWord = 0x00200000;
constexpr u32 CheatedWord = 0x00200004;

// The memory set of this machine: its reset rebuilds the EE map over the fixture's EE block.
class EeOnlyMemorySet : public VmMemorySet
{
public:
    EeMainMemory* ee = nullptr;

    void CommitAll() override {}
    void ResetMemories() override { ee->Reset(); }
    void DecommitAll() override {}

    // Never destroyed, as every test memory set: see LoggedMemorySet.
    static EeOnlyMemorySet& Instance()
    {
        static EeOnlyMemorySet* set = new EeOnlyMemorySet;
        return *set;
    }
};

class GameStartPatchTest : public EeMemoryTest
{
protected:
    static inline GuestProgram program = GuestProgram("");

    EmuCoreConfig savedConfig;
    R5900CpuProvider* savedEeCpu = nullptr;
    SysCorePlugins* savedPlugins = nullptr;
    VmMemorySet* savedMemory = nullptr;
    SysCpuProviderPack* savedPack = nullptr;
    std::unique_ptr<CheatFolderScope> folder;
    FakePlugins plugins;
    Watchdog watchdog{std::chrono::seconds(120)};
    SysCoreThread thread;
    std::unique_ptr<CoreThreadScope> threadScope;

    TempFolder biosFolder;

    // The boot media: a BIOS image that starts with the program, which copies the game to its
    // entry point; the game's ELF names that entry point.
    void SetUp() override
    {
        EeMemoryTest::SetUp();
        program = GuestProgram("gamestart");
        ASSERT_FALSE(program.image.empty());
        std::vector<u8> rom = BiosFixture::buildRom(BiosFixture::RomSpec());
        ASSERT_LT(program.image.size(), 0x2700u) << "the program runs into the ROM directory";
        std::memcpy(rom.data(), program.image.data(), program.image.size());
        const wxString bios = biosFolder / L"gamestart.rom";
        ASSERT_TRUE(writeTextFile(bios, BiosFixture::asString(rom)));
        AppConfigPaths::SetBiosFilePath(bios);
        thread.SetElfOverride(wxString::FromUTF8(TAVRO_GUEST_DIR "/gamestart_game.elf"));
        // The machine reset times the fields only when the timing changes: none yet.
        vSyncInfo = {};

        savedConfig = emuConfig;
        emuConfig.EnableFastBoot = 1;
        emuConfig.EnablePatches = 1;
        emuConfig.EnableCheats = 1;
        // This machine has no IOP memory: only the interpreter runs the IOP over it (reading zeros).
        emuConfig.Cpu.Recompiler.EnableIOP = 0;
        chooseVuBackEndOfTheRun(emuConfig.Cpu.Recompiler);
        savedEeCpu = eeCpu;
        savedPlugins = corePlugins;
        savedMemory = appVmMemory;
        savedPack = appCpuProviderPack;
        EeOnlyMemorySet::Instance().ee = &memory;
        corePlugins = &plugins;
        appVmMemory = &EeOnlyMemorySet::Instance();
        appCpuProviderPack = &testCpuProviderPack();
        threadScope = std::make_unique<CoreThreadScope>(thread);
        folder = std::make_unique<CheatFolderScope>();
        ASSERT_TRUE(folder->IsOk());
    }

    void TearDown() override
    {
        thread.Cancel();
        folder.reset();
        threadScope.reset();
        patchCount = cheatCount = 0;
        eeCpu = savedEeCpu;
        corePlugins = savedPlugins;
        appVmMemory = savedMemory;
        appCpuProviderPack = savedPack;
        emuConfig = savedConfig;
        resetEeState();
        EeMemoryTest::TearDown();
    }

    static u32 word(u32 addr)
    {
        u32 value;
        std::memcpy(&value, ram(addr), sizeof(value));
        return value;
    }
};
} // namespace

TEST_F(GameStartPatchTest, PatchesAndCheatsReachEeMemoryWhenTheGameStarts)
{
    GameRecord game(L"TEST-00001");
    game.SetString(L"[patches]", L"patch=0,EE,00200000,word,12345678\n");
    ASSERT_EQ(loadPatchesFromGameDatabase(game, L"0badf00d"), 1);
    ASSERT_TRUE(writeTextFile(L"cheats/0badf00d.pnach", "patch=0,EE,00200004,word,cafef00d\n"));
    ASSERT_EQ(loadCheatsFromFile(L"0badf00d"), 1);

    thread.Resume();
    // The game start tells the GS thread the game's CRC.
    auto gameStarts = [] { return GsRingProbe::packets(GsRingGameCrc).size(); };
    ASSERT_TRUE(waitFor([&] { return gameStarts() > 0; })) << "the game never started";
    thread.Suspend(true);

    EXPECT_EQ(eeCpu, eeTestsOnRecompiler() ? &eeRecompiler : &eeInterpreter);
    EXPECT_EQ(word(PatchedWord), 0x12345678u) << "the game database's patch";
    EXPECT_EQ(word(CheatedWord), 0xCAFEF00Du) << "the cheat file's patch";
    EXPECT_NE(cpuRegs.pc, 0xBFC00000u) << "the machine ran from its reset";
    EXPECT_EQ(gameStarts(), 1u) << "the game started once";
    EXPECT_EQ(elfEntryPoint, GameEntry) << "at the entry point of the game's ELF";
}
