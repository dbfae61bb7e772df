/*
 * Checks the EE instruction decoder against a plain text listing of its tables. A word is built
 * for an index and decoded through the walk from the Standard table; the record it lands on is
 * compared by address, while mnemonic, cost and handler pointers are checked against the listing.
 * Further tests decode hand-picked words, call the interpreter handlers of unknown records, and
 * compare the fast decoder with the walk over a wide sweep of words. The decoding tests store the
 * word in the global cpuRegs.code before they decode it.
 */
#include <map>
#include <set>
#include <sstream>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "EE/R5900.h"
#include "EE/R5900OpcodeTables.h"
#include "common/src/Utilities/RecordingWriter.h"

namespace
{
namespace T = R5900OpcodeTables;

// The contents of every table as "index name" lists, and how a word reaches each table.
struct TableLayout
{
    // Doubles as the key for findTable: a selector record has the name of the table it leads to as
    // its mnemonic, so an entry called SPECIAL is recognised as the way into the SPECIAL table.
    const char* name;
    const R5900OpcodeInfo* table;
    u32 size;
    // Mnemonic expected at an index that entries leaves out; SPECIAL omits 1, so its record there
    // must be called Unknown.
    const char* unknown;
    const char* entries;
    // The SPECIAL and REGIMM words also set the bits outside the opcode and the index, so the walk
    // has to mask them off: SPECIAL index 8 gives 0x03FFFFC8.
    u32 (*word)(u32 index); // a word whose walk indexes this table at index
    // Narrower than the table only for COP0_BC0, where the mask 3 sends index 5 to record 1.
    u32 indexMask;          // the bits of the index the selector keeps
};

// clang-format off
const TableLayout tables[] = {
    {"Standard", T::Standard, 64, "Unknown",
     "0 SPECIAL 1 REGIMM 2 J 3 JAL 4 BEQ 5 BNE 6 BLEZ 7 BGTZ 8 ADDI 9 ADDIU 10 SLTI 11 SLTIU 12 ANDI 13 ORI 14 XORI "
     "15 LUI 16 COP0 17 COP1 18 COP2 20 BEQL 21 BNEL 22 BLEZL 23 BGTZL 24 DADDI 25 DADDIU 26 LDL 27 LDR 28 MMI "
     "30 LQ 31 SQ 32 LB 33 LH 34 LWL 35 LW 36 LBU 37 LHU 38 LWR 39 LWU 40 SB 41 SH 42 SWL 43 SW 44 SDL 45 SDR "
     "46 SWR 47 CACHE 49 LWC1 51 PREF 54 LQC2 55 LD 57 SWC1 62 SQC2 63 SD",
     [](u32 i) { return i << 26; }, 63},
    {"SPECIAL", T::SPECIAL, 64, "Unknown",
     "0 SLL 2 SRL 3 SRA 4 SLLV 6 SRLV 7 SRAV 8 JR 9 JALR 10 MOVZ 11 MOVN 12 SYSCALL 13 BREAK 15 SYNC 16 MFHI "
     "17 MTHI 18 MFLO 19 MTLO 20 DSLLV 22 DSRLV 23 DSRAV 24 MULT 25 MULTU 26 DIV 27 DIVU 32 ADD 33 ADDU 34 SUB "
     "35 SUBU 36 AND 37 OR 38 XOR 39 NOR 40 MFSA 41 MTSA 42 SLT 43 SLTU 44 DADD 45 DADDU 46 DSUB 47 DSUBU 48 TGE "
     "49 TGEU 50 TLT 51 TLTU 52 TEQ 54 TNE 56 DSLL 58 DSRL 59 DSRA 60 DSLL32 62 DSRL32 63 DSRA32",
     [](u32 i) { return 0x03FFFFC0 | i; }, 63},
    {"REGIMM", T::REGIMM, 32, "Unknown",
     "0 BLTZ 1 BGEZ 2 BLTZL 3 BGEZL 8 TGEI 9 TGEIU 10 TLTI 11 TLTIU 12 TEQI 14 TNEI 16 BLTZAL 17 BGEZAL "
     "18 BLTZALL 19 BGEZALL 24 MTSAB 25 MTSAH",
     [](u32 i) { return (1u << 26) | (i << 16) | 0x03E0FFFF; }, 31},
    {"MMI", T::MMI, 64, "MMI_Unknown",
     "0 MADD 1 MADDU 4 PLZCW 8 MMI0 9 MMI2 16 MFHI1 17 MTHI1 18 MFLO1 19 MTLO1 24 MULT1 25 MULTU1 26 DIV1 "
     "27 DIVU1 32 MADD1 33 MADDU1 40 MMI1 41 MMI3 48 PMFHL 49 PMTHL 52 PSLLH 54 PSRLH 55 PSRAH 60 PSLLW 62 PSRLW "
     "63 PSRAW",
     [](u32 i) { return (28u << 26) | i; }, 63},
    {"MMI0", T::MMI0, 32, "MMI_Unknown",
     "0 PADDW 1 PSUBW 2 PCGTW 3 PMAXW 4 PADDH 5 PSUBH 6 PCGTH 7 PMAXH 8 PADDB 9 PSUBB 10 PCGTB 16 PADDSW 17 PSUBSW "
     "18 PEXTLW 19 PPACW 20 PADDSH 21 PSUBSH 22 PEXTLH 23 PPACH 24 PADDSB 25 PSUBSB 26 PEXTLB 27 PPACB 30 PEXT5 "
     "31 PPAC5",
     [](u32 i) { return (28u << 26) | (i << 6) | 8; }, 31},
    {"MMI1", T::MMI1, 32, "MMI_Unknown",
     "1 PABSW 2 PCEQW 3 PMINW 4 PADSBH 5 PABSH 6 PCEQH 7 PMINH 10 PCEQB 16 PADDUW 17 PSUBUW 18 PEXTUW 20 PADDUH "
     "21 PSUBUH 22 PEXTUH 24 PADDUB 25 PSUBUB 26 PEXTUB 27 QFSRV",
     [](u32 i) { return (28u << 26) | (i << 6) | 40; }, 31},
    {"MMI2", T::MMI2, 32, "MMI_Unknown",
     "0 PMADDW 2 PSLLVW 3 PSRLVW 4 PMSUBW 8 PMFHI 9 PMFLO 10 PINTH 12 PMULTW 13 PDIVW 14 PCPYLD 16 PMADDH "
     "17 PHMADH 18 PAND 19 PXOR 20 PMSUBH 21 PHMSBH 26 PEXEH 27 PREVH 28 PMULTH 29 PDIVBW 30 PEXEW 31 PROT3W",
     [](u32 i) { return (28u << 26) | (i << 6) | 9; }, 31},
    {"MMI3", T::MMI3, 32, "MMI_Unknown",
     "0 PMADDUW 3 PSRAVW 8 PMTHI 9 PMTLO 10 PINTEH 12 PMULTUW 13 PDIVUW 14 PCPYUD 18 POR 19 PNOR 26 PEXCH "
     "27 PCPYH 30 PEXCW",
     [](u32 i) { return (28u << 26) | (i << 6) | 41; }, 31},
    {"COP0", T::COP0, 32, "COP0_Unknown", "0 MFC0 4 MTC0 8 COP0_BC0 16 COP0_C0",
     [](u32 i) { return (16u << 26) | (i << 21); }, 31},
    // Only two bits of rt select here: entries 4-31 are never reached.
    {"COP0_BC0", T::COP0_BC0, 32, "COP0_Unknown", "0 BC0F 1 BC0T 2 BC0FL 3 BC0TL",
     [](u32 i) { return (16u << 26) | (8u << 21) | (i << 16); }, 3},
    {"COP0_C0", T::COP0_C0, 64, "COP0_Unknown", "1 TLBR 2 TLBWI 6 TLBWR 8 TLBP 24 ERET 56 EI 57 DI",
     [](u32 i) { return (16u << 26) | (16u << 21) | i; }, 63},
    {"COP1", T::COP1, 32, "COP1_Unknown", "0 MFC1 2 CFC1 4 MTC1 6 CTC1 8 COP1_BC1 16 COP1_S 20 COP1_W",
     [](u32 i) { return (17u << 26) | (i << 21); }, 31},
    {"COP1_BC1", T::COP1_BC1, 32, "COP1_Unknown", "0 BC1F 1 BC1T 2 BC1FL 3 BC1TL",
     [](u32 i) { return (17u << 26) | (8u << 21) | (i << 16); }, 31},
    {"COP1_S", T::COP1_S, 64, "COP1_Unknown",
     "0 ADD_S 1 SUB_S 2 MUL_S 3 DIV_S 4 SQRT_S 5 ABS_S 6 MOV_S 7 NEG_S 22 RSQRT_S 24 ADDA_S 25 SUBA_S 26 MULA_S "
     "28 MADD_S 29 MSUB_S 30 MADDA_S 31 MSUBA_S 36 CVT_W 40 MAX_S 41 MIN_S 48 C_F 50 C_EQ 52 C_LT 54 C_LE",
     [](u32 i) { return (17u << 26) | (16u << 21) | i; }, 63},
    {"COP1_W", T::COP1_W, 64, "COP1_Unknown", "32 CVT_S", [](u32 i) { return (17u << 26) | (20u << 21) | i; }, 63},
};
// clang-format on

const TableLayout* findTable(const std::string& name)
{
    for (const TableLayout& t : tables)
        if (name == t.name)
            return &t;
    // Null tells the caller that the mnemonic is an instruction or an unknown record, where the
    // walk ends.
    return nullptr;
}

// Turns "0 SLL 2 SRL" into {0: SLL, 2: SRL}. Index 1 stays absent, which the caller reads as the
// table's unknown record.
std::map<u32, std::string> parseEntries(const char* text)
{
    std::map<u32, std::string> entries;
    std::istringstream in(text);
    u32 index;
    std::string name;
    // Stops at the first pair that does not parse, so a malformed listing loses its tail and those
    // indexes are then expected to be unknown.
    while (in >> index >> name)
        entries[index] = name;
    return entries;
}

// Costs in eighths by class; every other instruction costs 9, and every other MMI-table
// instruction 14.
const struct
{
    u8 cost;
    // Space-separated mnemonics. The classes are searched in order and the first hit wins, so a
    // name belongs in one class only.
    const char* names;
} costClasses[] = {
    {0, "SPECIAL REGIMM MMI MMI0 MMI1 MMI2 MMI3 COP0 COP1 COP0_C0 COP0_BC0 COP1_BC1 COP1_S COP1_W"},
    {7,
     "MFC0 MTC0 TLBR TLBWI TLBWR TLBP ERET EI DI MFC1 CFC1 MTC1 CTC1 ADD_S ADDA_S SUB_S SUBA_S ABS_S MOV_S "
     "NEG_S MAX_S MIN_S C_F C_EQ C_LT C_LE CVT_S CVT_W"},
    {9, "MFHI1 MTHI1 MFLO1 MTLO1"},
    {11, "BEQ BNE BLEZ BGTZ BLTZ BGEZ BLTZAL BGEZAL BEQL BNEL BLEZL BGTZL BLTZL BGEZL BLTZALL BGEZALL TGE "
         "TGEU TLT "
         "TLTU TEQ TNE TGEI TGEIU TLTI TLTIU TEQI TNEI BC0F BC0T BC0FL BC0TL BC1F BC1T BC1FL BC1TL"},
    {14, "LB LH LWL LW LBU LHU LWR LWU SB SH SWL SW SDL SDR SWR LDL LDR LQ SQ LWC1 SWC1 LQC2 SQC2 LD SD"},
    {16, "MULT MULTU MULT1 MULTU1 MADD MADDU MADD1 MADDU1"},
    {24, "PMADDH PHMADH PMSUBH PHMSBH PMULTH PMADDW PMSUBW PMULTW PMADDUW PMULTUW PMFHI PMFLO"},
    {32, "MUL_S MULA_S MADD_S MSUB_S MADDA_S MSUBA_S"},
    {48, "DIV_S SQRT_S"},
    {64, "RSQRT_S"},
    {112, "DIV DIVU DIV1 DIVU1"},
    {176, "PDIVW PDIVUW PDIVBW"},
};

// Looks the mnemonic up in the cost classes first and falls back on the table's name. PMADDW is
// listed and costs 24; PADDW from MMI0 is not and costs 14; ADDU from SPECIAL costs 9. MFHI1 is
// listed at 9 because the fallback would give it 14.
u8 expectedCost(const std::string& name, const std::string& table)
{
    for (const auto& c : costClasses)
    {
        std::istringstream in(c.names);
        std::string n;
        // Whole words are compared: a substring search for DIV would stop at DIV_S and return 48
        // instead of 112.
        while (in >> n)
            if (n == name)
                return c.cost;
    }
    // The prefix covers MMI and MMI0 to MMI3. Their unknown record is excluded, so it costs 9 like
    // the other unknown records.
    const bool mmi = table.compare(0, 3, "MMI") == 0 && name != "MMI_Unknown";
    return mmi ? 14 : 9;
}

// Stores the word in cpuRegs.code as well as passing it, so the register state and the argument
// agree during the walk.
const R5900OpcodeInfo& decode(u32 code)
{
    cpuRegs.code = code;
    return r5900DecodeCode(code);
}
} // namespace

