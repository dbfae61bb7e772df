/*
 * Checks the memory-access code emitted for the EE recompiler against the plain C++ accessors.
 * Each case seeds the same memory and registers, runs the access both ways, and turns everything
 * observable (result, memory, handler calls, console text, raised miss) into one string to
 * compare. Generated routines are written over one another at the start of a shared code cache and
 * entered through the gate, which also lets a miss raised inside them reach the test. Other tests
 * pin the emitted instructions as disassembly, where register choice or layout matters and not
 * just the result.
 */
#include "x86/VtlbRecompiler.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Disassembly.h"
#include "core/EeMemoryFixture.h"
#include "Hw/Hw.h"
#include "EE/R5900Exceptions.h"
#include "System/Config.h"
#include "HeldRegisters.h"
#include "TestCodeCache.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/RegisterAllocator.h"

namespace
{
// Aligned because 128-bit accesses may use MOVAPS, which faults on an unaligned address.
struct alignas(16) Bytes16
{
    u8 b[16];
};

// What a generated routine starts from and leaves behind.
struct alignas(16) RoutineIo
{
    u32 addr;
    u32 edx;
    u32 eax;
    u32 edxAfter;
};
// A global, since the emitted code reads and writes its fields through absolute addresses.
RoutineIo io;
// The value of wide writes, the destination of wide reads.
Bytes16 wide;

// Lower case without prefix or leading zeros, the way the disassembler spells numbers, so it can
// be spliced into expected text.
std::string hex(u64 v)
{
    char buf[24];
    std::snprintf(buf, sizeof(buf), "%llx", static_cast<unsigned long long>(v));
    return buf;
}

// Goes nibble by nibble to keep two digits for each byte: 0x05 gives "05", where hex alone would
// give "5".
std::string hexBytes(const u8* p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += hex(p[i] >> 4) + hex(p[i] & 15);
    return s;
}

// What reached the test handlers, in order.
std::vector<std::string> handled;

// The value depends on the address, so a wrong address shows in the result as well as in the log.
// At 0x10010450 the low byte is 0x88 ^ 0x50 = 0xD8, which is negative and so also tests sign
// extension.
template <typename T>
T TAVRO_FASTCALL testRead(u32 addr)
{
    handled.push_back("r" + std::to_string(sizeof(T) * 8) + " " + hex(addr));
    return static_cast<T>(0xF1E2D3C4B5A69788ull ^ addr);
}

// Reads of 64 and 128 bits deliver their value through a pointer instead of returning it. At an
// address ending in 0x50 the first byte is 0xA0 ^ 0x50 = 0xF0.
template <typename T>
void TAVRO_FASTCALL testReadWide(u32 addr, T* dest)
{
    handled.push_back("r" + std::to_string(sizeof(T) * 8) + " " + hex(addr));
    u8* d = reinterpret_cast<u8*>(dest);
    for (size_t i = 0; i < sizeof(T); ++i)
        d[i] = static_cast<u8>(0xA0 + i * 3) ^ static_cast<u8>(addr);
}

template <typename T>
void TAVRO_FASTCALL testWrite(u32 addr, T value)
{
    handled.push_back("w" + std::to_string(sizeof(T) * 8) + " " + hex(addr) + "=" + hex(value));
}

// Logs the bytes in memory order, unlike testWrite, which logs the value as a number.
template <typename T>
void TAVRO_FASTCALL testWriteWide(u32 addr, const T* value)
{
    handled.push_back("w" + std::to_string(sizeof(T) * 8) + " " + hex(addr) + "=" +
                      hexBytes(reinterpret_cast<const u8*>(value), sizeof(T)));
}

// Miss handlers that raise the miss as an exception, as a guest TLB model would.
template <typename T>
T TAVRO_FASTCALL raiseMissRead(u32 addr)
{
    throw R5900Exception::TLBMiss(addr, false);
}

template <typename T>
void TAVRO_FASTCALL raiseMissReadWide(u32 addr, T*)
{
    throw R5900Exception::TLBMiss(addr, false);
}

// The value is ignored, so instantiating this with a pointer type also provides the 64-bit and
// 128-bit forms.
template <typename T>
void TAVRO_FASTCALL raiseMissWrite(u32 addr, T)
{
    throw R5900Exception::TLBMiss(addr, true);
}

struct Op
{
    const char* name;
    u32 width;
    bool write;
    bool sign;

