// The integer translators with their operands wherever the allocator may hold them: only in the
// register file, in a clean or dirty XMM or MMX copy, or as a pending constant. Each case runs the
// translator's code followed by a write-back of everything cached, and compares the register file
// with the interpreter's routine run on the values the copies stood for.
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

#include "EeBackEndRig.h"
#include "common/src/emitter/ExecutableBuffer.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

namespace
{
// Where an operand's current value sits when the translator starts. A clean copy equals the
// register file, a dirty copy holds a newer value not yet stored, and a constant exists only in
// the allocator's tables. The order must match the name table in placeName, which is indexed by
// the enum value.
enum class Place
{
    Memory,
    XmmClean,
    XmmDirty,
    MmxClean,
    MmxDirty,
    Constant,
};
const char* placeName(Place p)
{
    static const char* const names[] = {"memory",    "clean XMM", "dirty XMM",
                                        "clean MMX", "dirty MMX", "constant"};
    return names[static_cast<int>(p)];
}

// HI and LO share one numbering with the general registers. The loops and copyValue run up to code
// 33, so these two must be the codes just past GPR 31.
constexpr int Hi = MMX_HI, Lo = MMX_LO;

// Packs only the operand fields; no opcode bits are needed because translators and interpreter
// routines are called directly. fields(0, 5, 5, 1) gives 0x50000 | 0x2800 | 0x40 = 0x52840.
// Immediate forms pass rd as 0 and OR their 16 bits into the low half.
u32 fields(int rs, int rt, int rd, int sa = 0)
{
    return static_cast<u32>(rs) << 21 | static_cast<u32>(rt) << 16 | static_cast<u32>(rd) << 11 |
           static_cast<u32>(sa) << 6;
}

GprRegister& guestReg(R5900Registers& regs, int code)
{
    return code == Hi ? regs.HI : code == Lo ? regs.LO : regs.GPR[code];
}

// The values a dirty copy holds instead of the register file's.
alignas(16) u32 copyValue[34][4];

// A register code, with 32 and up meaning HI or LO, and the places it is tried in. A register used
// as both source and destination is listed once, since it can have only one starting place.
struct Operand
{
    int code;
    std::vector<Place> places;
};

struct Case
{
    const char* name;
    void (*translator)();
    void (*interpreter)();
    u32 code;
    std::vector<Operand> operands;
};

struct Step
{
    void (*translator)();
    void (*interpreter)();
    u32 code;
};

// The case's instruction, then readers that take HI, LO and rd from wherever their copies are,
// so a copy left stale shows in the registers they write.
std::vector<Step> steps(const Case& c)
{
    using namespace R5900Interp;
    // Order matters: MFLO and MFHI save the results in 9 to 12 before MTLO overwrites the low
    // doubleword of LO. MTLO reads register 6, the destination in many cases, so a stale copy of
    // it would surface in LO.
    return {{c.translator, c.interpreter, c.code}, {recMFLO, MFLO, fields(0, 0, 9)},
            {recMFHI, MFHI, fields(0, 0, 10)},     {recMFLO1, MFLO1, fields(0, 0, 11)},
            {recMFHI1, MFHI1, fields(0, 0, 12)},   {recMTLO, MTLO, fields(6, 0, 0)}};
}

// Differential test: one run executes the emitted code on cpuRegs, the other runs the interpreter
// on a snapshot adjusted to the values the placed copies stood for. Both must end with the same
// registers.
class EeRecIntegerCopiesTest : public EeBackEndTest
{
protected:
    GeneratedCodeGate gate;
    ExecutableBuffer buffer;

    // Every word of the register file differs, and so does every copy from its register.
    static void fillRegisterFile()
    {
        for (int code = 1; code < 34; ++code)
            for (int w = 0; w < 4; ++w)
            {
                // For register 5, word 2 becomes 0x30000505. Bit 31 stays clear here and is set in
                // every copy word, so a register and its copy can never agree by accident.
                guestReg(cpuRegs, code).UL[w] = 0x10000000u * (w + 1) + 0x0101u * code;
                copyValue[code][w] = 0x80000000u | ((0x01010101u * code) ^ (0x11u << (8 * w)));
            }
        // Edges for the arithmetic: signs, a zero test and a carry out of LO.
        cpuRegs.GPR[4].UD[0] = 0xFFFFFFFF80000000ull;
        cpuRegs.GPR[5].UD[0] = 0x7FFFFFFF;
        // With registers 4 and 5 as set above, MADD's product is 0xC000000080000000; its low word
        // plus 0xFFFFFFFF carries into the high half.
        cpuRegs.LO.UD[0] = 0xFFFFFFFF;
        cpuRegs.GPR[0] = {};
    }

