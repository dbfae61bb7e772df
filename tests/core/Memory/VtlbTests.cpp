/*
 * Drives guest memory accesses of 8 to 128 bits and checks where they land: in a host block, in a
 * registered handler, or in a logged miss. A page's virtual map entry is added to the guest
 * address; a sum with bit 31 clear is a host address, and one with bit 31 set leads to the handler
 * whose id is in the entry's low byte. The width table sends the same byte patterns through each
 * access size, and the recording handlers append what they receive to one shared list, which has
 * to be emptied before a test counts its entries. Later tests inspect the map entries directly,
 * for mirrors, range ends and the 2 GiB limit.
 */
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/EeMemoryFixture.h"
#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"

namespace
{
// Every access width as byte buffers, so one table drives all five.
struct WidthOps
{
    u32 bytes;
    // The buffer must hold as many bytes as the width and be aligned for it, because the 64 and
    // 128 bit rows cast the pointer instead of copying. Bytes16 meets both conditions.
    void (*write)(u32 addr, const u8* value);
    void (*read)(u32 addr, u8* out);
};

// Copies through memcpy, so the source needs no alignment for T and no aliasing rule is broken;
// sizeof(T) bytes must be readable.
template <typename T>
T load(const u8* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// T is usually deduced from the value, so in the width table the return type of the read function
// decides how many bytes are written.
template <typename T>
void store(u8* p, T v)
{
    std::memcpy(p, &v, sizeof(T));
}

// Widths up to 32 bits pass values, the wider ones pass pointers. The lambdas hide that
// difference, and none captures anything, which lets them convert to the plain function pointers
// of the struct.
const WidthOps widths[] = {
    {1, [](u32 a, const u8* v) { vtlbWrite8(a, v[0]); }, [](u32 a, u8* out) { out[0] = vtlbRead8(a); }},
    {2, [](u32 a, const u8* v) { vtlbWrite16(a, load<u16>(v)); },
     [](u32 a, u8* out) { store(out, vtlbRead16(a)); }},
    {4, [](u32 a, const u8* v) { vtlbWrite32(a, load<u32>(v)); },
     [](u32 a, u8* out) { store(out, vtlbRead32(a)); }},
    {8, [](u32 a, const u8* v) { vtlbWrite64(a, reinterpret_cast<const u64*>(v)); },
     [](u32 a, u8* out) { vtlbRead64(a, reinterpret_cast<u64*>(out)); }},
    {16, [](u32 a, const u8* v) { vtlbWrite128(a, reinterpret_cast<const u128*>(v)); },
     [](u32 a, u8* out) { vtlbRead128(a, reinterpret_cast<u128*>(out)); }},
};

// The alignment makes the casts to u64 and u128 pointers in the width table valid.
struct alignas(16) Bytes16
{
    u8 b[16];
};

// A step of 17 makes all 16 bytes differ, so a swapped or repeated byte shows up in a comparison.
// Seed 0x40 gives 40, 51, 62, 73 and so on; sums above 255 wrap.
Bytes16 pattern(u8 seed)
{
    Bytes16 p;
    for (int i = 0; i < 16; ++i)
        p.b[i] = static_cast<u8>(seed + i * 17);
    return p;
}

// Records what reaches the test handler.
struct Access
{
    u32 bytes;
    bool write;
    u32 addr;
    Bytes16 data;
};

// One list serves the whole process, since the handlers are plain functions with no object to
// write to. Entries stay until someone clears them.
std::vector<Access>& accesses()
{
    static std::vector<Access> list;
    return list;
}

// Each recording read returns the first sizeof(T) bytes of this pattern, so on a little-endian
// host a 16 bit read gives 0x5140 and a 32 bit read 0x73625140.
const Bytes16 handlerReadValue = pattern(0x40);

template <typename T>
T TAVRO_FASTCALL recRead(u32 addr)
{
    accesses().push_back({sizeof(T), false, addr, {}});
    return load<T>(handlerReadValue.b);
}

// Wide reads deliver their result through the destination pointer, so the width is recorded from T
// and not from anything the caller passes.
template <typename T>
void TAVRO_FASTCALL recReadWide(u32 addr, T* dest)
{
    accesses().push_back({sizeof(T), false, addr, {}});
    std::memcpy(dest, handlerReadValue.b, sizeof(T));
}

// The value is copied into the front of a zeroed buffer, so the bytes past the access width stay 0
// in the record.
template <typename T>
void TAVRO_FASTCALL recWrite(u32 addr, T value)
{
    Access a{sizeof(T), true, addr, {}};
    std::memcpy(a.data.b, &value, sizeof(T));
    accesses().push_back(a);
}

template <typename T>
void TAVRO_FASTCALL recWriteWide(u32 addr, const T* value)
{
    Access a{sizeof(T), true, addr, {}};
    std::memcpy(a.data.b, value, sizeof(T));
    accesses().push_back(a);
}

// Counts the checks that fail while it is in scope, instead of printing them.
class AssertCounter
{
public:
    // The old handler is saved before the new one replaces it, and the count restarts at 0, so
    // each counter sees only failures from its own scope.
    AssertCounter() : m_saved(AssertHandler)
    {
        reports() = 0;
        AssertHandler = [](const AssertionSite&, const wxChar*)
        {
            ++reports();
            return false;
        };
    }
    // Restoring in the destructor also covers a test that leaves early through a failed ASSERT.
    ~AssertCounter() { AssertHandler = m_saved; }
    // The count is static because the handler is a captureless lambda and cannot reach a member of
    // this object. Two counters alive together would therefore share it.
    static int& reports()
    {
        static int count;
        return count;
    }

private:
    AssertHandlerFn* m_saved;
};

// The arguments run from 8 to 128 bits, reads first and writes after. Each call uses up one more
// handler id.
vtlbHandler registerRecorder()
{
    return vtlbRegisterHandler(genCodeBoundaryPtr<recRead<u8>>, genCodeBoundaryPtr<recRead<u16>>,
                               genCodeBoundaryPtr<recRead<u32>>, genCodeBoundaryPtr<recReadWide<u64>>,
                               genCodeBoundaryPtr<recReadWide<u128>>, genCodeBoundaryPtr<recWrite<u8>>,
                               genCodeBoundaryPtr<recWrite<u16>>, genCodeBoundaryPtr<recWrite<u32>>,
                               genCodeBoundaryPtr<recWriteWide<u64>>, genCodeBoundaryPtr<recWriteWide<u128>>);
}
} // namespace

class VtlbTest : public EeMemoryTest
{
protected:
    void SetUp() override
    {
        EeMemoryTest::SetUp();
        // The list outlives a test, so without this the next test would find the accesses of the
        // previous one.
        accesses().clear();
    }

