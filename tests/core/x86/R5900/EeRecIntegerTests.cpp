// The recompiler's integer translators (ALU, shifts, multiply/divide, HI/LO moves, conditional
// moves) against the interpreter on edge values, each in the forms the constant propagation
// gives it: both sources known at compile time, either one, or neither. A known source is built
// by LUI/ORI/DSLL right before the instruction; an unknown one is preset in the start state.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "EeBackEndRig.h"
#include "EeGuestSource.h"
#include "System/TraceLog.h"
#include "Utilities/Console.h"
#include "x86/RegisterAllocator.h"

namespace
{
// The programs are assembled for this address and copied to the host memory behind it. The
// register allocation test adds 0xFF0, so its code starts at 0x00100FF0 and its fifth word lies at
// 0x00101000, on the next page.
constexpr u32 GuestBase = 0x00100000;

using EeGuestSource::assembleProgram;
using EeGuestSource::buildConstant;
using EeGuestSource::hex;
using EeGuestSource::reg;

// Which sources are known at compile time.
struct Form
{
    // A true flag makes the builder emit instructions that load the value; a false one makes it
    // put the value in the section's start registers.
    bool sKnown, tKnown;
    const char* name;
};
// The order counts: the test for instructions without effect picks its forms by index, such as
// Forms[2] for a known rt.
constexpr Form Forms[] = {{true, true, "both known"},
                          {true, false, "rs known"},
                          {false, true, "rt known"},
                          {false, false, "none known"}};

// How the registers of one instruction coincide.
enum class Alias
{
    Distinct,
    DestIsS,
    DestIsT,
    SIsT,
    All,
};
constexpr Alias Aliases[] = {Alias::Distinct, Alias::DestIsS, Alias::DestIsT, Alias::SIsT, Alias::All};
// The enumerator's value is the index, so the names must stay in the order of Alias.
const char* aliasName(Alias a)
{
    static const char* const names[] = {"rd, rs, rt distinct", "rd = rs", "rd = rt", "rs = rt",
                                        "rd = rs = rt"};
    return names[static_cast<int>(a)];
}

// One run from label to stop, from its own start registers.
struct Section
{
    // The run starts at label and ends on reaching stop; what is the text printed when the section
    // fails.
    std::string label, stop, what;
    // Start values by register number, for the sources that the compiler must not know. A section
    // whose sources are all known leaves this empty.
    std::map<int, u64> preset;
    // A register stays -1 when the instruction has no placeholder for it.
    int d = -1, s = -1, t = -1; // the registers of the first instruction
};

// Builds sections of instructions written with the placeholders {d}, {s} and {t}; rs takes the
// value a and rt the value b.
class ProgramBuilder
{
public:
    // Registers 6 to 29 are handed out, which is 24 for a section. They are not given back within
    // it.
    static constexpr int FirstFresh = 6;
    std::vector<Section> sections;

