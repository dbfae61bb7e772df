/*
 * Runs single guest load and store instructions and compares the registers and guest memory they
 * leave with worked constants. The fixture loads the guest program and lays down a byte pattern; a
 * test then presets the address in $4 and the store value in $5, runs a label, and looks at $2 or
 * at the pattern. Tests that store refill the pattern themselves, because memory carries over from
 * one case to the next. Cases that end in an exception or a TLB miss set pc and step the
 * interpreter directly. The later tests map handler pages, which count accesses or raise misses.
 */
#include <cstring>

#include "core/EeSnippetFixture.h"
#include "EE/R5900Exceptions.h"

namespace
{
// What run() has to return for a snippet to count as finished normally; each call here is checked
// against it.
constexpr u32 Ok = 0x24;
// Stands in the register halves that a load must leave alone, so a stray write to the upper
// doubleword shows up.
constexpr u64 S = SnippetSentinel;
constexpr u32 Data = 0x00200000; // 32 bytes: 00 11 22 ... FF, then 0x5A
// Eight different bytes, none of which occurs in the memory pattern, so a merged result shows
// where each byte came from. Bit 31 is set too, which makes the sign extension of a word visible.
constexpr u64 Rt = 0xF1F2F3F4F5F6F7F8ull;

class R5900LoadStoreTest : public EeSnippetTest
{
protected:
    // The pattern goes in last, so it stands whatever the base setup and the program load do to
    // memory.
    void SetUp() override
    {
        EeSnippetTest::SetUp();
        loadProgram("loadstore");
        fillData();
    }

    // Byte i holds i * 0x11, so an offset names its own value: offset 8 holds 0x88 and offset 15
    // holds 0xFF. Tests call this again to undo their stores.
    static void fillData()
    {
        for (u32 i = 0; i < 16; ++i)
            ram(Data)[i] = static_cast<u8>(i * 0x11);
        std::memset(ram(Data + 16), 0x5A, 16);
    }

    // Copies eight bytes in host order, which on a little-endian host matches the guest's: offset
    // 0 gives 0x7766554433221100. The copy also avoids an unaligned or aliased pointer read.
    static u64 dataUD(u32 offset)
    {
        u64 v;
        std::memcpy(&v, ram(Data + offset), sizeof(v));
        return v;
    }

    // $2 as a load target: sentinel in both halves, or the Rt pattern below the sentinel.
    void runLoad(const char* label, u32 addr, u64 v0In = S)
    {
        // This has to come before $2 is set: it puts the address in $4 and the sentinel in the
        // registers, and the next line then replaces only the low half of $2.
        presetRegisters(addr, 0);
        cpuRegs.GPR[2].UD[0] = v0In;
        EXPECT_EQ(run(label), Ok);
    }
};
} // namespace

TEST_F(R5900LoadStoreTest, LoadsExtendEachWidth)
{
    // Offset 8 starts with bytes that have their top bit set, so signed and unsigned forms differ:
    // lh reads 88 99 as 0x9988 and extends it with ones, while lhu extends it with zeros. At
    // offset 2, lh reads 0x3322, whose sign bit is clear, and the upper bits stay zero.
    const struct
    {
        const char* label;
        u32 offset;
        u64 v0;
    } cases[] = {
        {"t_lb", 8, 0xFFFFFFFFFFFFFF88ull}, {"t_lb", 1, 0x11},        {"t_lbu", 8, 0x88},
        {"t_lh", 8, 0xFFFFFFFFFFFF9988ull}, {"t_lhu", 8, 0x9988},     {"t_lh", 2, 0x3322},
        {"t_lw", 8, 0xFFFFFFFFBBAA9988ull}, {"t_lwu", 8, 0xBBAA9988}, {"t_lw", 4, 0x77665544},
        {"t_ld", 8, 0xFFEEDDCCBBAA9988ull},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.label << " +" << c.offset);
        runLoad(c.label, Data + c.offset);
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], c.v0);
        EXPECT_EQ(cpuRegs.GPR[2].UD[1], S);
    }
}

