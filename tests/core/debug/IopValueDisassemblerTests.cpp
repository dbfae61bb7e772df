// The IOP disassembler with register values: its layout, and its reading of every opcode and of
// random words against GNU objdump for the R3000. Both texts are brought to one form first
// (register names, numbers as values); what still differs must be one of the differences the
// disassembler has by design, listed at knownDifference.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DisasmNames.h"
#include "IOP/IopCore.h"
#include "IopValueDisassembler.h"
#include "ObjdumpTools.h"

namespace
{
struct Canonical
{
    std::string mnemonic;
    std::vector<std::string> operands;

    std::string str() const
    {
        std::string s = mnemonic;
        for (const std::string& o : operands)
            s += " " + o;
        return s;
    }
};

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isNumber(const std::string& s)
{
    if (s.empty())
        return false;
    for (size_t i = s[0] == '-' ? 1 : 0; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return s != "-";
}

u32 rdOf(u32 word)
{
    return (word >> 11) & 0x1F;
}

// Our line: "pc word: MNEMONIC, piece, piece,". A piece is "value (name)", "value (decimal)",
// "offset (value (base))" or a bare target.
Canonical ours(const std::string& line, u32 word)
{
    const size_t colon = line.find(": ");
    const size_t comma = line.find(',', colon);
    std::string m = line.substr(colon + 2, comma - colon - 2);
    while (!m.empty() && m.back() == ' ')
        m.pop_back();
    Canonical c{lower(m), {}};
    std::vector<std::string> pieces;
    int depth = 0;
    std::string piece;
    for (size_t i = comma + 1; i < line.size(); ++i)
    {
        const char ch = line[i];
        depth += ch == '(' ? 1 : ch == ')' ? -1 : 0;
        if (ch == ',' && depth == 0)
        {
            pieces.push_back(piece.substr(1)); // each piece begins with one blank
            piece.clear();
        }
        else
            piece += ch;
    }
    for (const std::string& p : pieces)
    {
        const u32 value = static_cast<u32>(std::strtoul(p.c_str(), nullptr, 16));
        const size_t open = p.find('(');
        if (open == std::string::npos)
        {
            c.operands.push_back(number(value));
            continue;
        }
        const std::string inner = p.substr(open + 1, p.rfind(')') - open - 1);
        if (const size_t base = inner.find(" ("); base != std::string::npos)
        {
            c.operands.push_back(number(value));
            const std::string name = inner.substr(base + 2, inner.size() - base - 3);
            c.operands.push_back(name == "r0" ? "zero" : name);
        }
        else if (isNumber(inner))
            c.operands.push_back(number(value));
        else
            c.operands.push_back(inner == "r0" ? "zero" : inner);
    }
    if (c.mnemonic == "nop")
        c = {"sll", {"zero", "zero", number(0)}};
    // The coprocessor 0 register by number; its names are the name table's business.
    static const std::set<std::string> cop0Moves = {"mfc0", "cfc0", "mtc0", "ctc0"};
    if (cop0Moves.count(c.mnemonic) && c.operands.size() == 2)
        c.operands[c.mnemonic[1] == 'f' ? 1 : 0] = "c0r" + std::to_string(rdOf(word));
    return c;
}

const std::map<std::string, int> objdumpCop0 = {
    {"c0_index", 0},    {"c0_random", 1}, {"c0_entrylo", 2}, {"c0_context", 4}, {"c0_badvaddr", 8},
    {"c0_entryhi", 10}, {"c0_sr", 12},    {"c0_cause", 13},  {"c0_epc", 14},    {"c0_prid", 15}};

Canonical objdump(const std::string& text)
{
    const size_t cut = text.find('\t');
    Canonical c{text.substr(0, cut), {}};
    const std::string rest = cut == std::string::npos ? "" : text.substr(cut + 1);
    std::vector<std::string> tokens;
    std::string token;
    for (char ch : rest + ",")
    {
        if (ch == ',' || ch == '(' || ch == ')' || ch == ' ')
        {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        }
        else
            token += ch;
    }
    const bool cop0Move = c.mnemonic.size() == 4 && c.mnemonic.substr(2) == "c0";
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        std::string t = tokens[i];
        if (cop0Move && i == 1)
            t = "c0r" + std::to_string(objdumpCop0.count(t) ? objdumpCop0.at(t) : std::atoi(t.c_str() + 1));
        else if (t == "s8")
            t = "fp";
        else if (t.rfind("0x", 0) == 0)
            t = number(std::strtoull(t.c_str(), nullptr, 16));
        else if (isNumber(t))
        {
            const long long v = std::strtoll(t.c_str(), nullptr, 10);
            t = number(static_cast<u64>(v < 0 ? v & 0xFFFF : v)); // objdump reads immediates as signed
        }
        c.operands.push_back(t);
    }
    if ((c.mnemonic == "syscall" || c.mnemonic == "break"))
        c.operands.clear();
    if ((c.mnemonic == "div" || c.mnemonic == "divu") && c.operands.size() == 3)
        c.operands.erase(c.operands.begin()); // the destination the R3000 does not have
    // The disassembler names the registers objdump leaves implicit, and puts COP0 first in moves to
    // it.
    if (c.mnemonic == "mfhi" || c.mnemonic == "mflo")
        c.operands.push_back(c.mnemonic.substr(2));
    if (c.mnemonic == "mthi" || c.mnemonic == "mtlo")
        c.operands.insert(c.operands.begin(), c.mnemonic.substr(2));
    if ((c.mnemonic == "mtc0" || c.mnemonic == "ctc0") && c.operands.size() == 2)
        std::swap(c.operands[0], c.operands[1]);
    if (c.mnemonic == "jal")
        c.operands.push_back("ra"); // the link register the disassembler shows
    if (c.mnemonic == "jalr" && c.operands.size() == 1)
        c.operands.insert(c.operands.begin(), "ra");
    return c;
}

// Where the two readings differ by design, the reason; null where they must agree.
const char* knownDifference(const Canonical& a, const Canonical& b, u32 address)
{
    // The geometry coprocessor's commands by name; objdump knows only the raw COP2 operation.
    // Every COP2 word with a function code is a command, whatever its rs field (objdump reads
    // BC2 branches at rs 8).
    if (b.mnemonic == "c2" || b.mnemonic.rfind("bc2", 0) == 0)
        return "GTE commands";
    // The GTE moves name the general register only: MTC2 and CTC2 print nothing.
    if ((a.mnemonic == "mfc2" || a.mnemonic == "cfc2" || a.mnemonic == "mtc2" || a.mnemonic == "ctc2") &&
        a.mnemonic == b.mnemonic && b.operands.size() == 2 &&
        (a.operands.empty() || a.operands[0] == b.operands[0]))
        return "GTE moves";
    // LWC2 and SWC2 show the general register of the GTE register's number.
    if ((a.mnemonic == "lwc2" || a.mnemonic == "swc2") && a.mnemonic == b.mnemonic &&
        a.operands.size() == 3 && b.operands.size() == 3 && a.operands[1] == b.operands[1] &&
        a.operands[2] == b.operands[2] &&
        (a.operands[0] == disIopGprNames[std::atoi(b.operands[0].c_str() + 1)] ||
         (a.operands[0] == "zero" && b.operands[0] == "$0")))
        return "LWC2/SWC2 register";
    // JALR prints its source first.
    if (a.mnemonic == "jalr" && b.mnemonic == "jalr" && a.operands.size() == 2 && b.operands.size() == 2 &&
        a.operands[0] == b.operands[1] && a.operands[1] == b.operands[0])
        return "JALR order";
    // Jump targets keep the top bits of the jump's own address, not of its delay slot's.
    if ((a.mnemonic == "j" || a.mnemonic == "jal") && a.mnemonic == b.mnemonic &&
        ((address ^ (address + 4)) & 0xF0000000))
        return "jump-target base";
    // Every COP0 word with rs 16 is RFE here; objdump reads the TLB operations there.
    if (a.mnemonic == "rfe" && b.mnemonic.rfind("tlb", 0) == 0)
        return "COP0 rs 16";
    return nullptr;
}

bool oursUnknown(const std::string& line)
{
    return line.find("*** Bad OP ***") != std::string::npos;
}

bool objdumpUnknown(const std::string& text)
{
    return text.rfind(".word", 0) == 0 || text.find("(bad)") != std::string::npos ||
           (text.size() > 3 && text[0] == 'c' && text[1] >= '0' && text[1] <= '3' && text[2] == '\t');
}

std::vector<DumpLine> dumpOf(const std::string& dir, const std::string& bin, u32 vma)
{
    const std::string dump = dir + "/dump.txt";
    char adjust[32];
    std::snprintf(adjust, sizeof(adjust), " --adjust-vma=0x%x ", vma);
    if (!run(std::string(TAVRO_MIPS_OBJDUMP) + " -D -b binary -EL -M no-aliases -m mips:3000" + adjust + bin +
             " > " + dump))
        return {};
    return readDump(dump);
}

struct Tally
{
    std::map<std::string, int> known;
    std::set<std::string> mnemonics;
    int agreed = 0;
};

void compare(const std::vector<DumpLine>& lines, Tally& tally, bool randomWords)
{
    for (const DumpLine& line : lines)
    {
        const std::string text = disIopWithValues(line.word, line.address);
        const Canonical a = ours(text, line.word);
        const Canonical b = objdump(line.text);
        tally.mnemonics.insert(a.mnemonic);
        if (a.str() == b.str())
            ++tally.agreed;
        else if (const char* reason = knownDifference(a, b, line.address))
            ++tally.known[reason];
        else if (randomWords && oursUnknown(text))
        {
            // What objdump reads there belongs to other MIPS processors: coprocessors 1 and 3,
            // loads and stores of coprocessors 0, 1 and 3, jalx.
            static const std::set<std::string> notOnTheIop = {"lwc0", "swc0", "lwc1", "swc1", "lwc3",
                                                              "swc3", "jalx", "c0",   "c1",   "c3"};
            EXPECT_TRUE(objdumpUnknown(line.text) || notOnTheIop.count(b.mnemonic) ||
                        b.mnemonic.find('.') != std::string::npos || b.mnemonic.rfind("bc1", 0) == 0 ||
                        b.mnemonic.rfind("bc3", 0) == 0 || b.mnemonic.rfind("bc0", 0) == 0 ||
                        b.mnemonic.rfind("bc2", 0) == 0 || b.mnemonic.substr(1, 2) == "c1" ||
                        b.mnemonic.substr(1, 2) == "c3")
                << std::hex << line.word << ": ours \"" << text << "\", objdump \"" << line.text << "\"";
        }
        else if (randomWords && objdumpUnknown(line.text))
            ++tally.known["unused fields not zero"];
        else
            ADD_FAILURE() << std::hex << line.word << ": ours \"" << text << "\", objdump \"" << line.text
                          << "\"";
    }
}
} // namespace