    // These reads return in eax. Wider ones store through the address in edx and leave nothing
    // meaningful in eax.
    bool scalarRead() const { return !write && width <= 32; }
};

// The tests pick entries by index, such as ops[0] for the signed byte read and ops[9] for write32,
// so the order must stay as it is.
const Op ops[] = {
    {"read8 signed", 8, false, true},   {"read8 unsigned", 8, false, false},
    {"read16 signed", 16, false, true}, {"read16 unsigned", 16, false, false},
    {"read32", 32, false, false},       {"read64", 64, false, false},
    {"read128", 128, false, false},     {"write8", 8, true, false},
    {"write16", 16, true, false},       {"write32", 32, true, false},
    {"write64", 64, true, false},       {"write128", 128, true, false},
};

struct Page
{
    const char* name;
    u32 vaddr;
    u8* host; // null for handler pages
};

// objdump's spelling of a 32-bit displacement beside an index register.
std::string signedDisp(const void* p)
{
    // A displacement with the top bit set is printed as negative: 0xF7001000 comes out as
    // -0x8fff000.
    const u32 d = static_cast<u32>(reinterpret_cast<uptr>(p));
    return static_cast<s32>(d) < 0 ? "-0x" + hex(0u - d) : "+0x" + hex(d);
}

constexpr u32 TestHandlerPhys = 0x10010000; // a page no region claims
// Twice the widest access, so a write that runs past its 16 bytes shows up in the memory part of
// the outcome.
constexpr u32 SeedBytes = 32;

class VtlbRecompilerTest : public EeMemoryTest
{
protected:
    GeneratedCodeGate gate;
    u8* code = nullptr;
    std::vector<Page> pages;
    u32 savedSpeedhacks = 0;

    void SetUp() override
    {
        EeMemoryTest::SetUp();
        // Both masks name the slots left free. All eight of each kind are free here, and the tests
        // that need scarcity narrow them.
        holdRegistersExcept(0xFF, 0xFF);
        savedSpeedhacks = emuConfig.Speedhacks.bitset;
        code = testCodeCache();
        ASSERT_NE(code, nullptr);

        // One handler for the five widths, reads before writes. The 64-bit and 128-bit entries
        // take the forms that pass the value by pointer.
        const vtlbHandler id = vtlbRegisterHandler(
            genCodeBoundaryPtr<testRead<u8>>, genCodeBoundaryPtr<testRead<u16>>,
            genCodeBoundaryPtr<testRead<u32>>, genCodeBoundaryPtr<testReadWide<u64>>,
            genCodeBoundaryPtr<testReadWide<u128>>, genCodeBoundaryPtr<testWrite<u8>>,
            genCodeBoundaryPtr<testWrite<u16>>, genCodeBoundaryPtr<testWrite<u32>>,
            genCodeBoundaryPtr<testWriteWide<u64>>, genCodeBoundaryPtr<testWriteWide<u128>>);
        vtlbMapHandler(id, TestHandlerPhys, VTLB_PAGE_SIZE);
        // Unmapped user pages raise the miss; kernel ones keep the logging handlers.
        vtlbReassignHandler(
            VTLB_UNMAPPED_USER, genCodeBoundaryPtr<raiseMissRead<u8>>, genCodeBoundaryPtr<raiseMissRead<u16>>,
            genCodeBoundaryPtr<raiseMissRead<u32>>, genCodeBoundaryPtr<raiseMissReadWide<u64>>,
            genCodeBoundaryPtr<raiseMissReadWide<u128>>, genCodeBoundaryPtr<raiseMissWrite<u8>>,
            genCodeBoundaryPtr<raiseMissWrite<u16>>, genCodeBoundaryPtr<raiseMissWrite<u32>>,
            genCodeBoundaryPtr<raiseMissWrite<const u64*>>, genCodeBoundaryPtr<raiseMissWrite<const u128*>>);

        u8* const scratch = eeMemoryBase + EeBlock::ScratchOffset;
        u8* const zeroRead = eeMemoryBase + EeBlock::ZeroReadOffset;
        u8* const zeroWrite = eeMemoryBase + EeBlock::ZeroWriteOffset;
        // These buffers get virtual addresses of their own, so that the comparison also reaches
        // the scratchpad and the two zero pages by the direct path.
        vtlbMapVirtualBuffer(0x70000000, scratch);
        vtlbMapVirtualBuffer(0x70010000, zeroRead);
        vtlbMapVirtualBuffer(0x70020000, zeroWrite);
        // Reached with the maps above rebuilt into the virtual map.
        vtlbMapVirtual(0xB0010000, TestHandlerPhys, VTLB_PAGE_SIZE);

        // Tests refer to these by position: 0 is plain RAM, 8 the test handler, 9 the miss that is
        // logged and 10 the miss that is raised. The first seven have host memory behind them; the
        // others go through handlers.
        pages = {
            {"RAM through KSEG0", 0x80012340, ram(0x12340)},
            {"RAM through KUSEG", 0x00012350, ram(0x12350)},
            {"RAM through KSEG1", 0xA0012360, ram(0x12360)},
            {"scratchpad", 0x70000120, scratch + 0x120},
            {"ROM", 0xBFC00100, eeMemoryBase + EeBlock::RomOffset + 0x100},
            {"zero-read page", 0x70010200, zeroRead + 0x200},
            {"zero-write page", 0x70020300, zeroWrite + 0x300},
            {"null page", 0x82000010, nullptr},
            {"test handler page", 0xB0010450, nullptr},
            {"unmapped, logged miss", 0xC0000470, nullptr},
            {"unmapped, raised miss", 0x30000480, nullptr},
        };
        calls().clear();
    }

