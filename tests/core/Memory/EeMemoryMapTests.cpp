/*
 * Drives guest loads and stores through the vtlb and checks what the memory map makes of them:
 * which unit answers, which widths miss, and how addresses repeat or align. The fixture puts one
 * recording back end in place of both VU providers, so a store that changes micro memory shows up
 * in recorded() as an offset and a size. The addresses used lie from 0xA0000000 up, where the low
 * 29 bits give the physical address. rebuild makes the map again after a test has changed the
 * units' state.
 */
#include <cstring>
#include <utility>
#include <vector>

#include "VU/BaseVuCpuProvider.h"
#include "core/EeMemoryFixture.h"
#include "CDVD/CdvdDrive.h"
#include "GS/GS.h"

namespace
{
std::vector<std::pair<u32, u32>>& recorded()
{
    static std::vector<std::pair<u32, u32>> list;
    return list;
}

// A VU back end that only records what it is told to clear.
class ClearRecorder : public BaseVuCpuProvider
{
public:
    const char* GetShortName() const override { return "clearVU"; }
    const wchar_t* GetLongName() const override { return L"VU clear recorder"; }
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override {}
    void Execute(u32) override {}
    void ExecuteBlock(bool) override {}
    void Clear(u32 start, u32 size) override { recorded().push_back({start, size}); }
    u32 GetCacheReserve() const override { return 0; }
    void SetCacheReserve(u32) override {}
};

} // namespace

class EeMemoryMapTest : public EeMemoryTest
{
protected:
    ClearRecorder vuBackEnd;
    BaseVuCpuProvider* savedVu[2] = {};

    void SetUp() override
    {
        // The list is static and outlives each fixture, so entries of an earlier test would still
        // be in it.
        recorded().clear();
        EeMemoryTest::SetUp();
        savedVu[0] = vu0Cpu;
        savedVu[1] = vu1Cpu;
        // Both units share the recorder, so an entry tells the offset but not which VU was
        // cleared.
        vu0Cpu = vu1Cpu = &vuBackEnd;
    }

    void TearDown() override
    {
        // The recorder is a member of the fixture, so the globals must stop pointing at it before
        // it is destroyed.
        vu0Cpu = savedVu[0];
        vu1Cpu = savedVu[1];
        EeMemoryTest::TearDown();
    }

    // Rebuilds the map over the units as the test set them.
    void rebuild()
    {
        memory.Reset();
        // Anything recorded during the reset is dropped, so a later check of calls() covers only
        // the test's own accesses.
        calls().clear();
    }
};

TEST_F(EeMemoryMapTest, UnsupportedWidthsOfDeviceRegionsRaiseTlbMisses)
{
    const struct
    {
        u32 addr;
        bool write;
        u32 bytes;
    } cases[] = {
        {0x1F400004, false, 4}, {0x1F400004, true, 2},  {0x18000000, false, 1},  {0x18000008, true, 2},
        {0x1A000010, false, 4}, {0x14000000, false, 8}, {0x1F000000, true, 4},   {0x1F900000, false, 16},
        {0x1F800010, false, 8}, {0x1F801010, true, 16}, {0x1F808000, false, 16},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.addr << " " << c.bytes * 8 << (c.write ? " write" : " read"));
        // Each miss leaves EXL, Cause and BadVAddr set, so the registers start from zero in every
        // case. On this CPU family an exception taken with EXL set would not update EPC.
        cpuRegs = {};
        cpuRegs.pc = 0x00200000;
        const u32 vaddr = 0xA0000000 | c.addr;
        alignas(16) u8 buf[16];
        std::memset(buf, 0xEE, sizeof(buf));
        // The table has no 8-bit or 64-bit writes; such a row would first need a write branch in
        // its case.
        switch (c.bytes)
        {
            case 1:
                EXPECT_EQ(vtlbRead8(vaddr), 0u);
                break;
            case 2:
                c.write ? vtlbWrite16(vaddr, 1) : (void)vtlbRead16(vaddr);
                break;
            case 4:
                if (c.write)
                    vtlbWrite32(vaddr, 1);
                else
                    EXPECT_EQ(vtlbRead32(vaddr), 0u);
                break;
            case 8:
                vtlbRead64(vaddr, reinterpret_cast<u64*>(buf));
                break;
            case 16:
                c.write ? vtlbWrite128(vaddr, reinterpret_cast<const u128*>(buf))
                        : vtlbRead128(vaddr, reinterpret_cast<u128*>(buf));
                break;
        }
        EXPECT_EQ(buf[0], 0xEE) << "a missed wide read leaves its destination";
        // BadVAddr is expected to be the physical address, without the 0xA0000000 added above.
        EXPECT_EQ(cpuRegs.CP0.BadVAddr, c.addr);
        // Cause holds the exception code from bit 2 up: 12 is code 3, a TLB miss on a store, and 8
        // is code 2, a miss on a load.
        EXPECT_EQ(cpuRegs.CP0.Cause, c.write ? 12u : 8u);
        EXPECT_EQ(cpuRegs.CP0.EPC, 0x001FFFFCu) << "the access is made with pc past the instruction";
        EXPECT_TRUE(cpuRegs.CP0.Status & COP0_STATUS_EXL);
        EXPECT_EQ(cpuRegs.pc, 0x80000000u);
    }
}