    // One section per template list; false when a template does not fit the aliasing.
    void addSection(const std::vector<std::string>& templates, u64 a, u64 b, const Form& form, Alias alias)
    {
        Section sec;
        // The counter moves on even for a section that is dropped at the end, because its code and
        // labels are already in the source by then. So the number in a label need not be the
        // section's index.
        sec.label = "s" + std::to_string(m_labels);
        sec.stop = "d" + std::to_string(m_labels++);
        std::ostringstream what;
        what << form.name << ", " << aliasName(alias) << ", rs=" << hex(a) << " rt=" << hex(b) << ":";
        m_src << sec.label << ":\n";
        // Registers below FirstFresh are left to templates that name their own.
        int next = FirstFresh;
        const auto fresh = [&next] { return next++; };
        // Sources that the aliasing leaves intact are shared by the instructions of a section,
        // which saves registers. With distinct registers, two ALU templates become op 8, 6, 7 and
        // op 9, 6, 7.
        int sharedS = -1, sharedT = -1;
        bool any = false;
        for (const std::string& t : templates)
        {
            const bool hasS = t.find("{s}") != std::string::npos, hasT = t.find("{t}") != std::string::npos,
                       hasD = t.find("{d}") != std::string::npos;
            // A template that cannot show this aliasing is skipped, and the rest of the list still
            // goes into the section.
            if (!fits(alias, hasS, hasT, hasD))
                continue;
            // Tested once per template, before its registers are taken. Running out fails the
            // test, so that the templates left over are not dropped unnoticed.
            if (next > 29)
            {
                ADD_FAILURE() << "too many instructions for one section: " << what.str();
                break;
            }
            int s = -1, d = -1, tr = -1;
            // An instruction without sources, such as mfhi or lui, has nothing to coincide with
            // its destination, so it gets a destination of its own under every aliasing.
            const Alias effective = hasS || hasT ? alias : Alias::Distinct;
            switch (effective)
            {
                case Alias::Distinct:
                    s = hasS ? (sharedS < 0 ? sharedS = fresh() : sharedS) : -1;
                    tr = hasT ? (sharedT < 0 ? sharedT = fresh() : sharedT) : -1;
                    d = fresh();
                    break;
                case Alias::DestIsS:
                    // The instruction overwrites its source, so the next one needs a fresh
                    // register holding the value again; rt survives and is shared.
                    s = d = fresh();
                    tr = hasT ? (sharedT < 0 ? sharedT = fresh() : sharedT) : -1;
                    break;
                case Alias::DestIsT:
                    tr = d = fresh();
                    s = hasS ? (sharedS < 0 ? sharedS = fresh() : sharedS) : -1;
                    break;
                case Alias::SIsT:
                    // Both placeholders name one register, which the instruction does not write,
                    // so later instructions can share it.
                    s = tr = sharedS < 0 ? sharedS = fresh() : sharedS;
                    d = fresh();
                    break;
                case Alias::All:
                    s = tr = d = fresh();
                    break;
            }
            // With rs = rt the register holds a, known when rs is.
            const bool sameSource = s >= 0 && s == tr;
            // A known source is built anew for each instruction, even in a shared register, so the
            // constant is set right before its use.
            if (s >= 0)
                source(sec, s, a, form.sKnown);
            if (tr >= 0 && !sameSource)
                source(sec, tr, b, form.tKnown);
            // Templates without sources may come first under an aliasing; their registers are
            // replaced until an instruction that counts has been seen.
            if (!any)
            {
                sec.d = d;
                sec.s = s;
                sec.t = tr;
            }
            std::string line = t;
            replace(line, "{s}", s);
            replace(line, "{t}", tr);
            replace(line, "{d}", d);
            m_src << "    " << line << "\n";
            what << " " << line << ";";
            // Readers alone make no section of their own.
            any |= hasS || hasT || alias == Alias::Distinct;
        }
        // The stop label is a jump to itself, so execution cannot run on into the code of the next
        // section.
        m_src << "    j " << sec.stop << "\n    nop\n"
              << sec.stop << ":\n    j " << sec.stop << "\n    nop\n";
        // The code stays in the source, but nothing runs it since the section is not listed. This
        // happens, for example, when mthi does not fit rd = rs and just its four readers are left.
        if (!any)
            return;
        sec.what = what.str();
        sections.push_back(sec);
    }

    // The label start marks the address to which the tests copy the image.
    std::string source() const { return "start:\n" + m_src.str(); }

    // Asks whether the template has the placeholders that are to coincide. "addu $0, {s}, {t}" has
    // no {d}, so it fits the distinct form and rs = rt but none of the forms that tie rd to a
    // source.
    static bool fits(Alias alias, bool hasS, bool hasT, bool hasD)
    {
        if (!hasS && !hasT)
            return true;
        switch (alias)
        {
            case Alias::DestIsS:
                return hasD && hasS;
            case Alias::DestIsT:
                return hasD && hasT;
            case Alias::SIsT:
                return hasS && hasT;
            case Alias::All:
                return hasS && hasT && hasD;
            default:
                return true;
        }
    }

private:
    std::ostringstream m_src;
    int m_labels = 0;

    // Turns a source value into code or into a start value. Presets are keyed by register, so a
    // shared register given the same value again keeps one entry.
    void source(Section& sec, int r, u64 v, bool known)
    {
        if (known)
            m_src << buildConstant(r, v);
        else
            sec.preset[r] = v;
    }

