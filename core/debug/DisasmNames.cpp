/*
 * Holds the register name tables and the small text helpers that the disassemblers share. The
 * tables are indexed directly by register number, so the position of a name is its meaning. Branch
 * and jump printers pass their target to disFormatTarget, which asks disLookupSymbol for a name
 * and appends it before the address. The symbol array is shared state that starts empty, and
 * disDestField depends on the instruction word already being in cpuRegs.code.
 */
#include "DisasmNames.h"

#include "EE/R5900.h"
#include "Utilities/FormatCore.h"

// clang-format off
const char* const disGprNames[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

const char* const disCop0Names[32] = {
    "Index", "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired", "C0r7",
    "BadVaddr", "Count", "EntryHi", "Compare", "Status", "Cause", "EPC", "PRId",
    "Config", "C0r17", "C0r18", "C0r19", "C0r20", "C0r21", "C0r22", "C0r23",
    "Debug", "Perf", "C0r26", "C0r27", "TagLo", "TagHi", "ErrorPC", "C0r31"};

// Relies on adjacent string literals being joined, so p must itself be a literal: "f" and "07"
// become "f07".
#define DIS_NUMBERED_32(p)                                                                               \
    {p "00", p "01", p "02", p "03", p "04", p "05", p "06", p "07", p "08", p "09", p "10",              \
     p "11", p "12", p "13", p "14", p "15", p "16", p "17", p "18", p "19", p "20", p "21",              \
     p "22", p "23", p "24", p "25", p "26", p "27", p "28", p "29", p "30", p "31"}

const char* const disFprNames[32] = DIS_NUMBERED_32("f");
const char* const disFcrNames[32] = DIS_NUMBERED_32("fcr");
const char* const disVfNames[32] = DIS_NUMBERED_32("vf");
const char* const disVuVfNames[32] = DIS_NUMBERED_32("VF");
#undef DIS_NUMBERED_32

// Entries 0-15 are the integer registers and 16-31 the control registers, so a five-bit register
// field can index the table unchanged.
const char* const disViNames[32] = {
    "vi00", "vi01", "vi02", "vi03", "vi04", "vi05", "vi06", "vi07",
    "vi08", "vi09", "vi10", "vi11", "vi12", "vi13", "vi14", "vi15",
    "Status", "MACflag", "ClipFlag", "c2c19", "R", "I", "Q", "c2c23",
    "c2c24", "c2c25", "TPC", "CMSAR0", "FBRST", "VPU-STAT", "c2c30", "CMSAR1"};

const char* const disVuViNames[32] = {
    "VI00", "VI01", "VI02", "VI03", "VI04", "VI05", "VI06", "VI07",
    "VI08", "VI09", "VI10", "VI11", "VI12", "VI13", "VI14", "VI15",
    "Status", "MAC", "Clip", "*RES*", "R", "I", "Q", "*RES*",
    "*RES*", "*RES*", "TPC", "CMSAR0", "FBRST", "VPU-STAT", "*RES*", "CMSAR1"};

const char* const disVuFieldNames[4] = {"x", "y", "z", "w"};

// The two tables built from this differ from disGprNames in register 0, whose name is the
// parameter.
#define DIS_EE_GPRS(zero)                                                                                \
    zero, "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7",      \
    "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"

const char* const disEeGprNames[34] = {DIS_EE_GPRS("r0"), "hi", "lo"};
const char* const disIopGprNames[32] = {DIS_EE_GPRS("r0")};
#undef DIS_EE_GPRS

const char* const disEeCop0Names[32] = {
    "Index", "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired", "*RES*",
    "BadVAddr", "Count", "EntryHi", "Compare", "Status", "Cause", "ExceptPC", "PRevID",
    "Config", "LLAddr", "WatchLo", "WatchHi", "*RES*", "*RES*", "*RES*", "Debug",
    "DEPC", "PerfCnt", "ErrCtl", "CacheErr", "TagLo", "TagHi", "ErrorEPC", "DESAVE"};

const char* const disEeCop1Names[32] = {
    "FPR0", "FPR1", "FPR2", "FPR3", "FPR4", "FPR5", "FPR6", "FPR7",
    "FPR8", "FPR9", "FPR10", "FPR11", "FPR12", "FPR13", "FPR14", "FPR15",
    "FPR16", "FPR17", "FPR18", "FPR19", "FPR20", "FPR21", "FPR22", "FPR23",
    "FPR24", "FPR25", "FPR26", "FPR27", "FPR28", "FPR29", "FPR30", "FPR31"};

const char* const disEeCop1CtrlNames[32] = {
    "FRevID", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
    "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
    "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*",
    "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "*RES*", "FStatus"};

const char* const disIopCop0Names[32] = {
    "Index", "Random", "EntryLo0", "EntryLo1", "Context", "PageMask", "Wired", "*Check me*",
    "BadVAddr", "Count", "EntryHi", "Compare", "Status", "Cause", "ExceptPC", "PRevID",
    "Config", "LLAddr", "WatchLo", "WatchHi", "XContext", "*RES*", "*RES*", "*RES*",
    "*RES*", "*RES* ", "PErr", "CacheErr", "TagLo", "TagHi", "ErrorEPC", "*RES*"};
// clang-format on

DisSymbol* disSymbols = nullptr;
// Has to match the array behind disSymbols; the lookup trusts it as the bound.
s32 disSymbolCount = 0;

const char* disLookupSymbol(u32 address)
{
    if (!disSymbols || disSymbolCount <= 0)
        return nullptr;
    // Only an exact address matches, so one inside a routine finds nothing. Where two symbols
    // share an address, the earlier entry wins.
    for (s32 i = 0; i < disSymbolCount; ++i)
        if (disSymbols[i].address == address)
            return disSymbols[i].name;
    return nullptr;
}

// Adds to whatever output already holds. A symbol main at 0x00100000 gives "main 0x00100000";
// without a symbol only the number is added.
void disFormatTarget(u32 address, std::string& output)
{
    std::string text;
    formatToString(text, "0x%08X", address);
    if (const char* name = disLookupSymbol(address))
    {
        output += name;
        output += ' ';
    }
    output += text;
}

// The result points into a static buffer, so a caller needing two results at once must copy the
// first before calling again. Five bytes hold four letters and the terminator.
const char* disDestField()
{
    static char letters[5];
    char* p = letters;
    // Bits 24 and 21 set give "xw"; with none of the four set the string is empty.
    const u32 code = cpuRegs.code;
    if (code & (1u << 24))
        *p++ = 'x';
    if (code & (1u << 23))
        *p++ = 'y';
    if (code & (1u << 22))
        *p++ = 'z';
    if (code & (1u << 21))
        *p++ = 'w';
    *p = '\0';
    return letters;
}