    // Frees all register slots again, since the copy tests leave some or all of them held.
    void TearDown() override
    {
        emuConfig.Speedhacks.bitset = savedSpeedhacks;
        holdRegistersExcept(0xFF, 0xFF);
        EeMemoryTest::TearDown();
    }

    // The same starting state for every run of a case.
    void prepare(const Page& page, const Op& op)
    {
        // The first byte is 0x81 and the first halfword 0xA681, both negative, so signed and
        // unsigned reads give different results.
        if (page.host)
            for (u32 i = 0; i < SeedBytes; ++i)
                page.host[i] = static_cast<u8>(0x81 + i * 37);
        // Writes get a pattern in which no byte repeats (c3, ce, d9 and so on). Reads get a filler
        // of 0x5A, so that bytes the read fails to store stand out.
        for (int i = 0; i < 16; ++i)
            wide.b[i] = static_cast<u8>(op.write ? 0xC3 + i * 11 : 0x5A);
        // edx carries the value of a narrow write and otherwise the address of the wide buffer. A
        // narrow read has no use for it, but the routine must still leave it unchanged.
        io = {page.vaddr,
              op.width <= 32 && op.write ? 0x8C7B6A59u : static_cast<u32>(reinterpret_cast<uptr>(&wide)), 0,
              0};
        handled.clear();
        calls().clear();
    }

    // Builds the string that two runs are compared by. Parts that mean nothing for an access are
    // left out: eax unless it is a narrow read, the destination unless it is a wide read, memory
    // unless the page has host memory.
    std::string outcome(const Page& page, const Op& op, u32 eax, const std::string& raised)
    {
        std::string s = "raised: " + raised;
        if (op.scalarRead())
            s += "\neax: " + hex(eax);
        if (!op.write && op.width > 32)
            s += "\ndestination: " + hexBytes(wide.b, op.width / 8);
        if (page.host)
            s += "\nmemory: " + hexBytes(page.host, SeedBytes);
        for (const std::string& h : handled)
            s += "\nhandler: " + h;
        // Each wide character is narrowed on its own, which keeps ASCII text intact.
        const std::wstring console = consoleText();
        s += "\nconsole: " + std::string(console.begin(), console.end());
        return s;
    }