    static void replace(std::string& line, const std::string& key, int r)
    {
        // Searches from the start until the key is gone, as a template may use it twice, like
        // "subu {d}, {s}, {s}". An absent register's -1 does not reach reg(), since its key is
        // then absent as well.
        for (size_t at; (at = line.find(key)) != std::string::npos;)
            line.replace(at, key.size(), reg(r));
    }
};

// Edge values of sign, carry, width, division and shift amounts, as (rs, rt).
const struct
{
    // As a shift amount, 33 tells the widths apart: a 32-bit shift uses the low five bits and
    // moves by 1, a 64-bit one moves by 33. The pair 0xFFFFFFFF80000000 and ~0 is the division
    // whose quotient does not fit 32 bits.
    u64 a, b;
} EdgePairs[] = {
    {0x7FFFFFFF, 1},
    {0x7FFFFFFFFFFFFFFFull, 1},
    {~0ull, 0},
    {0, ~0ull},
    {0xFFFFFFFF, 2},
    {~0ull, 1},
    {1, 1},
    {7, 0},
    {static_cast<u64>(-7), 0},
    {0xFFFFFFFF80000000ull, ~0ull},
    {0x80000000, 0xFFFFFFFF},
    {33, 0xFFFFFFFF80000000ull},
    {40, 0x8000000000000001ull},
    {63, 0x8000000000000000ull},
    {0x100000000ull, 0xFFFFFFFF},
    {0xFFFFFFFF, 0xFFFFFFFF00000000ull},
    {0x123456789ABCDEF0ull, 0x0FEDCBA987654321ull},
};

// Joins each mnemonic with the same operand text, so "addu" and "{d}, {s}, {t}" give "addu {d},
// {s}, {t}".
std::vector<std::string> opTemplates(std::initializer_list<const char*> ops, const char* operands)
{
    std::vector<std::string> out;
    for (const char* op : ops)
        out.push_back(std::string(op) + " " + operands);
    return out;
}

// Gives 4 * 5 + 3 * 4 = 32 templates. The arithmetic and compare instructions sign-extend their
// immediate and so get negative ones; the logical ones zero-extend it and get 0x8000 and 0xFFFF
// instead.
std::vector<std::string> immTemplates()
{
    std::vector<std::string> out;
    for (const char* op : {"addiu", "daddiu", "slti", "sltiu"})
        for (const char* imm : {"0", "1", "-1", "0x7FFF", "-0x8000"})
            out.push_back(std::string(op) + " {d}, {s}, " + imm);
    for (const char* op : {"andi", "ori", "xori"})
        for (const char* imm : {"0", "1", "0xFFFF", "0x8000"})
            out.push_back(std::string(op) + " {d}, {s}, " + imm);
    return out;
}

// Gives 9 * 4 = 36 templates. The amount field holds 0 to 31 and the forms ending in 32 add 32 to
// it, so dsll32 with 31 shifts by 63. The source is rt, so these do not fit rd = rs.
std::vector<std::string> shiftSaTemplates()
{
    std::vector<std::string> out;
    for (const char* op : {"sll", "srl", "sra", "dsll", "dsrl", "dsra", "dsll32", "dsrl32", "dsra32"})
        for (const char* sa : {"0", "1", "8", "31"})
            out.push_back(std::string(op) + " {d}, {t}, " + sa);
    return out;
}

// The instructions that write HI and LO, one per section, followed by their readers.
std::vector<std::string> hiLoWriters()
{
    std::vector<std::string> out = opTemplates(
        {"mult", "multu", "mult1", "multu1", "madd", "maddu", "madd1", "maddu1"}, "{d}, {s}, {t}");
    // With $0 as destination the result goes to HI and LO alone. Having no {d}, these templates
    // yield sections for distinct registers and for rs = rt.
    for (const std::string& t :
         opTemplates({"mult", "multu1", "madd", "maddu1", "div", "divu", "div1", "divu1"}, "$0, {s}, {t}"))
        out.push_back(t);
    // A single source and no destination, so these are tested with distinct registers alone.
    for (const std::string& t : opTemplates({"mthi", "mtlo", "mthi1", "mtlo1"}, "{s}"))
        out.push_back(t);
    return out;
}

// Adds to the back end rig a start state for a section and a loop that runs a whole program of
// sections on both back ends and compares the results.
class EeRecIntegerTest : public EeBackEndTest
{
protected:
    // Needs the assembled program, because the section's label gives the start address. Both back
    // ends and the checks for unchanged registers start from this one state.
    static EeObservableState startState(const GuestProgram& prog, const Section& sec)
    {
        EeObservableState s{};
        EeGuestSource::setDistinctGprs(s.regs, sec.preset);
        // LO's word 0xFFFFFFFF carries into HI when a multiply-add adds 1.
        s.regs.LO.UD[0] = 0xFFFFFFFF;
        s.regs.HI.UD[0] = 0;
        // The upper halves are no sign-extended words, so a move that copied just 32 bits shows:
        // mfhi1 must give 0x7FFFFFFF80000000, where the extended low word would be
        // 0xFFFFFFFF80000000.
        s.regs.LO.UD[1] = 0x8000000000000001ull;
        s.regs.HI.UD[1] = 0x7FFFFFFF80000000ull;
        s.regs.pc = prog[sec.label];
        return s;
    }