// Every index of every table, reached by a word through the walk from the Standard table.
TEST(R5900OpcodeTables, EveryFieldOfEveryTableDecodesToItsRecord)
{
    // Holds text, not pointers, so an unknown mnemonic that fills many indexes counts once.
    std::set<std::string> mnemonics;
    for (const TableLayout& t : tables)
    {
        const std::map<u32, std::string> entries = parseEntries(t.entries);
        for (u32 i = 0; i < t.size; ++i)
        {
            SCOPED_TRACE(testing::Message() << t.name << "[" << i << "]");
            const auto listed = entries.find(i);
            const std::string expected = listed != entries.end() ? listed->second : t.unknown;
            // Read straight from the table without the walk, so wrong contents and wrong routing
            // fail on different checks.
            const R5900OpcodeInfo& entry = t.table[i];
            EXPECT_STREQ(entry.mnemonic, expected.c_str());
            EXPECT_EQ(entry.costEighths, expectedCost(expected, t.name));
            mnemonics.insert(entry.mnemonic);

            const R5900OpcodeInfo& decoded = decode(t.word(i));
            // The walk does not end on a selector. The index for the next table is still zero in
            // the word, so Standard index 28 comes out at MMI[0], MADD. Landing inside the next
            // table is enough here; that table's own pass checks exact positions.
            if (const TableLayout* next = findTable(expected))
            {
                EXPECT_NE(entry.selectNext, nullptr);
                EXPECT_EQ(entry.interpreterEntry, nullptr);
                EXPECT_EQ(entry.recompilerEntry, nullptr);
                EXPECT_EQ(entry.disassemblerEntry, nullptr);
                EXPECT_GE(&decoded, next->table) << "the walk continues in " << next->name;
                EXPECT_LT(&decoded, next->table + next->size);
            }
            else
            {
                // Comparing addresses tells apart records that share a mnemonic, such as the
                // unknown ones. The mask matters for COP0_BC0: index 6 decodes to record 2,
                // although entry 6 itself is an unknown record.
                EXPECT_EQ(&decoded, &t.table[i & t.indexMask]);
                EXPECT_EQ(entry.selectNext, nullptr);
                // Unknown records take this branch too, so they need all three handlers as well.
                EXPECT_NE(entry.interpreterEntry, nullptr);
                EXPECT_NE(entry.recompilerEntry, nullptr);
                EXPECT_NE(entry.disassemblerEntry, nullptr);
            }
        }
    }
    // The total guards the listing itself: giving two instructions the same name lowers it, even
    // when table and listing agree.
    EXPECT_EQ(mnemonics.size(), 278u) << "260 instructions, 14 selectors and 4 unknown records";
}

