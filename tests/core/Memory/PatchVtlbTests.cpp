#include <vector>

#include "core/EeMemoryFixture.h"
#include "System/Patch.h"

namespace
{
// A device page whose byte at physical address a reads as u8(a), logging every access it sees.
struct DeviceAccess
{
    int bits;
    bool write;
    u32 addr;
    u64 value;
    bool operator==(const DeviceAccess& o) const
    {
        return bits == o.bits && write == o.write && addr == o.addr && value == o.value;
    }
};

std::vector<DeviceAccess>& deviceAccesses()
{
    static std::vector<DeviceAccess> list;
    return list;
}

u64 devicePattern(u32 addr, int bytes)
{
    u64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | u8(addr + i);
    return v;
}

template <typename T>
T TAVRO_FASTCALL deviceRead(u32 addr)
{
    deviceAccesses().push_back({int(sizeof(T) * 8), false, addr, 0});
    return T(devicePattern(addr, sizeof(T)));
}

void TAVRO_FASTCALL deviceRead64(u32 addr, u64* dest)
{
    deviceAccesses().push_back({64, false, addr, 0});
    *dest = devicePattern(addr, 8);
}

template <typename T>
void TAVRO_FASTCALL deviceWrite(u32 addr, T value)
{
    deviceAccesses().push_back({int(sizeof(T) * 8), true, addr, value});
}

void TAVRO_FASTCALL deviceWrite64(u32 addr, const u64* value)
{
    deviceAccesses().push_back({64, true, addr, *value});
}
} // namespace

// Patches reach EE memory through the real address translation: kseg0, kseg1 and the low kuseg
// all land in main RAM; an address the TLB has not mapped writes nothing.
class PatchThroughVtlbTest : public EeMemoryTest
{
};

TEST_F(PatchThroughVtlbTest, WritesMainRamThroughTheAddressSpace)
{
    const PatchEntry entries[] = {
        {1, PatchType_Word, PatchCpu_EE, 0, 0x80100000, 0x12345678},
        {1, PatchType_Short, PatchCpu_EE, 0, 0x00100010, 0xBEEF},
        {1, PatchType_Byte, PatchCpu_EE, 0, 0xA0100020, 0x5A},
        {1, PatchType_Word, PatchCpu_EE, 0, 0x20100040, 0xDEADBEEF},
    };
    for (const PatchEntry& e : entries)
        applyPatch(e);

    const u8* ram = eeMemoryBase + EeBlock::RamOffset;
    u32 word;
    std::memcpy(&word, ram + 0x100000, 4);
    EXPECT_EQ(word, 0x12345678u);
    u16 half;
    std::memcpy(&half, ram + 0x100010, 2);
    EXPECT_EQ(half, 0xBEEFu);
    EXPECT_EQ(ram[0x100020], 0x5Au);
    std::memcpy(&word, ram + 0x100040, 4);
    EXPECT_EQ(word, 0u);
}

// VU1 data memory ends the VU block. An entry crossing that page end writes its bytes inside the
// block and sends the rest through the next page's own mapping, never past the host block.
TEST_F(PatchThroughVtlbTest, PageCrossingEntriesStayInsideTheHostBlock)
{
    // A page no one may touch behind the block, so an access running past it faults.
    const uptr end = TestVuBase + TestVuSize;
    void* guard = mmap(reinterpret_cast<void*>(end), VTLB_PAGE_SIZE, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(guard, reinterpret_cast<void*>(end));

    const struct
    {
        u32 type;
        u32 address;
        u64 data;
        u8 tail[4]; // the block's last four bytes afterwards
    } cases[] = {
        {PatchType_Short, 0x1100FFFF, 0xBEEF, {0, 0, 0, 0xEF}},
        {PatchType_Word, 0x1100FFFE, 0x12345678, {0, 0, 0x78, 0x56}},
        {PatchType_Double, 0x1100FFFC, 0x1122334455667788ull, {0x88, 0x77, 0x66, 0x55}},
        {PatchType_Word, 0x1100FFFC, 0xCAFEF00D, {0x0D, 0xF0, 0xFE, 0xCA}}, // inside the page
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        std::memset(vu + TestVuSize - 4, 0, 4);
        applyPatch({1, c.type, PatchCpu_EE, 0, c.address, c.data});
        EXPECT_EQ(0, std::memcmp(vu + TestVuSize - 4, c.tail, 4));
    }
    munmap(guard, VTLB_PAGE_SIZE);
}

// A RAM page followed by a device page: an entry that fits in the device page's last bytes reaches
// it at its own width; one that crosses into it reads byte by byte first and writes only when the
// value differs.
TEST_F(PatchThroughVtlbTest, EntriesReachADevicePageAtTheirWidthUnlessTheyCrossIntoIt)
{
    const vtlbHandler id =
        vtlbRegisterHandler(genCodeBoundaryPtr<deviceRead<u8>>, genCodeBoundaryPtr<deviceRead<u16>>,
                            genCodeBoundaryPtr<deviceRead<u32>>, genCodeBoundaryPtr<deviceRead64>, nullptr,
                            genCodeBoundaryPtr<deviceWrite<u8>>, genCodeBoundaryPtr<deviceWrite<u16>>,
                            genCodeBoundaryPtr<deviceWrite<u32>>, genCodeBoundaryPtr<deviceWrite64>, nullptr);
    vtlbMapHandler(id, 0x10010000, VTLB_PAGE_SIZE);
    vtlbMapVirtual(0x70000000, 0x00100000, VTLB_PAGE_SIZE);
    vtlbMapVirtual(0x70001000, 0x10010000, VTLB_PAGE_SIZE);
    u8* const ramEnd = eeMemoryBase + EeBlock::RamOffset + 0x100FFE; // the RAM page's last two bytes

    const struct
    {
        const char* name;
        u32 type;
        u32 address;
        u64 data;
        std::vector<DeviceAccess> seen;
    } cases[] = {
        {"short in the last bytes",
         PatchType_Short,
         0x70001FFE,
         0x1234,
         {{16, false, 0x10010FFE, 0}, {16, true, 0x10010FFE, 0x1234}}},
        {"word in the last bytes",
         PatchType_Word,
         0x70001FFC,
         0x12345678,
         {{32, false, 0x10010FFC, 0}, {32, true, 0x10010FFC, 0x12345678}}},
        {"double in the last bytes",
         PatchType_Double,
         0x70001FF8,
         0x1122334455667788ull,
         {{64, false, 0x10010FF8, 0}, {64, true, 0x10010FF8, 0x1122334455667788ull}}},
        {"word already held",
         PatchType_Word,
         0x70001FFC,
         devicePattern(0x10010FFC, 4),
         {{32, false, 0x10010FFC, 0}}},
        {"crossing word already held",
         PatchType_Word,
         0x70000FFE,
         0x0100BBAA,
         {{8, false, 0x10010000, 0}, {8, false, 0x10010001, 0}}},
        {"crossing word",
         PatchType_Word,
         0x70000FFE,
         0x1234BBAA,
         {{8, false, 0x10010000, 0},
          {8, false, 0x10010001, 0},
          {8, true, 0x10010000, 0x34},
          {8, true, 0x10010001, 0x12}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ramEnd[0] = 0xAA;
        ramEnd[1] = 0xBB;
        deviceAccesses().clear();
        applyPatch({1, c.type, PatchCpu_EE, 0, c.address, c.data});
        EXPECT_EQ(deviceAccesses(), c.seen);
        EXPECT_EQ(ramEnd[0], 0xAA);
        EXPECT_EQ(ramEnd[1], 0xBB);
    }
}