    // Runs every section on both back ends. Each compiled section must use the interpreter no
    // more often than the two jumps that end it.
    void compareSections(const ProgramBuilder& b)
    {
        // The jumps used for the baseline are part of the same program, so one image and one reset
        // serve both.
        const GuestProgram prog = assembleProgram(b.source() + jumpsOnly(), GuestBase);
        ASSERT_FALSE(prog.image.empty());
        std::memcpy(host(prog["start"]), prog.image.data(), prog.image.size());
        // The tests put different code at the same base address, so the reset comes after the copy
        // and before the first compiled run, to leave no block of earlier code behind.
        eeRecompiler.Reset();

        EeObservableState start{};
        start.regs.pc = prog["jumps"];
        restore(start);
        // Measures what a section's ending alone adds to the counter. Comparing with this baseline
        // keeps the test valid whether or not the recompiler hands jumps to the interpreter.
        const u32 before = recInterpretedCount;
        runUntil(EeBackEnd::Recompiler, prog["jumps_done"]);
        const u32 jumpFallBacks = recInterpretedCount - before;

        int failures = 0;
        for (const Section& sec : b.sections)
        {
            const EeObservableState s = startState(prog, sec);
            EeObservableState after[2];
            for (EeBackEnd be : {EeBackEnd::Interpreter, EeBackEnd::Recompiler})
            {
                // The run before has changed registers and pc, so each back end gets the start
                // state afresh.
                restore(s);
                const u32 count = recInterpretedCount;
                runUntil(be, prog[sec.stop]);
                if (be == EeBackEnd::Recompiler)
                {
                    // Checked right after the run, before the next one can move the counter.
                    // Without it, an instruction passed to the interpreter would agree with the
                    // interpreter and test nothing.
                    EXPECT_EQ(recInterpretedCount - count, jumpFallBacks)
                        << "fell back to the interpreter: " << sec.what;
                }
                // The enumerators serve as indexes, so the two back ends must have the values 0
                // and 1.
                after[static_cast<int>(be)] = capture();
            }
            const std::string diff = differences(after[0], after[1]);
            EXPECT_EQ(diff, "") << sec.what;
            // Gives up after five sections with differing states, since one faulty translator can
            // fail hundreds. A wrong fallback count alone does not add to this number.
            if (!diff.empty() && ++failures == 5)
                break;
        }
    }

    // Must keep the same shape as the ending that addSection writes, or the measured baseline no
    // longer matches it.
    static std::string jumpsOnly()
    {
        return "jumps:\n    j jumps_done\n    nop\njumps_done:\n    j jumps_done\n    nop\n";
    }

