// The disassembler against GNU objdump over the same words: a table that the cross assembler
// turns into one or more words for every opcode record and COP2 entry, and random words. Both
// texts are brought to one form first (register numbers, numbers as values, destination letters
// apart); what still differs must be one of the known differences listed at knownDifference.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DisasmNames.h"
#include "ObjdumpTools.h"
#include "EeDisassembler.h"
#include "EE/R5900.h"
#include "EE/R5900OpcodeTables.h"

namespace
{
bool isVector(const std::string& m)
{
    return !m.empty() && m[0] == 'v';
}

bool allLetters(const std::string& s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c != 'x' && c != 'y' && c != 'z' && c != 'w')
            return false;
    return true;
}

int indexIn(const char* const* table, int count, const std::string& name)
{
    for (int i = 0; i < count; ++i)
        if (name == table[i])
            return i;
    return -1;
}

// objdump's names of the COP0 registers it names; the others it prints as numbers.
const std::map<std::string, int> objdumpCop0 = {
    {"c0_index", 0},    {"c0_random", 1},    {"c0_entrylo0", 2}, {"c0_entrylo1", 3}, {"c0_context", 4},
    {"c0_pagemask", 5}, {"c0_wired", 6},     {"c0_badvaddr", 8}, {"c0_count", 9},    {"c0_entryhi", 10},
    {"c0_compare", 11}, {"c0_sr", 12},       {"c0_cause", 13},   {"c0_epc", 14},     {"c0_prid", 15},
    {"c0_config", 16},  {"c0_badpaddr", 23}, {"c0_taglo", 28},   {"c0_taghi", 29},   {"c0_errorepc", 30},
};

struct Canonical
{
    std::string mnemonic; // with ".letters" for vector instructions that carry a destination
    std::vector<std::string> operands;

    std::string str() const
    {
        std::string s = mnemonic;
        for (const std::string& o : operands)
            s += " " + o;
        return s;
    }
};