    u8* scratch() const { return eeMemoryBase + EeBlock::ScratchOffset; }
};

// Each address is a multiple of 16, so even the 128 bit access is aligned. Those ending in FF0 use
// exactly the last 16 bytes of a page, and 0x81FFFFF0 the last 16 of the 32 MiB RAM.
TEST_F(VtlbTest, EveryWidthReachesTheHostMemoryBehindEachRegion)
{
    // The scratchpad has no virtual mapping at the start of a test; without this call the accesses
    // at 0x70003FF0 would be TLB misses.
    vtlbMapVirtualBuffer(0x70000000, scratch());
    const struct
    {
        const char* name;
        u32 vaddr;
        u8* host;
    } regions[] = {
        {"RAM, KUSEG", 0x00012340, ram(0x12340)},
        {"RAM end, KSEG0", 0x81FFFFF0, ram(0x1FFFFF0)},
        {"RAM start, KSEG1", 0xA0000000, ram(0)},
        {"scratchpad through its TLB buffer", 0x70003FF0, scratch() + 0x3FF0},
        {"ROM", 0xBFC00100, eeMemoryBase + EeBlock::RomOffset + 0x100},
        {"ROM1", 0xBE000010, eeMemoryBase + EeBlock::Rom1Offset + 0x10},
        {"ROM2", 0xBE400020, eeMemoryBase + EeBlock::Rom2Offset + 0x20},
        {"EROM", 0xBE040030, eeMemoryBase + EeBlock::EromOffset + 0x30},
        {"IOP RAM", 0xBC000040, iop + 0x40},
        {"VU0 data", 0xB1004010, vu + 0x1000 + 0x10},
        {"VU1 data", 0xB100FFF0, vu + 0x6000 + 0x3FF0},
    };
    for (const auto& r : regions)
    {
        for (const WidthOps& w : widths)
        {
            SCOPED_TRACE(testing::Message() << r.name << ", " << w.bytes * 8 << " bits");
            // Writing and reading use different seeds, so the read cannot pass on bytes left by
            // the write. At 4 bytes the write stores 04 15 26 37, and the host then holds 84 95 A6
            // B7.
            const Bytes16 written = pattern(static_cast<u8>(w.bytes));
            w.write(r.vaddr, written.b);
            EXPECT_EQ(0, std::memcmp(r.host, written.b, w.bytes));

            const Bytes16 stored = pattern(static_cast<u8>(0x80 + w.bytes));
            // The second half goes the other way: the host memory is filled directly, and the
            // guest read has to find it.
            std::memcpy(r.host, stored.b, w.bytes);
            Bytes16 read = {};
            w.read(r.vaddr, read.b);
            EXPECT_EQ(0, std::memcmp(read.b, stored.b, w.bytes));
        }
    }
    // A TLB miss leaves an entry in this log, so an empty log shows that no region fell through to
    // the miss handler.
    EXPECT_TRUE(calls().empty());
}

// The handler is installed on the physical page first and the virtual page is mapped onto it
// afterwards. The handler must then see the physical address: 0xB0010FF0 lies 0xFF0 into its page
// and arrives as 0x10010FF0.
TEST_F(VtlbTest, EveryWidthReachesAHandlerWithThePhysicalAddress)
{
    const vtlbHandler id = registerRecorder();
    vtlbMapHandler(id, 0x10010000, VTLB_PAGE_SIZE);
    vtlbMapVirtual(0xB0010000, 0x10010000, VTLB_PAGE_SIZE);

    for (const WidthOps& w : widths)
    {
        SCOPED_TRACE(testing::Message() << w.bytes * 8 << " bits");
        // Clearing for each width keeps the write at index 0 and the read at index 1.
        accesses().clear();
        const Bytes16 value = pattern(static_cast<u8>(w.bytes));
        w.write(0xB0010FF0, value.b);
        Bytes16 read = {};
        w.read(0xB0010FF0, read.b);

        // This has to be an ASSERT, because the next lines index both entries.
        ASSERT_EQ(accesses().size(), 2u);
        const Access& wr = accesses()[0];
        EXPECT_TRUE(wr.write);
        EXPECT_EQ(wr.bytes, w.bytes);
        EXPECT_EQ(wr.addr, 0x10010FF0u);
        EXPECT_EQ(0, std::memcmp(wr.data.b, value.b, w.bytes));
        const Access& rd = accesses()[1];
        EXPECT_FALSE(rd.write);
        EXPECT_EQ(rd.bytes, w.bytes);
        EXPECT_EQ(rd.addr, 0x10010FF0u);
        EXPECT_EQ(0, std::memcmp(read.b, handlerReadValue.b, w.bytes));
    }
}

// The null region reads zeros at every width; the default physical handler reads 0 at 8/16/32 bits
// and leaves a wide destination alone. Both drop writes and log nothing.
TEST_F(VtlbTest, NullAndDefaultPhysicalPagesReadZeroAndDropWrites)
{
    const struct
    {
        const char* name;
        u32 vaddr;
        // Matters for 64 and 128 bits only: true when the destination is filled with zeros, false
        // when it is left as it was.
        bool wideReadsZero;
    } cases[] = {
        {"null region, KSEG0", 0x83000000, true},    {"null region end, KUSEG", 0x0FFFFFF0, true},
        {"unclaimed 0x10010000", 0xB0010000, false}, {"unclaimed 0x11010000", 0x91010000, false},
        {"unclaimed 0x12010000", 0x92010000, false},
    };
    for (const auto& c : cases)
    {
        for (const WidthOps& w : widths)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", " << w.bytes * 8 << " bits");
            // The first byte of this pattern is 1, so a write that was wrongly kept would show as
            // a nonzero byte at each width.
            const Bytes16 value = pattern(1);
            w.write(c.vaddr, value.b);
            Bytes16 read;
            // The filler tells a destination that was written with zeros from one that was not
            // touched.
            std::memset(read.b, 0xEE, sizeof(read.b));
            w.read(c.vaddr, read.b);
            // Reads up to 32 bits return a value, and that value is 0 in both kinds of page. A
            // wide read has either cleared the buffer or left 0xEE in it.
            const u8 expected = (w.bytes <= 4 || c.wideReadsZero) ? 0 : 0xEE;
            for (u32 i = 0; i < w.bytes; ++i)
                EXPECT_EQ(read.b[i], expected) << "byte " << i;
        }
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(VtlbTest, SegmentsAndDeviceWindowsMirrorTheirMemory)
{
    *ram(0x123456) = 0x77;
    // The three bases are views of the same physical address, so one byte stored in host RAM must
    // appear at 0x00123456, 0x80123456 and 0xA0123456.
    for (u32 base : {0x00000000u, 0x80000000u, 0xA0000000u})
        EXPECT_EQ(vtlbRead8(base + 0x123456), 0x77) << std::hex << base;
    for (u32 addr : {0xBFC00000u, 0x9FC00000u, 0x1FC00000u})
        EXPECT_EQ(vtlbRead32(addr), testRomWord(0)) << std::hex << addr;

    const struct
    {
        u32 first;
        u32 mirror;
    } mirrors[] = {
        {0x11004000, 0x11005000},                           // VU0 data repeats every 4 KiB
        {0x11004000, 0x11007000}, {0x11000010, 0x11003010}, // VU0 micro memory repeats four times
        {0x1C000020, 0x1C200020},                           // IOP RAM repeats over its 8 MiB window
        {0x1C1FFFF0, 0x1C7FFFF0},
    };
    for (const auto& m : mirrors)
    {
        SCOPED_TRACE(testing::Message() << std::hex << m.first << " / " << m.mirror);
        // Physical addresses are reached through KSEG1, and the low half of the value comes from
        // the address: 0x1C000020 is written at 0xBC000020 as 0xCAFE0020, then read back at
        // 0xBC200020.
        vtlbWrite32(0xA0000000 | m.first, 0xCAFE0000 | (m.first & 0xFFFF));
        EXPECT_EQ(vtlbRead32(0xA0000000 | m.mirror), vtlbRead32(0xA0000000 | m.first));
    }
    // The IOP window never reaches past the IOP block.
    EXPECT_EQ(vtlbPhysicalMap.entries[0x1C7FF], vtlbPhysicalMap.entries[0x1C1FF]);
}

TEST_F(VtlbTest, UnmappedVirtualPagesLogTheMissAndReadZero)
{
    // The miss message includes the program counter, so it gets a known value before the first
    // access.
    cpuRegs.pc = 0x00001234;
    EXPECT_EQ(vtlbRead32(0x30000000), 0u);
    vtlbWrite16(0x30000010, 0x1234);
    // A wide miss has no return value to set to zero. The destination keeps its old content, which
    // the nonzero start value makes visible.
    u64 wide = 0x1122334455667788ull;
    vtlbRead64(0xC0000008, &wide);
    EXPECT_EQ(wide, 0x1122334455667788ull);

    const std::wstring text = consoleText();
    EXPECT_NE(text.find(L"(EE pc:00001234) TLB Miss, addr=0x30000000 [load]"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"(EE pc:00001234) TLB Miss, addr=0x30000010 [store]"), std::wstring::npos) << text;
    // Kernel-half misses reach the handler with bit 31 cleared.
    EXPECT_NE(text.find(L"TLB Miss, addr=0x40000008 [load]"), std::wstring::npos) << text;
    EXPECT_EQ(cpuRegs.CP0.Cause, 0u) << "the default miss raises no guest exception";
}

TEST_F(VtlbTest, TlbMappingsReachRamAndUnmappedPhysicalAddresses)
{
    // Shows that the page starts unmapped, so the later successful read must come from the
    // mapping. The miss it logs is cleared before the log is checked again.
    EXPECT_EQ(vtlbRead32(0x70000000), 0u);
    EXPECT_FALSE(calls().empty());
    calls().clear();

    store<u32>(ram(0x100000), 0x600DF00D);
    vtlbMapVirtual(0x70000000, 0x00100000, VTLB_PAGE_SIZE);
    EXPECT_EQ(vtlbRead32(0x70000000), 0x600DF00Du);
    EXPECT_TRUE(calls().empty());

    // These three pages map to physical addresses beyond the physical map. The accesses below use
    // the offsets 4, 8 and 0xC, so each log line can be traced to its page.
    vtlbMapVirtual(0x70001000, 0x30000000, VTLB_PAGE_SIZE); // id 2
    vtlbMapVirtual(0x70002000, 0xB0000000, VTLB_PAGE_SIZE); // id 3, bit 31 dropped
    vtlbMapVirtual(0x70003000, 0x20000000, VTLB_PAGE_SIZE); // the first address past the physical map
    // The sum is formed in u32, where wrapping is defined. For 0x70003000 it must be 0x80000000 |
    // 0x20000000 plus the handler id, so the entry itself is 0x2FFFD000 plus that id.
    const u32 sum = 0x70003000 + static_cast<u32>(vtlbVirtualMap->entries[0x70003]);
    ASSERT_EQ(sum, VTLB_HANDLER_FLAG | 0x20000000 | VTLB_UNMAPPED_PHYS);
    vtlbRead8(0x70001004);
    vtlbWrite8(0x70002008, 1);
    vtlbRead8(0x7000300C);
    const std::wstring text = consoleText();
    EXPECT_NE(text.find(L"addr=0x30000004 [load]"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"addr=0x30000008 [store]"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"addr=0x2000000c [load]"), std::wstring::npos) << text;

    // After unmapping, the miss reports the virtual address 0x70000000 again, not the physical
    // 0x00100000 the page had been mapped to.
    vtlbUnmapVirtual(0x70000000, VTLB_PAGE_SIZE);
    calls().clear();
    EXPECT_EQ(vtlbRead32(0x70000000), 0u);
    EXPECT_NE(consoleText().find(L"addr=0x70000000 [load]"), std::wstring::npos);
}

// Every byte of every virtual page reaches host memory inside a guest block or a registered
// handler; the last bytes of the address space included, where the id would carry into bit 31.
TEST_F(VtlbTest, EveryVirtualPageReachesGuestMemoryOrAHandler)
{
    vtlbMapVirtualBuffer(0x70000000, scratch());
    // Both mappings end up at physical 0x7FFFF000, the highest page once bit 31 is dropped. With
    // the handler flag set, adding offset 0xFFF and the id there would overflow 32 bits and look
    // like a host address.
    vtlbMapVirtual(0x7FFFF000, 0xFFFFF000, VTLB_PAGE_SIZE);
    vtlbMapVirtual(0x7FFFE000, 0x7FFFF000, VTLB_PAGE_SIZE);
    const struct
    {
        uptr begin, end;
    } blocks[] = {
        {reinterpret_cast<uptr>(eeMemoryBase), reinterpret_cast<uptr>(eeMemoryBase) + EeBlock::Size},
        {TestIopBase, TestIopBase + TestIopSize},
        {TestVuBase, TestVuBase + TestVuSize},
    };
    // Host addresses must stay below 2 GiB, because bit 31 of the sum is what marks a handler.
    for (const auto& b : blocks)
        ASSERT_LE(b.end, 0x80000000u);
    const struct
    {
        u32 offset, size;
    } eeRegions[] = {
        {EeBlock::RamOffset, EeBlock::RamSize},           {EeBlock::ScratchOffset, EeBlock::ScratchSize},
        {EeBlock::RomOffset, EeBlock::RomSize},           {EeBlock::Rom1Offset, EeBlock::Rom1Size},
        {EeBlock::Rom2Offset, EeBlock::Rom2Size},         {EeBlock::EromOffset, EeBlock::EromSize},
        {EeBlock::ZeroReadOffset, EeBlock::ZeroPageSize}, {EeBlock::ZeroWriteOffset, EeBlock::ZeroPageSize},
    };
    for (const auto& r : eeRegions)
    {
        EXPECT_LT(reinterpret_cast<uptr>(eeMemoryBase + r.offset), 0x80000000u);
        EXPECT_LT(reinterpret_cast<uptr>(eeMemoryBase + r.offset + r.size - 1), 0x80000000u);
    }

    u32 bad = 0;
    for (u32 page = 0; page < VTLB_VMAP_ITEMS; ++page)
    {
        const u32 entry = static_cast<u32>(vtlbVirtualMap->entries[page]);
        // Checking the first and last byte is enough to expose a carry, since the sum grows by one
        // for each byte of the page.
        for (u32 offset : {0u, VTLB_PAGE_MASK})
        {
            const u32 vaddr = (page << VTLB_PAGE_BITS) | offset;
            const u32 sum = vaddr + entry;
            bool ok;
            // The sign bit picks the case. In the handler case the id is taken from the entry,
            // because the sum also contains the page offset: id 2 with offset 0xFFF would leave
            // 0x01 in the low byte.
            if (static_cast<s32>(sum) >= 0)
            {
                ok = false;
                for (const auto& b : blocks)
                    ok |= sum >= b.begin && sum < b.end;
            }
            else
                ok = (entry & 0xFF) < vtlbHandlerCount();
            // Each bad address is counted, but only the first five are printed, so a broken map
            // does not flood the output.
            if (!ok && bad++ < 5)
                ADD_FAILURE() << std::hex << "vaddr " << vaddr << " -> " << sum;
        }
    }
    EXPECT_EQ(bad, 0u);

    // The topmost handled page is reported one page lower.
    for (u32 vaddr : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x7FFFEFFFu})
        EXPECT_EQ(vtlbRead8(vaddr), 0u);
    const std::wstring text = consoleText();
    size_t lines = 0;
    for (size_t at = text.find(L"addr=0x7fffefff [load]"); at != std::wstring::npos;
         at = text.find(L"addr=0x7fffefff [load]", at + 1))
        ++lines;
    // One line per read. 0xFFFFFFFF loses bit 31, and the other two addresses are mapped to
    // physical 0x7FFFF000, so all three are reported as 0x7fffefff.
    EXPECT_EQ(lines, 3u) << text;
}