TEST_F(R5900LoadStoreTest, QuadwordFormsRoundTheAddressDown)
{
    // The effective address is Data + 7; clearing its low four bits gives Data, so the whole first
    // quadword arrives in both halves of $2.
    runLoad("t_lq", Data); // lq $2, 7($4)
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0x7766554433221100ull);
    EXPECT_EQ(cpuRegs.GPR[2].UD[1], 0xFFEEDDCCBBAA9988ull);

    // Here Data + 16 + 7 rounds down to Data + 16. The preset gives $5 its low half, so the upper
    // half is set separately afterwards.
    presetRegisters(Data + 16, 0x0102030405060708ull);
    cpuRegs.GPR[5].UD[1] = 0x090A0B0C0D0E0F10ull;
    EXPECT_EQ(run("t_sq"), Ok); // sq $5, 7($4)
    EXPECT_EQ(dataUD(16), 0x0102030405060708ull);
    EXPECT_EQ(dataUD(24), 0x090A0B0C0D0E0F10ull);
    EXPECT_EQ(dataUD(8), 0xFFEEDDCCBBAA9988ull) << "nothing below the quadword";
}

TEST_F(R5900LoadStoreTest, StoresWriteTheirWidthOnly)
{
    const struct
    {
        const char* label;
        u64 stored; // the doubleword at Data + 16 afterwards
    } cases[] = {
        {"t_sb", 0x5A5A5A5A5A5A5AF8ull},
        {"t_sh", 0x5A5A5A5A5A5AF7F8ull},
        {"t_sw", 0x5A5A5A5AF5F6F7F8ull},
        {"t_sd", Rt},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Without the refill, bytes stored by the previous case would remain and could hide a
        // store that is too narrow.
        fillData();
        presetRegisters(Data + 16, Rt);
        EXPECT_EQ(run(c.label), Ok);
        EXPECT_EQ(dataUD(16), c.stored);
        EXPECT_EQ(dataUD(24), 0x5A5A5A5A5A5A5A5Aull);
    }
}

// Single left and right forms at every alignment k of the unit at Data + 8: the register merges
// (loads, with $2 = Rt before) and the memory merges (stores of Rt).
TEST_F(R5900LoadStoreTest, UnalignedFormsMergeAtEveryAlignment)
{
    // A left form moves the bytes from the unit's start up to k into the top of the register unit.
    // For lwl with k = 1, bytes 88 99 become 0x9988 above the kept F7F8, and the word is
    // sign-extended. A right form moves the bytes from k to the unit's end into the bottom: lwr
    // with k = 1 gives BBAA99 below the kept F5. The upper 32 bits also stay then; lwr extends the
    // sign only at k = 0, where it loads the full word.
    const struct
    {
        const char* label;
        u64 results[8]; // by k; word forms use 0-3
    } loads[] = {
        {"t_lwl",
         {0xFFFFFFFF88F6F7F8ull, 0xFFFFFFFF9988F7F8ull, 0xFFFFFFFFAA9988F8ull, 0xFFFFFFFFBBAA9988ull}},
        {"t_lwr",
         {0xFFFFFFFFBBAA9988ull, 0xF1F2F3F4F5BBAA99ull, 0xF1F2F3F4F5F6BBAAull, 0xF1F2F3F4F5F6F7BBull}},
        {"t_ldl",
         {0x88F2F3F4F5F6F7F8ull, 0x9988F3F4F5F6F7F8ull, 0xAA9988F4F5F6F7F8ull, 0xBBAA9988F5F6F7F8ull,
          0xCCBBAA9988F6F7F8ull, 0xDDCCBBAA9988F7F8ull, 0xEEDDCCBBAA9988F8ull, 0xFFEEDDCCBBAA9988ull}},
        {"t_ldr",
         {0xFFEEDDCCBBAA9988ull, 0xF1FFEEDDCCBBAA99ull, 0xF1F2FFEEDDCCBBAAull, 0xF1F2F3FFEEDDCCBBull,
          0xF1F2F3F4FFEEDDCCull, 0xF1F2F3F4F5FFEEDDull, 0xF1F2F3F4F5F6FFEEull, 0xF1F2F3F4F5F6F7FFull}},
    };
    // The fourth character of the label is 'w' for word forms, which have four alignments, and 'd'
    // for doubleword forms, which have eight. The zero-filled tail of the word rows is never
    // compared.
    for (const auto& c : loads)
        for (u32 k = 0; k < (c.label[3] == 'w' ? 4u : 8u); ++k)
        {
            SCOPED_TRACE(testing::Message() << c.label << " k=" << k);
            runLoad(c.label, Data + 8 + k, Rt);
            EXPECT_EQ(cpuRegs.GPR[2].UD[0], c.results[k]);
            EXPECT_EQ(cpuRegs.GPR[2].UD[1], S);
        }

    // The mirror of the loads: swl with k = 1 writes the top two bytes of the word, F5F6, at Data
    // + 8 and 9, and swr with k = 1 writes the low three, F6F7F8, from Data + 9, leaving byte 88
    // below them.
    const struct
    {
        const char* label;
        u64 stored[8]; // the doubleword at Data + 8 by k
    } stores[] = {
        {"t_swl",
         {0xFFEEDDCCBBAA99F5ull, 0xFFEEDDCCBBAAF5F6ull, 0xFFEEDDCCBBF5F6F7ull, 0xFFEEDDCCF5F6F7F8ull}},
        {"t_swr",
         {0xFFEEDDCCF5F6F7F8ull, 0xFFEEDDCCF6F7F888ull, 0xFFEEDDCCF7F89988ull, 0xFFEEDDCCF8AA9988ull}},
        {"t_sdl",
         {0xFFEEDDCCBBAA99F1ull, 0xFFEEDDCCBBAAF1F2ull, 0xFFEEDDCCBBF1F2F3ull, 0xFFEEDDCCF1F2F3F4ull,
          0xFFEEDDF1F2F3F4F5ull, 0xFFEEF1F2F3F4F5F6ull, 0xFFF1F2F3F4F5F6F7ull, Rt}},
        {"t_sdr",
         {Rt, 0xF2F3F4F5F6F7F888ull, 0xF3F4F5F6F7F89988ull, 0xF4F5F6F7F8AA9988ull, 0xF5F6F7F8BBAA9988ull,
          0xF6F7F8CCBBAA9988ull, 0xF7F8DDCCBBAA9988ull, 0xF8EEDDCCBBAA9988ull}},
    };
    for (const auto& c : stores)
        for (u32 k = 0; k < (c.label[3] == 'w' ? 4u : 8u); ++k)
        {
            SCOPED_TRACE(testing::Message() << c.label << " k=" << k);
            fillData();
            presetRegisters(Data + 8 + k, Rt);
            EXPECT_EQ(run(c.label), Ok);
            EXPECT_EQ(dataUD(8), c.stored[k]);
            // The doublewords on both sides must survive, since a merge that picked the wrong unit
            // would land there.
            EXPECT_EQ(dataUD(0), 0x7766554433221100ull);
            EXPECT_EQ(dataUD(16), 0x5A5A5A5A5A5A5A5Aull);
        }
}

