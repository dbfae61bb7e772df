#pragma once

// Runs IOP guest code on the interpreter or on the recompiler from the same start state, and
// compares what a guest program can observe afterwards: the registers, HI and LO, COP0, pc and the
// bytes of the memory it writes. Programs are R3000A assembly, built by the MIPS cross binutils
// while the test runs.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IOP/IopCore.h"
#include "IOP/IopMemory.h"
#include "IOP/R3000ACpuProvider.h"
#include "System/Config.h"
#include "Utilities/PageFaultSource.h"
#include "core/EeMemoryFixture.h"
#include "core/guest/GuestProgram.h"
#include "x86/R3000A/IopRecompiler.h"

enum class IopBackEnd
{
    Interpreter,
    Recompiler,
};

inline const char* backEndName(IopBackEnd b)
{
    return b == IopBackEnd::Interpreter ? "interpreter" : "recompiler";
}

inline R3000ACpuProvider& backEnd(IopBackEnd b)
{
    return b == IopBackEnd::Interpreter ? iopInterpreter : iopRecompiler;
}

// What a guest program can observe of the IOP, and the bytes of the memory it writes.
struct IopObservableState
{
    u32 gpr[32];
    u32 hi, lo;
    u32 cp0[32];
    u32 pc;
    std::vector<u8> memory;
};

// Differences the two back ends are meant to have, each with its reason; the comparison leaves
// these fields out.
struct IopAllowedDifference
{
    const char* what;
    const char* reason;
};
inline constexpr IopAllowedDifference iopAllowedDifferences[] = {
    {"cycle, interrupt bits, event schedule",
     "the recompiler charges a block's cycles at its branch, with 7 more for MULT and MULTU and 40 for DIV "
     "and "
     "DIVU, and tests events only there; the interpreter charges one cycle per instruction as it runs"},
    {"instruction word (iopRegs.code)",
     "the recompiler writes it at compile time, and at run time only before "
     "calling an interpreter or exception routine"},
};