    static std::string describe(const R5900Exception::TLBMiss& e)
    {
        return std::string("TLB miss ") + (e.OnWrite ? "store " : "load ") + hex(e.Address);
    }

    // The reference run, through the C++ accessors.
    std::string runCpp(const Page& page, const Op& op)
    {
        prepare(page, op);
        const u32 a = page.vaddr;
        // Stays 0 when the read raises a miss. The generated run agrees, because prepare zeroes
        // io.eax and the routine is left before it stores eax.
        u32 eax = 0;
        std::string raised;
        try
        {
            if (!op.write)
            {
                switch (op.width)
                {
                    case 8:
                        // Going through s8 extends the sign: 0x81 becomes 0xFFFFFF81, while the
                        // unsigned read gives 0x81.
                        eax = op.sign ? static_cast<u32>(static_cast<s8>(vtlbRead8(a))) : vtlbRead8(a);
                        break;
                    case 16:
                        eax = op.sign ? static_cast<u32>(static_cast<s16>(vtlbRead16(a))) : vtlbRead16(a);
                        break;
                    case 32:
                        eax = vtlbRead32(a);
                        break;
                    case 64:
                        vtlbRead64(a, reinterpret_cast<u64*>(wide.b));
                        break;
                    default:
                        vtlbRead128(a, reinterpret_cast<u128*>(wide.b));
                        break;
                }
            }
            else
            {
                switch (op.width)
                {
                    case 8:
                        // Takes the low byte, 0x59 of 0x8C7B6A59, as a byte store from edx does.
                        vtlbWrite8(a, static_cast<u8>(io.edx));
                        break;
                    case 16:
                        vtlbWrite16(a, static_cast<u16>(io.edx));
                        break;
                    case 32:
                        vtlbWrite32(a, io.edx);
                        break;
                    case 64:
                        vtlbWrite64(a, reinterpret_cast<const u64*>(wide.b));
                        break;
                    default:
                        vtlbWrite128(a, reinterpret_cast<const u128*>(wide.b));
                        break;
                }
            }
        }
        catch (const R5900Exception::TLBMiss& e)
        {
            raised = describe(e);
        }
        return outcome(page, op, eax, raised);
    }

    // Emits io.addr into ecx and io.edx into edx, the body, then stores eax and edx back.
    template <typename Body>
    void emitRoutine(Body body)
    {
        // Each routine starts at the same address and replaces the one before, so a routine can be
        // run until the next one is emitted.
        xSetPtr(code);
        xMOV.EmitRegMem(ecx, xPtr32[&io.addr]);
        xMOV.EmitRegMem(edx, xPtr32[&io.edx]);
        body();
        // MOV is used for both stores, so saving eax leaves edx as the body left it.
        xMOV.EmitMemReg(xPtr32[&io.eax], eax);
        xMOV.EmitMemReg(xPtr32[&io.edxAfter], edx);
        xEmitRet();
    }

    // The access as the recompiler's translators compose it.
    static void emitAccess(const Op& op)
    {
        // The narrow dynamic read brings its own lookup and dispatcher jump, so nothing else has
        // to be composed around it.
        if (op.scalarRead())
        {
            vtlbEmitDynamicRead(op.width, op.sign);
            return;
        }
        // The lookup loads ebx with a placeholder for the address where a dispatcher returns. That
        // address is known once the direct copy has been emitted, so the placeholder is filled in
        // last; without that, the handler path would jump to 0xCDCDCDCD.
        u32* const resume = vtlbEmitLookup();
        vtlbEmitDispatcherJump(op.width, op.write ? VtlbDirection::Write : VtlbDirection::Read);
        if (op.write)
            vtlbEmitDirectWrite(op.width);
        else
            vtlbEmitDirectRead(op.width, op.sign);
        *resume = static_cast<u32>(reinterpret_cast<uptr>(xGetPtr()));
    }

    // With the address known at emission, the kind of page is settled then, and the routine does
    // not use the ecx that emitRoutine loads.
    static void emitConstAccess(const Op& op, u32 addr)
    {
        if (op.write)
            vtlbEmitConstWrite(addr, op.width);
        else if (op.width > 32)
            vtlbEmitConstReadWide(addr, op.width);
        else
            vtlbEmitConstRead(addr, op.width, op.sign);
    }

