/*
 * Checks the allocator that keeps guest registers in x86, MMX and XMM registers, through its slot
 * tables and through the code it emits. A test binds, changes, evicts or releases registers, which
 * only emits code; run() then executes that code, so checks of memory and hostOut belong after it,
 * while slot checks describe the state at compile time. hostIn gives the host registers' contents
 * on entry, and the pattern helpers give what the register files held, so a store or load too many
 * shows up as a wrong value. Tests that go through a table call TearDown and SetUp for each row,
 * so that no row inherits slots or code from the one before.
 */
#include "x86/RegisterAllocator.h"

#include <algorithm>
#include <set>
#include <string>

#include "AllocatorFixture.h"

namespace
{
using RegisterAllocatorTest = AllocatorTest;

uptr addr(const void* p)
{
    return reinterpret_cast<uptr>(p);
}

TEST_F(RegisterAllocatorTest, Gpr0AndVi0AreZeroedNeverLoaded)
{
    // The register file's GPR 0 holds junk here: a load would show it.
    const int x86 = _bindX86reg(-1, X86K_EE_GPR, 0, RM_READ);
    // The same guest register is bound in MMX and XMM as well, because each kind of host register
    // needs its own way of producing zero.
    const int mmx = _bindMMXreg(0, RM_READ);
    const int xmm = _bindGPRtoXMMreg(0, RM_READ);
    const int vi0 = _bindX86reg(-1, X86K_VU_VI | X86K_VU1, 0, RM_READ);
    run();
    EXPECT_EQ(hostOut.gpr[x86], 0u);
    EXPECT_EQ(hostOut.gpr[vi0], 0u);
    EXPECT_EQ(hostOut.mm[mmx], 0u);
    EXPECT_EQ(xmmLow(xmm), 0u);
    EXPECT_EQ(xmmHigh(xmm), 0u);
    // The junk has to survive in memory: the zero is made in the host register and is not written
    // to the register file.
    EXPECT_EQ(cpuRegs.GPR[0].UL[0], gprWordPattern(0, 0));
}

TEST_F(RegisterAllocatorTest, FreeX86SearchSkipsEaxEspEbpAndByteRequestsStayInEcxEdxEbx)
{
    // A set that equals five expected numbers after five bindings also proves that no register was
    // handed out twice.
    std::set<int> handed;
    for (int i = 0; i < 5; ++i)
        handed.insert(_bindX86reg(-1, X86K_TEMP, 0, RM_WRITE));
    // In x86 numbering 0, 4 and 5 are eax, esp and ebp, which leaves ecx, edx, ebx, esi and edi.
    EXPECT_EQ(handed, (std::set<int>{1, 2, 3, 6, 7}));
    // A fresh binding stays marked as needed until an unmark call, so none of the five may be
    // evicted and the search gives up with -1.
    EXPECT_EQ(_getFreeX86reg(0), -1) << "every candidate is needed";

    regAllocResetAll();
    std::set<int> bytes;
    for (int i = 0; i < 3; ++i)
        bytes.insert(_bindX86reg(-1, X86K_TEMP, 0, RM_WRITE | RM_BYTE));
    // Registers 6 and 7 have no low-byte form in 32-bit code, so only 1, 2 and 3 can serve a byte
    // request.
    EXPECT_EQ(bytes, (std::set<int>{1, 2, 3}));
    EXPECT_EQ(_getFreeX86reg(RM_BYTE), -1) << "esi and edi are free but not byte registers";
    EXPECT_EQ(_getFreeX86reg(0), 6);
}

TEST_F(RegisterAllocatorTest, X86EvictionTakesATemporaryFirstThenTheOldestAndWritesItBack)
{
    // Five EE GPRs fill the candidates; each is changed, so each slot is dirty.
    int regOf[5];
    for (int g = 0; g < 5; ++g)
    {
        // RM_WRITE alone makes the slot dirty without loading the guest value; the immediate move
        // below supplies the content that a write-back must store.
        regOf[g] = _bindX86reg(-1, X86K_EE_GPR, 10 + g, RM_WRITE);
        xMOV_R32_Imm32(regOf[g], 0x1000u + static_cast<u32>(g));
    }
    // Needed slots are exempt from eviction, so the marks are taken off here and again after the
    // loop, which sets them anew while it refreshes the stamps.
    _unmarkNeededX86regs();
    for (int g : {3, 1, 4, 0, 2}) // stamp order: GPR 13 oldest
        _markNeededX86reg(10 + g, X86K_EE_GPR);
    _unmarkNeededX86regs();

    const int victim = _getFreeX86reg(0);
    // The stamps were renewed in the order GPR 13, 11, 14, 10, 12, so the register holding GPR 13,
    // regOf[3], is the least recently used.
    EXPECT_EQ(victim, regOf[3]);
    EXPECT_EQ(x86RegSlots[victim].inUse, 0);
    // The freed slot is filled by hand with a temporary that has a very high stamp. By age alone
    // it would go last, so choosing it proves that the kind is looked at before the stamp.
    x86RegSlots[victim] = {
        .inUse = 1, .reg = 0, .mode = 0, .needed = 0, .kind = X86K_TEMP, .pad = 0, .stamp = 0xFFFF};
    EXPECT_EQ(_getFreeX86reg(0), victim) << "an unneeded temporary goes before any stamp";
    run();
    EXPECT_EQ(cpuRegs.GPR[13].UL[0], 0x1003u);
    // An x86 register holds 32 bits, so the write-back must leave the second word of the GPR as it
    // was.
    EXPECT_EQ(cpuRegs.GPR[13].UL[1], gprWordPattern(13, 1));
    EXPECT_EQ(cpuRegs.GPR[11].UL[0], gprWordPattern(11, 0)) << "the others stay cached";
}

TEST_F(RegisterAllocatorTest, ByteRequestMovesADirtyValueOutOfEsi)
{
    // A request for a particular register, here esi, must be honoured; the later byte request then
    // cannot be met where the value lies.
    EXPECT_EQ(_bindX86reg(6, X86K_EE_GPR, 7, RM_READ), 6);
    xADD_R32_Imm(6, 0x100);
    _markNeededX86reg(7, X86K_EE_GPR);
    // The slot was bound for reading only, so the dirty bit is set by hand to tell the allocator
    // that the addition changed the value.
    x86RegSlots[6].mode |= RM_WRITE;
    _unmarkNeededX86regs();

    // The value has to be moved between host registers here: memory still holds the old word, so a
    // reload would lose the added 0x100.
    const int r = _bindX86reg(-1, X86K_EE_GPR, 7, RM_READ | RM_BYTE);
    ASSERT_TRUE(r >= 1 && r <= 3) << r;
    EXPECT_EQ(x86RegSlots[6].inUse, 0);
    EXPECT_TRUE(x86RegSlots[r].mode & RM_WRITE) << "the moved value is still unwritten";
    // The spill emits the store but leaves the host register's content alone, which is why both
    // hostOut and memory can be checked for the sum.
    _spillX86reg(r);
    run();
    EXPECT_EQ(hostOut.gpr[r], gprWordPattern(7, 0) + 0x100);
    EXPECT_EQ(cpuRegs.GPR[7].UL[0], gprWordPattern(7, 0) + 0x100);
}

TEST_F(RegisterAllocatorTest, HomesAndWidthsOfEveryX86Kind)
{
    // Each row names a kind of guest value, the memory it must be loaded from and stored to, and
    // how many bits travel. VI 3 moves 16 bits while VI 17 moves 32, so the width depends on the
    // register number as well as on the kind.
    const struct
    {
        const char* what;
        int kind, reg;
        const void* home;
        u32 width; // bits loaded and stored
    } cases[] = {
        {"EE GPR", X86K_EE_GPR, 9, &cpuRegs.GPR[9], 32},
        {"VU0 VI 3", X86K_VU_VI, 3, &VU0.VI[3], 16},
        {"VU1 VI 3", X86K_VU_VI | X86K_VU1, 3, &VU1.VI[3], 16},
        {"VU1 VI 17", X86K_VU_VI | X86K_VU1, 17, &VU1.VI[17], 32},
        {"VU0 Q", X86K_VU_Q, 0, &VU0.VI[VuRegQ], 32},
        {"VU1 P", X86K_VU_P | X86K_VU1, 0, &VU1.VI[VuRegP], 32},
        {"VU1 pending Q", X86K_VU_QPIPE | X86K_VU1, 0, &VU1.pendingQ, 32},
        {"VU0 pending P", X86K_VU_PPIPE, 0, &VU0.pendingP, 32},
        {"IOP GPR 5", X86K_IOP_GPR, 5, &iopRegs.GPR[5], 32},
        {"IOP LO", X86K_IOP_GPR, 33, &iopRegs.LO, 32},
        {"jump target", X86K_WRITEBACK, 0, &regWritebackWord, 32},
        {"SuperVU jump target", X86K_WRITEBACK2, 0, &recJumpCell, 32},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        u32* const home = const_cast<u32*>(static_cast<const u32*>(c.home));
        // The second word is a sentinel: a load or store at the wrong address or of too many bits
        // would disturb it.
        home[0] = 0x89ABCDEF;
        home[1] = 0x13572468;
        EXPECT_EQ(_getGuestRegAddr(c.kind, c.reg), addr(home));
        const int r = _bindX86reg(-1, c.kind, c.reg, RM_READ | RM_WRITE);
        // The loaded value is copied out at once, because the next instruction overwrites the
        // register; this entry of hostIn merely serves as a memory cell.
        xMOV_M32_R32(addr(&hostIn.gpr[4]), r); // the value as loaded
        xMOV_R32_Imm32(r, 0x7654FEDC);
        // Release mode 0 writes a dirty value home and frees the slot, which the last check of the
        // loop relies on.
        _releaseX86reg(c.kind, c.reg, 0);
        run();
        const u32 mask = c.width == 16 ? 0xFFFF : 0xFFFFFFFF;
        // A 16-bit load must clear the upper half of the host register: 0x89ABCDEF in memory
        // arrives as 0x0000CDEF.
        EXPECT_EQ(hostIn.gpr[4], 0x89ABCDEF & mask);
        // A 16-bit store replaces only the low half, so 0x89ABCDEF with 0x7654FEDC written over it
        // becomes 0x89ABFEDC.
        EXPECT_EQ(home[0], (0x89ABCDEF & ~mask) | (0x7654FEDC & mask));
        EXPECT_EQ(home[1], 0x13572468u);
        EXPECT_EQ(x86RegSlots[r].inUse, 0);
    }
    // Kinds that have no home in guest memory answer 0, so a caller must not use the result as an
    // address without knowing the kind.
    EXPECT_EQ(_getGuestRegAddr(3, 1), 0u);
    EXPECT_EQ(_getGuestRegAddr(4, 1), 0u);
    EXPECT_EQ(_getGuestRegAddr(X86K_XGKICK, 1), 0u);
}

// A GPR may be cached in XMM or MMX or be known as a constant when it is bound to an x86 register.
// Each of the three sources is set up with a value that memory does not hold, so the result shows
// where the read came from.
TEST_F(RegisterAllocatorTest, BindingAGprForReadingLeavesTheX86RegisterItsOnlyCopy)
{
    const int xmm = _bindGPRtoXMMreg(6, RM_WRITE);
    xPCMPEQD_Xmm_Xmm(xmm, xmm); // all ones
    const int mmx = _bindMMXreg(9, RM_WRITE);
    xPXOR_Mm_Mm(mmx, mmx);
    // The other copies must be unneeded before the x86 binding may take them away.
    _unmarkNeededXMMregs();
    _unmarkNeededMMXregs();
    // The upper word is all ones although the x86 register can only take the lower one, so the
    // later check of memory shows that the whole constant was stored.
    setConst(12, 0xFFFFFFFF80000001ull);

    const int fromXmm = _bindX86reg(-1, X86K_EE_GPR, 6, RM_READ);
    const int fromMmx = _bindX86reg(-1, X86K_EE_GPR, 9, RM_READ);
    const int fromConst = _bindX86reg(-1, X86K_EE_GPR, 12, RM_READ);
    // The slots are already free before any code has run: the tables change while the code is
    // being emitted.
    EXPECT_EQ(xmmRegSlots[xmm].inUse, 0);
    EXPECT_EQ(mmxRegSlots[mmx].inUse, 0);
    run();
    EXPECT_EQ(hostOut.gpr[fromXmm], 0xFFFFFFFFu);
    EXPECT_EQ(hostOut.gpr[fromMmx], 0u);
    EXPECT_EQ(hostOut.gpr[fromConst], 0x80000001u);
    // Written back before they were dropped, all 128 bits of the XMM copy.
    EXPECT_EQ(cpuRegs.GPR[6].UD[1], ~0ull);
    EXPECT_EQ(cpuRegs.GPR[9].UD[0], 0u);
    EXPECT_EQ(cpuRegs.GPR[12].UD[0], 0xFFFFFFFF80000001ull);
    // The constant counts as flushed from here on, so later write-backs will not store it a second
    // time.
    EXPECT_TRUE(recConstFlushed & (1u << 12));
}

// Constants can be stored as immediates or through eax, which costs an instruction to set up but
// shortens the stores. The rows fix when eax may be overwritten: code around the call may rely on
// it in the other cases.
TEST_F(RegisterAllocatorTest, ConstantWriteBackUsesEaxOnlyWhereItPays)
{
    const struct
    {
        const char* what;
        std::vector<std::pair<int, u64>> consts;
        bool eaxKept;
        // Looked at only when eaxKept is false. In the second row eax is needed for a zero and for
        // an all-ones word and ends as 0xFFFFFFFF, so the zero words are stored first.
        u32 eaxAfter;
    } cases[] = {
        {"one all-ones word alone: immediates", {{3, 0x12345678FFFFFFFFull}}, true, 0},
        {"a zero and an all-ones word", {{3, 0x00000000FFFFFFFFull}}, false, 0xFFFFFFFF},
        {"zero words only", {{3, 0}, {30, 0x0000000100000000ull}}, false, 0},
        {"two all-ones words", {{5, ~0ull}}, false, 0xFFFFFFFF},
        {"plain words", {{1, 0x1122334455667788ull}, {31, 0x7FFFFFFF80000000ull}}, true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        for (const auto& [gpr, value] : c.consts)
            setConst(gpr, value);
        // A flushed constant is not stored again.
        recConstMask |= 1u << 20;
        // The value differs from the pattern in memory, so a needless store of GPR 20 would be
        // noticed below.
        recConstValues[20].UD[0] = 0x42;
        recConstFlushed |= 1u << 20 | 1;
        _storeConstGprs();
        run();
        for (const auto& [gpr, value] : c.consts)
        {
            EXPECT_EQ(cpuRegs.GPR[gpr].UD[0], value) << gpr;
            EXPECT_EQ(cpuRegs.GPR[gpr].UD[1], gprPattern64(gpr, 1)) << "upper half untouched";
        }
        EXPECT_EQ(cpuRegs.GPR[0].UD[0], gprPattern64(0, 0)) << "GPR 0 is never stored";
        EXPECT_EQ(cpuRegs.GPR[20].UD[0], gprPattern64(20, 0));
        // When eax is to be kept, it must leave the code with the value it entered with.
        EXPECT_EQ(hostOut.gpr[0], c.eaxKept ? hostIn.gpr[0] : c.eaxAfter);
        // All known constants are now marked as flushed, which leaves nothing for a later
        // write-back to do.
        EXPECT_EQ(recConstFlushed, recConstMask);
    }
}

TEST_F(RegisterAllocatorTest, StoreConstGprStoresBothWordsOnce)
{
    setConst(7, 0xFEDCBA9876543210ull);
    _storeConstGpr(7);
    // The emit pointer is the measure here: if it has not moved, the calls that follow produced no
    // code at all.
    u8* const after = xGetPtr();
    _storeConstGpr(7);
    _storeConstGpr(32); // HI has no constant
    EXPECT_EQ(xGetPtr(), after);
    run();
    EXPECT_EQ(cpuRegs.GPR[7].UD[0], 0xFEDCBA9876543210ull);
}

// The victim of a full XMM table, by what the usage record says of the GPR held in slot 5 (the
// newest stamp); slots 0-4, 6 and 7 hold older FPRs, slot 6 possibly a temporary.
TEST_F(RegisterAllocatorTest, XmmEvictionPrefersADeadGpr)
{
    // The GPR in slot 5 has the newest stamp, so age alone would spare it. The first two rows show
    // that the usage record overrules the stamp and even the presence of a temporary; the last two
    // show the fallback to a temporary, then to the oldest stamp.
    const struct
    {
        const char* what;
        u8 usage;
        bool temp;
        int victim;
    } cases[] = {
        {"dead GPR", 0, true, 5},
        {"live GPR not wanting XMM", RU_LIVE | RU_USED, true, 5},
        {"live GPR wanting XMM: a temporary", RU_LIVE | RU_XMM, true, 6},
        {"live GPR wanting XMM: the oldest", RU_LIVE_HIGH | RU_XMM, false, 2},
    };
    RegUsageRecord usage;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        _resetRegUsageRecord(&usage);
        usage.gpr[8] = c.usage;
        // The search reads the usage through this pointer, so the record has to outlive every call
        // made in the loop body.
        curRegUsage = &usage;
        // Binding order sets the age: register 2 goes first and is therefore the oldest, which the
        // last row expects as its victim.
        for (int r : {2, 0, 1, 3, 4, 6, 7})
            ASSERT_EQ(_bindFPRtoXMMreg(r, r, RM_READ), r);
        // Register 5 is the only one left free, so the GPR must land there and receive the newest
        // stamp.
        ASSERT_EQ(_bindGPRtoXMMreg(8, RM_READ | RM_WRITE), 5);
        // All ones in the register differ from the pattern in memory, which makes the write-back
        // of the top word visible.
        xPCMPEQD_Xmm_Xmm(5, 5);
        if (c.temp)
            _takeTempXMMreg(6, XmmTypeFloat);
        _unmarkNeededXMMregs();
        EXPECT_EQ(_getFreeXMMreg(), c.victim);
        EXPECT_EQ(xmmRegSlots[c.victim].inUse, 0);
        run();
        // The evicted GPR was dirty: all 128 bits went home.
        EXPECT_EQ(cpuRegs.GPR[8].UL[3], c.victim == 5 ? 0xFFFFFFFFu : gprWordPattern(8, 3));
    }
}

TEST_F(RegisterAllocatorTest, FullXmmTableReportsAndReturnsNone)
{
    // Temporaries taken here are still needed, so the table has no free slot and no slot that may
    // be evicted.
    for (int r = 0; r < 8; ++r)
        _takeTempXMMreg(r, XmmTypeInt);
    // The search itself reports and returns -1; it is the binding functions above it that turn
    // this into an exception, as the allocation failure test shows.
    EXPECT_EQ(_getFreeXMMreg(), -1);
    EXPECT_NE(std::find(calls().begin(), calls().end(),
                        writeLnCall(L"*TAVRO*: XMM Reg Allocation Error in _getFreeXMMreg()!")),
              calls().end());
    EXPECT_FALSE(_anyFreeXMMreg());
}

// A VF write-back may be limited to the leading lanes. Storing z alone takes a shuffle, done
// through a free register if there is one and otherwise in the register itself, which must then be
// put back in order.
TEST_F(RegisterAllocatorTest, VfWriteBackStoresOnlyTheWrittenLanes)
{
    const struct
    {
        const char* what;
        // RM_VU_Z covers x, y and z whether or not RM_VU_XY is set with it, and RM_NO_WRITEBACK
        // suppresses the store although the slot is dirty.
        int mode;
        bool vu1;
        bool tableFull; // no free register for the z lane
        // Counts from x upwards: with 3, lanes 0 to 2 must hold the register's values and lane 3
        // the old memory.
        int lanes;      // x, y, z, w stored?
    } cases[] = {
        {"whole", RM_WRITE, false, false, 4},
        {"x and y", RM_WRITE | RM_VU_XY, false, false, 2},
        {"x, y and z through a free register", RM_WRITE | RM_VU_Z, true, false, 3},
        {"x, y and z in place", RM_WRITE | RM_VU_Z | RM_VU_XY, false, true, 3},
        {"held back", RM_WRITE | RM_NO_WRITEBACK, false, false, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // A VF binding belongs to the unit that is current when it is made, so this must be set
        // before the bind.
        svuCurrentVU = c.vu1 ? &VU1 : &VU0;
        VURegisters& vu = *svuCurrentVU;
        const int xmm = _bindVFtoXMMreg(3, 12, c.mode);
        EXPECT_EQ(xmm, 3);
        EXPECT_EQ(xmmRegTypes[3], XmmTypeFloat);
        // Occupying the seven other registers forces the z lane to be stored without a scratch
        // register.
        if (c.tableFull)
            for (int r = 0; r < 8; ++r)
                if (r != 3)
                    _takeTempXMMreg(r, XmmTypeFloat);
        _spillXMMreg(3);
        EXPECT_EQ(xmmRegSlots[3].inUse, 0);
        run();
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(vu.VF[12].UL[w], w < c.lanes ? hostXmmPattern(3, w) : vuWordPattern(c.vu1, 12, w)) << w;
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(hostOut.xmm[3][w], hostXmmPattern(3, w)) << "the register keeps its lanes";
        VURegisters& other = c.vu1 ? VU0 : VU1;
        // VF 12 exists in both units, so a write-back that picked the wrong unit would show here.
        EXPECT_EQ(other.VF[12].UL[0], vuWordPattern(!c.vu1, 12, 0));
    }
}

TEST_F(RegisterAllocatorTest, VfBindingReusesMovesAndReleases)
{
    // VF 4 of VU1 read into a register, changed, then asked for in another register.
    svuCurrentVU = &VU1;
    const int first = _bindVFtoXMMreg(-1, 4, RM_READ);
    EXPECT_EQ(_bindVFtoXMMreg(-1, 4, RM_READ), first) << "reused";
    // Doubling the lanes makes the register differ from memory, so a reload instead of a move
    // would be caught at the end.
    xADDPS_Xmm_Xmm(first, first);
    xmmRegSlots[first].mode |= RM_WRITE;
    // The conditional picks a register that is certain to differ from the first, which forces a
    // move.
    const int moved = _bindVFtoXMMreg(first == 6 ? 7 : 6, 4, RM_READ);
    EXPECT_EQ(xmmRegSlots[first].inUse, 0);
    EXPECT_TRUE(xmmRegSlots[moved].mode & RM_WRITE) << "the dirty bit moves along";
    // The cached VF 4 belongs to VU1 and must not be taken for VU0's register of the same number;
    // if it were, the dirty bit would be lost here.
    _releaseVFxmm(4, 1); // acts on VU0's VF 4 only
    EXPECT_TRUE(xmmRegSlots[moved].mode & RM_WRITE);
    _spillXMMreg(moved);
    run();
    for (int w = 0; w < 4; ++w)
    {
        const u32 v = vuWordPattern(1, 4, w);
        float f;
        std::memcpy(&f, &v, 4);
        // Adding a float to itself and multiplying it by two round alike, so the results can be
        // compared bit for bit.
        f *= 2;
        u32 twice;
        std::memcpy(&twice, &f, 4);
        EXPECT_EQ(VU1.VF[4].UL[w], twice) << w;
    }
    EXPECT_EQ(VU0.VF[4].UL[0], vuWordPattern(0, 4, 0));
}

TEST_F(RegisterAllocatorTest, HalfFindsLoadTheLowQuadwordByType)
{
    for (int type : {XmmTypeFloat, XmmTypeInt})
    {
        SCOPED_TRACE(type ? "float: MOVLPS keeps the upper half" : "integer: MOVQ clears it");
        TearDown();
        SetUp();
        // A write binding loads nothing, so until the half lookup the register holds its entry
        // pattern; this is what the upper half is compared with.
        const int xmm = _bindGPRtoXMMreg(14, RM_WRITE);
        xmmRegTypes[xmm] = type;
        // The lookup finds the slot and also emits a load of the low 64 bits, with an instruction
        // chosen by the slot's type.
        EXPECT_EQ(_findXMMreg(14, XMMK_EE_GPR, RM_HALF), xmm);
        EXPECT_FALSE(xmmRegSlots[xmm].mode & RM_HALF) << "not kept in the slot";
        run();
        EXPECT_EQ(xmmLow(xmm), gprPattern64(14, 0));
        EXPECT_EQ(xmmHigh(xmm),
                  type ? (hostXmmPattern(xmm, 2) | static_cast<u64>(hostXmmPattern(xmm, 3)) << 32) : 0);
    }
    // A lookup does not bind: a register that is not cached gives -1 even when a load is asked
    // for.
    EXPECT_EQ(_findXMMreg(15, XMMK_EE_GPR, RM_HALF), -1);

    // MMX: a half binding loads 32 bits, a read 64.
    TearDown();
    SetUp();
    const int half = _bindMMXreg(3, RM_HALF);
    const int whole = _bindMMXreg(4, RM_READ);
    // FPRs share the MMX number space with the GPRs and are told apart by the MMX_FPR offset.
    const int fpr = _bindMMXreg(MMX_FPR + 2, RM_READ);
    run();
    // The comparison covers all 64 bits, so it also proves that the 32-bit load cleared the upper
    // half.
    EXPECT_EQ(hostOut.mm[half], gprWordPattern(3, 0));
    EXPECT_EQ(hostOut.mm[whole], gprPattern64(4, 0));
    EXPECT_EQ(hostOut.mm[fpr], 0x3F800002u);
    // Any block that touched MMX has to be known as such, and binding an MMX register is what sets
    // this mark.
    EXPECT_EQ(mmxUsedInBlock, 1);
}

// The result is a distance counted from one, so that 0 can mean that no write was found: a hit in
// records[0] gives 1 and one in records[2] gives 3.
TEST_F(RegisterAllocatorTest, FindNextWrite)
{
    RegUsageRecord records[4];
    for (RegUsageRecord& r : records)
        _resetRegUsageRecord(&r);
    records[0].writeKind[0] = RU_KIND_GPR;
    records[0].writeReg[0] = 4;
    // The write sits in the third entry of its record, so a search that looked at the first entry
    // only would miss it.
    records[2].writeKind[2] = RU_KIND_GPR;
    records[2].writeReg[2] = 9;
    records[3].readKind[0] = RU_KIND_GPR;
    records[3].readReg[0] = 11;
    EXPECT_EQ(_findNextWrite(records, 4, RU_KIND_GPR, 4), 1) << "the very next record";
    EXPECT_EQ(_findNextWrite(records, 4, RU_KIND_GPR, 9), 3);
    EXPECT_EQ(_findNextWrite(records, 2, RU_KIND_GPR, 9), 0) << "beyond count";
    EXPECT_EQ(_findNextWrite(records, 4, RU_KIND_GPR, 11), 0) << "read, not written";
    EXPECT_EQ(_findNextWrite(records, 4, 3, 4), 0) << "another kind";
    // A reset record takes everything to be live, the cautious choice, since a dead register may
    // be dropped. The last entries of both arrays are checked to catch a loop that stops short.
    EXPECT_EQ(records[1].gpr[33], RU_LIVE | RU_LIVE_HIGH);
    EXPECT_EQ(records[1].fpr[32], RU_LIVE);
    EXPECT_EQ(records[1].flags, 0);
}

// Release mode 1 writes a dirty value home but keeps the slot as a clean copy, so repeating it
// must not emit anything.
TEST_F(RegisterAllocatorTest, ReleasingTwiceWritesBackOnce)
{
    const int x86 = _bindX86reg(-1, X86K_EE_GPR, 2, RM_WRITE);
    xMOV_R32_Imm32(x86, 0x22);
    const int mmx = _bindMMXreg(3, RM_WRITE);
    xPXOR_Mm_Mm(mmx, mmx);
    const int xmm = _bindGPRtoXMMreg(4, RM_WRITE);
    xPXOR_Xmm_Xmm(xmm, xmm);
    _unmarkNeededX86regs();
    _unmarkNeededMMXregs();
    _unmarkNeededXMMregs();

    _releaseX86reg(X86K_EE_GPR, 2, 1);
    _releaseMMXreg(3, 1);
    _releaseGPRxmm(4, 1);
    u8* const afterFirst = xGetPtr();
    _releaseX86reg(X86K_EE_GPR, 2, 1);
    _releaseMMXreg(3, 1);
    _releaseGPRxmm(4, 1);
    EXPECT_EQ(xGetPtr(), afterFirst);
    // The slot is compared for equality, so the write bit must be gone and the value must still
    // count as readable.
    EXPECT_EQ(x86RegSlots[x86].mode, RM_READ);
    EXPECT_EQ(mmxRegSlots[mmx].mode, RM_READ);
    EXPECT_EQ(xmmRegSlots[xmm].mode, RM_READ);
    EXPECT_EQ(_countDirtyMMXregs() + _countDirtyXMMregs(), 0);
    run();
    EXPECT_EQ(cpuRegs.GPR[2].UL[0], 0x22u);
    EXPECT_EQ(cpuRegs.GPR[3].UD[0], 0u);
    EXPECT_EQ(cpuRegs.GPR[4].UD[1], 0u);

    // Mode 2 drops without a store; mode 0 stores and frees.
    TearDown();
    SetUp();
    _bindX86reg(-1, X86K_EE_GPR, 2, RM_WRITE);
    // Mode 2 suits a value that is about to be replaced: the slot is freed and the pending write
    // is thrown away, which leaves the old word in memory.
    _releaseX86reg(X86K_EE_GPR, 2, 2);
    EXPECT_EQ(_findX86reg(2, X86K_EE_GPR, 0), -1);
    const int m = _bindMMXreg(5, RM_WRITE);
    _releaseMMXreg(5, 0);
    EXPECT_EQ(mmxRegSlots[m].inUse, 0);
    run();
    EXPECT_EQ(cpuRegs.GPR[2].UL[0], gprWordPattern(2, 0));
    // The write binding emitted no load, so what goes home is whatever the MMX register held on
    // entry.
    EXPECT_EQ(cpuRegs.GPR[5].UD[0], hostIn.mm[m]);
}

// Each row fills a table with needed slots and then asks for one more. The exception leaves a
// half-made block behind, so the tables must be cleared before it is thrown or the next compile
// would start with slots nobody owns.
TEST_F(RegisterAllocatorTest, AllocationFailureAbandonsTheCompileWithClearedTables)
{
    const struct
    {
        const char* what;
        void (*fill)();
        // Plain function pointers suffice because the lambdas capture nothing.
        void (*bind)();
    } cases[] = {
        {"x86",
         []
         {
             for (int i = 0; i < 5; ++i)
                 _bindX86reg(-1, X86K_TEMP, 0, RM_WRITE);
         },
         [] { _bindX86reg(-1, X86K_EE_GPR, 3, RM_READ); }},
        {"x86 byte register",
         []
         {
             // Only the three byte registers are taken, so esi and edi are still free when the
             // request fails.
             for (int i = 0; i < 3; ++i)
                 _bindX86reg(-1, X86K_TEMP, 0, RM_BYTE);
         },
         [] { _bindX86reg(-1, X86K_VU_VI, 3, RM_READ | RM_BYTE); }},
        {"MMX",
         []
         {
             for (int i = 0; i < 8; ++i)
                 _bindMMXreg(MMX_TEMP, RM_WRITE);
         },
         [] { _bindMMXreg(8, RM_READ); }},
        {"XMM temporary",
         []
         {
             for (int i = 0; i < 8; ++i)
                 _bindGPRtoXMMreg(i + 1, RM_READ);
         },
         [] { _takeTempXMMreg(-1, XmmTypeInt); }},
        {"VF",
         []
         {
             // One VF and seven temporaries fill the table, so the failing VF bind meets a mixture
             // of kinds.
             _bindVFtoXMMreg(-1, 1, RM_READ);
             for (int i = 1; i < 8; ++i)
                 _takeTempXMMreg(-1, 0);
         },
         [] { _bindVFtoXMMreg(-1, 2, RM_READ); }},
        {"FPR",
         []
         {
             for (int i = 0; i < 8; ++i)
                 _bindFPRtoXMMreg(-1, i, RM_READ);
         },
         [] { _bindFPACCtoXMMreg(RM_READ); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.fill();
        // The fill step never unmarks its slots, so eviction has no candidate and the bind has to
        // throw.
        EXPECT_THROW(c.bind(), Exception::RegisterAllocationFailure);
        for (int r = 0; r < 8; ++r)
        {
            // Joining the three tables with OR lets one comparison show that all of them are
            // clear, including those that did not run full.
            EXPECT_EQ(x86RegSlots[r].inUse | mmxRegSlots[r].inUse | xmmRegSlots[r].inUse, 0) << r;
            EXPECT_EQ(x86RegSlots[r].needed | mmxRegSlots[r].needed | xmmRegSlots[r].needed, 0) << r;
        }
        // The search cursors and stamp clocks go back to zero too, so allocation after a failure
        // starts as it does after a reset.
        EXPECT_EQ(x86FreeCursor | mmxFreeCursor | xmmFreeCursor, 0);
        EXPECT_EQ(x86UseClock | mmxUseClock | xmmUseClock, 0);
        // The allocator works again at once.
        EXPECT_EQ(_bindX86reg(-1, X86K_EE_GPR, 3, RM_READ), 1);
    }
}

TEST_F(RegisterAllocatorTest, GprBindingFromAnMmxCopyTakesTheUpperHalfFromMemory)
{
    const int mmx = _bindMMXreg(21, RM_WRITE);
    // This gives the MMX register a value that differs from memory, so the check below can tell
    // the cached low half from a stale one.
    xMOVQ_Mm_M64(mmx, addr(&hostIn.mm[7]));
    _unmarkNeededMMXregs();
    const int xmm = _bindGPRtoXMMreg(21, RM_READ);
    EXPECT_EQ(mmxRegSlots[mmx].inUse, 0);
    // The MMX value was stored before its slot was dropped, so the new XMM copy agrees with memory
    // and starts clean.
    EXPECT_FALSE(xmmRegSlots[xmm].mode & RM_WRITE);
    run();
    EXPECT_EQ(xmmLow(xmm), hostIn.mm[7]);
    EXPECT_EQ(xmmHigh(xmm), gprPattern64(21, 1));
    EXPECT_EQ(cpuRegs.GPR[21].UD[0], hostIn.mm[7]) << "the dirty MMX value went home";

    // And back: an MMX binding takes the XMM copy over, storing its upper half.
    TearDown();
    SetUp();
    const int x = _bindGPRtoXMMreg(22, RM_WRITE);
    const int m = _bindMMXreg(22, RM_READ);
    EXPECT_EQ(xmmRegSlots[x].inUse, 0);
    EXPECT_TRUE(mmxRegSlots[m].mode & RM_WRITE) << "the XMM copy's dirty bit passes over";
    run();
    EXPECT_EQ(hostOut.mm[m], hostIn.xmm[x][0] | static_cast<u64>(hostIn.xmm[x][1]) << 32);
    // An MMX register has no room for the upper 64 bits, so they must be stored during the
    // takeover or they would be lost.
    EXPECT_EQ(cpuRegs.GPR[22].UL[2], hostXmmPattern(x, 2));
    // The low half is not stored yet: it lives on in the dirty MMX slot, and memory keeps the old
    // word until that slot is released.
    EXPECT_EQ(cpuRegs.GPR[22].UL[0], gprWordPattern(22, 0));
}

TEST_F(RegisterAllocatorTest, BindingAGprForWritingDropsItsConstant)
{
    setConst(5, 0x1234);
    setConst(6, 0x5678);
    // A pure write makes the old value worthless, so the constant is forgotten without a store;
    // the check after run() finds the old pattern in memory.
    _bindGPRtoXMMreg(5, RM_WRITE);
    const int rw = _bindGPRtoXMMreg(6, RM_READ | RM_WRITE);
    EXPECT_FALSE(recIsConst(5));
    EXPECT_FALSE(recIsConst(6));
    run();
    EXPECT_EQ(cpuRegs.GPR[5].UD[0], gprPattern64(5, 0));
    // The value read is the constant: it reached the register file before it was forgotten.
    EXPECT_EQ(xmmLow(rw), 0x5678u);
    EXPECT_EQ(cpuRegs.GPR[6].UD[0], 0x5678u);
}

TEST_F(RegisterAllocatorTest, SignExtensionToAGprKeepsTheValueCached)
{
    for (bool spare : {true, false})
    {
        SCOPED_TRACE(spare ? "through a spare register" : "in memory");
        TearDown();
        SetUp();
        // The sign bit is set, so a correct extension has to fill the upper word with ones:
        // 0x80000005 becomes 0xFFFFFFFF80000005.
        hostIn.xmm[0][0] = 0x80000005;
        const int xmm = _bindGPRtoXMMreg(10, RM_WRITE);
        // hostIn was prepared for register 0 before binding, so the rest of the test depends on
        // the allocator choosing it.
        ASSERT_EQ(xmm, 0);
        if (!spare)
            for (int r = 1; r < 8; ++r)
                _takeTempXMMreg(r, XmmTypeInt);
        _signExtendXMMtoGpr(xmm, addr(&cpuRegs.GPR[11]));
        const int held = _findXMMreg(10, XMMK_EE_GPR, 0);
        // With a spare register the cached copy of GPR 10 ends up in another register than before;
        // without one it stays where it was.
        EXPECT_EQ(held != xmm, spare);
        run();
        EXPECT_EQ(cpuRegs.GPR[11].UD[0], 0xFFFFFFFF80000005ull);
        EXPECT_EQ(hostOut.xmm[held][0], 0x80000005u);
    }

    TearDown();
    SetUp();
    const int mmx = _bindMMXreg(MMX_TEMP, RM_WRITE);
    xMOVD_Mm_R32(mmx, 3);
    // Setting this after the move was emitted is fine, because the code reads the register only
    // when run() executes it.
    hostIn.gpr[3] = 0x7FFFFFF0;
    _signExtendMMXtoGpr(12, mmx);
    // Unlike the XMM form, the MMX form gives up its register, so the caller must not use the
    // temporary afterwards.
    EXPECT_EQ(mmxRegSlots[mmx].inUse, 0);
    run();
    EXPECT_EQ(cpuRegs.GPR[12].UD[0], 0x7FFFFFF0ull);
    EXPECT_EQ(cpuRegs.GPR[12].UD[1], gprPattern64(12, 1));
}

TEST_F(RegisterAllocatorTest, GprAccessHelpersFindTheCurrentValue)
{
    setConst(1, 0xFFFFFFFF87654321ull);
    const int xmm = _bindGPRtoXMMreg(2, RM_WRITE); // dirty: its low word is hostIn's
    const int mmx = _bindMMXreg(3, RM_WRITE);
    _bindGPRtoXMMreg(4, RM_READ); // clean: memory is as new
    int loaded[5];
    for (int g = 0; g < 5; ++g)
    {
        loaded[g] = _bindX86reg(-1, X86K_TEMP, 0, RM_WRITE);
        // The five GPRs cover the sources one by one: the fixed zero, a constant, a dirty XMM
        // copy, a dirty MMX copy and memory.
        recLoadGprToX86(g, loaded[g]);
    }
    run();
    EXPECT_EQ(hostOut.gpr[loaded[0]], 0u);
    EXPECT_EQ(hostOut.gpr[loaded[1]], 0x87654321u);
    EXPECT_EQ(hostOut.gpr[loaded[2]], hostIn.xmm[xmm][0]);
    EXPECT_EQ(hostOut.gpr[loaded[3]], static_cast<u32>(hostIn.mm[mmx]));
    EXPECT_EQ(hostOut.gpr[loaded[4]], gprWordPattern(4, 0));

    TearDown();
    SetUp();
    u32 words[4] = {};
    setConst(1, 0x55);
    _bindGPRtoXMMreg(2, RM_READ);
    _bindMMXreg(3, RM_READ);
    // The same kinds of source are gone through for a store to memory; GPR 4 is cached nowhere and
    // has to be copied from the register file.
    for (int g = 1; g <= 4; ++g)
        recStoreGprLow(g, addr(&words[g - 1]));
    run();
    EXPECT_EQ(words[0], 0x55u);
    EXPECT_EQ(words[1], gprWordPattern(2, 0));
    EXPECT_EQ(words[2], gprWordPattern(3, 0));
    EXPECT_EQ(words[3], gprWordPattern(4, 0));

    for (bool upperOnly : {false, true})
    {
        TearDown();
        SetUp();
        hostIn.gpr[0] = 0x80000001;
        recStoreEaxToGpr(9, upperOnly);
        run();
        // With upperOnly set only the sign word is written, on the understanding that the low word
        // is dealt with elsewhere.
        EXPECT_EQ(cpuRegs.GPR[9].UL[0], upperOnly ? gprWordPattern(9, 0) : 0x80000001u);
        EXPECT_EQ(cpuRegs.GPR[9].UL[1], 0xFFFFFFFFu);
        EXPECT_EQ(cpuRegs.GPR[9].UD[1], gprPattern64(9, 1));
    }
}

TEST_F(RegisterAllocatorTest, LogicalOperations)
{
    const struct
    {
        int code;
        u32 result;
    } cases[] = {{LOGICAL_AND, 0xF0F0F0F0u & 0xFF00FF00u},
                 {LOGICAL_OR, 0xF0F0F0F0u | 0xFF00FF00u},
                 {LOGICAL_XOR, 0xF0F0F0F0u ^ 0xFF00FF00u},
                 {LOGICAL_NOR, 0xF0F0F0F0u | 0xFF00FF00u}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        TearDown();
        SetUp();
        u32 word = 0xF0F0F0F0, mem = 0xF0F0F0F0;
        // The three forms work on ecx with a memory operand, on eax with an immediate and on a
        // memory word with an immediate. All get the same two operands, so one expected value
        // serves them: AND gives 0xF000F000 and XOR gives 0x0FF00FF0.
        hostIn.gpr[0] = hostIn.gpr[1] = 0xFF00FF00;
        _emitLogicalOp(addr(&word), c.code);
        _emitLogicalOpEaxImm(c.code, 0xF0F0F0F0);
        _emitLogicalOpMemImm(c.code, 0xFF00FF00, addr(&mem));
        run();
        EXPECT_EQ(hostOut.gpr[1], c.result);
        EXPECT_EQ(hostOut.gpr[0], c.result);
        EXPECT_EQ(mem, c.result);
    }
}
} // namespace