// The handler table takes boundaries only: a plain routine neither converts to a slot's type nor
// makes one, so registering it does not compile.
using PlainRead8 = u8(TAVRO_FASTCALL*)(u32);
using PlainWrite128 = void(TAVRO_FASTCALL*)(u32, const u128*);
// Checks implicit and explicit conversion separately, so a constructor marked explicit would be
// caught too.
static_assert(!std::is_convertible_v<PlainRead8, vtlbMemR8FP> &&
              !std::is_constructible_v<vtlbMemR8FP, PlainRead8>);
static_assert(!std::is_convertible_v<PlainWrite128, vtlbMemW128FP> &&
              !std::is_constructible_v<vtlbMemW128FP, PlainWrite128>);
static_assert(!std::is_invocable_v<decltype(vtlbRegisterHandler), PlainRead8, std::nullptr_t, std::nullptr_t,
                                   std::nullptr_t, std::nullptr_t, std::nullptr_t, std::nullptr_t,
                                   std::nullptr_t, std::nullptr_t, std::nullptr_t>);
// The counterpart of the check above: the same call with a boundary as first argument is accepted,
// so the refusal is due to the plain routine and not to the number or type of the other arguments.
static_assert(
    std::is_invocable_v<decltype(vtlbRegisterHandler), decltype(genCodeBoundaryPtr<recRead<u8>>),
                        std::nullptr_t, std::nullptr_t, std::nullptr_t, std::nullptr_t, std::nullptr_t,
                        std::nullptr_t, std::nullptr_t, std::nullptr_t, std::nullptr_t>);

