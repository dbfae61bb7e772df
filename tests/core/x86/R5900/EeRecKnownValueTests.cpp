// Branches, jumps and unaligned loads whose operands the recompiler may know at compile time, on
// edge values, against the interpreter and against the values they must give. Each operand is
// taken from each home it can have when the instruction is compiled: a known constant, the
// register file, or a host register left by the instruction before (a 64-bit ALU operation, an MMI
// operation).
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EeBackEndRig.h"
#include "EeGuestSource.h"

namespace
{
using EeGuestSource::buildConstant;
using EeGuestSource::hex;
using EeGuestSource::reg;

constexpr u32 GuestBase = 0x00100000;
constexpr u32 ScratchBytes = 64;

enum class Home
{
    Known,
    RegisterFile,
    AfterAlu,
    AfterMmi,
};
constexpr Home Homes[] = {Home::Known, Home::RegisterFile, Home::AfterAlu, Home::AfterMmi};

const char* homeName(Home h)
{
    static const char* const names[] = {"known", "in the register file", "after DADDU", "after POR"};
    return names[static_cast<int>(h)];
}

// One run from its label to its stop, with its own start registers.
struct Section
{
    std::string label, stop, what;
    std::map<int, u64> preset;
    std::function<void(const R5900Registers&)> check;
};

// Sections of guest code in one program, each ending with a jump to its stop label.
class SectionProgram
{
public:
    std::vector<Section> sections;

    // Lines that give r the value v from the home; a value not known is preset.
    std::string operand(Section& sec, int r, u64 v, Home h)
    {
        if (h == Home::Known)
            return buildConstant(r, v);
        sec.preset[r] = v;
        if (h == Home::AfterAlu)
            return "    daddu " + reg(r) + ", " + reg(r) + ", $0\n";
        if (h == Home::AfterMmi)
            return "    por " + reg(r) + ", " + reg(r) + ", $0\n";
        return "";
    }

    // A new section; body may use the labels "{t}" (a target inside it) and "{d}" (its stop).
    Section& add(const std::string& what)
    {
        const std::string n = std::to_string(sections.size());
        sections.push_back({"s" + n, "d" + n, what, {}, {}});
        return sections.back();
    }

    void body(const Section& sec, std::string text)
    {
        const std::string t = "x" + sec.label.substr(1);
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{t}", t}, {"{d}", sec.stop}})
            for (size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        m_src << sec.label << ":\n"
              << text << "    j " << sec.stop << "\n    nop\n"
              << sec.stop << ":\n    j " << sec.stop << "\n    nop\n";
    }

    std::string source() const
    {
        return "start:\n" + m_src.str() + "    .align 4\nscratch:\n    .space " +
               std::to_string(ScratchBytes) + "\n";
    }

private:
    std::ostringstream m_src;
};

class EeRecKnownValueTest : public EeBackEndTest
{
protected:
    GuestProgram prog = GuestProgram("");

    // The registers of setDistinctGprs; the scratch memory holds the bytes 0x80, 0x81, ...
    EeObservableState startState(const Section& sec) const
    {
        EeObservableState s{};
        EeGuestSource::setDistinctGprs(s.regs, sec.preset);
        s.regs.pc = prog[sec.label];
        s.memory.resize(ScratchBytes);
        for (u32 i = 0; i < ScratchBytes; ++i)
            s.memory[i] = static_cast<u8>(0x80 + i);
        return s;
    }