    std::string runGenerated(const Page& page, const Op& op, bool constant)
    {
        // Emission comes before prepare, so that whatever it leaves in the logs is cleared and the
        // outcome reflects the run alone.
        emitRoutine([&] { constant ? emitConstAccess(op, page.vaddr) : emitAccess(op); });
        prepare(page, op);
        const u32 edxBefore = io.edx;
        std::string raised;
        try
        {
            gate.Run(code);
            // Inside the try because a raised miss leaves the routine before edxAfter is stored,
            // and the check would then compare with the 0 from prepare.
            EXPECT_EQ(io.edxAfter, edxBefore) << "edx is left as it was";
        }
        catch (const R5900Exception::TLBMiss& e)
        {
            raised = describe(e);
        }
        return outcome(page, op, io.eax, raised);
    }
};
} // namespace

TEST_F(VtlbRecompilerTest, GeneratedAccessesMatchTheAccessorsOnEveryKindOfPage)
{
    for (const Page& page : pages)
    {
        for (const Op& op : ops)
        {
            SCOPED_TRACE(std::string(page.name) + ", " + op.name);
            // Each of the three runs calls prepare first, so a write by one of them cannot
            // influence the next.
            const std::string expected = runCpp(page, op);
            EXPECT_EQ(runGenerated(page, op, false), expected) << "register address";
            EXPECT_EQ(runGenerated(page, op, true), expected) << "constant address";
        }
    }
}

TEST_F(VtlbRecompilerTest, CasesTheComparisonRestsOn)
{
    // Without these the comparison above could pass with both sides wrong alike.
    const Op& read8s = ops[0];
    // The first seeded byte, 0x81, sign-extended.
    EXPECT_NE(runCpp(pages[0], read8s).find("eax: ffffff81"), std::string::npos);
    const std::string raised = runCpp(pages[10], ops[9]);
    EXPECT_NE(raised.find("raised: TLB miss store 30000480"), std::string::npos) << raised;
    // The handler gets the address without its top bit: 0xC0000470 is logged as 0x40000470.
    const std::string logged = runCpp(pages[9], ops[4]);
    EXPECT_NE(logged.find("TLB Miss, addr=0x40000470 [load]"), std::string::npos) << logged;
    // The virtual address 0xB0010450 must arrive as the physical 0x10010450, followed by the first
    // bytes of the write pattern.
    const std::string viaHandler = runCpp(pages[8], ops[11]);
    EXPECT_NE(viaHandler.find("handler: w128 10010450=c3ced9"), std::string::npos) << viaHandler;
}

TEST_F(VtlbRecompilerTest, ARaisedMissLeavesTheBlockAtTheAccess)
{
    // Two markers around the access, static so that the emitted stores can name their addresses.
    static u32 before, after;
    before = after = 0;
    emitRoutine(
        [&]
        {
            xMOV.EmitMemImm(xPtr32[&before], 1);
            vtlbEmitDynamicRead(32, false);
            xMOV.EmitMemImm(xPtr32[&after], 1);
        });
    // An address in an unmapped user page, where the handlers installed by SetUp throw.
    io.addr = 0x30001000;
    try
    {
        gate.Run(code);
        FAIL() << "the miss must reach the caller of the gate";
    }
    catch (const R5900Exception::TLBMiss& e)
    {
        EXPECT_EQ(e.Address, 0x30001000u);
        EXPECT_FALSE(e.OnWrite);
    }
    // The store ahead of the access has happened and the one behind it has not: the exception left
    // the routine at the access and did not resume it.
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(after, 0u);
    // The gate is usable again at once.
    io.addr = 0x80000000;
    *reinterpret_cast<u32*>(ram(0)) = 0x12345678;
    // Runs the same routine again, now with an address in RAM. It finishes this time, which also
    // sets the second marker.
    gate.Run(code);
    EXPECT_EQ(io.eax, 0x12345678u);
    EXPECT_EQ(after, 1u);
}