// Feeds words whose narrow or unused fields could mislead a selector. The same rt of 5 gives BC0T
// under COP0, which keeps two bits, but an unknown record under COP1, which keeps all five.
TEST(R5900OpcodeTables, SelectorsKeepOnlyTheirFields)
{
    const struct
    {
        u32 code;
        const char* mnemonic;
    } cases[] = {
        {0x00000000, "SLL"},
        {(16u << 26) | (8u << 21) | (5u << 16), "BC0T"}, // rt AND 3 = 1
        {(17u << 26) | (8u << 21) | (5u << 16), "COP1_Unknown"},
        {(17u << 26) | (20u << 21) | 33, "COP1_Unknown"},
        {19u << 26, "Unknown"},
        {29u << 26, "Unknown"},
        {(28u << 26) | (11u << 6) | 8, "MMI_Unknown"},
        // Fields that a table does not index are ignored.
        {0x03FFF800 | 8, "JR"},
        {(1u << 26) | (0x1F << 21) | (17u << 16) | 0xFFFF, "BGEZAL"},
        {(18u << 26) | 0x03FFFFFF, "COP2"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(decode(c.code).mnemonic, c.mnemonic) << std::hex << c.code;
}

// The recording console base makes what the handlers print readable through recordedCalls().
class R5900UnknownOpcodeTest : public RecordingConsoleTest
{
};

// Calls the handlers directly, without decoding a word, and requires cpuRegs to come back
// unchanged byte for byte.
TEST_F(R5900UnknownOpcodeTest, UnknownRecordsWarnExceptTheStandardOnes)
{
    const struct
    {
        const R5900OpcodeInfo& record;
        const wchar_t* warning; // null: silent
    } cases[] = {
        {T::Standard[19], nullptr},
        {T::SPECIAL[1], nullptr},
        {T::REGIMM[4], nullptr},
        {T::MMI0[11], L"Unknown MMI opcode called"},
        {T::COP0_C0[0], L"Unknown COP0 opcode called"},
        {T::COP1_W[0], L"Unknown FPU/COP1 opcode called"},
    };
    for (const auto& c : cases)
    {
        // Emptied for each case, or a warning from an earlier record could satisfy the next one.
        recordedCalls().clear();
        const R5900Registers before = cpuRegs;
        c.record.interpreterEntry();
        EXPECT_EQ(std::memcmp(&before, &cpuRegs, sizeof(cpuRegs)), 0) << c.record.mnemonic;
        bool warned = false;
        // A substring match, so text around the message is allowed. The null test comes before
        // find, which needs a real string.
        for (const RecordedCall& call : recordedCalls())
            warned |= call.op == L"WriteLn" && c.warning && call.text.find(c.warning) != std::wstring::npos;
        EXPECT_EQ(warned, c.warning != nullptr) << c.record.mnemonic;
    }
}

// The interpreter's decode path skips the Standard selectors; it must land where the walk does for
// every opcode with every rs, rt and function, and every bits 6-10 with every function.
TEST(R5900OpcodeTables, InterpreterDecodeReachesTheRecordOfTheWalk)
{
    // Counts every mismatch, while the loop prints just the first four so that a broken decoder
    // does not flood the log.
    u32 mismatches = 0;
    // 64 opcodes, 32 rs, 32 rt and 64 functions make 4,194,304 words.
    for (u32 opcode = 0; opcode < 64; ++opcode)
        for (u32 rs = 0; rs < 32; ++rs)
            for (u32 rt = 0; rt < 32; ++rt)
                for (u32 function = 0; function < 64; ++function)
                {
                    // Bits 6-10 are derived from rs and function instead of getting a loop of
                    // their own: for a fixed function, the 32 values of rs yield each of the 32
                    // field values once. Function 8 with rs 3 gives 11, which under opcode 28
                    // indexes MMI0[11]. Bits 11-15 vary with rt.
                    const u32 code = opcode << 26 | rs << 21 | rt << 16 | (rt ^ 31) << 11 |
                                     ((rs ^ function) & 31) << 6 | function;
                    // Written before both decoders run, so they work with the same register state.
                    cpuRegs.code = code;
                    if (&r5900DecodeFast(code) != &r5900DecodeCode(code) && ++mismatches < 5)
                        ADD_FAILURE() << std::hex << code << ": " << r5900DecodeFast(code).mnemonic
                                      << " instead of " << r5900DecodeCode(code).mnemonic;
                }
    EXPECT_EQ(mismatches, 0u);
}