    // Puts the register where asked and returns what its value now stands for.
    static void place(int code, Place p, R5900Registers& logical)
    {
        // The switch changes logical only for places whose value differs from the register file.
        // cpuRegs itself is left alone, so code that wrongly reads memory for a dirty or constant
        // operand gets the old value.
        GprRegister& v = guestReg(logical, code);
        switch (p)
        {
            case Place::Memory:
                break;
            case Place::XmmClean:
                _bindGPRtoXMMreg(code, RM_READ);
                break;
            case Place::XmmDirty:
                // The load is emitted, not done now: it runs at the head of the generated block.
                // MOVAPS needs an aligned address, hence the alignment of copyValue.
                xMOVAPS_Xmm_M128(_bindGPRtoXMMreg(code, RM_READ | RM_WRITE),
                                 reinterpret_cast<uptr>(copyValue[code]));
                std::memcpy(v.UL, copyValue[code], 16);
                break;
            case Place::MmxClean:
                _bindMMXreg(code, RM_READ);
                break;
            case Place::MmxDirty:
                xMOVQ_Mm_M64(_bindMMXreg(code, RM_READ | RM_WRITE), reinterpret_cast<uptr>(copyValue[code]));
                // An MMX copy covers just the low 64 bits, so the upper doubleword still comes
                // from the register file.
                std::memcpy(v.UL, copyValue[code], 8);
                break;
            case Place::Constant:
                // A set mask bit with its flushed bit clear means the register file is out of
                // date. The mask has 32 bits, so HI and LO must not be placed here. Register 6
                // becomes 0x8606170686060617.
                recConstMask |= 1u << code;
                recConstFlushed &= ~(1u << code);
                recConstValues[code].UD[0] = static_cast<u64>(copyValue[code][1]) << 32 | copyValue[code][0];
                v.UD[0] = recConstValues[code].UD[0];
                break;
        }
    }

    // Runs the translator after the placements and returns the differences from the interpreter.
    std::string runCase(const Case& c, const std::vector<Place>& places)
    {
        fillRegisterFile();
        regAllocResetAll();
        // Bit 0 marks register 0 as a known constant that needs no store; its value is the zero
        // set by the next line.
        recConstMask = recConstFlushed = 1;
        std::memset(recConstValues, 0, sizeof(recConstValues));
        xSetPtr(buffer.base());

        R5900Registers logical = cpuRegs;
        for (size_t i = 0; i < places.size(); ++i)
            place(c.operands[i].code, places[i], logical);
        _unmarkNeededXMMregs();
        _unmarkNeededMMXregs();

        for (const Step& step : steps(c))
        {
            // Translators take their operand fields from cpuRegs.code while emitting, so it has to
            // be set before each call. Nothing emitted runs until the gate call below.
            cpuRegs.code = step.code;
            step.translator();
            _unmarkNeededXMMregs();
            _unmarkNeededMMXregs();
        }
        // Pending constants and cached registers are stored by emitted code, so this must come
        // before the return instruction; otherwise the results would never reach cpuRegs.
        _storeConstGprs();
        for (int r = 0; r < 8; ++r)
        {
            if (xmmRegSlots[r].inUse)
                _spillXMMreg(r);
            if (mmxRegSlots[r].inUse)
                _spillMMXreg(r);
        }
        // MMX shares its registers with the x87 stack, so the state is cleared before returning to
        // C++, and only after the last MMX spill.
        xEMMS();
        xEmitRet();
        gate.Run(buffer.base());
        const R5900Registers actual = cpuRegs;

        // The interpreter works on the same global, so the generated code's result is saved first
        // and put back afterwards.
        cpuRegs = logical;
        for (const Step& step : steps(c))
        {
            cpuRegs.code = step.code;
            step.interpreter();
        }
        const EeObservableState expected{cpuRegs, fpuRegs, {}}, got{actual, fpuRegs, {}};
        cpuRegs = actual;
        return differences(expected, got);
    }

