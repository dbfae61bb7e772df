/*
 * Exercises the hooks around guest boot and guest printing: DECI2 calls, the console text of
 * SYSCALL, the rewrite of the OSDSYS boot argument and the first arrival at the ELF entry point.
 * The fixture resets the disc, the working directory, the DECI2 state and the entry flag both
 * before and after a test, because these are globals that outlive it. A test either calls a hook
 * directly or sets up registers and guest memory and runs a snippet into SYSCALL. The effect is
 * then read back from guest RAM, cpuRegs, the recorded console lines or the thread's count of game
 * starts.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CDVD/DiscSource.h"
#include "core/CDVD/IsoImageFixture.h"
#include "core/EeSnippetFixture.h"
#include "Boot/ElfLoader.h"
#include "EE/R5900BootHooks.h"
#include "System/SysCoreThread.h"
#include "System/TraceLog.h"
#include "Utilities/Console.h"

namespace
{
constexpr u32 CauseSyscall = 0x20;

// Records the game-start processing and hands out an ELF override.
class HookCoreThread : public EeTestCoreThread
{
public:
    // Empty means no override, which leaves the hook to find the game through the disc's
    // SYSTEM.CNF.
    wxString elfOverride;

    wxString GetElfOverride() const override { return elfOverride; }
};

// The boot media of the OSDSYS hook: a game ELF in the working folder under the names the overrides
// use, and disc images whose SYSTEM.CNF names their boot file.
class BootHookTest : public EeSnippetTest
{
protected:
    HookCoreThread thread;
    // Held by pointer so that TearDown can end the scope before the base class is torn down. It is
    // declared after thread, so member destruction also releases it before the thread it refers
    // to.
    std::unique_ptr<CoreThreadScope> threadScope;
    TempFolder folder;
    wxString savedCwd;
    std::string gameElf;

    void SetUp() override
    {
        EeSnippetTest::SetUp();
        threadScope = std::make_unique<CoreThreadScope>(thread);
        gameElf = IsoFixture::readFile(wxString::FromUTF8(TAVRO_GUEST_DIR "/boot_game.elf"));
        ASSERT_FALSE(gameElf.empty());
        for (const wchar_t* name : {L"game.elf", L"g"})
            ASSERT_TRUE(IsoFixture::writeFile(folder / name, gameElf));
        savedCwd = wxGetCwd();
        wxSetWorkingDirectory(folder.Path());
        // Puts the drive on the no-disc source, whatever an earlier test left selected.
        insertDisc(nullptr);
        deci2Reset();
        elfEntryReached = 0;
        osdsysStringAddr = osdsysArgSlot = 0;
    }

    void TearDown() override
    {
        // The disc image and the working directory both lie in folder, so the image is closed and
        // the directory restored before that member is destroyed.
        insertDisc(nullptr);
        wxSetWorkingDirectory(savedCwd);
        threadScope.reset();
        logSourceEEout.Enabled = false;
        DevConsoleEnabled = false;
        deci2Reset();
        elfEntryReached = 0;
        EeSnippetTest::TearDown();
    }

    // memcpy keeps the raw guest memory pointer free of alignment and aliasing rules.
    static void putWord(u32 addr, u32 value) { std::memcpy(ram(addr), &value, 4); }
    static u32 word(u32 addr)
    {
        u32 v;
        std::memcpy(&v, ram(addr), 4);
        return v;
    }
    // Compares whole lines, so a text that is merely part of a longer line does not count.
    static bool hasLine(const std::wstring& text)
    {
        for (const std::wstring& l : lines())
            if (l == text)
                return true;
        return false;
    }

    // A disc whose SYSTEM.CNF holds cnf, with the game ELF as its boot file; null: no disc.
    void insertDisc(const char* cnf)
    {
        // Closes the old image before the globals change. Every disc is built under the same name,
        // disc.iso, and would otherwise be rewritten while still open. Both the source and its
        // close callback may be null.
        if (cdvdSource && cdvdSource->close)
            cdvdSource->close();
        cdvdSource = &cdvdNoDiscSource;
        CdvdSourceType = CdvdSrc_NoDisc;
        // Drops the cached disc type along with the source, so that the type of the previous disc
        // does not carry over to the next one.
        cdvdCachedDiscType = -1;
        if (!cnf)
            return;
        IsoFixture::Tree tree;
        tree.files["SYSTEM.CNF"] = cnf;
        // The ELF is stored under this name whatever cnf says. A cnf that names another file, such
        // as OLD.EXE, points at nothing on the disc.
        tree.files["SLUS_123.45"] = gameElf;
        // A failed ASSERT returns from insertDisc alone: the failure is recorded, but the calling
        // test carries on.
        ASSERT_FALSE(IsoFixture::makeIso(folder, tree, "", "disc").empty());
        // The source and its file name must both be set before cdvdOpenDisc, which takes no
        // arguments and works from these globals.
        cdvdSetSource(CdvdSrc_Iso);
        cdvdSourceFileName[CdvdSrc_Iso] = folder / L"disc.iso";
        ASSERT_TRUE(cdvdOpenDisc());
    }
};
} // namespace

// The guest program opens DECI2, sends a formatted message, writes a console text and closes;
// the test returns from each system call as a minimal handler would.
TEST_F(BootHookTest, GuestProgramPrintsThroughDeci2AndTheConsoleCall)
{
    loadProgram("deci2");
    logSourceEEout.Enabled = true;
    cpuRegs.pc = prog["start"];
    int syscalls = 0;
    // The bound ends a guest program that never reaches its break; the Cause and EPC checks after
    // the loop then report it.
    for (int steps = 0; steps < 1000; ++steps)
    {
        eeInterpreter.Step();
        if (cpuRegs.pc != GeneralVector)
            continue;
        // The closing break also arrives at the general vector. It is not resumed, so Cause and
        // EPC still describe it after the loop.
        if (cpuRegs.CP0.Cause != CauseSyscall)
            break;
        // The open is checked while the program is still running, because the close at its end
        // sets both fields back to zero.
        if (++syscalls == 1)
        {
            EXPECT_EQ(deci2State.deci2Addr, prog["block"]);
            EXPECT_EQ(deci2State.deci2Handler, 0x12345678u);
        }
        returnFromException();
    }
    EXPECT_EQ(cpuRegs.CP0.Cause, CauseBreak);
    EXPECT_EQ(cpuRegs.CP0.EPC, prog["done"]);
    // Open, send, console text and close.
    EXPECT_EQ(syscalls, 4);
    EXPECT_EQ(lines(), (std::vector<std::wstring>{L"EE says FEDCBA9876543210", L"console text"}));
    EXPECT_NE(std::find(calls().begin(), calls().end(), setColorCall(7)), calls().end())
        << "program text colour";
    // The last message stays in the buffer after the close, which clears the address and the
    // handler.
    EXPECT_STREQ(deci2State.deci2Buffer, "EE says FEDCBA9876543210");
    EXPECT_EQ(word(prog["block"] + 12), 0u) << "the request was taken";
    EXPECT_EQ(deci2State.deci2Addr, 0u) << "closed";
    EXPECT_EQ(deci2State.deci2Handler, 0u);
}

// Sends from a DECI2 block at 0x1000 whose message header sits at 0x2000 unless a case moves it.
TEST_F(BootHookTest, Deci2SendCopiesAtMost255BytesFromMemoryOnly)
{
    constexpr u32 Block = 0x1000;
    // Longer than the 288 characters the largest case asks for, so a stop at 255 comes from the
    // limit and not from the end of the text.
    const std::string longText(300, 'x');
    const struct
    {
        const char* what;
        // Counts the 12-byte message header too: 12 + 5 yields 5 characters, and 300 leaves 288,
        // which is cut to 255.
        u32 length;
        u32 textAddr; // word 4 + 12
        bool enabled;
        size_t copied; // 0: the buffer stays empty
        bool dmaError;
    } cases[] = {
        {"header only", 12, 0x200C, true, 0, false},
        {"short text", 12 + 5, 0x200C, true, 5, false},
        {"cut to 255", 300, 0x200C, true, 255, false},
        {"source disabled", 12 + 5, 0x200C, false, 5, false},
        {"bounded at the end of main memory", 12 + 100, 0x01FFFFF8, true, 8, false},
        {"scratchpad by bit 31", 12 + 5, 0x80000100, true, 5, false},
        {"device page", 12 + 5, 0x12000000, true, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Must come before deci2Addr is set. It also empties the buffer, so a case that copies
        // nothing does not see the text of the case before.
        deci2Reset();
        calls().clear();
        logSourceEEout.Enabled = c.enabled;
        std::memcpy(ram(0x200C), longText.data(), longText.size());
        // The last 8 bytes of main memory, which ends at 0x02000000. A request for 100 characters
        // from here yields 8.
        std::memset(ram(0x01FFFFF8), 'y', 8);
        std::memset(eeMemoryBase + EeBlock::ScratchOffset + 0x100, 'z', 5);
        deci2State.deci2Addr = Block;
        putWord(Block + 4, c.length);
        putWord(Block + 12, 1);
        // Word 4 points at the header and the text follows 12 bytes later. The device page case
        // stores 0x11FFFFF4, so its text address is 0x12000000, the one named in the error line.
        putWord(Block + 16, c.textAddr - 12);

        // Function 3 is send. It works from the block address that open stored, so it needs no
        // parameters.
        deci2Call(3, nullptr);

        // The request word is cleared even when nothing could be copied or printed.
        EXPECT_EQ(word(Block + 12), 0u);
        EXPECT_EQ(std::strlen(deci2State.deci2Buffer), c.copied);
        const std::wstring text(deci2State.deci2Buffer, deci2State.deci2Buffer + c.copied);
        // The log source decides about the printed line alone: while it is disabled, the 5
        // characters still reach the buffer.
        EXPECT_EQ(hasLine(text), c.enabled && c.copied > 0);
        EXPECT_EQ(hasLine(L"*TAVRO*: DMA error: 12000000"), c.dmaError);
    }
}

TEST_F(BootHookTest, Deci2OpenCloseAndOtherFunctions)
{
    // Open takes the block address from word 1 and the handler from word 2.
    const u32 params[3] = {0, 0x1000, 0xABCD};
    deci2Call(1, params);
    EXPECT_EQ(deci2State.deci2Addr, 0x1000u);
    EXPECT_EQ(deci2State.deci2Handler, 0xABCDu);

    // The byte compare below covers the text buffer as well as the address and the handler, so a
    // change to any field by one of these function numbers shows up.
    const Deci2State before = deci2State;
    for (s32 function : {0, 4, 5, 6, 7, 16, 17, -1})
    {
        deci2Call(function, params);
        EXPECT_EQ(std::memcmp(&deci2State, &before, sizeof(before)), 0) << function;
    }

    // The message about the ignored address goes to the developer console, so that has to be on
    // for the check below.
    DevConsoleEnabled = true;
    deci2Call(1, nullptr);
    EXPECT_EQ(deci2State.deci2Addr, 0x1000u) << "a null block keeps the address";
    EXPECT_EQ(deci2State.deci2Handler, 0u);
    EXPECT_TRUE(hasLine(L"Deci2Call.Open > NULL address ignored."));

    deci2State.deci2Addr = 0x10000000; // a device page: send reads nothing
    deci2Call(3, nullptr);
    // Close needs no parameters and clears both fields, even when the stored address is not plain
    // memory.
    deci2Call(2, nullptr);
    EXPECT_EQ(deci2State.deci2Addr, 0u);
    EXPECT_EQ(deci2State.deci2Handler, 0u);
}

// SYSCALL's console call: printed only while "EEout" is on, from plain memory only; the
// exception follows in every case.
TEST_F(BootHookTest, SyscallConsoleTextIsReadFromPlainMemoryOnly)
{
    loadProgram("integer");
    // The call is given a pointer to the text pointer: $5 holds 0x3000, and the word stored there
    // holds the address of the text.
    constexpr u32 Pointer = 0x3000;
    std::memcpy(ram(0x3010), "hello", 6);
    // Fills main memory up to its end without a terminator, so the text has to stop at the
    // boundary, after four characters.
    std::memset(ram(0x01FFFFFC), 'q', 4);
    const struct
    {
        const char* what;
        // The call is recognised with its sign reversed and with bits set above the low byte:
        // 0x17C & 0xFF is 0x7C.
        s32 number;
        // 0x80003010 reaches the same bytes as 0x3010.
        u32 textAddr;
        bool enabled;
        const wchar_t* line; // null: nothing printed
    } cases[] = {
        {"0x7C", 0x7C, 0x3010, true, L"hello"},
        {"-0x7C", -0x7C, 0x80003010, true, L"hello"},
        {"0x17C", 0x17C, 0x3010, true, L"hello"},
        {"disabled", 0x7C, 0x3010, false, nullptr},
        {"device page", 0x7C, 0x12000000, true, nullptr},
        {"runs off main memory", 0x7C, 0x01FFFFFC, true, L"qqqq"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        calls().clear();
        logSourceEEout.Enabled = c.enabled;
        putWord(Pointer, c.textAddr);
        presetRegisters(0x10, Pointer);
        // Written through the signed doubleword, so that -0x7C fills all 64 bits with its sign.
        cpuRegs.GPR[3].SD[0] = c.number;
        EXPECT_EQ(run("t_syscall"), CauseSyscall);
        EXPECT_EQ(cpuRegs.CP0.EPC, prog["t_syscall"]);
        EXPECT_EQ(lines(), c.line ? std::vector<std::wstring>{c.line} : std::vector<std::wstring>{});
    }
}

namespace
{
u32 TAVRO_FASTCALL missingTextRead(u32 addr)
{
    cpuTlbMiss(addr, 8, cpuRegs.branchFlag);
    // The miss has been raised but the read must still return something. This is the address of a
    // real text, so a system call that went on regardless would print "hello" and fail the test.
    return 0x3010;
}
} // namespace

// The text pointer's page misses in the TLB: the refill runs, and the system call is taken again
// when the handler returns to it.
TEST_F(BootHookTest, SyscallTextPointerMissGoesToTheRefillHandler)
{
    loadProgram("integer");
    constexpr u32 MissPage = 0x0F001000;
    // The text pointer is fetched as a 32-bit word, so that is the access given a handler here.
    const vtlbHandler id = vtlbRegisterHandler(nullptr, nullptr, genCodeBoundaryPtr<missingTextRead>, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    vtlbMapHandler(id, MissPage, VTLB_PAGE_SIZE);
    vtlbMapVirtual(MissPage, MissPage, VTLB_PAGE_SIZE);
    std::memcpy(ram(0x3010), "hello", 6);
    logSourceEEout.Enabled = true;
    presetRegisters(0x10, MissPage);
    cpuRegs.GPR[3].UD[0] = 0x7C;
    // 8 is the cause of a TLB miss on a load. The SYSCALL exception itself is not raised this
    // time, and EPC names the instruction so that the handler's return runs it again.
    EXPECT_EQ(run("t_syscall"), 8u);
    EXPECT_EQ(cpuRegs.pc, RefillVector);
    EXPECT_EQ(cpuRegs.CP0.EPC, prog["t_syscall"]);
    EXPECT_FALSE(hasLine(L"hello"));
}

TEST_F(BootHookTest, SyscallDeci2CallReadsItsParameterBlock)
{
    loadProgram("integer");
    putWord(0x3004, 0x1000);
    putWord(0x3008, 0x77);
    // $4 selects the open function and $5 points at the parameters; 0x80003000 reaches the words
    // written at 0x3004 and 0x3008.
    presetRegisters(1, 0x80003000);
    cpuRegs.GPR[3].UD[0] = 0x7C;
    EXPECT_EQ(run("t_syscall"), CauseSyscall);
    EXPECT_EQ(deci2State.deci2Addr, 0x1000u);
    EXPECT_EQ(deci2State.deci2Handler, 0x77u);

    presetRegisters(1, 0x12000000); // not plain memory: open sees no block
    cpuRegs.GPR[3].UD[0] = 0x7C;
    // The outcome matches deci2Call(1, nullptr): the address is kept and the handler is cleared.
    EXPECT_EQ(run("t_syscall"), CauseSyscall);
    EXPECT_EQ(deci2State.deci2Addr, 0x1000u);
    EXPECT_EQ(deci2State.deci2Handler, 0u);
}

TEST_F(BootHookTest, EntryPointStartsTheGameOnce)
{
    elfEntryPoint = 0x00100008;
    eeEntryPointHook();
    EXPECT_EQ(thread.gameStarts, 1);
    EXPECT_EQ(elfEntryReached, 1);

    eeEntryPointHook();
    EXPECT_EQ(thread.gameStarts, 1);
    EXPECT_TRUE(hasLine(L"(R5900) Re-executed ELF Entry point (ignored) [addr=0x00100008]"));

    // Clearing the flag makes the next arrival count as the first again. The start is processed
    // before the exception leaves, so the count still rises to 2.
    elfEntryReached = 0;
    thread.mayRun = false;
    EXPECT_THROW(eeEntryPointHook(), Exception::ExitCpuExecute) << "a pending stop ends the slice";
    EXPECT_EQ(thread.gameStarts, 2);
}

// A synthetic BIOS image: "rom0:OSDSYS" and the words that point at it.
TEST_F(BootHookTest, OsdsysHookPointsTheBootArgumentAtTheGame)
{
    constexpr u32 BootPath = 0x01100000;
    constexpr u32 Untouched = 0xCAFEF00D;
    const struct
    {
        const char* what;
        const wchar_t* override;
        const char* cnf; // the disc's SYSTEM.CNF; null: no disc
        u32 stringAt;
        std::vector<u32> slots; // words that hold stringAt
        u32 slot;               // 0: no rewrite expected
        const char* path;       // at BootPath afterwards
    } cases[] = {
        {"override", L"game.elf", nullptr, 0x90008, {0x8A000}, 0x8A000, "host:game.elf"},
        {"override before the disc",
         L"game.elf",
         "BOOT2 = cdrom0:\\SLUS_123.45;1\r\n",
         0x90008,
         {0x8A000},
         0x8A000,
         "host:game.elf"},
        {"second-generation disc",
         L"",
         "BOOT2 = cdrom0:\\SLUS_123.45;1\r\n",
         0x90008,
         {0x8A000},
         0x8A000,
         "cdrom0:\\SLUS_123.45;1"},
        {"nearest word below wins", L"g", nullptr, 0x90008, {0x82000, 0x8F000}, 0x8F000, "host:g"},
        {"lowest slot", L"g", nullptr, 0x90008, {0x82000}, 0x82000, "host:g"},
        {"text off the 8-byte grid", L"g", nullptr, 0x90004, {0x8A000}, 0, ""},
        {"no word points at it", L"g", nullptr, 0x90008, {}, 0, ""},
        {"text above the pointer", L"g", nullptr, 0x90008, {0x90010}, 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Covers the strings and pointers of the whole table. Without it, the hook could find
        // those left by the previous case.
        std::memset(ram(0x82000), 0, 0xA2000 - 0x82000);
        std::memset(ram(BootPath), 0, 64);
        thread.elfOverride = c.override;
        insertDisc(c.cnf);
        lastElfName.clear();
        // A marker that shows whether the hook has filled in an entry point; the check below
        // expects it to be gone.
        elfEntryPoint = 0xFFFFFFFF;
        eeFastBootPending = 1;
        // 12 bytes take in the terminating zero after the 11 characters.
        std::memcpy(ram(c.stringAt), "rom0:OSDSYS", 12);
        for (u32 s : c.slots)
            putWord(s, c.stringAt);
        // Lies between the slot at 0x8A000 and the text at 0x90008. It does not point at the text,
        // so the hook must pass it by unchanged.
        putWord(0x8C000, Untouched);

        eeOsdsysHook();

        EXPECT_EQ(eeFastBootPending, 0);
        const std::wstring wide(c.override);
        EXPECT_EQ(lastElfName, wide.empty() ? wxString(L"cdrom0:\\SLUS_123.45;1") : L"host:" + wide)
            << "the game identified";
        EXPECT_NE(elfEntryPoint, 0xFFFFFFFFu);
        EXPECT_STREQ(reinterpret_cast<const char*>(ram(BootPath)), c.path);
        // At most one word is redirected. With slots at 0x82000 and 0x8F000, the nearer 0x8F000
        // gets BootPath and the other still points at the text.
        for (u32 s : c.slots)
            EXPECT_EQ(word(s), s == c.slot ? BootPath : c.stringAt) << std::hex << s;
        EXPECT_EQ(word(0x8C000), Untouched);
        // The loop does not reset osdsysArgSlot, so it is compared just where a rewrite is
        // expected.
        if (c.slot)
        {
            EXPECT_EQ(osdsysArgSlot, c.slot);
        }
    }
    EXPECT_EQ(thread.gameStarts, 0) << "the game starts at its entry point, not here";

    // A first-generation disc is refused before any boot path is written.
    std::memset(ram(BootPath), 0, 64);
    thread.elfOverride.clear();
    // "BOOT" in place of "BOOT2" is what marks the disc as first-generation.
    insertDisc("BOOT = cdrom0:\\OLD.EXE;1\r\n");
    lastElfName.clear();
    eeFastBootPending = 1;
    putWord(0x8A000, 0x90008);
    EXPECT_THROW(eeOsdsysHook(), Exception::RuntimeError);
    EXPECT_EQ(word(0x8A000), 0x90008u);
    EXPECT_EQ(ram(BootPath)[0], 0);
}

TEST_F(BootHookTest, OsdsysHookWithoutAnElfStartsTheGameAtOnce)
{
    // No override and no disc: nothing to identify.
    elfEntryPoint = 0xFFFFFFFF;
    // The text and the word pointing at it are both in place, so a rewrite would be possible. It
    // does not happen because no ELF was identified.
    std::memcpy(ram(0x90008), "rom0:OSDSYS", 12);
    putWord(0x8A000, 0x90008);
    eeFastBootPending = 1;

    // With no ELF there is no entry point to wait for, so the hook does the game-start processing
    // itself and sets elfEntryReached as eeEntryPointHook would.
    eeOsdsysHook();

    EXPECT_EQ(thread.gameStarts, 1);
    EXPECT_EQ(elfEntryReached, 1);
    EXPECT_EQ(word(0x8A000), 0x90008u) << "nothing rewritten";
    EXPECT_EQ(ram(0x01100000)[0], 0);
}