// A directory of its own for the assembler's files, removed with the object.
class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/tavro-iop-rec-XXXXXX";
        if (mkdtemp(pattern))
            m_path = pattern;
    }
    ~TempDir()
    {
        if (!m_path.empty() && std::system(("rm -rf " + m_path).c_str()) != 0)
            ADD_FAILURE() << "cannot remove " << m_path;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Assembles R3000A source (".set noreorder" and ".set noat" are added) at the load address; the
// program's image and symbols, or an empty image when the tools refused it.
inline GuestProgram assembleIop(const std::string& source, u32 base = 0x10000)
{
    TempDir dir;
    if (!assembleGuestSource(dir.path(), "prog",
                             "    .set noreorder\n    .set noat\n    .text\n    .globl start\n" + source +
                                 "\n",
                             base, "r3000"))
        return GuestProgram(dir.path(), "missing");
    return GuestProgram(dir.path(), "prog");
}

// The instruction words of a snippet, in order (without the padding the assembler adds).
inline std::vector<u32> assembleWords(const std::string& source)
{
    const GuestProgram p = assembleIop("start:\n" + source + "\nwordsEnd:\n");
    if (p.image.empty())
        return {};
    std::vector<u32> words((p["wordsEnd"] - p["start"]) / 4);
    std::memcpy(words.data(), p.image.data(), words.size() * 4);
    return words;
}

// The EE block with its test ROM, and the IOP block at its fixed base in place of the EE
// fixture's host memory; the recompiler reserved once for the process and reset for every test.
class IopBackEndTest : public EeMemoryTest
{
protected:
    static constexpr s32 Slice = 2048;
    IopMainMemory iopMemory;
    u32 scratchBase = 0;
    u32 scratchSize = 0;
    // Copied to the exception vector at 0x80000080 before each run.
    std::string vectorCode;
    bool savedWaitLoop = false;

    void SetUp() override
    {
        EeMemoryTest::SetUp();
        munmap(iop, TestIopSize);
        ASSERT_EQ(iopMemory.Reserve(TestIopBase), reinterpret_cast<void*>(TestIopBase));
        iopMemory.Reset();
        iopCpuReset();
        createPageFaultEvents();
        // Again each time: another test's back-end pack may have shut it down.
        iopRecompiler.Reserve();
        iopRecompiler.Reset();
        savedWaitLoop = emuConfig.Speedhacks.WaitLoop;
    }

    void TearDown() override
    {
        emuConfig.Speedhacks.WaitLoop = savedWaitLoop;
        iopCpu = &iopInterpreter;
        iopRecompiler.Reset();
        iopMemory.Release();
        EeMemoryTest::TearDown();
    }

    static u8* ramAt(u32 address) { return iopRamBase + (address & (IopBlock::RamSize - 1)); }
    static u32 word(u32 address)
    {
        u32 v;
        std::memcpy(&v, ramAt(address), 4);
        return v;
    }

    static void load(const GuestProgram& p, u32 base = 0x10000)
    {
        ASSERT_FALSE(p.image.empty()) << "the cross assembler refused the program";
        std::memcpy(ramAt(base), p.image.data(), p.image.size());
    }

    // Runs from pc in slices until pc holds stop between two slices.
    void runUntil(IopBackEnd b, u32 stop, int slices = 20000)
    {
        iopCpu = &backEnd(b);
        for (int i = 0; i < slices && iopRegs.pc != stop; ++i)
            iopCpu->ExecuteBlock(Slice);
        EXPECT_EQ(iopRegs.pc, stop) << backEndName(b) << " did not reach " << std::hex << stop;
    }

    IopObservableState capture() const
    {
        IopObservableState s{};
        std::memcpy(s.gpr, iopRegs.GPR, sizeof(s.gpr));
        s.hi = iopRegs.HI;
        s.lo = iopRegs.LO;
        std::memcpy(s.cp0, iopRegs.CP0, sizeof(s.cp0));
        s.pc = iopRegs.pc;
        if (scratchSize)
            s.memory.assign(ramAt(scratchBase), ramAt(scratchBase) + scratchSize);
        return s;
    }

    void restore(const IopObservableState& s)
    {
        std::memcpy(iopRegs.GPR, s.gpr, sizeof(s.gpr));
        iopRegs.HI = s.hi;
        iopRegs.LO = s.lo;
        std::memcpy(iopRegs.CP0, s.cp0, sizeof(s.cp0));
        iopRegs.pc = s.pc;
        if (scratchSize)
            std::memcpy(ramAt(scratchBase), s.memory.data(), scratchSize);
    }

    // A start state of the reset machine with pc at the program's start.
    static IopObservableState resetState(const GuestProgram& p)
    {
        iopCpuReset();
        IopObservableState s{};
        std::memcpy(s.cp0, iopRegs.CP0, sizeof(s.cp0));
        s.pc = p["start"];
        return s;
    }

    // The differences outside the allow-list, one line each.
    static std::string differences(const IopObservableState& a, const IopObservableState& b)
    {
        std::ostringstream out;
        out << std::hex;
        auto word = [&out](const std::string& name, u32 x, u32 y)
        {
            if (x != y)
                out << name << ": " << x << " vs " << y << "\n";
        };
        for (int r = 0; r < 32; ++r)
            word("GPR" + std::to_string(r), a.gpr[r], b.gpr[r]);
        word("HI", a.hi, b.hi);
        word("LO", a.lo, b.lo);
        for (int r = 0; r < 32; ++r)
            word("COP0 " + std::to_string(r), a.cp0[r], b.cp0[r]);
        word("pc", a.pc, b.pc);
        for (size_t i = 0; i < a.memory.size() && i < b.memory.size(); ++i)
            word("memory +" + std::to_string(i), a.memory[i], b.memory[i]);
        return out.str();
    }

    // Runs the program from the state on both back ends until pc reaches stop; the state each
    // left goes to after, and their differences are returned.
    std::string compareBackEnds(const GuestProgram& p, const IopObservableState& start, u32 stop,
                                IopObservableState (*after)[2] = nullptr)
    {
        IopObservableState left[2];
        for (IopBackEnd b : {IopBackEnd::Interpreter, IopBackEnd::Recompiler})
        {
            iopCpuReset();
            load(p);
            std::memcpy(ramAt(0x80), vectorCode.data(), vectorCode.size());
            restore(start);
            iopRecompiler.Reset();
            runUntil(b, stop);
            if (b == IopBackEnd::Recompiler)
            {
                EXPECT_GT(iopRecBlockTable.Count(), 0) << "the recompiler compiled nothing";
            }
            left[static_cast<int>(b)] = capture();
        }
        if (after)
            std::copy(left, left + 2, *after);
        return differences(left[0], left[1]);
    }
};
