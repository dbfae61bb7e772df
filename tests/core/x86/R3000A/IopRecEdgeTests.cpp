// The IOP recompiler on tables of edge values, each operand known at compile time or not: word
// loads through its fast path from the whole of IOP RAM, the divisions it folds, and what it does
// with instructions it does not know and with a slice that a device ends early.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "EE/R5900Events.h"
#include "IOP/IopCore.h"
#include "IopBackEndRig.h"
#include "System/PluginEntryPoints.h"

namespace
{
const char* const ProgramEnd = "    j done\n    nop\ndone:\n    b done\n    nop\n";

std::string hex(u32 v)
{
    std::ostringstream o;
    o << "0x" << std::hex << v;
    return o.str();
}

// Lines that give r the value v: built by LUI and ORI when known, else left to the start state
// (and then read once by an ALU instruction when afterAlu is set).
std::string operand(IopObservableState& start, int r, u32 v, bool known, bool afterAlu = false)
{
    const std::string name = "$" + std::to_string(r);
    if (known)
        return "    lui " + name + ", " + hex(v >> 16) + "\n    ori " + name + ", " + name + ", " +
               hex(v & 0xFFFF) + "\n";
    start.gpr[r] = v;
    return afterAlu ? "    addu " + name + ", " + name + ", $0\n" : "";
}

// Sections of one program, each from its label to a stop of its own, with its own start state and
// the values its check expects.
struct Section
{
    std::string what;
    IopObservableState start{};
    std::string body;
    std::function<void(const IopObservableState&)> check;
};

class IopRecEdgeTest : public IopBackEndTest
{
protected:
    // Runs every section on both back ends; each must leave the same observable state on both,
    // and the recompiler's must pass the section's check.
    void runSections(const std::vector<Section>& sections)
    {
        std::string source = "start:\n";
        for (size_t i = 0; i < sections.size(); ++i)
        {
            const std::string n = std::to_string(i);
            source += "s" + n + ":\n" + sections[i].body + "    j d" + n + "\n    nop\nd" + n + ":\n    b d" +
                      n + "\n    nop\n";
        }
        const GuestProgram p = assembleIop(source);
        ASSERT_FALSE(p.image.empty());
        int failures = 0;
        for (size_t i = 0; i < sections.size() && failures < 5; ++i)
        {
            const Section& sec = sections[i];
            IopObservableState start = resetState(p);
            std::memcpy(start.gpr, sec.start.gpr, sizeof(start.gpr));
            start.hi = sec.start.hi;
            start.lo = sec.start.lo;
            start.pc = p["s" + std::to_string(i)];
            IopObservableState after[2];
            const std::string diff = compareBackEnds(p, start, p["d" + std::to_string(i)], &after);
            EXPECT_EQ(diff, "") << sec.what;
            if (sec.check)
            {
                SCOPED_TRACE(sec.what);
                sec.check(after[1]);
            }
            failures += !diff.empty() || HasFailure();
        }
    }
};

// The fast path reads IOP RAM for every address below 0x10000000, through its mirrors in kseg0 and
// kseg1: words in the second MiB are their own, with the base known or not and the offset
// crossing the first MiB's end either way.
TEST_F(IopRecEdgeTest, WordLoadsReadTheWholeOfIopRamThroughTheFastPath)
{
    const u32 addresses[] = {0x00100000, 0x00100004, 0x0017FFF8, 0x001C0000, 0x001FFFFC, 0x000FFFFC};
    for (u32 a : addresses)
    {
        const u32 value = 0xC0DE0000u ^ a;
        std::memcpy(ramAt(a), &value, 4);
    }
    std::vector<Section> sections;
    for (u32 a : addresses)
        for (u32 segment : {0x00000000u, 0x80000000u, 0xA0000000u})
            for (int offset : {0, 8, -8})
                for (int form = 0; form < 3; ++form)
                    for (const bool intoBase : {false, true})
                    {
                        Section sec;
                        const u32 base = (segment | a) - static_cast<u32>(offset);
                        std::ostringstream what;
                        what << "lw from " << std::hex << (segment | a) << " as " << std::dec << offset
                             << "($4), base "
                             << (form == 0   ? "known"
                                 : form == 1 ? "in the register file"
                                             : "after ADDU")
                             << (intoBase ? ", into the base register" : "");
                        sec.what = what.str();
                        sec.body = operand(sec.start, 4, base, form == 0, form == 2) + "    lw " +
                                   (intoBase ? "$4" : "$5") + ", " + std::to_string(offset) + "($4)\n";
                        sec.check = [a, intoBase](const IopObservableState& s)
                        { EXPECT_EQ(s.gpr[intoBase ? 4 : 5], 0xC0DE0000u ^ a); };
                        sections.push_back(sec);
                    }
    runSections(sections);
}

// DIV and DIVU in every form of known operands, zero dividends and zero divisors among them, as
// the interpreter divides: by zero, LO is -1 (1 for a negative signed dividend) and HI the
// dividend; 0x80000000 / -1 gives 0x80000000 and 0.
TEST_F(IopRecEdgeTest, DivisionsGiveTheInterpretersResultsForEveryKnownOperand)
{
    const u32 dividends[] = {0, 1, 0xFFFFFFFF, 0x80000000, 7, 0xFFFFFFF9};
    const u32 divisors[] = {0, 1, 0xFFFFFFFF, 3, 0x80000000};
    std::vector<Section> sections;
    for (const bool isSigned : {true, false})
        for (u32 n : dividends)
            for (u32 d : divisors)
                for (int form = 0; form < 4; ++form)
                {
                    const bool nKnown = form & 1, dKnown = form & 2;
                    Section sec;
                    std::ostringstream what;
                    what << (isSigned ? "div " : "divu ") << std::hex << n << " / " << d
                         << (nKnown ? ", dividend known" : "") << (dKnown ? ", divisor known" : "");
                    sec.what = what.str();
                    sec.start.hi = 0x11111111;
                    sec.start.lo = 0x22222222;
                    sec.body = operand(sec.start, 8, n, nKnown) + operand(sec.start, 9, d, dKnown) + "    " +
                               (isSigned ? "div" : "divu") + " $0, $8, $9\n    mflo $10\n    mfhi $11\n";
                    u32 lo, hi;
                    if (d == 0)
                    {
                        lo = isSigned && static_cast<s32>(n) < 0 ? 1 : 0xFFFFFFFF;
                        hi = n;
                    }
                    else if (isSigned && n == 0x80000000 && d == 0xFFFFFFFF)
                    {
                        lo = 0x80000000;
                        hi = 0;
                    }
                    else if (isSigned)
                    {
                        lo = static_cast<u32>(static_cast<s32>(n) / static_cast<s32>(d));
                        hi = static_cast<u32>(static_cast<s32>(n) % static_cast<s32>(d));
                    }
                    else
                    {
                        lo = n / d;
                        hi = n % d;
                    }
                    sec.check = [lo, hi](const IopObservableState& s)
                    {
                        EXPECT_EQ(s.gpr[10], lo);
                        EXPECT_EQ(s.gpr[11], hi);
                    };
                    sections.push_back(sec);
                }
    runSections(sections);
}

// An undefined instruction compiles to nothing but a console line with its word, once per
// compilation; the block goes on.
TEST_F(IopRecEdgeTest, AnUnknownInstructionIsNamedOnceWhenCompiledAndSkipped)
{
    // Words no R3000A instruction has: primary opcode 0x3F, SPECIAL function 0x01.
    for (const char* word : {"0xFC000000", "0x00000001"})
    {
        const GuestProgram p = assembleIop(std::string("start:\n    addiu $5, $0, 1\n    .word ") + word +
                                           "\n    addiu $6, $0, 2\n" + ProgramEnd);
        load(p);
        iopRecompiler.Reset();
        calls().clear();
        iopRegs.pc = p["start"];
        runUntil(IopBackEnd::Recompiler, p["done"]);
        EXPECT_EQ(iopRegs.GPR[5], 1u);
        EXPECT_EQ(iopRegs.GPR[6], 2u);
        char line[32];
        std::snprintf(line, sizeof(line), "psxUNK: %8.8x", static_cast<u32>(std::strtoul(word, nullptr, 0)));
        const std::wstring expected(line, line + std::strlen(line));
        auto count = [&]
        {
            int n = 0;
            for (const RecordedCall& c : calls())
                n += c.text.find(expected) != std::wstring::npos;
            return n;
        };
        EXPECT_EQ(count(), 1) << word;
        iopRegs.pc = p["start"];
        runUntil(IopBackEnd::Recompiler, p["done"]);
        EXPECT_EQ(count(), 1) << word << ": the compiled block says nothing when it runs";
    }
}

// DEV9's word writes: an EE event raised close, which ends the IOP's slice, or nothing.
void TAVRO_CALLBACK devEndsTheSlice(u32, u32)
{
    eeScheduleEvent(EeEvent_Sif0, 8);
}
void TAVRO_CALLBACK devQuiet(u32, u32) {}

// A device that ends the IOP's slice early hands the rest of the budget back (it adds it to
// iopBreak and zeroes the budget, as an EE event raised close from inside the IOP's run does): the
// slice stops at the end of the block, and ExecuteBlock gives back the budget less the cycles run.
TEST_F(IopRecEdgeTest, ASliceEndedByADeviceGivesBackWhatItDidNotRun)
{
    const GuestProgram p = assembleIop("start:\n    lui $4, 0x1000\n    sw $2, 0($4)\n    j spin\n    nop\n"
                                       "spin:\n    addiu $5, $5, 1\n    b spin\n    nop\n");
    load(p);
    const _PS2Ewrite32 saved = DEV9write32;
    const _PS2Ewrite32 endsTheSlice = devEndsTheSlice;
    const _PS2Ewrite32 quiet = devQuiet;
    for (const bool handBack : {true, false})
    {
        DEV9write32 = handBack ? endsTheSlice : quiet;
        for (IopBackEnd b : {IopBackEnd::Interpreter, IopBackEnd::Recompiler})
        {
            SCOPED_TRACE(testing::Message()
                         << backEndName(b) << (handBack ? ", the device ends the slice" : ""));
            iopCpuReset();
            iopRecompiler.Reset();
            cpuRegs.pendingEvents = 0;
            iopRegs.pc = p["start"];
            iopRegs.GPR[5] = 0;
            const u32 cycle = iopRegs.cycle;
            iopCpu = &backEnd(b);
            const s32 left = iopCpu->ExecuteBlock(Slice);
            const s32 ran = static_cast<s32>(iopRegs.cycle - cycle);
            EXPECT_EQ(left, Slice - 8 * ran) << "the budget less the cycles run";
            if (handBack)
            {
                EXPECT_EQ(iopRegs.GPR[5], 0u) << "the loop after the device's block did not run";
                EXPECT_LE(ran, 5);
            }
            else
            {
                EXPECT_LE(left, 0);
                EXPECT_GT(iopRegs.GPR[5], 50u) << "the loop ran on through the slice";
            }
        }
    }
    DEV9write32 = saved;
}
} // namespace