TEST_F(EeMemoryMapTest, DeviceRegionsReachTheirUnits)
{
    u8* const gsImage = gsPrivRegs.image;
    // Mixing in the high byte tells the two register pages apart: offset 0x0010 holds 0x10 and
    // offset 0x1010 holds 0x00.
    for (u32 i = 0; i < 0x1400; ++i)
        gsImage[i] = static_cast<u8>(i ^ (i >> 8));
    rebuild();

    // The CDVD drive's registers: N-command status after its reset, and the read mode written.
    cdvdReset();
    EXPECT_EQ(vtlbRead8(0xBF400005), 0x4E);
    vtlbWrite8(0xBF400006, 0x33);
    EXPECT_EQ(cdvdState.howTo, 0x33);
    EXPECT_EQ(cpuRegs.CP0.Cause, 0u);

    // The hardware pages reach their register handlers, page 0x1000F000 included.
    vtlbWrite32(0xB0003010, 5);
    EXPECT_EQ(vtlbRead32(0xB0003010), 5u);
    EXPECT_EQ(vtlbRead32(0xB0003020), 5u) << "GIF_MODE sets GIF_STAT bits 0 and 2";
    EXPECT_EQ(vtlbRead32(0xB000F240), 0xF0000102u);
    EXPECT_EQ(vtlbRead32(0xB000E000), 0u);

    // Both GS register pages repeat over the region by (address & 0x13FF).
    for (u32 addr : {0x12000010u, 0x12001010u, 0x12002010u, 0x12003230u, 0x1200F3F0u})
    {
        u32 word;
        std::memcpy(&word, gsImage + (addr & 0x13FF), 4);
        EXPECT_EQ(vtlbRead32(0xA0000000 | addr), word) << std::hex << addr;
        u64 wide;
        vtlbRead64(0xA0000000 | addr, &wide);
        EXPECT_EQ(0, std::memcmp(&wide, gsImage + (addr & 0x13FF), 8));
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(EeMemoryMapTest, Region1ACounterCyclesAndOtherAddressesReadZero)
{
    const u16 expected[] = {1, 2, 0, 1};
    for (u16 value : expected)
        EXPECT_EQ(vtlbRead16(0xBA000006), value);
    EXPECT_EQ(vtlbRead16(0xBA000004), 0u);
    vtlbWrite16(0xBA000006, 9); // ignored
    // The fourth read gave 1, so 2 here shows that neither the read of 0xBA000004 nor the write
    // moved the counter on.
    EXPECT_EQ(vtlbRead16(0xBA000006), 2u);
    EXPECT_EQ(vtlbRead16(0xB8000006), 0u);
    EXPECT_EQ(cpuRegs.CP0.Cause, 0u);
}

TEST_F(EeMemoryMapTest, Dev9AccessesAreMaskedAndLogged)
{
    EXPECT_EQ(vtlbRead16(0xB4000010), 0u);
    vtlbWrite32(0xB4000020, 0x12345678);
    vtlbWrite8(0xB4000021, 0xAB);
    // The physical address 0x14000010 is logged as 10000010, so the mask clears bit 26, and each
    // access logs one line at its own width.
    EXPECT_EQ(lines(),
              (std::vector<std::wstring>{L"DEV9 read16 10000010: 0000", L"DEV9 write32 10000020: 12345678",
                                         L"DEV9 write8 10000021: ab"}));
}

TEST_F(EeMemoryMapTest, VuMicroStoresClearCompiledCodeOnlyWhenTheyChangeMemory)
{
    vtlbWrite32(0xB100800C, 0); // unchanged: nothing cleared, nothing stored
    EXPECT_TRUE(recorded().empty());
    vtlbWrite32(0xB100800C, 0xDEADBEEF);
    u32 stored;
    std::memcpy(&stored, vu + 0x2000 + 0xC, 4);
    EXPECT_EQ(stored, 0xDEADBEEFu);
    vtlbWrite32(0xB100800C, 0xDEADBEEF);
    const u128 quad = {1, 2};
    vtlbWrite128(0xB1000FF0 + 0x3000, &quad); // VU0's 4 KiB repeat: offset 0xFF0
    vtlbWrite8(0xB1000FF1, 0);                // unchanged byte of that store
    // The 4-byte store at 0xC is cleared as the 8 bytes at 0x8 that hold it, the size of one VU
    // instruction pair; the three stores that changed nothing add no entry.
    EXPECT_EQ(recorded(), (std::vector<std::pair<u32, u32>>{{0x8, 8}, {0xFF0, 16}}));
    u128 back;
    vtlbRead128(0xB1000FF0, &back);
    EXPECT_EQ(back.lo, 1u);
    EXPECT_EQ(back.hi, 2u);
}

// Both handlers align the offset down to the access width: a GS read stays inside the register
// image, a micro memory store stays out of the data memory behind it.
TEST_F(EeMemoryMapTest, UnalignedGsReadsAndVuMicroStoresAlignToTheirWidth)
{
    // Every byte of the image differs from its neighbours, so a read at the wrong offset shows.
    u8* const image = gsPrivRegs.image;
    for (u32 i = 0; i < 0x1400; ++i)
        image[i] = static_cast<u8>(i * 7);
    // Marker bytes: a 2-byte read left at 0x13FF would pick up the 0xAA.
    image[0x1400] = 0xAA; // past the registers' end
    image[0x1401] = 0xBB;

    const struct
    {
        u32 addr;
        u32 bytes;
        u32 offset;
    } reads[] = {
        {0x120013FF, 2, 0x13FE}, {0x120013FF, 4, 0x13FC},  {0x120013FC, 8, 0x13F8},
        {0x1200F3FD, 8, 0x13F8}, {0x120013F4, 16, 0x13F0},
    };
    for (const auto& r : reads)
    {
        SCOPED_TRACE(testing::Message() << std::hex << r.addr << " " << std::dec << r.bytes * 8);
        alignas(16) u8 buf[16] = {};
        const u32 vaddr = 0xA0000000 | r.addr;
        if (r.bytes == 2)
        {
            const u16 v = vtlbRead16(vaddr);
            std::memcpy(buf, &v, 2);
        }
        else if (r.bytes == 4)
        {
            const u32 v = vtlbRead32(vaddr);
            std::memcpy(buf, &v, 4);
        }
        else if (r.bytes == 8)
            vtlbRead64(vaddr, reinterpret_cast<u64*>(buf));
        else
            vtlbRead128(vaddr, reinterpret_cast<u128*>(buf));
        EXPECT_EQ(0, std::memcmp(buf, image + r.offset, r.bytes));
    }

    // Left unaligned, this store would put two bytes into VU0 data at 0x1000 of the host block,
    // and the 64-bit one below would put four into VU1 data at 0x6000.
    vtlbWrite32(0xB1000FFE, 0xDEADBEEF); // VU0 micro 0xFFC
    const u64 wide = 0x0123456789ABCDEFull;
    vtlbWrite64(0xB100BFFC, &wide); // VU1 micro 0x3FF8
    u32 word;
    std::memcpy(&word, vu + 0xFFC, 4);
    EXPECT_EQ(word, 0xDEADBEEFu);
    EXPECT_EQ(vtlbRead32(0xB1000FFE), 0xDEADBEEFu);
    EXPECT_EQ(0, std::memcmp(vu + 0x2000 + 0x3FF8, &wide, 8));
    const u8 zeros[8] = {};
    EXPECT_EQ(0, std::memcmp(vu + 0x1000, zeros, 8)) << "VU0 data memory untouched";
    EXPECT_EQ(0, std::memcmp(vu + 0x6000, zeros, 8)) << "VU1 data memory untouched";
    EXPECT_EQ(recorded(), (std::vector<std::pair<u32, u32>>{{0xFF8, 8}, {0x3FF8, 8}}));
}