TEST_F(VtlbTest, RegistrationFillsDefaultsAndIsBounded)
{
    // Ids are handed out in order, so the current count is also the next id.
    const u32 before = vtlbHandlerCount();
    EXPECT_GT(before, static_cast<u32>(VTLB_DEFAULT_PHYS)) << "the fixed ids come first";

    // Only the 32 bit read is supplied; the null arguments must be replaced by defaults that read
    // 0 and drop writes.
    const vtlbHandler id = vtlbRegisterHandler(nullptr, nullptr, genCodeBoundaryPtr<recRead<u32>>, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(id, before);
    EXPECT_EQ(vtlbHandlerCount(), before + 1);
    vtlbMapHandler(id, 0x10010000, VTLB_PAGE_SIZE);
    vtlbMapVirtual(0xB0010000, 0x10010000, VTLB_PAGE_SIZE);
    EXPECT_EQ(vtlbRead16(0xB0010002), 0u);
    EXPECT_EQ(vtlbRead32(0xB0010004), load<u32>(handlerReadValue.b));
    vtlbWrite32(0xB0010004, 5);
    // Of the three accesses only the 32 bit read reached a recorder.
    EXPECT_EQ(accesses().size(), 1u);

    // Reassigning an id takes effect on pages already mapped to it.
    vtlbReassignHandler(id, nullptr, genCodeBoundaryPtr<recRead<u16>>, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(vtlbRead16(0xB0010002), load<u16>(handlerReadValue.b));
    // Reassignment replaces the whole set: the null for 32 bits puts the default back instead of
    // keeping the earlier recorder.
    EXPECT_EQ(vtlbRead32(0xB0010004), 0u);

    // An id not handed out yet is refused and its slot left alone.
    {
        const AssertCounter counter;
        const vtlbHandler next = vtlbHandlerCount();
        // The slot is copied beforehand so that a refused call can be shown to have changed
        // nothing.
        const vtlbMemR8FP slot = vtlbHandlerTable.read8[next];
        vtlbReassignHandler(next, genCodeBoundaryPtr<recRead<u8>>, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(AssertCounter::reports(), 1);
        EXPECT_EQ(vtlbHandlerTable.read8[next], slot);
        EXPECT_EQ(vtlbHandlerCount(), next);
    }

    // This comes last because it uses up the remaining ids. The failed request after it must leave
    // the count at the limit.
    while (vtlbHandlerCount() < VTLB_HANDLER_ITEMS)
        vtlbNewHandler();
    EXPECT_THROW(vtlbNewHandler(), Exception::RuntimeError);
    EXPECT_EQ(vtlbHandlerCount(), VTLB_HANDLER_ITEMS);
}

// A physical map entry for host memory holds the host address of its page, so mirrors can be
// compared by entry without any access.
TEST_F(VtlbTest, MapBlockRepeatsTheHostBlockEveryMirror)
{
    // The mirror is one page and the range four, so all four entries name the same host page.
    vtlbMapBlock(VTLB_PAGE_SIZE, 0x4000, ram(0x5000), 0x10010000);
    for (u32 page = 0x10010; page < 0x10014; ++page)
        EXPECT_EQ(vtlbPhysicalMap.entries[page], static_cast<s32>(reinterpret_cast<uptr>(ram(0x5000))));

    // With a two-page mirror, six pages alternate between the two host pages three times.
    vtlbMapBlock(0x2000, 0x6000, ram(0x8000), 0x10020000);
    const u32 expected[] = {0x8000, 0x9000, 0x8000, 0x9000, 0x8000, 0x9000};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(vtlbPhysicalMap.entries[0x10020 + i],
                  static_cast<s32>(reinterpret_cast<uptr>(ram(expected[i]))));
}

// Where a range stops: after a partial mirror, a partial last page, or a host block that ends
// exactly at 2 GiB; one byte past 2 GiB is refused.
TEST_F(VtlbTest, MapBlockStopsAtTheEndOfTheRange)
{
    // Taken from a page outside the mapped ranges and used as a marker for entries that the call
    // must not change.
    const s32 untouched = vtlbPhysicalMap.entries[0x100FF];
    const struct
    {
        const char* name;
        // A mirror of 0 means the block does not repeat. A range of 0x1800 still takes two pages,
        // as the partial last page is mapped whole. In the last case 0x7FFFF000 + 0x1001 ends at
        // 0x80000001, so the call reports once and maps nothing.
        u32 mirror, range;
        uptr host;
        std::vector<u32> pages; // host offsets of the pages from 0x100F0000 on; the next keeps its entry
        int reports;
    } cases[] = {
        {"range of one and a half mirrors",
         0x2000,
         0x3000,
         reinterpret_cast<uptr>(ram(0xC000)),
         {0, 0x1000, 0},
         0},
        {"partial last page", 0, 0x1800, reinterpret_cast<uptr>(ram(0xE000)), {0, 0x1000}, 0},
        {"block ending at 2 GiB", 0, 0x2000, VTLB_HANDLER_FLAG - 0x2000, {0, 0x1000}, 0},
        {"block ending one byte past 2 GiB", 0, 0x1001, VTLB_HANDLER_FLAG - 0x1000, {}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Puts the marker back in all 16 pages, so that entries from the previous case cannot
        // satisfy this one.
        for (u32 page = 0x100F0; page <= 0x100FF; ++page)
            vtlbPhysicalMap.entries[page] = untouched;
        const AssertCounter counter;
        // The entries are only compared, never followed, so the host address need not be backed by
        // memory.
        vtlbMapBlock(c.mirror, c.range, reinterpret_cast<void*>(c.host), 0x100F0000);
        EXPECT_EQ(AssertCounter::reports(), c.reports);
        for (size_t i = 0; i < c.pages.size(); ++i)
            EXPECT_EQ(vtlbPhysicalMap.entries[0x100F0 + i], static_cast<s32>(c.host + c.pages[i]))
                << "page " << i;
        // Checks the page right after the range. For the refused block the list is empty, so this
        // is the first page.
        EXPECT_EQ(vtlbPhysicalMap.entries[0x100F0 + c.pages.size()], untouched);
    }
}