// A free XMM register is the first choice, but a block that has already used MMX stays with MMX
// even when XMM is free. With neither available the copy goes through eax, one 32-bit half at a
// time.
TEST_F(VtlbRecompilerTest, WideCopiesTakeXmmThenMmxThenEax)
{
    const struct
    {
        const char* what;
        // Bit n stands for register n, and the lowest free one is taken: 0x0C frees xmm2 and xmm3
        // and gives xmm2, while 0x20 gives mm5.
        u8 freeXmm, freeMmx;
        u16 mmxUsed;
        std::vector<std::string> copy; // the direct read of 64 bits
        u16 mmxUsedAfter;
    } cases[] = {
        {"free XMM slot", 0x0C, 0xFF, 0, {"movlps xmm2,QWORD PTR [ecx]", "movlps QWORD PTR [edx],xmm2"}, 0},
        {"block already used MMX",
         0xFF,
         0x08,
         1,
         {"movq mm3,QWORD PTR [ecx]", "movq QWORD PTR [edx],mm3"},
         1},
        {"no XMM slot", 0x00, 0x20, 0, {"movq mm5,QWORD PTR [ecx]", "movq QWORD PTR [edx],mm5"}, 1},
        {"no slot at all",
         0x00,
         0x00,
         0,
         {"mov eax,DWORD PTR [ecx]", "mov DWORD PTR [edx],eax", "mov eax,DWORD PTR [ecx+0x4]",
          "mov DWORD PTR [edx+0x4],eax"},
         0},
    };
    const Op& read64 = ops[5];
    const Op& write64 = ops[10];
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        holdRegistersExcept(c.freeXmm, c.freeMmx);
        // Set by hand because it is an input to the choice. Emitting an MMX copy sets it to 1, as
        // the "no XMM slot" case shows.
        mmxUsedInBlock = c.mmxUsed;

        xSetPtr(code);
        vtlbEmitDirectRead(64, false);
        EXPECT_EQ(disassemble(code, xGetPtr() - code), c.copy);
        EXPECT_EQ(mmxUsedInBlock, c.mmxUsedAfter);
        // If the temporary stayed allocated, repeated accesses in one block would run out of
        // registers.
        EXPECT_EQ(freeXmmSlots(), c.freeXmm) << "a temporary is given back";

        // One page for the direct copy and one for the path through a handler.
        for (const Page* page : {&pages[0], &pages[8]})
            for (const Op* op : {&read64, &write64})
            {
                SCOPED_TRACE(std::string(page->name) + ", " + op->name);
                const std::string expected = runCpp(*page, *op);
                // Put back before each emission, since the one before may have marked the block as
                // using MMX and so changed the choice.
                mmxUsedInBlock = c.mmxUsed;
                EXPECT_EQ(runGenerated(*page, *op, false), expected);
                mmxUsedInBlock = c.mmxUsed;
                EXPECT_EQ(runGenerated(*page, *op, true), expected);
            }
    }
    xSetPtr(code);
    // MMX instructions share the x87 registers and leave them marked as in use. EMMS clears that,
    // so that floating-point code run later is not disturbed.
    xEMMS_Impl();
    xEmitRet();
    gate.Run(code);
}