// Both texts in one form. Our destination letters sit on the register for the forms that print
// them there; objdump always puts them on the mnemonic and repeats them on every register.
Canonical canonical(std::string text, bool ours)
{
    bool hexTarget = false;
    if (const size_t lt = text.find(" <"); lt != std::string::npos)
    {
        text.erase(lt);
        hexTarget = true;
    }
    const size_t cut = text.find_first_of(" \t");
    std::string m = text.substr(0, cut);
    std::string rest = cut == std::string::npos ? "" : text.substr(cut);
    if (!m.empty() && m.back() == ',')
        m.pop_back();
    for (char& c : m)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ours && m == "nop")
        return {"sll", {"zero", "zero", number(0)}};
    if (!ours && m == "trunc.w.s")
        m = "cvt.w.s"; // the R5900's only conversion to integer truncates
    std::string dest;
    if (isVector(m))
    {
        const size_t dot = m.find('.');
        if (dot != std::string::npos)
        {
            dest = m.substr(dot + 1);
            m.erase(dot);
        }
        if (!ours && m == "vclipw")
            m = "vclip";
    }
    std::vector<std::string> tokens;
    std::string token;
    for (char c : rest + " ")
    {
        if (c == ' ' || c == ',' || c == '(' || c == ')' || c == '\t')
        {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        }
        else if (c != '$' && c != '+' && !(c == '-' && !token.empty() && token[0] == '-'))
            token += c;
        else if (c == '-' && token == "-")
            token.clear(); // "--" of a pre-decrement
    }
    // Our forms that print the destination after a register rather than on the mnemonic.
    static const std::set<std::string> destOnRegister = {
        "vlqi", "vlqd", "vsqi", "vsqd", "vmfir", "vrnext", "vrget", "vilwr", "viswr", "vclip", "vopmula"};
    // Forms whose integer operands may name COP2 control registers.
    static const std::set<std::string> viForms = {"cfc2",  "ctc2", "viadd", "visub", "viaddi",
                                                  "viand", "vior", "vmtir", "vmfir", "vlqi",
                                                  "vlqd",  "vsqi", "vsqd",  "vilwr", "viswr"};
    if (ours && dest.empty() && destOnRegister.count(m))
    {
        for (const std::string& t : tokens)
        {
            size_t n = t.rfind("vf", 0) == 0 ? 2 : 0;
            if (n == 0 && !allLetters(t))
                continue;
            while (n < t.size() && std::isdigit(static_cast<unsigned char>(t[n])))
                ++n;
            dest = t.substr(n);
            break;
        }
    }
    Canonical out{isVector(m) && !dest.empty() ? m + "." + dest : m, {}};
    for (size_t i = 0; i < tokens.size(); ++i)
    {
        std::string t = tokens[i];
        if (t == dest || t.rfind("ACC", 0) == 0)
            continue;
        int index;
        const bool target = hexTarget && i + 1 == tokens.size();
        if (target)
            t = number(std::strtoull(t.c_str(), nullptr, 16));
        else if (t.size() > 2 && t.rfind("vf", 0) == 0 && std::isdigit(static_cast<unsigned char>(t[2])))
        {
            size_t n = 2;
            while (n < t.size() && std::isdigit(static_cast<unsigned char>(t[n])))
                ++n;
            std::string letters = t.substr(n);
            if (letters == dest)
                letters.clear();
            t = "vf" + std::to_string(std::atoi(t.c_str() + 2)) + letters;
        }
        else if (t.size() > 2 && t.rfind("vi", 0) == 0 && std::isdigit(static_cast<unsigned char>(t[2])))
            t = "vi" + std::to_string(std::atoi(t.c_str() + 2));
        else if (t.size() > 3 && t.rfind("fcr", 0) == 0)
            t = "fcr" + std::to_string(std::atoi(t.c_str() + 3));
        else if (t == "c1_fcsr")
            t = "fcr31";
        else if (t == "c1_fir")
            t = "fcr0";
        else if (t.size() > 1 && t[0] == 'f' && std::isdigit(static_cast<unsigned char>(t[1])))
            t = "f" + std::to_string(std::atoi(t.c_str() + 1));
        else if (ours && (m == "mfc0" || m == "mtc0") && i == 1 &&
                 (index = indexIn(disCop0Names, 32, t)) >= 0)
            t = "c0r" + std::to_string(index);
        else if (ours && viForms.count(m) && (index = indexIn(disViNames, 32, t)) >= 16)
            t = "vi" + std::to_string(index);
        else if (!ours && objdumpCop0.count(t))
            t = "c0r" + std::to_string(objdumpCop0.at(t));
        else if (t == "s8")
            t = "fp";
        else if (std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '-')
        {
            s64 v = t.rfind("0x", 0) == 0 ? static_cast<s64>(std::strtoull(t.c_str(), nullptr, 16))
                                          : std::strtoll(t.c_str(), nullptr, 10);
            if (!ours && (m == "mfc0" || m == "mtc0") && i == 1)
            {
                t = "c0r" + std::to_string(v);
                out.operands.push_back(t);
                continue;
            }
            if (!ours && (m == "cfc1" || m == "ctc1") && i == 1)
            {
                out.operands.push_back("fcr" + std::to_string(v));
                continue;
            }
            if (v < 0)
                v &= m == "viaddi" ? 0x1F : 0xFFFF; // objdump reads immediates as signed
            t = number(static_cast<u64>(v));
        }
        out.operands.push_back(t);
    }
    // Texts that name no operands: the code fields of syscall and break, the cache operation,
    // the prefetch hint, the micro program address of vcallms and the sync kind.
    static const std::set<std::string> noOperands = {"syscall", "break",    "cache", "pref",
                                                     "vcallms", "vcallmsr", "sync"};
    if (out.mnemonic.rfind("sync", 0) == 0)
        out.mnemonic = "sync";
    if (noOperands.count(out.mnemonic))
        out.operands.clear();
    // Divisions print their two sources; objdump adds the destination field the R5900 ignores.
    static const std::set<std::string> divisions = {"div", "divu", "div1", "divu1"};
    if (!ours && divisions.count(out.mnemonic) && out.operands.size() == 3)
        out.operands.erase(out.operands.begin());
    // Register traps print their two registers; objdump adds the code field (bits 15..6).
    static const std::set<std::string> traps = {"tge", "tgeu", "tlt", "tltu", "teq", "tne"};
    if (!ours && traps.count(out.mnemonic) && out.operands.size() == 3)
        out.operands.pop_back();
    // Aliases that objdump keeps under no-aliases: ori and sub from zero.
    if (!ours && out.mnemonic == "dli" && out.operands.size() == 2)
        out = {"ori", {out.operands[0], "zero", out.operands[1]}};
    static const std::map<std::string, std::string> negations = {
        {"neg", "sub"}, {"negu", "subu"}, {"dneg", "dsub"}, {"dnegu", "dsubu"}};
    if (!ours && negations.count(out.mnemonic) && out.operands.size() == 2)
        out = {negations.at(out.mnemonic), {out.operands[0], "zero", out.operands[1]}};
    return out;
}