    // Combines 17 value pairs, 4 forms and 5 aliasings, so it asks for 340 sections from one
    // template list, or 340 per template with onePerSection. Combinations that do not fit yield no
    // section.
    static ProgramBuilder sectionsFor(const std::vector<std::string>& templates, bool onePerSection)
    {
        ProgramBuilder b;
        for (const auto& p : EdgePairs)
            for (const Form& f : Forms)
                for (Alias alias : Aliases)
                {
                    // Each HI/LO writer gets its own section because the next one would overwrite
                    // its result. The four readers follow in the same code, so they also test how
                    // compiled moves pick up what the writer left.
                    if (onePerSection)
                        for (const std::string& t : templates)
                            b.addSection({t, "mfhi {d}", "mflo {d}", "mfhi1 {d}", "mflo1 {d}"}, p.a, p.b, f,
                                         alias);
                    else
                        b.addSection(templates, p.a, p.b, f, alias);
                }
        return b;
    }
};

TEST_F(EeRecIntegerTest, ThreeRegisterAluOperationsMatchTheInterpreter)
{
    std::vector<std::string> t = opTemplates(
        {"addu", "subu", "daddu", "dsubu", "and", "or", "xor", "nor", "slt", "sltu", "movz", "movn"},
        "{d}, {s}, {t}");
    // Writes to $0 must be discarded, also when the result could be computed at compile time.
    t.push_back("addu $0, {s}, {t}");
    t.push_back("nor $0, {s}, {t}");
    compareSections(sectionsFor(t, false));
}

TEST_F(EeRecIntegerTest, VariableShiftsMatchTheInterpreter)
{
    // The amount is rs and the shifted value rt, so the first number of each pair is the shift
    // amount here.
    compareSections(sectionsFor(
        opTemplates({"sllv", "srlv", "srav", "dsllv", "dsrlv", "dsrav"}, "{d}, {t}, {s}"), false));
}

TEST_F(EeRecIntegerTest, ImmediateFormsAndShiftsByAConstantMatchTheInterpreter)
{
    std::vector<std::string> t = immTemplates();
    for (const std::string& s : shiftSaTemplates())
        t.push_back(s);
    for (const char* lui : {"lui {d}, 0", "lui {d}, 0x8000", "lui {d}, 0x7FFF", "lui $0, 1"})
        t.push_back(lui);
    // Too many for one section: the builder cuts each at its register supply, so split the list.
    ProgramBuilder b;
    // A part of 12 takes at most 12 destinations and two shared sources, 14 of the 24 registers.
    // The 72 templates make six parts.
    for (size_t at = 0; at < t.size(); at += 12)
    {
        const std::vector<std::string> part(t.begin() + at, t.begin() + std::min(t.size(), at + 12));
        // No template here has two sources, so the aliasings with rs = rt would fit nothing. For
        // the same reason the form with both known would repeat the code of the form with one
        // known, and is left out.
        for (const auto& p : EdgePairs)
            for (const Form& f : Forms)
                for (Alias alias : {Alias::Distinct, Alias::DestIsS, Alias::DestIsT})
                    if (!(f.sKnown && f.tKnown))
                        b.addSection(part, p.a, p.b, f, alias);
    }
    compareSections(b);
}

TEST_F(EeRecIntegerTest, MultipliesDividesAndHiLoMovesMatchTheInterpreter)
{
    compareSections(sectionsFor(hiLoWriters(), true));
}
} // namespace