TEST_F(VtlbRecompilerTest, A128BitCopyWithoutAFreeSlotBorrowsXmm0)
{
    // No XMM slot is free but all MMX ones are, which shows that a 128-bit copy does not fall back
    // to MMX.
    holdRegistersExcept(0, 0xFF);
    alignas(16) static Bytes16 xmm0Value, xmm0After;
    for (int i = 0; i < 16; ++i)
        xmm0Value.b[i] = static_cast<u8>(0x10 + i);
    emitRoutine(
        [&]
        {
            // Gives xmm0 a known value ahead of the access and stores it afterwards, so a borrow
            // without a restore would show.
            xMOVAPS.EmitLoad(xRegXmm(0), xPtr128[&xmm0Value]);
            emitAccess(ops[6]); // read128
            xMOVAPS.EmitStore(xPtr128[&xmm0After], xRegXmm(0));
        });
    const std::string expected = runCpp(pages[0], ops[6]);
    // The reference run has already filled the destination, so it is reset; otherwise a generated
    // read that stored nothing would still pass.
    prepare(pages[0], ops[6]);
    gate.Run(code);
    // The 0 for eax has no effect, because a wide read leaves eax out of its outcome.
    EXPECT_EQ(outcome(pages[0], ops[6], 0, ""), expected);
    EXPECT_EQ(hexBytes(xmm0After.b, 16), hexBytes(xmm0Value.b, 16));

    xSetPtr(code);
    // The text must show the whole borrow: xmm0 saved, used for the load and the store, then
    // reloaded from the save area.
    vtlbEmitCopy128(xPtr[edx], xPtr[ecx]);
    const std::string save = hexAddress(xmmSaveArea[0]);
    EXPECT_EQ(
        disassemble(code, xGetPtr() - code),
        (std::vector<std::string>{"movaps XMMWORD PTR ds:" + save + ",xmm0", "movaps xmm0,XMMWORD PTR [ecx]",
                                  "movaps XMMWORD PTR [edx],xmm0", "movaps xmm0,XMMWORD PTR ds:" + save}));
}

TEST_F(VtlbRecompilerTest, DispatchersSitInOnePageOfBreakpoints)
{
    const u8* page = vtlbDispatcherPage();
    EXPECT_EQ(reinterpret_cast<uptr>(page) & 0xFFF, 0u);
    // Slots are 64 bytes, five reads and then five writes in order of width. The 128-bit write is
    // slot 5 + 4 = 9 and the 32-bit write 5 + 2 = 7.
    EXPECT_EQ(vtlbDispatcher(128, VtlbDirection::Write), page + 9 * 64);
    EXPECT_EQ(vtlbDispatcher(8, VtlbDirection::Read), page);
    EXPECT_EQ(vtlbDispatcher(32, VtlbDirection::Write), page + 7 * 64);

    const struct
    {
        u32 width;
        VtlbDirection direction;
        // The column of the handler table that the dispatcher's call has to index.
        const void* column;
    } dispatchers[] = {
        {8, VtlbDirection::Read, vtlbHandlerTable.read8},
        {16, VtlbDirection::Read, vtlbHandlerTable.read16},
        {32, VtlbDirection::Read, vtlbHandlerTable.read32},
        {64, VtlbDirection::Read, vtlbHandlerTable.read64},
        {128, VtlbDirection::Read, vtlbHandlerTable.read128},
        {8, VtlbDirection::Write, vtlbHandlerTable.write8},
        {16, VtlbDirection::Write, vtlbHandlerTable.write16},
        {32, VtlbDirection::Write, vtlbHandlerTable.write32},
        {64, VtlbDirection::Write, vtlbHandlerTable.write64},
        {128, VtlbDirection::Write, vtlbHandlerTable.write128},
    };
    for (const auto& d : dispatchers)
    {
        SCOPED_TRACE(d.width);
        const u8* at = vtlbDispatcher(d.width, d.direction);
        std::vector<std::string> text = disassemble(at, 22);
        // On entry ecx is the address plus the map entry, and the entry's low byte is the handler
        // index. For index 5 and physical address 0x10010450, ecx is 0x90010455; taking off
        // 0x80000000 and then 5 gives the address the handler expects. edx is saved around the
        // call, and ebx holds the way back.
        EXPECT_EQ(text, (std::vector<std::string>{
                            "movzx eax,al", "sub ecx,0x80000000", "sub ecx,eax", "push edx",
                            "call DWORD PTR [eax*4" + signedDisp(d.column) + "]", "pop edx", "jmp ebx"}));
        // The code takes 22 bytes, and the rest of the slot is INT3, so a stray jump into it
        // traps.
        for (u32 i = 22; i < 64; ++i)
            ASSERT_EQ(at[i], 0xCC) << "byte " << i;
    }
    for (u32 i = 10 * 64; i < 4096; ++i)
        ASSERT_EQ(page[i], 0xCC) << "byte " << i;

    // Built once: a later map build leaves the page as it is (and it is no longer writable).
    const std::vector<u8> before(page, page + 4096);
    memory.Reset();
    EXPECT_EQ(std::vector<u8>(page, page + 4096), before);
}