// The compiler's pairs move the unaligned unit at every offset, leaving the bytes around it.
TEST_F(R5900LoadStoreTest, LeftRightPairsMoveUnalignedUnits)
{
    for (u32 offset = 0; offset < 8; ++offset)
    {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        u32 word;
        u64 dword;
        std::memcpy(&word, ram(Data + offset), 4);
        std::memcpy(&dword, ram(Data + offset), 8);
        runLoad("p_lw", Data + offset, Rt);
        // The casts go through s32 so that the expected value is sign-extended as lw does it:
        // offset 5 reads 0x88776655, which becomes 0xFFFFFFFF88776655.
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], static_cast<u64>(static_cast<s64>(static_cast<s32>(word))));
        runLoad("p_ld", Data + offset, Rt);
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], dword);

        u8 expected[32];
        // The expected image is the current memory with just the unit replaced, so comparing all
        // 32 bytes also catches a pair that spills over either end.
        std::memcpy(expected, ram(Data), 32);
        std::memcpy(expected + offset, &Rt, 4);
        presetRegisters(Data + offset, Rt);
        EXPECT_EQ(run("p_sw"), Ok);
        EXPECT_EQ(std::memcmp(ram(Data), expected, 32), 0);
        // The doubleword store has to start from the plain pattern again, as do the loads of the
        // next offset.
        fillData();

        std::memcpy(expected, ram(Data), 32);
        std::memcpy(expected + offset, &Rt, 8);
        presetRegisters(Data + offset, Rt);
        EXPECT_EQ(run("p_sd"), Ok);
        EXPECT_EQ(std::memcmp(ram(Data), expected, 32), 0);
        fillData();
    }
}