namespace
{
// Says where a case's result is read: a placeholder's register, $0, or HI or LO.
enum class Target
{
    D,
    S,
    T,
    R0,
    Hi,
    Lo,
};
// No case expects this number as a real result, so it can serve as a marker.
constexpr u64 Unchanged = 0xDEADull << 48; // the register keeps its start value

// The documented results, on the recompiler alone: the trapping forms wrap there.
TEST_F(EeRecIntegerTest, TheDocumentedEdgeResultsHoldInEveryForm)
{
    const struct
    {
        const char* insn;
        u64 a, b;
        Target target;
        // The doubleword of the 128-bit register that is checked. For HI and LO, 1 selects the
        // half used by the instructions ending in 1, such as mult1.
        int half;
        // All 64 bits are compared, so 32-bit results appear sign-extended. multu of 0xFFFFFFFF
        // and 2 gives 0x1FFFFFFFE: LO must hold 0xFFFFFFFFFFFFFFFE and HI 1.
        u64 value;
    } cases[] = {
        {"add {d}, {s}, {t}", 0x7FFFFFFF, 1, Target::D, 0, 0xFFFFFFFF80000000ull},
        {"addi {d}, {s}, 1", 0x7FFFFFFF, 0, Target::D, 0, 0xFFFFFFFF80000000ull},
        {"sub {d}, {s}, {t}", 0xFFFFFFFF80000000ull, 1, Target::D, 0, 0x7FFFFFFF},
        {"dadd {d}, {s}, {t}", 0x7FFFFFFFFFFFFFFFull, 1, Target::D, 0, 0x8000000000000000ull},
        {"daddi {d}, {s}, -1", 0x8000000000000000ull, 0, Target::D, 0, 0x7FFFFFFFFFFFFFFFull},
        {"dsub {d}, {s}, {t}", 0x8000000000000000ull, 1, Target::D, 0, 0x7FFFFFFFFFFFFFFFull},
        {"addiu {s}, {s}, 0", 0x80000000, 0, Target::S, 0, 0xFFFFFFFF80000000ull},
        {"subu {d}, {s}, {s}", 0x1234, 0, Target::D, 0, 0},
        {"slt {d}, {s}, {t}", ~0ull, 0, Target::D, 0, 1},
        {"sltu {d}, {s}, {t}", ~0ull, 0, Target::D, 0, 0},
        {"sltiu {d}, {s}, -1", 5, 0, Target::D, 0, 1},
        {"sltiu {d}, {s}, -1", ~0ull, 0, Target::D, 0, 0},
        {"andi {d}, {s}, 0", ~0ull, 0, Target::D, 0, 0},
        {"ori {s}, {s}, 0", 0x8000000000000123ull, 0, Target::S, 0, 0x8000000000000123ull},
        {"lui {d}, 0x8000", 0, 0, Target::D, 0, 0xFFFFFFFF80000000ull},
        {"lui {d}, 0x8000", 0, 0, Target::D, 1, Unchanged},
        {"add $0, {s}, {t}", 1, 2, Target::R0, 0, 0},
        {"div $0, {s}, {t}", 7, 0, Target::Lo, 0, ~0ull},
        {"div $0, {s}, {t}", 7, 0, Target::Hi, 0, 7},
        {"div $0, {s}, {t}", static_cast<u64>(-7), 0, Target::Lo, 0, 1},
        {"div $0, {s}, {t}", static_cast<u64>(-7), 0, Target::Hi, 0, 0xFFFFFFFFFFFFFFF9ull},
        {"divu $0, {s}, {t}", 0x80000000, 0, Target::Lo, 0, ~0ull},
        {"divu $0, {s}, {t}", 0x80000000, 0, Target::Hi, 0, 0xFFFFFFFF80000000ull},
        {"div $0, {s}, {t}", 0xFFFFFFFF80000000ull, ~0ull, Target::Lo, 0, 0xFFFFFFFF80000000ull},
        {"div $0, {s}, {t}", 0xFFFFFFFF80000000ull, ~0ull, Target::Hi, 0, 0},
        {"div1 $0, {s}, {t}", 0xFFFFFFFF80000000ull, ~0ull, Target::Lo, 1, 0xFFFFFFFF80000000ull},
        {"mult {d}, {s}, {t}", ~0ull, 1, Target::D, 0, ~0ull},
        {"mult {d}, {s}, {t}", ~0ull, 1, Target::Hi, 0, ~0ull},
        {"mult1 {d}, {s}, {t}", ~0ull, 1, Target::D, 0, ~0ull},
        {"mult1 {d}, {s}, {t}", ~0ull, 1, Target::Hi, 1, ~0ull},
        {"mult1 {d}, {s}, {t}", ~0ull, 1, Target::Lo, 1, ~0ull},
        {"multu $0, {s}, {t}", 0xFFFFFFFF, 2, Target::Lo, 0, 0xFFFFFFFFFFFFFFFEull},
        {"multu $0, {s}, {t}", 0xFFFFFFFF, 2, Target::Hi, 0, 1},
        {"madd $0, {s}, {t}", 1, 1, Target::Lo, 0, 0},
        {"madd $0, {s}, {t}", 1, 1, Target::Hi, 0, 1},
        {"movz {d}, {s}, {t}", 0x1234, 5, Target::D, 0, Unchanged},
        {"movz {d}, {s}, {t}", 0x1234, 0, Target::D, 0, 0x1234},
        {"mfhi1 {d}", 0, 0, Target::D, 0, 0x7FFFFFFF80000000ull},
        {"mfhi1 {d}", 0, 0, Target::D, 1, Unchanged},
        {"srl {d}, {t}, 0", 0, 0x80000000, Target::D, 0, 0xFFFFFFFF80000000ull},
        {"srlv {d}, {t}, {s}", 33, 0x80000000, Target::D, 0, 0x40000000},
        {"dsrav {d}, {t}, {s}", 0, 0x8000000000000001ull, Target::D, 0, 0x8000000000000001ull},
        {"dsrav {d}, {t}, {s}", 63, 0x8000000000000000ull, Target::D, 0, ~0ull},
        {"dsrav {d}, {t}, {s}", 63, 0x7FFFFFFFFFFFFFFFull, Target::D, 0, 0},
        {"dsrlv {d}, {t}, {s}", 40, 0x8000000000000000ull, Target::D, 0, 0x800000},
        {"dsra32 {d}, {t}, 0", 0, 0x8000000012345678ull, Target::D, 0, 0xFFFFFFFF80000000ull},
        {"dsll {t}, {t}, 1", 0, 0x4000000000000001ull, Target::T, 0, 0x8000000000000002ull},
        {"sll $0, {t}, 1", 0, 5, Target::R0, 0, 0},
    };
    ProgramBuilder b;
    std::vector<size_t> caseOf;
    for (size_t i = 0; i < std::size(cases); ++i)
        for (const Form& f : Forms)
        {
            const size_t before = b.sections.size();
            b.addSection({cases[i].insn}, cases[i].a, cases[i].b, f, Alias::Distinct);
            // Adds one entry with the case's number for the section just made, so sections 0 to 3
            // lead to case 0 and 4 to 7 to case 1.
            caseOf.resize(b.sections.size(), i);
            // The lookup relies on one section per call. Distinct registers ensure it, since they
            // fit every template and count even without sources.
            ASSERT_EQ(b.sections.size(), before + 1);
        }
    const GuestProgram prog = assembleProgram(b.source(), GuestBase);
    ASSERT_FALSE(prog.image.empty());
    std::memcpy(host(prog["start"]), prog.image.data(), prog.image.size());
    eeRecompiler.Reset();
    for (size_t n = 0; n < b.sections.size(); ++n)
    {
        const Section& sec = b.sections[n];
        const auto& c = cases[caseOf[n]];
        const EeObservableState start = startState(prog, sec);
        restore(start);
        runUntil(EeBackEnd::Recompiler, prog[sec.stop]);
        // HI, LO and $0 all give 0 here; for HI and LO the number is not used below.
        const int r = c.target == Target::D   ? sec.d
                      : c.target == Target::S ? sec.s
                      : c.target == Target::T ? sec.t
                                              : 0;
        const GprRegister& got = c.target == Target::Hi   ? cpuRegs.HI
                                 : c.target == Target::Lo ? cpuRegs.LO
                                                          : cpuRegs.GPR[r];
        const GprRegister& was = c.target == Target::Hi   ? start.regs.HI
                                 : c.target == Target::Lo ? start.regs.LO
                                                          : start.regs.GPR[r];
        // An unchanged register is compared with the start state, whose value depends on the
        // register the builder chose.
        EXPECT_EQ(got.UD[c.half], c.value == Unchanged ? was.UD[c.half] : c.value) << sec.what;
    }
}

// What folds away or cannot change a register leaves no code: the block is as long as the same
// block with a NOP in the instruction's place.
TEST_F(EeRecIntegerTest, InstructionsWithoutEffectEmitNothing)
{
    // The form matters: movz with rt = 5 can be dropped because rt is known to be nonzero, while
    // movn onto its own source changes nothing whatever rt holds.
    const struct
    {
        const char* insn;
        Form form;
        u64 a, b;
    } cases[] = {
        {"ori {s}, {s}, 0", Forms[3], 5, 0},    {"addu $0, {s}, {t}", Forms[3], 1, 2},
        {"nor $0, {s}, {t}", Forms[0], 1, 2},   {"lui $0, 1", Forms[3], 0, 0},
        {"dsll $0, {t}, 3", Forms[3], 0, 1},    {"sllv $0, {t}, {s}", Forms[3], 3, 1},
        {"movz {d}, {s}, {t}", Forms[2], 0, 5}, {"movn {d}, {s}, {t}", Forms[2], 7, 0},
        {"movn {s}, {s}, {t}", Forms[3], 7, 3}, {"mfhi $0", Forms[3], 0, 0},
    };
    ProgramBuilder b;
    for (const auto& c : cases)
    {
        b.addSection({c.insn}, c.a, c.b, c.form, Alias::Distinct);
        // The same sources set up, no instruction.
        std::string nop = "nop";
        // The placeholders go behind a #, where the assembler takes them as a comment but the
        // builder still sees them. "nop # {s} # {t}" thus gets the same registers and constants as
        // the instruction it stands in for.
        for (const char* key : {"{s}", "{t}"})
            if (std::string(c.insn).find(key) != std::string::npos)
                nop += std::string(" # ") + key;
        b.addSection({nop}, c.a, c.b, c.form, Alias::Distinct);
    }
    const GuestProgram prog = assembleProgram(b.source(), GuestBase);
    ASSERT_FALSE(prog.image.empty());
    std::memcpy(host(prog["start"]), prog.image.data(), prog.image.size());
    eeRecompiler.Reset();
    elfEntryPoint = 0;
    // The loop below takes an even index as the instruction and the next one as its NOP twin, so
    // no section may be missing.
    ASSERT_EQ(b.sections.size(), 2 * std::size(cases));
    for (size_t i = 0; i < b.sections.size(); i += 2)
    {
        // The blocks are compiled directly and not run, as just their length matters.
        recCompileBlock(prog[b.sections[i].label]);
        const RecBlockRecord* with = eeRecBlockTable.Find(eeRecKey(prog[b.sections[i].label]));
        recCompileBlock(prog[b.sections[i + 1].label]);
        const RecBlockRecord* without = eeRecBlockTable.Find(eeRecKey(prog[b.sections[i + 1].label]));
        ASSERT_TRUE(with && without);
        // The sizes are compared with each other and not with zero, because both blocks still hold
        // the source setup and the closing jump.
        EXPECT_EQ(with->hostCodeSize, without->hostCodeSize) << b.sections[i].what;
    }
}
} // namespace