TEST_F(VtlbRecompilerTest, LookupAndDispatcherJumpAsEmitted)
{
    xSetPtr(code);
    u32* const resume = vtlbEmitLookup();
    vtlbEmitDispatcherJump(16, VtlbDirection::Write);
    EXPECT_EQ(*resume, 0xCDCDCDCDu);
    // Adding the entry does two jobs: the sum is the host address for a direct page, and its sign
    // bit marks a handler page, which is what JS tests. The shift by 12 turns the address into a
    // page number.
    EXPECT_EQ(
        disassemble(code, xGetPtr() - code),
        (std::vector<std::string>{"mov eax,ecx", "shr eax,0xc",
                                  "mov eax,DWORD PTR [eax*4" + signedDisp(vtlbVirtualMap->entries) + "]",
                                  "mov ebx,0xcdcdcdcd", "add ecx,eax",
                                  "js " + hexAddress(vtlbDispatcher(16, VtlbDirection::Write))}));
    // The instructions ahead take 2, 3 and 7 bytes, and the opcode of MOV ebx one more, which puts
    // the immediate at 13.
    EXPECT_EQ(reinterpret_cast<u8*>(resume), code + 13) << "the placeholder is the immediate of MOV ebx";
}

TEST_F(VtlbRecompilerTest, ConstantReadsCompileToOneLoadOrOneCall)
{
    const std::string intcWord = hexAddress(&eeHwRegs.image[0xF000]);
    // Page 15 of the hardware registers is the one at 0x1000F000.
    const void* intcHandler =
        reinterpret_cast<const void*>(vtlbHandlerTable.read32[vtlbHandlerIds.hwPages[15]].get());
    const struct
    {
        const char* what;
        u32 addr, width;
        // `sign` asks for sign extension, and `intcStatHack` decides whether a word read of
        // INTC_STAT loads the register image or calls the handler. The halfword read calls its
        // handler even with the hack off, then widens ax.
        bool sign, intcStatHack;
        std::vector<std::string> text;
    } cases[] = {
        {"main RAM word", 0x80012340, 32, false, false, {"mov eax,ds:" + hexAddress(ram(0x12340))}},
        {"main RAM byte", 0x00012341, 8, true, false, {"movsx eax,BYTE PTR ds:" + hexAddress(ram(0x12341))}},
        {"INTC_STAT, hack off", 0xB000F000, 32, false, false, {"mov eax,ds:" + intcWord}},
        {"INTC_STAT, hack on",
         0xB000F000,
         32,
         false,
         true,
         {"mov ecx,0x1000f000", "push edx", "call " + hexAddress(intcHandler), "pop edx"}},
        {"INTC_STAT halfword",
         0xB000F000,
         16,
         false,
         false,
         {"mov ecx,0x1000f000", "push edx",
          "call " + hexAddress(reinterpret_cast<const void*>(
                        vtlbHandlerTable.read16[vtlbHandlerIds.hwPages[15]].get())),
          "pop edx", "movzx eax,ax"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Set before the emission, which is where the choice is made; TearDown restores it.
        emuConfig.Speedhacks.IntcStat = c.intcStatHack;
        xSetPtr(code);
        vtlbEmitConstRead(c.addr, c.width, c.sign);
        EXPECT_EQ(disassemble(code, xGetPtr() - code), c.text);
    }
}

TEST_F(VtlbRecompilerTest, WidthsOutsideTheFormsAreRefused)
{
    xSetPtr(code);
    // The dynamic form covers reads of up to 32 bits, the wide constant form 64 and 128, and 24 is
    // not an access width at all.
    EXPECT_THROW(vtlbEmitDynamicRead(64, false), Exception::RuntimeError);
    EXPECT_THROW(vtlbEmitConstReadWide(0x80000000, 32), Exception::RuntimeError);
    EXPECT_THROW(vtlbEmitConstWrite(0x80000000, 24), Exception::RuntimeError);
    // The check on the width must come before the first byte is written, or a refused access would
    // leave a fragment in the block.
    EXPECT_EQ(xGetPtr(), code) << "nothing is emitted for a refused width";
}