    // Every combination of the operands' places.
    void runAllPlacements(const Case& c)
    {
        std::vector<size_t> at(c.operands.size(), 0);
        int failures = 0;
        for (;;)
        {
            std::vector<Place> places;
            std::ostringstream what;
            what << c.name << ":";
            for (size_t i = 0; i < at.size(); ++i)
            {
                places.push_back(c.operands[i].places[at[i]]);
                what << " " << c.operands[i].code << " in " << placeName(places.back()) << ";";
            }
            const std::string diff = runCase(c, places);
            EXPECT_EQ(diff, "") << what.str();
            // Stops after five failing combinations, so one broken translator doesn't flood the
            // log.
            if (!diff.empty() && ++failures == 5)
                return;
            size_t i = 0;
            // Counts like an odometer with the first operand fastest. With 5 and 6 places, {4, 0}
            // wraps to {0, 1}; when the last index wraps too, i reaches the end and all 30
            // combinations have run.
            for (; i < at.size() && ++at[i] == c.operands[i].places.size(); ++i)
                at[i] = 0;
            if (i == at.size())
                return;
        }
    }
};

const std::vector<Place> AnyPlace = {Place::Memory,   Place::XmmClean, Place::XmmDirty,
                                     Place::MmxClean, Place::MmxDirty, Place::Constant};
const std::vector<Place> HiLoPlaces = {Place::Memory, Place::XmmClean, Place::XmmDirty, Place::MmxClean,
                                       Place::MmxDirty};
// Used for the multiply and divide sources, where the product of places grows quickly: 4 * 4 * 6 *
// 5 * 5 is 2400 runs per multiply.
const std::vector<Place> SourcePlaces = {Place::Memory, Place::XmmDirty, Place::MmxDirty, Place::Constant};

TEST_F(EeRecIntegerCopiesTest, HiLoMovesKeepEveryCopyCurrent)
{
    using namespace R5900Interp;
    // The forms ending in 1 use the upper doubleword of HI or LO, which an MMX copy doesn't hold,
    // so they must combine it correctly with a dirty low half.
    const Case cases[] = {
        {"MFHI", recMFHI, MFHI, fields(0, 0, 6), {{Hi, HiLoPlaces}, {6, AnyPlace}}},
        {"MFLO", recMFLO, MFLO, fields(0, 0, 6), {{Lo, HiLoPlaces}, {6, AnyPlace}}},
        {"MTHI", recMTHI, MTHI, fields(7, 0, 0), {{7, AnyPlace}, {Hi, HiLoPlaces}}},
        {"MTLO", recMTLO, MTLO, fields(7, 0, 0), {{7, AnyPlace}, {Lo, HiLoPlaces}}},
        {"MFHI1", recMFHI1, MFHI1, fields(0, 0, 6), {{Hi, HiLoPlaces}, {6, AnyPlace}}},
        {"MFLO1", recMFLO1, MFLO1, fields(0, 0, 6), {{Lo, HiLoPlaces}, {6, AnyPlace}}},
        {"MTHI1", recMTHI1, MTHI1, fields(7, 0, 0), {{7, AnyPlace}, {Hi, HiLoPlaces}}},
        {"MTLO1", recMTLO1, MTLO1, fields(7, 0, 0), {{7, AnyPlace}, {Lo, HiLoPlaces}}},
    };
    for (const Case& c : cases)
        runAllPlacements(c);
}

TEST_F(EeRecIntegerCopiesTest, MultipliesAndDividesWriteHiAndLoPastTheirCopies)
{
    using namespace R5900Interp;
    // Multiplies on this CPU also write LO's result to rd, so register 6 is an operand here but
    // not in the divides.
    const std::vector<Operand> multOperands = {
        {4, SourcePlaces}, {5, SourcePlaces}, {6, AnyPlace}, {Lo, HiLoPlaces}, {Hi, HiLoPlaces}};
    const std::vector<Operand> divOperands = {
        {4, SourcePlaces}, {5, SourcePlaces}, {Lo, HiLoPlaces}, {Hi, HiLoPlaces}};
    const Case cases[] = {
        {"MULT", recMULT, MULT, fields(4, 5, 6), multOperands},
        {"MULTU1", recMULTU1, MULTU1, fields(4, 5, 6), multOperands},
        {"MADD", recMADD, MADD, fields(4, 5, 6), multOperands},
        {"MADDU1", recMADDU1, MADDU1, fields(4, 5, 6), multOperands},
        {"DIV", recDIV, DIV, fields(4, 5, 0), divOperands},
        {"DIVU1", recDIVU1, DIVU1, fields(4, 5, 0), divOperands},
    };
    for (const Case& c : cases)
        runAllPlacements(c);
}

TEST_F(EeRecIntegerCopiesTest, AluShiftAndMoveOperandsAreReadAndWrittenWhereTheyLive)
{
    using namespace R5900Interp;
    const std::vector<Operand> rrr = {{4, AnyPlace}, {5, AnyPlace}, {6, AnyPlace}};
    const std::vector<Operand> rtRd = {{5, AnyPlace}, {6, AnyPlace}};
    // Variable shifts see two counts from register 4: 0 from the register file's 0x80000000, and
    // 21 from the copy's low word 0x84040415. The immediates have their top bit set, which
    // separates ORI's zero extension from ADDIU's sign extension.
    const Case cases[] = {
        {"DADDU", recDADDU, DADDU, fields(4, 5, 6), rrr},
        {"NOR", recNOR, NOR, fields(4, 5, 6), rrr},
        {"SLTU", recSLTU, SLTU, fields(4, 5, 6), rrr},
        {"MOVN", recMOVN, MOVN, fields(4, 5, 6), rrr},
        {"DSRAV", recDSRAV, DSRAV, fields(4, 5, 6), rrr},
        {"DSLLV", recDSLLV, DSLLV, fields(4, 5, 6), rrr},
        {"SRAV", recSRAV, SRAV, fields(4, 5, 6), rrr},
        {"DSRA by 7", recDSRA, DSRA, fields(0, 5, 6, 7), rtRd},
        {"DSLL by 1 in place", recDSLL, DSLL, fields(0, 6, 6, 1), {{6, AnyPlace}}},
        {"DSRL32 by 3", recDSRL32, DSRL32, fields(0, 5, 6, 3), rtRd},
        {"ORI", recORI, ORI, fields(5, 6, 0) | 0x8001, rtRd},
        {"ADDIU in place", recADDIU, ADDIU, fields(6, 6, 0) | 0xFFFF, {{6, AnyPlace}}},
        {"LUI", recLUI, LUI, fields(0, 6, 0) | 0x8000, {{6, AnyPlace}}},
    };
    for (const Case& c : cases)
        runAllPlacements(c);
}
} // namespace