// Where the two texts still differ by design, the reason; null where they must agree.
const char* knownDifference(const Canonical& ours, const Canonical& objdump)
{
    // The R5900 reads the source of sqrt.s from ft (bits 20..16); binutils reads and writes fs.
    if (ours.mnemonic == "sqrt.s" && objdump.mnemonic == "sqrt.s")
        return "sqrt.s source field";
    // binutils puts the first source of vadda and vmsuba in ft and the second in fs, unlike the
    // other accumulator forms; its assembler does the same, so the words above round-trip there.
    if ((ours.mnemonic.rfind("vadda.", 0) == 0 || ours.mnemonic.rfind("vmsuba.", 0) == 0) &&
        ours.mnemonic == objdump.mnemonic && ours.operands.size() == 2 && objdump.operands.size() == 2 &&
        ours.operands[0] == objdump.operands[1] && ours.operands[1] == objdump.operands[0])
        return "vadda/vmsuba source order in binutils";
    // COP0 registers 24 (debug) and 25 (performance counters): objdump spells moves with them as
    // the debug and counter instructions, with the sub-register from the low bits.
    if ((ours.mnemonic == "mfc0" || ours.mnemonic == "mtc0") && !ours.operands.empty() &&
        (ours.operands.back() == "c0r24" || ours.operands.back() == "c0r25"))
        return "COP0 debug and counter moves";
    return nullptr;
}

std::string ourText(u32 address, u32 word)
{
    std::string out;
    disR5900Word(address, word, out);
    return out;
}

bool oursUnknown(const std::string& text)
{
    return text == "?????" || text == "MMI ??" || text == "COP0 ??" || text == "FPU ??" || text == "COP2 ??";
}

bool objdumpUnknown(const std::string& text)
{
    // "c0", "c1" and "c2" with a number: the raw coprocessor operation objdump prints for an encoding
    // it does not know (most often reserved bits that are not zero).
    if (text.size() > 3 && text[0] == 'c' && text[1] >= '0' && text[1] <= '3' && text[2] == '\t')
        return true;
    return text.rfind("0x", 0) == 0 || text.rfind(".word", 0) == 0 || text.find("(bad)") != std::string::npos;
}

// The record or COP2 entry a word reaches, as a key for coverage.
const void* entryOf(u32 word)
{
    const u32 saved = cpuRegs.code;
    cpuRegs.code = word;
    const R5900OpcodeInfo& record = r5900DecodeCode(word);
    const void* key = &record;
    if (record.disassemblerEntry == R5900Disasm::COP2)
    {
        const u32 rs = (word >> 21) & 0x1F;
        if (rs == 8)
            key = &disCop2Bc2Table[(word >> 16) & 3];
        else if (rs >= 16 && (word & 0x3F) >= 60)
            key = &disCop2Special2Table[((word >> 6) & 0x1F) * 4 + (word & 3)];
        else if (rs >= 16)
            key = &disCop2Special1Table[word & 0x3F];
        else
            key = &disCop2Table[rs];
    }
    cpuRegs.code = saved;
    return key;
}

std::vector<DumpLine> dumpOf(const std::string& dir, const std::string& input, const std::string& options)
{
    const std::string dump = dir + "/dump.txt";
    if (!run(std::string(TAVRO_MIPS_OBJDUMP) + " " + options + " -M no-aliases -m mips:5900 " + input +
             " > " + dump))
        return {};
    return readDump(dump);
}
} // namespace

TEST(EeDisassemblerObjdump, EveryRecordOfTheTablesAgrees)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string object = dir.path() + "/opcodes.o";
    ASSERT_TRUE(run(std::string(TAVRO_MIPS_AS) + " -march=r5900 -mabi=32 -EL -o " + object +
                    " " TAVRO_DEBUG_TEST_DIR "/ee_opcodes.s"));
    const std::vector<DumpLine> lines = dumpOf(dir.path(), object, "-d");
    ASSERT_GT(lines.size(), 390u);

    std::set<const void*> covered;
    for (const DumpLine& line : lines)
    {
        covered.insert(entryOf(line.word));
        const std::string ours = ourText(line.address, line.word);
        const Canonical a = canonical(ours, true);
        const Canonical b = canonical(line.text, false);
        if (!knownDifference(a, b))
        {
            EXPECT_EQ(a.str(), b.str())
                << std::hex << line.word << ": ours \"" << ours << "\", objdump \"" << line.text << "\"";
        }
    }

    // Every record that prints an instruction, and every COP2 entry that does, was reached.
    using namespace R5900OpcodeTables;
    const struct
    {
        const R5900OpcodeInfo* table;
        int size;
    } tables[] = {{Standard, 64}, {SPECIAL, 64}, {REGIMM, 32},   {MMI, 64},    {MMI0, 32},
                  {MMI1, 32},     {MMI2, 32},    {MMI3, 32},     {COP0, 32},   {COP0_BC0, 32},
                  {COP0_C0, 64},  {COP1, 32},    {COP1_BC1, 32}, {COP1_S, 64}, {COP1_W, 64}};
    const std::set<void (*)(std::string&)> notInstructions = {R5900Disasm::Unknown, R5900Disasm::MMI_Unknown,
                                                              R5900Disasm::COP0_Unknown,
                                                              R5900Disasm::COP1_Unknown, R5900Disasm::COP2};
    std::set<std::string> coveredNames;
    for (const void* key : covered)
    {
        for (const auto& t : tables)
            if (key >= t.table && key < t.table + t.size)
                coveredNames.insert(static_cast<const R5900OpcodeInfo*>(key)->mnemonic);
    }
    for (const auto& t : tables)
    {
        for (int i = 0; i < t.size; ++i)
        {
            if (t.table[i].disassemblerEntry && !notInstructions.count(t.table[i].disassemblerEntry))
            {
                EXPECT_TRUE(coveredNames.count(t.table[i].mnemonic)) << t.table[i].mnemonic;
            }
        }
    }

    const DisPrinter unknownCop2 = disCop2Table[0];
    const struct
    {
        const DisPrinter* table;
        int size;
    } cop2Tables[] = {
        {disCop2Table, 32}, {disCop2Bc2Table, 4}, {disCop2Special1Table, 60}, {disCop2Special2Table, 68}};
    std::set<DisPrinter> coveredCop2;
    for (const auto& t : cop2Tables)
    {
        for (int i = 0; i < t.size; ++i)
            if (covered.count(&t.table[i]))
                coveredCop2.insert(t.table[i]);
    }
    for (const auto& t : cop2Tables)
    {
        for (int i = 0; i < t.size; ++i)
        {
            const DisPrinter p = t.table[i];
            if (p != unknownCop2 && p != disCop2Bc2 && p != disCop2Special1 && p != disCop2Special2)
            {
                EXPECT_TRUE(coveredCop2.count(p)) << "COP2 table entry " << i;
            }
        }
    }
}