    // Runs every section on both back ends; each must leave the same state on both, and the
    // recompiler's state must pass the section's check.
    void runSections(SectionProgram& p, const std::function<void(SectionProgram&, Section&)>& fill = {})
    {
        prog = EeGuestSource::assembleProgram(p.source(), GuestBase);
        ASSERT_FALSE(prog.image.empty());
        std::memcpy(host(prog["start"]), prog.image.data(), prog.image.size());
        scratchBase = prog["scratch"];
        scratchSize = ScratchBytes;
        eeRecompiler.Reset();
        int failures = 0;
        for (Section& sec : p.sections)
        {
            if (fill)
                fill(p, sec);
            const EeObservableState start = startState(sec);
            EeObservableState after[2];
            for (EeBackEnd b : {EeBackEnd::Interpreter, EeBackEnd::Recompiler})
            {
                restore(start);
                runUntil(b, prog[sec.stop]);
                after[static_cast<int>(b)] = capture();
            }
            const std::string diff = differences(after[0], after[1]);
            EXPECT_EQ(diff, "") << sec.what;
            if (sec.check)
            {
                SCOPED_TRACE(sec.what);
                sec.check(after[1].regs);
            }
            if ((!diff.empty() || HasFailure()) && ++failures == 5)
                break;
        }
    }
};

// Values whose halves differ, equal low words over unequal high words, and equal pairs.
const struct
{
    u64 a, b;
} ComparePairs[] = {
    {0x100000000ull, 0},
    {0xFFFFFFFF00000005ull, 5},
    {5, 0xFFFFFFFF00000005ull},
    {0x8000000000000000ull, 0},
    {~0ull, 0xFFFFFFFF},
    {0x123456789ABCDEF0ull, 0x123456789ABCDEF0ull},
    {0xFFFFFFFF80000000ull, 0xFFFFFFFF80000000ull},
    {0, 0},
};

// Values at the edges of the sign of the doubleword and of its low word.
constexpr u64 SignValues[] = {0,
                              1,
                              ~0ull,
                              0x8000000000000000ull,
                              0x80000000,
                              0xFFFFFFFF00000000ull,
                              0x7FFFFFFFFFFFFFFFull,
                              0x100000000ull};

struct BranchOp
{
    const char* name;
    bool twoRegisters, likely, link;
    bool (*taken)(u64 s, u64 t);
};
const BranchOp BranchOps[] = {
    {"beq", true, false, false, [](u64 s, u64 t) { return s == t; }},
    {"bne", true, false, false, [](u64 s, u64 t) { return s != t; }},
    {"beql", true, true, false, [](u64 s, u64 t) { return s == t; }},
    {"bnel", true, true, false, [](u64 s, u64 t) { return s != t; }},
    {"blez", false, false, false, [](u64 s, u64) { return static_cast<s64>(s) <= 0; }},
    {"bgtz", false, false, false, [](u64 s, u64) { return static_cast<s64>(s) > 0; }},
    {"bltz", false, false, false, [](u64 s, u64) { return static_cast<s64>(s) < 0; }},
    {"bgez", false, false, false, [](u64 s, u64) { return static_cast<s64>(s) >= 0; }},
    {"blezl", false, true, false, [](u64 s, u64) { return static_cast<s64>(s) <= 0; }},
    {"bgtzl", false, true, false, [](u64 s, u64) { return static_cast<s64>(s) > 0; }},
    {"bltzl", false, true, false, [](u64 s, u64) { return static_cast<s64>(s) < 0; }},
    {"bgezl", false, true, false, [](u64 s, u64) { return static_cast<s64>(s) >= 0; }},
    {"bltzal", false, false, true, [](u64 s, u64) { return static_cast<s64>(s) < 0; }},
    {"bgezal", false, false, true, [](u64 s, u64) { return static_cast<s64>(s) >= 0; }},
    {"bltzall", false, true, true, [](u64 s, u64) { return static_cast<s64>(s) < 0; }},
    {"bgezall", false, true, true, [](u64 s, u64) { return static_cast<s64>(s) >= 0; }},
};

// A branch on $8 (and $9) with the delay slot counting in $10 and the path in $11 (1 not taken, 2
// taken); a likely branch that is not taken must not run its slot, whether or not its operands
// were known when it was compiled.
TEST_F(EeRecKnownValueTest, BranchesDecideOnAllSixtyFourBitsAndSkipALikelySlotWhenNotTaken)
{
    SectionProgram p;
    auto addBranch = [&](const BranchOp& op, u64 s, u64 t, Home hs, Home ht)
    {
        std::ostringstream what;
        what << op.name << " rs=" << hex(s) << " " << homeName(hs);
        if (op.twoRegisters)
            what << ", rt=" << hex(t) << " " << homeName(ht);
        Section& sec = p.add(what.str());
        sec.preset[10] = 0;
        std::string text = p.operand(sec, 8, s, hs);
        if (op.twoRegisters)
            text += p.operand(sec, 9, t, ht);
        text += std::string("    ") + op.name + " $8, " + (op.twoRegisters ? "$9, " : "") + "{t}\n" +
                "    daddiu $10, $10, 1\n    daddiu $11, $0, 1\n    j {d}\n    nop\n{t}:\n    daddiu $11, "
                "$0, 2\n";
        p.body(sec, text);
        const bool taken = op.taken(s, t), likely = op.likely;
        sec.check = [taken, likely](const R5900Registers& r)
        {
            EXPECT_EQ(r.GPR[11].UD[0], taken ? 2u : 1u) << "the path";
            EXPECT_EQ(r.GPR[10].UD[0], taken || !likely ? 1u : 0u) << "the delay slot";
        };
    };
    for (const BranchOp& op : BranchOps)
    {
        if (op.twoRegisters)
        {
            for (const auto& pair : ComparePairs)
                for (Home hs : Homes)
                    for (Home ht : Homes)
                        addBranch(op, pair.a, pair.b, hs, ht);
        }
        else
        {
            for (u64 v : SignValues)
                for (Home hs : Homes)
                    addBranch(op, v, 0, hs, Home::Known);
        }
    }
    runSections(p);
}

// JALR with $zero as its link register writes nothing: its delay slot and its target read $zero as
// 0 through every kind of reader, with the target known or not.
TEST_F(EeRecKnownValueTest, AJalrLinkingToZeroLeavesZeroForItsDelaySlotAndTarget)
{
    const char* const readers[] = {"daddu $12, $0, $0", "or $12, $0, $0",     "addiu $12, $0, 5",
                                   "dsll32 $12, $0, 0", "por $12, $0, $0",    "sd $0, 0($28)",
                                   "sltu $12, $0, $13", "daddiu $12, $0, -1", "movz $12, $0, $0"};
    SectionProgram p;
    for (const char* reader : readers)
        for (const bool known : {true, false})
        {
            Section& sec = p.add(std::string("jalr $0 with \"") + reader + "\" in its slot, target " +
                                 (known ? "known" : "in the register file"));
            sec.preset[12] = 0x1234;
            sec.preset[13] = 7;
            std::string text = "    lui $28, %hi(scratch)\n    addiu $28, $28, %lo(scratch)\n";
            if (known)
                text += "    lui $27, %hi({t})\n    addiu $27, $27, %lo({t})\n";
            text += std::string("    jalr $0, $27\n    ") + reader + "\n    daddiu $14, $0, 1\n" +
                    "{t}:\n    daddu $15, $0, $0\n    daddu $16, $31, $0\n";
            p.body(sec, text);
            sec.check = [](const R5900Registers& r)
            {
                EXPECT_EQ(r.GPR[0].UD[0], 0u);
                EXPECT_EQ(r.GPR[0].UD[1], 0u);
                EXPECT_EQ(r.GPR[15].UD[0], 0u) << "the target reads $zero";
                EXPECT_NE(r.GPR[14].UD[0], 1u) << "the jump was taken";
            };
        }
    // The target's address for the sections that take it from the register file.
    runSections(p, [this](SectionProgram&, Section& sec)
                { sec.preset[27] = static_cast<u64>(static_cast<s32>(prog["x" + sec.label.substr(1)])); });
}

// The unaligned loads merge memory into the register they load: one whose value was known when
// the load was compiled must merge that value, at every offset, with the base known or not.
TEST_F(EeRecKnownValueTest, UnalignedLoadsMergeIntoAKnownRegister)
{
    constexpr u64 Values[] = {0, ~0ull, 0x0123456789ABCDEFull, 0xFFFFFFFF80000000ull};
    SectionProgram p;
    for (const char* op : {"ldr", "ldl", "lwr", "lwl"})
        for (u64 v : Values)
            for (Home h : Homes)
                for (const bool baseKnown : {true, false})
                    for (int offset = 0; offset < 8; ++offset)
                    {
                        std::ostringstream what;
                        what << op << " " << offset << "($9) into " << hex(v) << " " << homeName(h)
                             << ", base " << (baseKnown ? "known" : "in the register file");
                        Section& sec = p.add(what.str());
                        std::string text = p.operand(sec, 8, v, h);
                        if (baseKnown)
                            text += "    lui $9, %hi(scratch + 8)\n    addiu $9, $9, %lo(scratch + 8)\n";
                        text += std::string("    ") + op + " $8, " + std::to_string(offset) + "($9)\n";
                        p.body(sec, text);
                        if (std::string(op) == "ldr")
                            sec.check = [v, offset](const R5900Registers& r)
                            {
                                // Bytes 0x88.. from the doubleword at scratch + 8.
                                const u64 memory = 0x8F8E8D8C8B8A8988ull;
                                const u64 keep = offset ? ~0ull << (64 - 8 * offset) : 0;
                                EXPECT_EQ(r.GPR[8].UD[0], (v & keep) | (memory >> (8 * offset)));
                            };
                    }
    runSections(p,
                [this](SectionProgram&, Section& sec)
                {
                    if (sec.what.find("base known") == std::string::npos)
                        sec.preset[9] = prog["scratch"] + 8;
                });
}
} // namespace