TEST(IopValueDisassembler, LayoutAndValues)
{
    iopRegs = {};
    iopRegs.GPR[29] = 0x001FFF00; // sp
    iopRegs.GPR[8] = 0x12345678;  // t0
    iopRegs.GPR[31] = 0xBFC00444;
    iopRegs.HI = 0xCAFEF00D;
    iopRegs.CP0[12] = 0x00400000;
    const struct
    {
        u32 word, pc;
        const char* text;
    } cases[] = {
        {0x00000000, 0xBFC00000, "bfc00000 00000000: NOP    ,"},
        {0x00000040, 0x100, "00000100 00000040: SLL    , 00000000 (r0), 00000000 (r0), 01 (1),"},
        {0x27BDFFF0, 0x100, "00000100 27bdfff0: ADDIU  , 001fff00 (sp), 001fff00 (sp), fff0 (65520),"},
        {0x1000FFFF, 0x1000, "00001000 1000ffff: BEQ    , 00000000 (r0), 00000000 (r0), 00001000,"},
        {0x08000000, 0x80001234, "80001234 08000000: J      , 80000000,"},
        {0x0C000010, 0xBFC00000, "bfc00000 0c000010: JAL    , b0000040, bfc00444 (ra),"},
        {0x8D09FFFC, 0x0, "00000000 8d09fffc: LW     , 00000000 (t1), fffc (12345678 (t0)),"},
        {0x00004010, 0x0, "00000000 00004010: MFHI   , 12345678 (t0), cafef00d (hi),"},
        {0x40086000, 0x0, "00000000 40086000: MFC0   , 12345678 (t0), 00400000 (Status),"},
        {0x0100F809, 0x0, "00000000 0100f809: JALR   , 12345678 (t0), bfc00444 (ra),"},
        {0x4A000000 | 16u << 21, 0x0, "00000000 4a000000: *** Bad OP ***,"},
        {0x4BFFFFC1, 0x0, "00000000 4bffffc1: RTPS   ,"},
        {0x48882800, 0x0, "00000000 48882800: MTC2   ,"},
        {0x48082800, 0x0, "00000000 48082800: MFC2   , 12345678 (t0),"},
        {0x43FFFFFF, 0x0, "00000000 43ffffff: *** Bad OP ***,"},
        {0x4200FFFF, 0x0, "00000000 4200ffff: RFE    ,"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(disIopWithValues(c.word, c.pc), c.text) << std::hex << c.word;
    // 0x4A000000 with rs 16 and funct 0 is the COP2 move table's unassigned entry.
    EXPECT_STREQ(disIopWithValues(0x4A000000 | 16u << 21, 0), "00000000 4a000000: *** Bad OP ***,");

    const char* first = disIopWithValues(0, 0);
    disIopWithValues(0x00000040, 4);
    EXPECT_EQ(first, disIopValueLine);
    EXPECT_STREQ(first, "00000004 00000040: SLL    , 00000000 (r0), 00000000 (r0), 01 (1),");
}

TEST(IopValueDisassembler, EveryTableEntryIsFilled)
{
    const struct
    {
        const DisIopValuePrinter* table;
        int size;
    } tables[] = {{disIopValueTable, 64},     {disIopValueSpecialTable, 64}, {disIopValueBcondTable, 32},
                  {disIopValueCop0Table, 32}, {disIopValueGteTable, 64},     {disIopValueCop2Table, 32}};
    for (const auto& t : tables)
        for (int i = 0; i < t.size; ++i)
            EXPECT_NE(t.table[i], nullptr) << i;
}

TEST(IopValueDisassemblerObjdump, EveryOpcodeAgrees)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string object = dir.path() + "/opcodes.o", bin = dir.path() + "/opcodes.bin";
    ASSERT_TRUE(run(std::string(TAVRO_MIPS_AS) + " -march=r3000 -mabi=32 -EL -o " + object +
                    " " TAVRO_DEBUG_TEST_DIR "/iop_opcodes.s"));
    ASSERT_TRUE(run(std::string(TAVRO_MIPS_OBJCOPY) + " -O binary -j .text " + object + " " + bin));
    iopRegs = {};
    const std::vector<DumpLine> lines = dumpOf(dir.path(), bin, 0xBFC00000);
    ASSERT_GT(lines.size(), 90u);
    Tally tally;
    compare(lines, tally, false);
    // Every mnemonic of the tables was reached.
    for (const char* m :
         {"j",    "jal",  "beq",  "bne",     "blez",   "bgtz", "addi", "addiu", "slti",  "sltiu", "andi",
          "ori",  "xori", "lui",  "lb",      "lh",     "lwl",  "lw",   "lbu",   "lhu",   "lwr",   "sb",
          "sh",   "swl",  "sw",   "swr",     "lwc2",   "swc2", "sll",  "srl",   "sra",   "sllv",  "srlv",
          "srav", "jr",   "jalr", "syscall", "break",  "mfhi", "mthi", "mflo",  "mtlo",  "mult",  "multu",
          "div",  "divu", "add",  "addu",    "sub",    "subu", "and",  "or",    "xor",   "nor",   "slt",
          "sltu", "bltz", "bgez", "bltzal",  "bgezal", "mfc0", "cfc0", "mtc0",  "ctc0",  "rfe",   "mfc2",
          "cfc2", "mtc2", "ctc2", "rtps",    "nclip",  "op",   "dpcs", "intpl", "mvmva", "ncds",  "cdp",
          "ncdt", "nccs", "cc",   "ncs",     "nct",    "sqr",  "dcpl", "dpct",  "avsz3", "avsz4", "rtpt",
          "gpf",  "gpl",  "ncct"})
        EXPECT_TRUE(tally.mnemonics.count(m)) << m;
}

TEST(IopValueDisassemblerObjdump, RandomWordsAgreeApartFromKnownDifferences)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::mt19937 random(0x10F);
    std::vector<u32> words(40000);
    for (u32& w : words)
    {
        w = random();
        // A third of the words in SPECIAL, COP0 and COP2, where most encodings live.
        switch (random() % 6)
        {
            case 0:
                w &= 0x03FFFFFF;
                break;
            case 1:
                w = (w & 0x03FFFFFF) | 16u << 26;
                break;
            case 2:
                w = (w & 0x03FFFFFF) | 18u << 26;
                break;
            default:
                break;
        }
    }
    // A jump in the last word of a 256 MiB region: its target differs by design.
    constexpr u32 base = 0x0FFF0000;
    words[(0x10000000 - base) / 4 - 1] = 0x08000010;
    const std::string bin = dir.path() + "/words.bin";
    writeWords(bin, words);
    const std::vector<DumpLine> lines = dumpOf(dir.path(), bin, base);
    ASSERT_EQ(lines.size(), words.size());
    Tally tally;
    compare(lines, tally, true);
    std::printf("agreed %d of %zu\n", tally.agreed, words.size());
    for (const auto& [reason, n] : tally.known)
        std::printf("known difference: %s x%d\n", reason.c_str(), n);
    EXPECT_GT(tally.agreed, 5000);
    EXPECT_EQ(tally.known["jump-target base"], 1);
}