namespace
{
// The shifted value stays in rd's MMX register, dirty, and reaches the register file only when
// the register is written back.
TEST_F(EeRecIntegerCopiesTest, ADoublewordShiftInPlaceKeepsItsResultInMmxUntilWrittenBack)
{
    regAllocResetAll();
    recConstMask = recConstFlushed = 1;
    cpuRegs.GPR[5].UD[0] = 0x4000000000000001ull;
    cpuRegs.GPR[5].UD[1] = 0x1111222233334444ull;
    xSetPtr(buffer.base());
    cpuRegs.code = fields(0, 5, 5, 1);
    recDSLL();
    _unmarkNeededMMXregs();
    int slot = -1;
    for (int r = 0; r < 8; ++r)
        if (mmxRegSlots[r].inUse && mmxRegSlots[r].reg == 5)
            slot = r;
    // Must stop the test here, since slot indexes the table next.
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(mmxRegSlots[slot].mode & RM_WRITE);
    // Remembers where the epilogue starts so that the second half can replace it with a
    // write-back.
    u8* const beforeWriteBack = xGetPtr();
    xEMMS();
    xEmitRet();
    gate.Run(buffer.base());
    EXPECT_EQ(cpuRegs.GPR[5].UD[0], 0x4000000000000001ull) << "not yet written back";

    // The allocator still regards the slot as dirty, so the spill emits its store over the old
    // epilogue. The whole block then runs again from the base; because the first run left memory
    // unchanged, the shift is applied once, giving 0x8000000000000002 and not 4.
    xSetPtr(beforeWriteBack);
    _spillMMXreg(slot);
    xEMMS();
    xEmitRet();
    gate.Run(buffer.base());
    EXPECT_EQ(cpuRegs.GPR[5].UD[0], 0x8000000000000002ull);
    // The write-back of an MMX copy must leave the upper doubleword untouched.
    EXPECT_EQ(cpuRegs.GPR[5].UD[1], 0x1111222233334444ull);
}
} // namespace