namespace
{
// Set while a test wants the MMX table full of needed temporaries inside the next compile.
bool fillMmxWhenLogged;

void fillMmxTable()
{
    // Every slot is taken, since a single free one would let the shift compile and no exception
    // would come.
    for (MMXRegSlot& s : mmxRegSlots)
        s = MMXRegSlot{1, static_cast<u8>(MMX_TEMP), 0, 1, 0};
}

// The recording writer, which also fills the MMX table when the block compiler reports the page
// split: that report comes after the block start cleared the tables and before the translators.
ConsoleWriter fillingWriter()
{
    ConsoleWriter w = makeRecordingWriter();
    // The lambdas below become plain function pointers and so cannot capture; statics are within
    // their reach. These are set on the first call and keep that call's functions.
    static void (*const record)(const wxString&) = w.WriteLn;
    static void (*const recordWrite)(const wxString&) = w.Write;
    w.WriteLn = [](const wxString& text)
    {
        record(text);
        if (fillMmxWhenLogged && text.Contains(L"Pagesplit"))
            fillMmxTable();
    };
    // Both functions are replaced, so the report is noticed whichever of them prints it. The text
    // is recorded first either way.
    w.Write = [](const wxString& text)
    {
        recordWrite(text);
        if (fillMmxWhenLogged && text.Contains(L"Pagesplit"))
            fillMmxTable();
    };
    return w;
}

// A 64-bit shift needs an MMX register; with none to be had the compile is abandoned, the
// recompiler resets at the next compile and the same code then runs.
TEST_F(EeRecIntegerTest, AFailedRegisterAllocationAbandonsTheBlockAndTheMachineRunsOn)
{
    // The block starts with the shift four words before a page ends (the code starts 16-byte
    // aligned), so the block compiler reports the page split just before translating it.
    const GuestProgram prog =
        assembleProgram("start:\n    dsll $2, $3, 4\n    nop\n    nop\n    nop\n    j done\n    nop\ndone:\n"
                        "    nop\n",
                        GuestBase + 0xFF0);
    ASSERT_FALSE(prog.image.empty());
    std::memcpy(host(prog["start"]), prog.image.data(), prog.image.size());
    eeRecompiler.Reset();

    SetActiveConsoleWriter(fillingWriter());
    // The page split report is the trigger for filling the table, so its log source has to be on
    // during this compile.
    logSourceEErecPerf.Enabled = true;
    fillMmxWhenLogged = true;
    cpuRegs.pc = prog["start"];
    cpuRegs.GPR[3].UD[0] = 0x0123456789ABCDEFull;
    eeCpu = &eeRecompiler;
    // Calls Execute directly because it must end by throwing. An expectation that fails lets the
    // test go on, so the flag and the log source are switched off below in either case.
    EXPECT_THROW(eeRecompiler.Execute(), Exception::RegisterAllocationFailure);
    // Must be off before the second run, or a page split report there could fill the table again.
    fillMmxWhenLogged = false;
    logSourceEErecPerf.Enabled = false;
    SetActiveConsoleWriter(makeRecordingWriter());

    EXPECT_EQ(eeRecExecuting, 0);
    for (int r = 0; r < 8; ++r)
        EXPECT_FALSE(mmxRegSlots[r].inUse || mmxRegSlots[r].needed) << "MMX slot " << r;
    // The start address still leads to the compiler, so the next run translates the block anew
    // instead of entering unfinished code.
    EXPECT_EQ(*eeRecEntry(prog["start"]), reinterpret_cast<uptr>(eeRecJitCompile))
        << "no entry to the half block";
    EXPECT_EQ(eeRecResetPending.load(), 1u);

    // Empties the record so that a reset message found below must come from the second run.
    calls().clear();
    cpuRegs.pc = prog["start"];
    runUntil(EeBackEnd::Recompiler, prog["done"]);
    // Register 3 is not set again, so the abandoned compile must have left it alone:
    // 0x0123456789ABCDEF shifted left by 4 is 0x123456789ABCDEF0.
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0x123456789ABCDEF0ull);
    bool reset = false;
    for (const RecordedCall& c : calls())
        reset |= c.text.find(L"EE/iR5900-32 Recompiler Reset") != std::wstring::npos;
    EXPECT_TRUE(reset);
}
} // namespace
