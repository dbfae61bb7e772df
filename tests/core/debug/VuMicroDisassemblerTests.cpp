// The VU micro disassemblers: the two layouts, every entry of both units' tables, random halves,
// and the upper halves (and the lower halves that have a COP2 macro form) against GNU objdump's
// reading of the cross assembler's COP2 macro forms, whose low 25 bits are the micro half.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "VU/BaseVuCpuProvider.h"
#include "ObjdumpTools.h"
#include "VU/VuRegisters.h"
#include "VuMicroDisassembler.h"

namespace
{
// Lets a test choose which kind of VU1 back end the disassembler finds. The flag handed to the
// base constructor is the part the tests vary; the overrides satisfy the interface and do nothing,
// so no VU1 code runs through it.
class FakeVu1 : public BaseVuCpuProvider
{
public:
    explicit FakeVu1(bool interpreter) : BaseVuCpuProvider(1, interpreter) {}
    const char* GetShortName() const override { return "fakeVU1"; }
    const wchar_t* GetLongName() const override { return L"fake VU1"; }
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override {}
    void Execute(u32) override {}
    void Clear(u32, u32) override {}
    u32 GetCacheReserve() const override { return 0; }
    void SetCacheReserve(u32) override {}
};

// Installs a VU1 back end of the given kind for the scope.
class Vu1Scope
{
public:
    // vu1Cpu points into this object while the scope lasts, so the destructor must put the saved
    // pointer back before the members go. Scopes may nest, because each one restores what it
    // found.
    explicit Vu1Scope(bool interpreter) : m_fake(interpreter), m_saved(vu1Cpu) { vu1Cpu = &m_fake; }
    ~Vu1Scope() { vu1Cpu = m_saved; }

private:
    FakeVu1 m_fake;
    BaseVuCpuProvider* m_saved;
};

// The UL members take raw bits, so a float goes in as its IEEE pattern: 1.0f becomes 0x3f800000.
// memcpy reads those bits without breaking the aliasing rules as a pointer cast would.
u32 bitsOf(float f)
{
    u32 u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

std::string lowerCase(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Brings register names to one spelling by lowering the case and dropping leading zeros: "VF01"
// becomes "vf1" and "VF02y" becomes "vf2y", since atoi stops at the suffix that substr(n) then
// puts back. A token without a digit after vf or vi, such as "Q", is only lowered.
std::string canonicalRegister(std::string t)
{
    t = lowerCase(t);
    if ((t.rfind("vf", 0) == 0 || t.rfind("vi", 0) == 0) && t.size() > 2 &&
        std::isdigit(static_cast<unsigned char>(t[2])))
    {
        size_t n = 2;
        while (n < t.size() && std::isdigit(static_cast<unsigned char>(t[n])))
            ++n;
        return t.substr(0, 2) + std::to_string(std::atoi(t.c_str() + 2)) + t.substr(n);
    }
    return t;
}

// The shape both readings are reduced to before they are compared. str() joins the parts, as in
// "add.xyzw vf1 vf2 vf3", so equality covers the mnemonic, the destination, and the number and
// order of the operands.
struct Canonical
{
    std::string mnemonic, dest;
    std::vector<std::string> operands;

    std::string str() const
    {
        std::string s = mnemonic + (dest.empty() ? "" : "." + dest);
        for (const std::string& o : operands)
            s += " " + o;
        return s;
    }
};

// Our names-only line: " MNEMONIC.dest   NAME, NAME,".
Canonical ours(const std::string& line)
{
    // In " ADD.xyzw     VF01, VF02, VF03," the first word splits at the dot into "add" and "xyzw",
    // and then each comma closes one operand. The trailing comma is what pushes the last operand;
    // text after it would be dropped.
    size_t start = line.find_first_not_of(' ');
    const size_t end = line.find(' ', start);
    std::string m = lowerCase(line.substr(start, end - start));
    Canonical c;
    const size_t dot = m.find('.');
    c.mnemonic = m.substr(0, dot);
    c.dest = dot == std::string::npos ? "" : m.substr(dot + 1);
    std::string token;
    for (size_t i = end; i < line.size(); ++i)
    {
        if (line[i] == ',')
        {
            c.operands.push_back(canonicalRegister(token));
            token.clear();
        }
        else if (line[i] != ' ')
            token += line[i];
    }
    return c;
}

Canonical objdump(const std::string& text)
{
    // The mnemonic ends at the tab, and a text without a tab has no operands. Starting at 1 and
    // taking cut - 1 characters leaves out both the leading letter and the tab, so "vadd.xyzw"
    // splits into "add" and "xyzw".
    const size_t cut = text.find('\t');
    std::string m = text.substr(1, cut == std::string::npos ? std::string::npos : cut - 1); // no "v"
    Canonical c;
    const size_t dot = m.find('.');
    c.mnemonic = m.substr(0, dot);
    c.dest = dot == std::string::npos ? "" : m.substr(dot + 1);
    if (c.mnemonic == "clipw")
        c.mnemonic = "clip";
    const std::string rest = cut == std::string::npos ? "" : text.substr(cut + 1);
    std::vector<std::string> tokens;
    std::string token;
    // The added comma flushes the last token. Parentheses, $ and + separate as well, so "($vi2++)"
    // leaves just "vi2", while in "(--$vi2)" the $ cuts off a lone "--" that the loop below
    // empties and skips.
    for (char ch : rest + ",")
    {
        if (ch == ',' || ch == '(' || ch == ')' || ch == '$' || ch == '+')
        {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        }
        else
            token += ch;
    }
    // The broadcast field of the mnemonic (CLIP compares with w).
    const char last = c.mnemonic.back();
    const std::string broadcast = c.mnemonic == "clip" ? "w" : std::string(1, last);
    for (std::string t : tokens)
    {
        if (t.rfind("--", 0) == 0)
            t.erase(0, 2); // the pre-decrement of LQD and SQD
        if (t.empty())
            continue;
        if (t.rfind("ACC", 0) == 0)
        {
            c.operands.push_back("acc");
            continue;
        }
        t = canonicalRegister(t);
        if (t.rfind("vf", 0) == 0)
        {
            size_t n = 2;
            while (n < t.size() && std::isdigit(static_cast<unsigned char>(t[n])))
                ++n;
            // A suffix that repeats the destination ("vf2xyzw") or the broadcast letter ("vf3x"
            // under addx) is cut, because our line does not print it. Without a destination, as in
            // DIV, the letter picks a component that our line shows too ("VF01x"), so it stays.
            const std::string letters = t.substr(n);
            if (!letters.empty() && (letters == c.dest || (c.dest.size() && letters == broadcast)))
                t.erase(n);
        }
        c.operands.push_back(t);
    }
    return c;
}

// Where our micro reading and objdump's macro reading differ by design, the reason.
const char* knownDifference(Canonical a, Canonical b)
{
    // The micro divider forms write Q without naming it.
    if ((b.mnemonic == "div" || b.mnemonic == "sqrt" || b.mnemonic == "rsqrt") && !b.operands.empty() &&
        b.operands[0] == "q")
    {
        // The parameters are copies, so the rules may edit them freely. Here "div q vf1x vf2y"
        // becomes "div vf1x vf2y"; the rest must then match exactly, so a wrong register is still
        // reported.
        b.operands.erase(b.operands.begin());
        if (a.str() == b.str())
            return "Q of the divider";
    }
    // MTIR, RINIT and RXOR print bits 21-24 as a destination although they hold fsf.
    if ((a.mnemonic == "mtir" || a.mnemonic == "rinit" || a.mnemonic == "rxor") && a.mnemonic == b.mnemonic)
    {
        // In 0x80200bfc bit 21 alone is set: it prints as the destination w and, read as fsf 1,
        // also selects y of the source. Only the suffix is dropped; the operands still have to
        // agree.
        a.dest.clear();
        if (a.str() == b.str())
            return "fsf bits as destination";
    }
    // RNEXT and RGET name R first.
    if ((a.mnemonic == "rnext" || a.mnemonic == "rget") && b.operands.size() == 2)
    {
        std::swap(b.operands[0], b.operands[1]);
        if (a.str() == b.str())
            return "R first";
    }
    // binutils puts the first source of vadda and vmsuba in ft.
    if ((a.mnemonic == "adda" || a.mnemonic == "msuba") && b.operands.size() == 3)
    {
        // The mnemonic test is for the exact names, so broadcast forms such as ADDAx get no
        // allowance and must agree as they stand.
        std::swap(b.operands[1], b.operands[2]);
        if (a.str() == b.str())
            return "vadda/vmsuba source order in binutils";
    }
    // MADD and MSUB name the accumulator they add to.
    if ((a.mnemonic.rfind("madd", 0) == 0 || a.mnemonic.rfind("msub", 0) == 0) &&
        a.mnemonic.rfind("madda", 0) != 0 && a.mnemonic.rfind("msuba", 0) != 0 && b.operands.size() == 3)
    {
        // Turns "madd.xyzw vf1 vf2 vf3" into "madd.xyzw vf1 acc vf2 vf3". The prefix tests above
        // let the broadcast forms in and keep out MADDA and MSUBA with theirs.
        b.operands.insert(b.operands.begin() + 1, "acc");
        if (a.str() == b.str())
            return "ACC of MADD and MSUB";
    }
    // A move of VF00 onto itself is the lower no-operation.
    if (a.mnemonic == "nop" && b.mnemonic == "move" && b.operands.size() == 2 && b.operands[0] == "vf0" &&
        b.operands[1] == "vf0")
        return "MOVE of VF00";
    // Null means that the difference has no accepted reason, which the caller reports as a
    // failure.
    return nullptr;
}

// Lower-type macro forms: the integer operations (funct 0x30-0x35) and rows 0x0C-0x10 of the
// four extension tables.
bool isLowerForm(u32 word)
{
    // From funct 0x3C up, the row in bits 6-10 decides. 0x33C has funct 0x3C and row 0x0C, so it
    // is a lower form (MOVE); 0x2FF has funct 0x3F and row 0x0B, one row short, and is the upper
    // NOP.
    const u32 funct = word & 0x3F, row = (word >> 6) & 0x1F;
    return (funct >= 0x30 && funct <= 0x35) || (funct >= 0x3C && row >= 0x0C && row <= 0x10);
}

using Disassembler = const char* (*)(u32, u32);
} // namespace

// Compares whole lines of the VU0 disassembler, which prints register contents beside the names.
// The contents come from the global VU0, so it is cleared and seeded before the first call.
TEST(VuMicroDisassembler, FirstLayout)
{
    VU0 = {};
    // UL[3] is w and UL[0] is x: the LQ case shows this 1.0 as w of VF00, and the DIV case shows
    // the 2.5 below as x of VF02.
    VU0.VF[0].UL[3] = bitsOf(1.0f);
    VU0.VF[2].UL[0] = bitsOf(2.5f);
    VU0.VI[1].UL[0] = 0x1234;
    // This layout prints the immediates of B and IADDI without a sign: 0x400007ff gives 2047 and
    // 0x800007f2 gives 31. The wide layout in the next test prints -1 for the same two words.
    const struct
    {
        u32 half, address;
        bool upper;
        const char* text;
    } cases[] = {
        {0x2FF, 8, true, "00000008 000002ff: NOP    ,"},
        {0x30, 0, true, "00000000 00000030: *** Bad OP ***,"},
        {0x80000000u | 0x33C, 0, false, "00000000 8000033c: NOP.   ,"},
        {0x00000000, 0, false,
         "00000000 00000000: LQ.    , w=1.000000 z=0.000000 y=0.000000 x=0.000000 (VF00), 00000000 (VI00), "
         "0,"},
        {0x400007FF, 0, false, "00000000 400007ff: B      , 2047,"},
        {0x800007F2, 0, false, "00000000 800007f2: IADDI  , 00000000 (VI00), 00000000 (VI00), 31,"},
        {0x80200BFC, 0, false, "00000000 80200bfc: MTIR.w , 00000000 (VI00), Q y=0.000000 (VF01),"},
        {0x80021BBC, 0, false, "00000000 80021bbc: DIV    , Q x=0.000000 (VF03), Q x=2.500000 (VF02),"},
        {0x0000003C | 1u << 6 | 2u << 11 | 3u << 16, 0, true,
         "00000000 0003107c: SUBAx. , w=0.000000 z=0.000000 y=0.000000 x=0.000000 (ACC), "
         "w=0.000000 z=0.000000 y=0.000000 x=2.500000 (VF02), x=0.000000 (VF03),"},
        {0x22000000 | 0x7FF, 0, false, "00000000 220007ff: FCSET  , 00000000 (Clip), 0007ff,"},
        {0x24000FFF, 0, false, "00000000 24000fff: FCAND  , 00001234 (VI01), 00000fff,"},
        {0x28000ABC, 0, false, "00000000 28000abc: FSEQ   , 00000000 (VI00), 00000000 (Status), abc,"},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(c.upper ? disVu0MicroUpper(c.half, c.address) : disVu0MicroLower(c.half, c.address),
                     c.text)
            << std::hex << c.half;
    }
    // Bits 25-31 of an upper half feed only the header.
    EXPECT_EQ(std::string(disVu0MicroUpper(0x00000028, 0)).substr(17),
              std::string(disVu0MicroUpper(0xFE000028, 0)).substr(17));
}

// The kind of back end in vu1Cpu decides what the VU1 disassembler prints: the address, the word
// and register values under an interpreter, names alone under a recompiler. The inner block ends
// the first scope before the second one starts.
TEST(VuMicroDisassembler, WideLayoutInBothModes)
{
    VU1 = {};
    VU1.VF[0].UL[3] = bitsOf(1.0f);
    {
        Vu1Scope interpreter(true);
        EXPECT_STREQ(disVu1MicroLower(0x00000000, 0x10),
                     "00000010 00000000: LQ.          w=1.000000 (3f800000) z=0.000000 (00000000) "
                     "y=0.000000 (00000000l) x=0.000000 (00000000) (VF00), 00000000 (VI00), 0,");
        EXPECT_STREQ(disVu1MicroLower(0x400007FF, 0), "00000000 400007ff: B            -1,");
        EXPECT_STREQ(disVu1MicroLower(0x800007F2, 0),
                     "00000000 800007f2: IADDI        00000000 (VI00), 00000000 (VI00), -1,");
        EXPECT_STREQ(disVu1MicroLower(0x80021BBC, 0),
                     "00000000 80021bbc: DIV          x=0.000000 (VF03), x=0.000000 (VF02),");
    }
    Vu1Scope recompiler(false);
    // The fields are the destination in bits 21-24, ft from bit 16, fs from bit 11 and fd from bit
    // 6, printed in the order fd, fs, ft. That is why 1, 2 and 3 come out ascending.
    EXPECT_STREQ(disVu1MicroUpper(0x01E00000 | 3u << 16 | 2u << 11 | 1u << 6 | 0x28, 0),
                 " ADD.xyzw     VF01, VF02, VF03,");
    // Bits 21-22 select the component of fs and bits 23-24 that of ft: 0 gives the x of VF01x, and
    // the 1 at bit 23 gives the y of VF02y.
    EXPECT_STREQ(disVu1MicroLower(0x80000000u | 1u << 23 | 2u << 16 | 1u << 11 | 0x3BC, 0),
                 " DIV          VF01x, VF02y,");
    EXPECT_STREQ(disVu1MicroUpper(0x30, 0), " *** Bad OP ***");
    // The two disassemblers keep separate lines.
    const char* vu0 = disVu0MicroUpper(0x2FF, 0);
    const char* vu1 = disVu1MicroUpper(0x2FF, 0);
    EXPECT_NE(vu0, vu1);
    // Reads the VU0 line after the VU1 call. With one shared buffer the pointer would by now show
    // the VU1 text, which has no address header here.
    EXPECT_STREQ(vu0, "00000000 000002ff: NOP    ,");
}

// Runs both units through the whole opcode space and collects the mnemonics that come out. An
// entry that vanishes, prints another name or turns into a bad opcode changes the sets or the
// count compared at the end.
TEST(VuMicroDisassembler, EveryEntryOfBothUnitsPrints)
{
    // The mnemonics every lower table entry can reach, with the upper ones below.
    const std::set<std::string> lowerMnemonics = {
        "LQ",      "SQ",    "ILW",   "ISW",    "IADDIU", "ISUBIU", "FCEQ",   "FCSET", "FCAND",  "FCOR",
        "FSEQ",    "FSSET", "FSAND", "FSOR",   "FMEQ",   "FMAND",  "FMOR",   "FCGET", "B",      "BAL",
        "JR",      "JALR",  "IBEQ",  "IBNE",   "IBLTZ",  "IBGTZ",  "IBLEZ",  "IBEZ",  "IADD",   "ISUB",
        "IADDI",   "IAND",  "IOR",   "MOVE",   "MR32",   "LQI",    "SQI",    "LQD",   "SQD",    "DIV",
        "SQRT",    "RSQRT", "WAITQ", "MTIR",   "MFIR",   "ILWR",   "ISWR",   "RNEXT", "RGET",   "RINIT",
        "RXOR",    "MFP",   "XTOP",  "XITOP",  "XGKICK", "ESADD",  "ERSADD", "ELENG", "ERLENG", "EATANxy",
        "EATANxz", "ESUM",  "ESQRT", "ERSQRT", "ERCPR",  "WAITP",  "ESIN",   "EATAN", "EEXP"};
    const struct
    {
        Disassembler upper, lower;
        const DisVuMicroPrinter* upperRoot;
    } units[] = {{disVu0MicroUpper, disVu0MicroLower, disVu0MicroUpperTable},
                 {disVu1MicroUpper, disVu1MicroLower, disVu1MicroUpperTable}};
    Vu1Scope recompiler(false);
    for (const auto& unit : units)
    {
        // Accepts both layouts: "00000008 000002ff: NOP    ," is cut after the colon, while "
        // ADD.xyzw" has no header and loses just its leading blank. The bad opcode text is tested
        // first, since the cut at a blank would shorten it to "***".
        const auto mnemonicOf = [](const std::string& line)
        {
            const size_t colon = line.find(": ");
            const std::string rest = line.substr(colon == std::string::npos ? 1 : colon + 2);
            if (rest.rfind("*** Bad OP ***", 0) == 0)
                return std::string("*** Bad OP ***");
            return rest.substr(0, rest.find_first_of(" .,"));
        };
        std::set<std::string> upperSeen, lowerSeen;
        int upperBad = 0;
        const auto lowerInto = [&](u32 word)
        {
            const std::string low = mnemonicOf(unit.lower(word, 0));
            if (low != "*** Bad OP ***")
                lowerSeen.insert(low);
        };
        // fs 1 and ft 2, so MOVE is no NOP.
        const u32 registers = 2u << 16 | 1u << 11;
        // For ops below 0x3C the row bits are the fd field, so the 32 rows repeat one mnemonic,
        // which the set absorbs. The bad count does not absorb them: an unassigned op adds 32.
        for (u32 op = 0; op < 64; ++op)
        {
            for (u32 row = 0; row < 32; ++row)
            {
                const std::string up = mnemonicOf(unit.upper(registers | row << 6 | op, 0));
                if (up == "*** Bad OP ***")
                    ++upperBad;
                else
                    upperSeen.insert(up);
                lowerInto(0x40u << 25 | registers | row << 6 | op);
            }
        }
        // Covers the lower instructions chosen by the top seven bits. Top value 0x40 is the one
        // whose low bits choose further, and the loop above has walked those.
        for (u32 top = 0; top < 128; ++top)
            lowerInto(top << 25 | registers);
        EXPECT_EQ(lowerSeen, lowerMnemonics);
        // The root's 48 and the extension tables' 47; the root's 0x30-0x3B and the tables' empty
        // cells print as unassigned.
        EXPECT_EQ(upperSeen.size(), 95u);
        // The twelve unassigned root opcodes give 12 * 32 = 384. The four extension tables have
        // 128 cells, of which 47 are assigned, and that leaves 4 * 20 + 1 = 81, for 465 in all.
        EXPECT_EQ(upperBad, 12 * 32 + 4 * 20 + 1);
        // Unassigned root entries need a printer as well, because the table is indexed with
        // whatever six bits the word holds.
        for (int i = 0; i < 64; ++i)
            EXPECT_NE(unit.upperRoot[i], nullptr);
    }
}

TEST(VuMicroDisassembler, RandomHalvesPrintALineInBothLayoutsAndModes)
{
    // The fixed seed gives the same words on each run, so a failing word can be reproduced.
    std::mt19937 random(0x7F);
    for (int i = 0; i < 12; ++i)
        for (u32 c = 0; c < 4; ++c)
            VU0.VF[i].UL[c] = VU1.VF[i].UL[c] = random(); // NaNs and infinities among them
    for (bool interpreter : {true, false})
    {
        Vu1Scope scope(interpreter);
        for (int i = 0; i < 200000; ++i)
        {
            const u32 word = random();
            for (Disassembler d : {disVu0MicroUpper, disVu0MicroLower, disVu1MicroUpper, disVu1MicroLower})
            {
                // The mask keeps the address a multiple of 8 and at most 0x3ff8.
                const char* line = d(word, word & 0x3FF8);
                ASSERT_GT(std::strlen(line), 1u) << std::hex << word;
                // The size of VU0's line buffer is the bound for all four printers. The comparison
                // is strict because the terminator needs a byte too.
                ASSERT_LT(std::strlen(line), sizeof(disVu0MicroLine));
            }
        }
    }
}

// Assembles the macro forms, dumps the object and reads each dumped word twice, once in objdump's
// text and once through our disassembler. A pair passes if the canonical strings are equal or
// knownDifference names a reason. The sets at the end check that the assembled source reached
// every upper opcode.
TEST(VuMicroDisassemblerObjdump, MacroFormsAgree)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string object = dir.path() + "/macro.o";
    ASSERT_TRUE(run(std::string(TAVRO_MIPS_AS) + " -march=r5900 -mabi=32 -EL -o " + object +
                    " " TAVRO_DEBUG_TEST_DIR "/vu_macro_forms.s"));
    const std::string dump = dir.path() + "/dump.txt";
    ASSERT_TRUE(
        run(std::string(TAVRO_MIPS_OBJDUMP) + " -d -M no-aliases -m mips:5900 " + object + " > " + dump));
    const std::vector<DumpLine> lines = readDump(dump);
    // readDump returns no lines for a file it cannot open, and the loop below would then compare
    // nothing; this stops the test first.
    ASSERT_GT(lines.size(), 110u);
    Vu1Scope recompiler(false);
    std::set<u32> upperOpcodes;
    for (const DumpLine& line : lines)
    {
        // Keeps the 25 bits that macro and micro forms share. A lower half then needs 0x40 in its
        // top seven bits to be read as one of these operations.
        const u32 half = line.word & 0x01FFFFFF;
        const bool lowerForm = isLowerForm(line.word);
        const std::string text =
            lowerForm ? disVu1MicroLower(0x40u << 25 | half, 0) : disVu1MicroUpper(half, 0);
        // Root opcodes are stored as they are, below 0x3C. Extension entries keep bits 0-10,
        // registers left out, and get 0x1000 as a marker above them: the upper NOP 0x2ff is stored
        // as 0x12ff.
        if (!lowerForm)
            upperOpcodes.insert((half & 0x3F) < 0x3C ? half & 0x3F : 0x1000 | (half & 0x7FF));
        const Canonical a = ours(text), b = objdump(line.text);
        if (a.str() != b.str())
        {
            EXPECT_NE(knownDifference(a, b), nullptr)
                << std::hex << line.word << ": ours \"" << text << "\", objdump \"" << line.text << "\"";
        }
        // The first layout reads the same fields.
        const std::string first =
            lowerForm ? disVu0MicroLower(0x40u << 25 | half, 0) : disVu0MicroUpper(half, 0);
        // For VU0 this checks that the word decodes at all; its operands are not compared with
        // objdump.
        EXPECT_EQ(first.find("Bad OP"), std::string::npos) << first;
    }
    // The root's 48 opcodes, and the extension tables' 47.
    std::set<u32> roots, extensions;
    // Packs an extension key into table and row: 0x12ff has table 3 and row 0x0b, which gives 3 <<
    // 5 | 0x0b = 0x6b. Different cells therefore never share a number.
    for (u32 op : upperOpcodes)
        (op < 0x1000 ? roots : extensions).insert(op < 0x1000 ? op : (op & 3) << 5 | ((op >> 6) & 0x1F));
    EXPECT_EQ(roots.size(), 48u);
    EXPECT_EQ(extensions.size(), 47u);
}