TEST(EeDisassemblerObjdump, RandomWordsAgreeApartFromKnownDifferences)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    constexpr int count = 50000;
    std::mt19937 random(0xD15A);
    std::vector<u32> words(count);
    for (u32& w : words)
    {
        w = random();
        // Over half of the words in the coprocessor, MMI and SPECIAL groups, where most encodings live.
        switch (random() & 7)
        {
            case 0:
                w = (w & 0x03FFFFFF) | 16u << 26;
                break;
            case 1:
                w = (w & 0x03FFFFFF) | 17u << 26;
                break;
            case 2:
                w = (w & 0x03FFFFFF) | 18u << 26;
                break;
            case 3:
                w = (w & 0x03FFFFFF) | 28u << 26;
                break;
            case 4:
                w &= 0x03FFFFFF;
                break;
            default:
                break;
        }
    }
    const std::string bin = dir.path() + "/words.bin";
    writeWords(bin, words);
    const std::vector<DumpLine> lines = dumpOf(dir.path(), bin, "-D -b binary -EL");
    ASSERT_EQ(lines.size(), static_cast<size_t>(count));

    std::map<std::string, int> oursOnly, objdumpOnly, differing;
    int agreed = 0;
    for (const DumpLine& line : lines)
    {
        const std::string ours = ourText(line.address, line.word);
        const Canonical a = canonical(ours, true);
        const Canonical b = canonical(line.text, false);
        if (a.str() == b.str())
            ++agreed;
        else if (oursUnknown(ours) && objdumpUnknown(line.text))
            ++agreed;
        else if (oursUnknown(ours))
            ++objdumpOnly[b.mnemonic];
        else if (objdumpUnknown(line.text))
            ++oursOnly[a.mnemonic]; // unused fields not zero, or BC0/BC2 with rt 4 to 31
        else if (const char* reason = knownDifference(a, b))
            ++differing[reason];
        else
            ADD_FAILURE() << std::hex << line.word << ": ours \"" << ours << "\", objdump \"" << line.text
                          << "\"";
    }
    std::printf("agreed %d of %d\n", agreed, count);
    for (const auto& [name, n] : objdumpOnly)
        std::printf("only objdump decodes: %s x%d\n", name.c_str(), n);
    for (const auto& [name, n] : oursOnly)
        std::printf("only we decode: %s x%d\n", name.c_str(), n);
    for (const auto& [name, n] : differing)
        std::printf("known difference: %s x%d\n", name.c_str(), n);
    // What objdump decodes and the EE tables do not hold: instructions of other MIPS processors.
    // jalx and the conversions of other processors' FPUs (double, long, rounding modes).
    const auto notOnTheR5900 = [](const std::string& name)
    {
        return name == "jalx" || name.rfind("round.", 0) == 0 || name.rfind("ceil.", 0) == 0 ||
               name.rfind("floor.", 0) == 0 || name.find(".d") != std::string::npos ||
               name.find(".l") != std::string::npos;
    };
    for (const auto& [name, n] : objdumpOnly)
        EXPECT_TRUE(notOnTheR5900(name)) << name;
}