// A misaligned access throws before touching anything: no read, no write, no register change.
TEST_F(R5900LoadStoreTest, MisalignedAccessesThrowTheAddressError)
{
    // Offsets such as 4 for ld and 12 for sd are word-aligned but not doubleword-aligned, so a
    // check that tested too few address bits would let them through.
    const struct
    {
        const char* label;
        u32 offset;
        bool store;
    } cases[] = {
        {"t_lh", 9, false}, {"t_lhu", 1, false}, {"t_lw", 2, false}, {"t_lwu", 1, false},
        {"t_ld", 4, false}, {"t_sh", 3, true},   {"t_sw", 2, true},  {"t_sd", 12, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        fillData();
        presetRegisters(Data + c.offset, Rt);
        const R5900Registers before = cpuRegs;
        cpuRegs.pc = prog[c.label];
        try
        {
            eeInterpreter.Step();
            ADD_FAILURE() << "no address error";
        }
        catch (const R5900Exception::AddressError& e)
        {
            EXPECT_EQ(e.Address, Data + c.offset);
            EXPECT_EQ(e.OnWrite, c.store);
            EXPECT_NE(e.Message().Find(c.store ? L"[store]" : L"[load]"), wxNOT_FOUND);
        }
        // The interpreter has already moved pc past the instruction when the access throws.
        EXPECT_EQ(cpuRegs.pc, prog[c.label] + 4);
        EXPECT_EQ(std::memcmp(cpuRegs.GPR, before.GPR, sizeof(before.GPR)), 0);
        EXPECT_EQ(dataUD(8), 0xFFEEDDCCBBAA9988ull);
        EXPECT_EQ(dataUD(0), 0x7766554433221100ull);
    }
}

// Device pages: loads into GPR 0 still reach the handler; a misaligned access never does; a load
// that misses in the TLB leaves its register alone even when that register is also its base.
namespace
{
// Kept across tests because the handlers are plain functions without a fixture; each test that
// counts resets it before an access.
int& deviceReads()
{
    static int count = 0;
    return count;
}
int& deviceWrites()
{
    static int count = 0;
    return count;
}

// Handlers up to 32 bits return their value, while the 64-bit and 128-bit ones write it through a
// pointer.
u16 TAVRO_FASTCALL deviceRead16(u32)
{
    ++deviceReads();
    return 0x1234;
}

u32 TAVRO_FASTCALL deviceRead32(u32)
{
    ++deviceReads();
    return 0x12345678;
}
void TAVRO_FASTCALL deviceRead64(u32, u64* dest)
{
    ++deviceReads();
    *dest = 0x1122334455667788ull;
}
void TAVRO_FASTCALL deviceRead128(u32, u128* dest)
{
    ++deviceReads();
    *dest = {1, 2};
}
void TAVRO_FASTCALL deviceWrite16(u32, u16)
{
    ++deviceWrites();
}
void TAVRO_FASTCALL deviceWrite32(u32, u32)
{
    ++deviceWrites();
}
void TAVRO_FASTCALL deviceWrite64(u32, const u64*)
{
    ++deviceWrites();
}

// Serves the 8, 16 and 32-bit slots. The value returned after the miss is a marker, cut to the
// width, that must not reach the guest register.
template <typename T>
T TAVRO_FASTCALL missRead(u32 addr)
{
    cpuTlbMiss(addr, 8, cpuRegs.branchFlag);
    return static_cast<T>(0xDEADBEEFDEADBEEFull);
}
void TAVRO_FASTCALL missRead64(u32 addr, u64* dest)
{
    cpuTlbMiss(addr, 8, cpuRegs.branchFlag);
    *dest = 0xDEADBEEFDEADBEEFull;
}
void TAVRO_FASTCALL missRead128(u32 addr, u128* dest)
{
    cpuTlbMiss(addr, 8, cpuRegs.branchFlag);
    *dest = {0xDEADBEEFDEADBEEFull, 0xDEADBEEFDEADBEEFull};
}

constexpr u32 DevicePage = 0x0F000000;
constexpr u32 MissPage = 0x0F001000;
} // namespace

TEST_F(R5900LoadStoreTest, LoadsIntoGprZeroStillRead)
{
    // The slots run from 8 to 128 bits, reads first and then writes; this test fills just the read
    // widths it uses.
    const vtlbHandler id = vtlbRegisterHandler(
        nullptr, nullptr, genCodeBoundaryPtr<deviceRead32>, genCodeBoundaryPtr<deviceRead64>,
        genCodeBoundaryPtr<deviceRead128>, nullptr, nullptr, nullptr, nullptr, nullptr);
    vtlbMapHandler(id, DevicePage, VTLB_PAGE_SIZE);
    vtlbMapVirtual(DevicePage, DevicePage, VTLB_PAGE_SIZE);
    for (const char* label : {"z_ld", "z_lq", "z_lw"})
    {
        SCOPED_TRACE(label);
        deviceReads() = 0;
        presetRegisters(DevicePage, 0);
        EXPECT_EQ(run(label), Ok);
        // Exactly one read: a load whose result is discarded must still have its side effect on a
        // device, and must not repeat it.
        EXPECT_EQ(deviceReads(), 1);
        EXPECT_EQ(cpuRegs.GPR[0].UD[0], 0u);
        EXPECT_EQ(cpuRegs.GPR[0].UD[1], 0u);
    }
}

// Each form reaches the device when aligned, so a handler call before the check would be counted.
TEST_F(R5900LoadStoreTest, MisalignedAccessesNeverReachTheDevice)
{
    const vtlbHandler id = vtlbRegisterHandler(
        nullptr, genCodeBoundaryPtr<deviceRead16>, genCodeBoundaryPtr<deviceRead32>,
        genCodeBoundaryPtr<deviceRead64>, nullptr, nullptr, genCodeBoundaryPtr<deviceWrite16>,
        genCodeBoundaryPtr<deviceWrite32>, genCodeBoundaryPtr<deviceWrite64>, nullptr);
    vtlbMapHandler(id, DevicePage, VTLB_PAGE_SIZE);
    vtlbMapVirtual(DevicePage, DevicePage, VTLB_PAGE_SIZE);
    const struct
    {
        const char* label;
        u32 offset;
    } cases[] = {{"t_lh", 1}, {"t_lw", 2}, {"t_ld", 4}, {"t_sh", 1}, {"t_sw", 2}, {"t_sd", 4}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        deviceReads() = deviceWrites() = 0;
        presetRegisters(DevicePage + c.offset, Rt);
        cpuRegs.pc = prog[c.label];
        EXPECT_THROW(eeInterpreter.Step(), R5900Exception::AddressError);
        EXPECT_EQ(deviceReads(), 0);
        EXPECT_EQ(deviceWrites(), 0);

        // The same instruction, now aligned, proves that the handler is really connected, so the
        // zero counts above mean something. The third character of the label tells a store from a
        // load.
        presetRegisters(DevicePage, Rt);
        EXPECT_EQ(run(c.label), Ok);
        EXPECT_EQ(deviceReads() + deviceWrites(), 1);
        EXPECT_EQ(deviceWrites(), c.label[2] == 's' ? 1 : 0);
    }
}

TEST_F(R5900LoadStoreTest, LoadMissingInTheTlbKeepsItsBaseRegister)
{
    const vtlbHandler id =
        vtlbRegisterHandler(genCodeBoundaryPtr<missRead<u8>>, genCodeBoundaryPtr<missRead<u16>>,
                            genCodeBoundaryPtr<missRead<u32>>, genCodeBoundaryPtr<missRead64>,
                            genCodeBoundaryPtr<missRead128>, nullptr, nullptr, nullptr, nullptr, nullptr);
    vtlbMapHandler(id, MissPage, VTLB_PAGE_SIZE);
    vtlbMapVirtual(MissPage, MissPage, VTLB_PAGE_SIZE);
    for (const char* label : {"self_lw", "self_lb", "self_ld", "self_lq", "self_lwl", "self_ldr"})
    {
        SCOPED_TRACE(label);
        presetRegisters(MissPage + 8, 0);
        // The quadword load would replace both halves of $4, so the upper half needs a known value
        // as well.
        cpuRegs.GPR[4].UD[1] = S;
        cpuRegs.pc = prog[label];
        eeInterpreter.Step();
        EXPECT_EQ(cpuRegs.pc, RefillVector);
        EXPECT_EQ(cpuRegs.CP0.EPC, prog[label]) << "the refill handler returns to the load";
        // The load runs again after the refill and computes its address from $4, so a base
        // overwritten by the marker would send the retry elsewhere.
        EXPECT_EQ(cpuRegs.GPR[4].UD[0], MissPage + 8);
        EXPECT_EQ(cpuRegs.GPR[4].UD[1], S);
    }
}
