#include <algorithm>
#include <vector>

#include "VU/BaseVuCpuProvider.h"
#include "core/DMA/DmaFixture.h"
#include "EE/R5900CpuProvider.h"
#include "GS/MTGS.h"
#include "System/SaveState.h"
#include "VU/Cop2.h"
#include "core/GS/RunningGsThread.h"
#include "core/GS/thread/GifPackets.h"
#include "x86/VifUnpack.h"

namespace
{
constexpr u32 Vif0Base = 0x10008000;
constexpr u32 Vif1Base = 0x10009000;
constexpr u32 FromSprMadr = 0x1000D010;
constexpr u32 ChcrDir = 1;
constexpr u32 ChcrChain = 1 << 2;
constexpr u32 ChcrTte = 1 << 6;
constexpr u32 ChcrTie = 1 << 7;
constexpr u32 StatVis = 1 << 10;

// A VU back end whose micro programs each run `length` VU cycles, at most `perCall` per call, and
// which records where they start and what it was told to drop.
class FakeVu : public BaseVuCpuProvider
{
public:
    FakeVu(u32 index, VURegisters& unit) : BaseVuCpuProvider(index), vu(unit) {}

    VURegisters& vu;
    u32 length = 100;
    u32 perCall = 0xFFFFFFFF;
    u32 remaining = 0;
    std::vector<u32> starts;
    std::vector<std::pair<u32, u32>> cleared;

    u32 bit() const { return vuIndex ? 0x100 : 1; }
    bool running() const { return VU0.VI[VuRegVpuStat].UL[0] & bit(); }

    const char* GetShortName() const override { return "fake"; }
    const wchar_t* GetLongName() const override { return L"fake"; }
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override {}
    void Execute(u32 budget) override
    {
        if (!running())
            return;
        if (remaining == 0)
        {
            starts.push_back(vu.VI[VuRegTpc].UL[0]);
            remaining = length;
        }
        const u32 run = std::min({remaining, budget, perCall});
        vu.cycle += run;
        remaining -= run;
        if (remaining == 0)
            VU0.VI[VuRegVpuStat].UL[0] &= ~bit();
    }
    void ExecuteBlock(bool) override { Execute(6144); }
    void Clear(u32 addr, u32 size) override { cleared.push_back({addr, size}); }
    u32 GetCacheReserve() const override { return 0; }
    void SetCacheReserve(u32) override {}
};

// An execution-state check that asks the EE to leave only while a test says so (with no emulation
// thread running, the real one always would).
bool leaveAsked = false;
void armedStateCheck()
{
    if (leaveAsked)
        throw Exception::ExitCpuExecute();
}

// VIFcodes.
constexpr u32 code(u32 cmd, u32 imm = 0, u32 num = 0, bool irq = false)
{
    return (irq ? 0x80000000u : 0u) | (cmd << 24) | (num << 16) | imm;
}

// What a command stream leaves behind, compared between runs.
struct UnitImage
{
    std::vector<u32> regs; // the register page's words and ROW/COL
    std::vector<u8> micro;
    std::vector<u8> path2;
    u32 interrupts;
    std::vector<u32> starts;
    std::vector<u32> cleared; // micro-memory words whose recompiled code was dropped
};

void expectSame(const UnitImage& a, const UnitImage& b)
{
    EXPECT_EQ(a.regs, b.regs);
    EXPECT_TRUE(a.micro == b.micro) << "micro memory";
    EXPECT_EQ(a.path2, b.path2);
    EXPECT_EQ(a.interrupts, b.interrupts);
    EXPECT_EQ(a.starts, b.starts);
    EXPECT_EQ(a.cleared, b.cleared);
}

class VifTest : public DmaTest
{
protected:
    FakeVu vu0{0, VU0};
    FakeVu vu1{1, VU1};
    BaseVuCpuProvider* savedVu[2] = {};
    R5900CpuProvider checkingEe = eeInterpreter;
    R5900CpuProvider* savedEe = nullptr;
    u32 interrupts = 0;

    void SetUp() override
    {
        DmaTest::SetUp();
        savedVu[0] = vu0Cpu;
        savedVu[1] = vu1Cpu;
        vu0Cpu = &vu0;
        vu1Cpu = &vu1;
        checkingEe.CheckExecutionState = armedStateCheck;
        leaveAsked = false;
        savedEe = eeCpu;
        eeCpu = &checkingEe;
        vif0Reset();
        vif1Reset();
        vifCycleCount = 0;
        VU0.VI[VuRegVpuStat].UL[0] = 0;
        GsRingProbe::clear();
    }

    void TearDown() override
    {
        eeCpu = savedEe;
        vu0Cpu = savedVu[0];
        vu1Cpu = savedVu[1];
        DmaTest::TearDown();
    }

    static VifUnitState& state(int u) { return u ? vif1State : vif0State; }
    static VifRegisterBlock regs(int u) { return u ? vif1Regs : vif0Regs; }
    static bool transfer(int u, const u32* w, u32 n, bool tag)
    {
        return u ? vif1TransferData(w, n, tag) : vif0TransferData(w, n, tag);
    }

    // What the channel events do between blocks: an I-bit stall is raised and cleared by the EE,
    // any other stall resumes at once.
    void resolveStall(int u)
    {
        if (regs(u)[VifStat] & StatVis)
        {
            ++interrupts;
            --state(u).irqPending;
            regs(u).set(VifStat, regs(u)[VifStat] & ~StatVis);
        }
    }

    // Feeds the words as one block outside any DMA transfer, passing the rest again after each stall.
    void feed(int u, const u32* w, u32 n)
    {
        u32 pos = 0;
        for (int guard = 0; guard < 10000; ++guard)
        {
            const bool done = transfer(u, w + pos, n - pos, true);
            pos = n - state(u).packetWordsLeft;
            if (!done)
                resolveStall(u);
            if (pos == n && (done || !(regs(u)[VifStat] & StatVis)))
                return;
        }
        ADD_FAILURE() << "the unit never took its block";
    }

    // The stream cut into blocks at the given word positions.
    void feedSplit(int u, const std::vector<u32>& words, const std::vector<u32>& cuts)
    {
        u32 from = 0;
        for (u32 cut : cuts)
        {
            feed(u, words.data() + from, cut - from);
            from = cut;
        }
        feed(u, words.data() + from, u32(words.size()) - from);
        if (regs(u)[VifStat] & StatVis)
            resolveStall(u);
    }

    UnitImage image(int u)
    {
        UnitImage im;
        for (u32 r = VifErr; r <= VifMskPath3; r += 0x10)
            im.regs.push_back(regs(u)[VifRegister(r)]);
        im.regs.insert(im.regs.end(), state(u).row, state(u).row + 4);
        im.regs.insert(im.regs.end(), state(u).col, state(u).col + 4);
        im.regs.push_back(state(u).activeCmd);
        im.regs.push_back(state(u).dataWordsLeft);
        const VURegisters& vu = u ? VU1 : VU0;
        im.micro.assign(vu.microMemory, vu.microMemory + (u ? 0x4000 : 0x1000));
        for (const GsRingProbe::Packet& p : GsRingProbe::packets(GsRingPath2))
            im.path2.insert(im.path2.end(), p.data.begin(), p.data.end());
        im.interrupts = interrupts + state(u).irqPending;
        im.starts = (u ? vu1 : vu0).starts;
        for (const auto& [addr, words] : (u ? vu1 : vu0).cleared)
            for (u32 i = 0; i < words; ++i)
                im.cleared.push_back(addr / 4 + i);
        std::sort(im.cleared.begin(), im.cleared.end());
        im.cleared.erase(std::unique(im.cleared.begin(), im.cleared.end()), im.cleared.end());
        return im;
    }

    // Back to the state before a run: unit, VU memory and back end, PATH2 and the GIF.
    void restart()
    {
        vif0Reset();
        vif1Reset();
        std::memset(VU0.microMemory, 0, 0x1000);
        std::memset(VU1.microMemory, 0, 0x4000);
        VU0.VI[VuRegVpuStat].UL[0] = 0;
        for (FakeVu* f : {&vu0, &vu1})
        {
            f->starts.clear();
            f->cleared.clear();
            f->remaining = 0;
        }
        GsRingProbe::clear();
        gifPathReset();
        gifArbitrationState = 0x555;
        setEeHwWord(GIF_STAT, 0);
        interrupts = 0;
    }

    // A stream touching every command that keeps state, for one unit.
    static std::vector<u32> stream(int u)
    {
        std::vector<u32> w = {
            code(0x01, 0x0204), // STCYCL
            code(0x05, 2),      // STMOD
            code(0x04, 0x123),  // ITOP
            code(0x20),
            0xA5A5F00F, // STMASK
            code(0x30),
            1,
            2,
            3,
            4,                      // STROW
            code(0x00, 0, 0, true), // NOP with the I bit
            code(0x31),
            5,
            6,
            7,
            8,                  // STCOL
            code(0x07, 0x5555), // MARK
            code(0x4A, 3, 3),   // MPG: 3 instructions at 3 * 8
            0x11,
            0x22,
            0x33,
            0x44,
            0x55,
            0x66,
            code(0x14, 0x10),    // MSCAL
            code(0x10),          // FLUSHE
            code(0x6C, 0x20, 1), // UNPACK V4-32 of one vector
            9,
            10,
            11,
            12,
            code(0x07, 0x7777, 0, true) // MARK with the I bit
        };
        if (u == 1)
        {
            const u32 vif1Only[] = {code(0x03, 0x40), code(0x02, 0x80), code(0x14, 0x20), code(0x06, 0x8000)};
            w.insert(w.end(), std::begin(vif1Only), std::end(vif1Only));
            // DIRECT of two quadwords: an IMAGE packet of one data quadword.
            std::vector<Qw> packet = {gifTag(1, true, 2, 0)};
            addData(packet, 1, 40);
            w.push_back(code(0x50, 2));
            for (const Qw& q : packet)
                w.insert(w.end(), q.w, q.w + 4);
            w.push_back(code(0x06, 0)); // MSKPATH3 off
        }
        w.push_back(code(0x01, 0x0101));
        return w;
    }
};
} // namespace

TEST_F(VifTest, StreamsSplitAtEveryWordGiveTheSameResultAsWhole)
{
    for (int u : {0, 1})
    {
        SCOPED_TRACE(u);
        const std::vector<u32> words = stream(u);
        restart();
        feedSplit(u, words, {});
        const UnitImage whole = image(u);
        EXPECT_EQ(whole.regs[(VifMask - VifErr) / 16], 0xA5A5F00Fu);
        EXPECT_EQ(whole.interrupts, 2u) << "the NOP's and the MARK's";
        EXPECT_EQ(whole.starts, (u ? std::vector<u32>{0x80, 0x100} : std::vector<u32>{0x80}));
        EXPECT_EQ(whole.cleared, (std::vector<u32>{6, 7, 8, 9, 10, 11}));
        EXPECT_EQ(whole.micro[24], 0x11);
        EXPECT_EQ(whole.micro[24 + 20], 0x66);
        if (u == 1)
        {
            EXPECT_EQ(whole.path2.size(), 32u);
            EXPECT_EQ(vif1Path3Mask(), 0u);
        }

        for (u32 cut = 1; cut < words.size(); ++cut)
        {
            SCOPED_TRACE(cut);
            restart();
            feedSplit(u, words, {cut});
            expectSame(image(u), whole);
        }
        // Every word a block of its own.
        std::vector<u32> cuts;
        for (u32 i = 1; i < words.size(); ++i)
            cuts.push_back(i);
        restart();
        feedSplit(u, words, cuts);
        expectSame(image(u), whole);
    }
}

TEST_F(VifTest, CommandEffectsAndTheUnitsTables)
{
    // STROW split 1 + 3 keeps the command in progress between the blocks.
    const u32 strow[] = {code(0x30), 0x10, 0x20, 0x30, 0x40};
    feed(1, strow, 2);
    EXPECT_EQ(vif1State.activeCmd, 0x30u);
    EXPECT_EQ(vif1State.row[0], 0x10u);
    feed(1, strow + 2, 3);
    EXPECT_EQ(vif1State.activeCmd, 0u);
    EXPECT_EQ(vif1State.row[3], 0x40u);

    // OFFSET clears DBF and copies BASE to TOPS; MSCALs alternate TOPS between BASE + OFST and BASE.
    const u32 dbuf[] = {code(0x03, 0x10), code(0x02, 0x30), code(0x14, 0), code(0x14, 0)};
    feed(1, dbuf, 2);
    EXPECT_EQ(vif1Regs[VifTops], 0x10u);
    feed(1, dbuf + 2, 1);
    EXPECT_EQ(vif1Regs[VifTops], 0x40u);
    EXPECT_EQ(vif1Regs[VifTopReg], 0x10u);
    feed(1, dbuf + 3, 1);
    EXPECT_EQ(vif1Regs[VifTops], 0x10u);
    EXPECT_EQ(vif1Regs[VifTopReg], 0x40u);

    // The codes only VIF1 has, and the 5-bit formats with no element writer, are unknown: reported,
    // ER1 and a stall, unless ERR.ME1 masks them.
    for (u32 cmd : {0x02u, 0x03u, 0x06u, 0x11u, 0x13u, 0x50u, 0x51u, 0x63u, 0x6Bu, 0x73u, 0x7Bu, 0x77u})
    {
        SCOPED_TRACE(cmd);
        const int u = cmd < 0x60 ? 0 : 1;
        restart();
        consoleText();
        const u32 w[] = {code(cmd), code(0x01, 0x0303)};
        EXPECT_FALSE(transfer(u, w, 2, true));
        EXPECT_TRUE(regs(u)[VifStat] & (1u << 13));
        EXPECT_EQ(state(u).packetWordsLeft, 1u);
        EXPECT_EQ(state(u).activeCmd, 0u);
        EXPECT_TRUE(logged(L"Unknown VifCmd!"));
        regs(u).set(VifErr, 4);
        regs(u).set(VifStat, 0);
        EXPECT_TRUE(transfer(u, w, 2, true)) << "masked: skipped";
        EXPECT_FALSE(regs(u)[VifStat] & (1u << 13));
        EXPECT_EQ(regs(u)[VifCycle], 0x0303u);
        regs(u).set(VifErr, 0);
    }

    // ERR.MII: no interrupt is counted for an I bit.
    restart();
    vif0Regs.set(VifErr, 1);
    const u32 irqNop[] = {code(0, 0, 0, true), 0};
    EXPECT_TRUE(transfer(0, irqNop, 2, true));
    EXPECT_EQ(vif0State.irqPending, 0u);

    // ITOPS beyond VIF0's range is reported and masked at the micro-program start.
    vif0Regs.set(VifItops, 0x1FF);
    const u32 mscal[] = {code(0x14, 1)};
    feed(0, mscal, 1);
    EXPECT_TRUE(logged(L"VIF0 ITOP overrun! 1ff"));
    EXPECT_EQ(vif0Regs[VifItop], 0xFFu);
}

TEST_F(VifTest, MpgComparesBeforeItCopiesAndStaysInMicroMemory)
{
    // NUM 0 expects 512 words; the same program twice is copied and cleared once.
    std::vector<u32> mpg = {code(0x4A, 0, 0)};
    for (u32 i = 0; i < 512; ++i)
        mpg.push_back(0x1000 + i);
    feed(0, mpg.data(), u32(mpg.size()));
    EXPECT_EQ(vu0.cleared, (std::vector<std::pair<u32, u32>>{{0, 512}}));
    feed(0, mpg.data(), u32(mpg.size()));
    EXPECT_EQ(vu0.cleared.size(), 1u);
    EXPECT_EQ(vif0State.activeCmd, 0u);

    // Past the end of VU0's 4 KiB: reported, and the rest wraps to its start.
    DevConsoleEnabled = true;
    const u32 tail[] = {code(0x4A, 0x1FF, 2), 1, 2, 3, 4};
    feed(0, tail, 5);
    DevConsoleEnabled = false;
    EXPECT_TRUE(logged(L"Vif0 MPG Split Overflow"));
    u32 words[4];
    std::memcpy(words, VU0.microMemory + 0xFF8, 8);
    std::memcpy(words + 2, VU0.microMemory, 8);
    EXPECT_EQ(std::vector<u32>(words, words + 4), (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_EQ(VU0.microMemory + 0x1000, VU0.dataMemory) << "the layout the overflow would have hit";
    u32 data0;
    std::memcpy(&data0, VU0.dataMemory, 4);
    EXPECT_EQ(data0, 0u) << "data memory untouched";
}

TEST_F(VifTest, StallsOnTheVuAndResumes)
{
    // MSCAL stalls the block; a FLUSHE in the rest waits for the program and charges its cycles.
    vu1.length = 5000;
    vu1.perCall = 1000;
    const u32 w[] = {code(0x14, 2), code(0x10), code(0x30), 1, 2, 3, 4};
    vifCycleCount = 0;
    EXPECT_FALSE(transfer(1, w, 7, true));
    EXPECT_EQ(vif1State.packetWordsLeft, 6u);
    EXPECT_TRUE(vu1.running()) << "the first slice leaves the program running";
    EXPECT_TRUE(vif1Regs[VifStat] & 4) << "VEW";
    EXPECT_EQ(vu1OwedCycles, 2000u - vifCycleCount);
    EXPECT_EQ(vu1.starts, std::vector<u32>{16});
    vifCycleCount = 0;
    const u32 before = VU1.cycle;
    EXPECT_TRUE(transfer(1, w + 1, 6, true));
    EXPECT_FALSE(vu1.running());
    EXPECT_EQ(VU1.cycle - before, 4000u);
    EXPECT_GE(vifCycleCount, 8000u) << "two EE cycles per VU cycle waited";
    EXPECT_EQ(vif1State.row[3], 4u);

    // VIF0: a program stopped at an M-bit interlock stalls the flush without waiting.
    vu0.length = 300;
    vu0.perCall = 100;
    const u32 w0[] = {code(0x14, 0), code(0x10), code(0x00)};
    EXPECT_FALSE(transfer(0, w0, 3, true));
    EXPECT_TRUE(vu0.running());
    VU0.stateFlags |= 2;
    EXPECT_FALSE(transfer(0, w0 + 1, 2, true));
    EXPECT_TRUE(vu0.running()) << "no wait at an M-bit stop";
    EXPECT_EQ(vif0State.packetWordsLeft, 1u);
    VU0.stateFlags &= ~2u;
}

// A program the VIF waits on can keep the EE from its execution-state check for ever: asked to
// leave, the wait gives up after a slice, the FLUSH stays unread (the DMA's last word: the
// transfer does not end under it) and the next step runs it again and waits on. VIF0 as VIF1.
TEST_F(VifTest, AWaitOnTheVuLeavesWhenTheEeIsAskedToAndRunsAgainAtTheNextStep)
{
    const struct
    {
        int unit;
        u32 base;
        u32 slice; // what a wait runs between two execution-state checks
        u32 flush; // VIF0 has FLUSHE only
        void (*start)();
        void (*chain)();
        void (*normal)();
    } units[] = {{1, Vif1Base, 3000000, 0x11, vif1ChannelStart, vif1TransferChain, vif1TransferNormal},
                 {0, Vif0Base, 0x10000, 0x10, vif0ChannelStart, vif0TransferChain, vif0TransferNormal}};
    for (const auto& u : units)
    {
        SCOPED_TRACE(testing::Message() << "VIF" << u.unit);
        FakeVu& vu = u.unit ? vu1 : vu0;
        const VURegisters& regsOfVu = u.unit ? VU1 : VU0;
        VifRegisterBlock vif = regs(u.unit);
        vu.length = 5 * u.slice;
        vu.perCall = u.slice;
        constexpr u32 Nop = code(0x00, 7);
        put(ram(0x800), {code(0x14, 2), code(0x07, 0x11), Nop, Nop, Nop, Nop, Nop, code(u.flush)});
        setReg(u.base, DMA_MADR, 0x800);
        setReg(u.base, DMA_QWC, 2);
        setReg(u.base, DMA_CHCR, ChcrStr | ChcrDir);
        u.start();
        u.chain();
        u.normal();
        ASSERT_TRUE(vu.running()) << "MSCAL started the program and stalled the block";
        EXPECT_EQ(state(u.unit).qwordOffset, 1);

        leaveAsked = true;
        for (int step = 0; step < 2; ++step)
        {
            SCOPED_TRACE(testing::Message() << "step " << step);
            const u32 before = regsOfVu.cycle;
            vifCycleCount = 0;
            u.normal();
            EXPECT_EQ(regsOfVu.cycle - before, u.slice) << "one slice, then the wait is left";
            EXPECT_GE(vifCycleCount, 2u * u.slice) << "the slice charged as a wait's";
            EXPECT_TRUE(vu.running());
            EXPECT_EQ(state(u.unit).stalled, 1);
            EXPECT_EQ(state(u.unit).activeCmd, 0u);
            EXPECT_EQ(state(u.unit).qwordOffset, 3) << "the FLUSH is still to be read";
            EXPECT_EQ(reg(u.base, DMA_QWC), 1u);
            EXPECT_EQ(reg(u.base, DMA_MADR), 0x810u);
            EXPECT_TRUE(state(u.unit).transferFlags & VifTransferInProgress);
            EXPECT_EQ(vif[VifCode], Nop) << "the last command read";
            EXPECT_EQ(vif[VifMark], 0x11u);
        }

        leaveAsked = false;
        u.normal();
        EXPECT_FALSE(vu.running());
        EXPECT_EQ(vu.starts, std::vector<u32>{16}) << "started once";
        EXPECT_EQ(vif[VifCode], code(u.flush));
        EXPECT_EQ(reg(u.base, DMA_QWC), 0u);
        EXPECT_FALSE(state(u.unit).transferFlags & VifTransferInProgress);
    }
}

// Two EE cycles per VU cycle waited, in a count that becomes a signed event delay: a wait past
// 2^31 VU cycles charges the longest delay rather than a wrapped one.
TEST_F(VifTest, AWaitPastTwoToTheThirtyOneCyclesChargesTheLongestDelay)
{
    for (int u : {0, 1})
    {
        SCOPED_TRACE(testing::Message() << "VIF" << u);
        FakeVu& vu = u ? vu1 : vu0;
        vu.length = 0x80000010;
        vu.perCall = 0x10000000;
        const u32 w[] = {code(0x14, 0), code(0x10)};
        vifCycleCount = 0;
        EXPECT_FALSE(transfer(u, w, 2, true));
        vifCycleCount = 0;
        EXPECT_TRUE(transfer(u, w + 1, 1, true));
        EXPECT_FALSE(vu.running());
        EXPECT_EQ(vifCycleCount, 0x7FFFFFFFu);
    }
}

TEST_F(VifTest, IBitStallsUntilTheStallIsCleared)
{
    const u32 w[] = {code(0x01, 0x11, 0, true), code(0x01, 0x22), code(0x07, 3, 0, true), code(0x01, 0x33)};
    EXPECT_FALSE(transfer(1, w, 4, true));
    EXPECT_EQ(vif1State.irqPending, 1u);
    EXPECT_TRUE(vif1Regs[VifStat] & StatVis);
    EXPECT_EQ(vif1Regs[VifCycle], 0x11u);
    EXPECT_EQ(vif1State.packetWordsLeft, 3u);

    // The EE clears the stall; MARK's I bit ends the loop but sets no VIS.
    vif1Regs.set(VifStat, 0);
    vif1State.irqPending = 0;
    EXPECT_FALSE(transfer(1, w + 1, 3, true));
    EXPECT_EQ(vif1State.irqPending, 1u);
    EXPECT_FALSE(vif1Regs[VifStat] & StatVis);
    EXPECT_EQ(vif1State.packetWordsLeft, 1u) << "the word after MARK waits";
    vif1State.irqPending = 0; // raised by the event meanwhile
    EXPECT_TRUE(transfer(1, w + 3, 1, true));
    EXPECT_EQ(vif1Regs[VifCycle], 0x33u);

    // MARK with the I bit as the block's last word: no stall.
    vif1State.irqPending = 0;
    EXPECT_TRUE(transfer(1, w + 2, 1, true));
    EXPECT_EQ(vif1State.irqPending, 1u);
}

TEST_F(VifTest, DirectWaitsForPath3AndMovesOnePacketPerPass)
{
    std::vector<Qw> packets = {gifTag(2, true, 2, 0)};
    addData(packets, 2, 7);
    packets.push_back(gifTag(1, true, 2, 0));
    addData(packets, 1, 9);
    std::vector<u32> w = {code(0x50, 5)};
    for (const Qw& q : packets)
        w.insert(w.end(), q.w, q.w + 4);

    // PATH3 in the middle of a packet holds PATH2 back.
    gifArbitrationState = 0x155;
    EXPECT_FALSE(transfer(1, w.data(), u32(w.size()), true));
    EXPECT_EQ(vif1State.packetWordsLeft, 20u) << "DIRECT always stalls after its code";
    EXPECT_TRUE(eeHwWord(GIF_STAT) & (1u << 7)) << "P2Q";
    EXPECT_FALSE(transfer(1, w.data() + 1, 20, true));
    EXPECT_EQ(vif1State.packetWordsLeft, 20u);
    EXPECT_TRUE(vif1Regs[VifStat] & (1u << 3)) << "VGW";
    EXPECT_EQ(vif1State.gifWait, 0);
    EXPECT_FALSE(vif1DmaCanProceed(1)) << "the event waits for PATH3";
    EXPECT_TRUE(pending(EeEvent_Vif1));

    gifArbitrationState = 0x555;
    EXPECT_TRUE(vif1DmaCanProceed(1));
    EXPECT_FALSE(transfer(1, w.data() + 1, 20, true));
    EXPECT_EQ(vif1State.packetWordsLeft, 8u) << "the first packet alone";
    transfer(1, w.data() + 13, 8, true);
    EXPECT_EQ(vif1State.activeCmd, 0u);
    std::vector<u8> path2;
    for (const GsRingProbe::Packet& p : GsRingProbe::gifPackets())
        path2.insert(path2.end(), p.data.begin(), p.data.end());
    EXPECT_EQ(path2, bytesOf(packets.data(), packets.size()));
}

TEST_F(VifTest, ChainTagsCallReturnAndTagWords)
{
    // cnt (its tag words a MARK, its data STROW), call -> cnt (STCOL), ret, end (STMASK).
    constexpr u32 T = 0x1000;
    auto qw = [](u32 a, std::initializer_list<u32> words) { put(ram(a), std::vector<u32>(words)); };
    qw(T, {(1u << 28) | 2, 0, code(0x07, 0x99), 0});
    qw(T + 0x10, {code(0x30), 1, 2, 3});
    qw(T + 0x20, {4, 0, 0, 0});
    qw(T + 0x30, {(5u << 28) | 0, 0x2000, 0, 0});
    qw(0x2000, {(1u << 28) | 1, 0, 0, 0});
    qw(0x2010, {code(0x31), 5, 6, 7});
    qw(0x2020, {(6u << 28) | 1, 0, 8, 0}); // STCOL's last word rides in the ret tag's upper half
    qw(0x2030, {0, 0, 0, 0});
    qw(T + 0x40, {(7u << 28) | 1, 0, 0, 0});
    qw(T + 0x50, {code(0x20), 0x77, 0, 0});

    setReg(Vif1Base, DMA_TADR, T);
    setReg(Vif1Base, DMA_QWC, 0);
    setReg(Vif1Base, DMA_CHCR, ChcrStr | ChcrChain | ChcrDir | ChcrTte);
    vif1ChannelStart();
    std::vector<u32> madrAtData;
    for (int i = 0; i < 50 && !(vif1State.dmaDone && !(vif1State.transferFlags & VifTransferInProgress)); ++i)
    {
        if (vif1State.transferFlags & VifTransferInProgress)
        {
            madrAtData.push_back(reg(Vif1Base, DMA_MADR));
            vif1TransferNormal();
        }
        else
            vif1TransferChain();
    }
    EXPECT_EQ(vif1Regs[VifMark], 0x99u) << "the tag words reached the unit";
    EXPECT_EQ(std::vector<u32>(vif1State.row, vif1State.row + 4), (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<u32>(vif1State.col, vif1State.col + 4), (std::vector<u32>{5, 6, 7, 8}));
    EXPECT_EQ(vif1Regs[VifMask], 0x77u);
    EXPECT_EQ(madrAtData, (std::vector<u32>{T + 0x10, 0x2010, 0x2030, T + 0x50}));
    EXPECT_EQ((reg(Vif1Base, DMA_CHCR) >> 4) & 3, 0u) << "ASP back to 0";

    // A third nested call overflows the stack and ends the chain.
    vif1Reset();
    qw(0x3000, {5u << 28, 0x3000, 0, 0});
    setReg(Vif1Base, DMA_TADR, 0x3000);
    setReg(Vif1Base, DMA_CHCR, ChcrStr | ChcrChain | ChcrDir);
    vif1ChannelStart();
    for (int i = 0; i < 3; ++i)
        vif1TransferChain();
    EXPECT_TRUE(logged(L"Call Stack Overflow"));
    EXPECT_EQ(vif1State.dmaDone, 1);

    // An untranslatable tag is reported, costs nothing and is read again.
    vif1Reset();
    setReg(Vif1Base, DMA_TADR, 0x40000000);
    vif1ChannelStart();
    vifCycleCount = 0;
    vif1TransferChain();
    EXPECT_EQ(vifCycleCount, 0u);
    EXPECT_TRUE(eeHwWord(D_STAT) & (1u << 15));
    EXPECT_EQ(reg(Vif1Base, DMA_TADR), 0x40000000u);
    EXPECT_EQ(vif1State.dmaDone, 0);

    // IRQ with TIE ends the chain after the tag's data; a refs tag reaching D_STADR under stall
    // control stops before the tag is used.
    vif1Reset();
    setReg(Vif1Base, DMA_QWC, 0);
    qw(0x4000, {(1u << 28) | 0x80000000u | 1, 0, 0, 0});
    setReg(Vif1Base, DMA_TADR, 0x4000);
    setReg(Vif1Base, DMA_CHCR, ChcrStr | ChcrChain | ChcrDir | ChcrTie);
    vif1ChannelStart();
    vif1TransferChain();
    EXPECT_EQ(vif1State.dmaDone, 1);

    vif1Reset();
    setReg(Vif1Base, DMA_QWC, 0);
    qw(0x5000, {(4u << 28) | 4, 0x6000, 0, 0});
    setEeHwWord(D_CTRL, 1 | (1 << 6));
    setEeHwWord(D_STADR, 0x6020);
    setReg(Vif1Base, DMA_TADR, 0x5000);
    setReg(Vif1Base, DMA_CHCR, ChcrStr | ChcrChain | ChcrDir);
    vif1ChannelStart();
    vif1TransferChain();
    EXPECT_TRUE(eeHwWord(D_STAT) & (1u << 13)) << "SIS";
    EXPECT_EQ(reg(Vif1Base, DMA_TADR), 0x5000u) << "read again at the next event";
    EXPECT_FALSE(vif1State.transferFlags & VifTransferInProgress);
}

TEST_F(VifTest, DataStepResumesInsideAQuadwordAfterAStall)
{
    // An MSCAL in the middle of a quadword: the rest of the block follows from that word on.
    put(ram(0x800), {code(0x01, 0x44), code(0x14, 0), code(0x30), 1, 2, 3, 4, 0});
    setReg(Vif0Base, DMA_MADR, 0x800);
    setReg(Vif0Base, DMA_QWC, 2);
    setReg(Vif0Base, DMA_CHCR, ChcrStr);
    vif0ChannelStart();
    vif0TransferChain();
    EXPECT_TRUE(vif0State.transferFlags & VifTransferInProgress);
    vif0TransferNormal();
    EXPECT_EQ(vif0State.stalled, 1);
    EXPECT_EQ(vif0State.qwordOffset, 2);
    EXPECT_EQ(reg(Vif0Base, DMA_QWC), 2u);
    vif0TransferNormal();
    EXPECT_EQ(reg(Vif0Base, DMA_QWC), 0u);
    EXPECT_EQ(reg(Vif0Base, DMA_MADR), 0x820u);
    EXPECT_EQ(vif0State.row[3], 4u);
    EXPECT_FALSE(vif0State.transferFlags & VifTransferInProgress);
}

TEST_F(VifTest, GsDownloadReadsWhatTheGsHasAndZeroFillsTheRest)
{
    std::memset(ram(0x900), 0xEE, 6 * 16);
    vif1State.gsDownloadWords = 4;
    vif1State.dmaMode = 0;
    setReg(Vif1Base, DMA_MADR, 0x900);
    setReg(Vif1Base, DMA_QWC, 6);
    {
        // A GS without GSreadFIFO2 is read a quadword at a time; each read must find the ring
        // drained of the packet queued before it.
        RunningGsThread gsThread;
        const _GSreadFIFO2 savedRead2 = GSreadFIFO2;
        GSreadFIFO2 = nullptr;
        DrainedReadCounter reads;
        vif1GsDownload();
        GSreadFIFO2 = savedRead2;
        EXPECT_EQ(reads.Count(), 4) << "idle before each quadword";
    }
    EXPECT_EQ(std::vector<u8>(ram(0x940), ram(0x960)), std::vector<u8>(32, 0));
    EXPECT_EQ(((vif1Regs[VifStat] >> 24) & 0x1F), 0u);
    EXPECT_EQ(vif1State.gsDownloadWords, 0u);
    EXPECT_EQ(reg(Vif1Base, DMA_QWC), 0u);
    EXPECT_EQ(reg(Vif1Base, DMA_MADR), 0x960u);
}

TEST_F(VifTest, MfifoReadsAcrossTheRingEndAndWaitsWhileEmpty)
{
    // A 16-quadword ring at 0x10000; a cnt tag 2 quadwords before its end with 3 data quadwords.
    constexpr u32 Rbor = 0x10000;
    setEeHwWord(D_RBOR, Rbor);
    setEeHwWord(D_RBSR, 0xF0);
    setEeHwWord(D_CTRL, 1 | (2 << 2));
    put(ram(Rbor + 0xD0), {(1u << 28) | 3, 0, 0, 0});
    put(ram(Rbor + 0xE0), {code(0x30), 1, 2, 3});
    put(ram(Rbor + 0xF0), {4, code(0x31), 5, 6});
    put(ram(Rbor), {7, 8, code(0x07, 0xAB), 0});
    put(ram(Rbor + 0x10), {(7u << 28), 0, 0, 0});
    setReg(Vif1Base, DMA_TADR, Rbor + 0xD0);
    setReg(Vif1Base, DMA_QWC, 0);
    setReg(Vif1Base, DMA_CHCR, ChcrStr | ChcrChain | ChcrDir);
    setEeHwWord(FromSprMadr, Rbor + 0x20);
    vif1ChannelStart();
    cpuRegs.pendingEvents = 0;

    vif1MfifoTransfer(5);
    EXPECT_EQ(vif1MfifoQwords, 5);
    for (int i = 0; i < 20 && (reg(Vif1Base, DMA_CHCR) & ChcrStr); ++i)
        vif1Interrupt();
    EXPECT_EQ(std::vector<u32>(vif1State.row, vif1State.row + 4), (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<u32>(vif1State.col, vif1State.col + 4), (std::vector<u32>{5, 6, 7, 8}));
    EXPECT_EQ(vif1Regs[VifMark], 0xABu) << "the second part came from the ring start";
    EXPECT_FALSE(reg(Vif1Base, DMA_CHCR) & ChcrStr) << "end tag: the transfer is over";
    EXPECT_TRUE(eeHwWord(D_STAT) & 2);

    // An empty ring raises MEIS once and waits for fromSPR.
    vif1Reset();
    setEeHwWord(D_STAT, 0);
    setReg(Vif1Base, DMA_TADR, Rbor + 0x20);
    setReg(Vif1Base, DMA_CHCR, ChcrStr | ChcrChain | ChcrDir);
    vif1ChannelStart();
    cpuRegs.pendingEvents = 0;
    vif1Interrupt();
    EXPECT_TRUE(eeHwWord(D_STAT) & (1u << 14));
    EXPECT_FALSE(pending(EeEvent_Vif1Mfifo)) << "nothing scheduled while empty";
    setEeHwWord(D_STAT, 0);
    vif1Interrupt();
    EXPECT_FALSE(eeHwWord(D_STAT) & (1u << 14)) << "raised once";
    put(ram(Rbor + 0x20), {(7u << 28), 0, 0, 0});
    setEeHwWord(FromSprMadr, Rbor + 0x30);
    vif1MfifoTransfer(1);
    EXPECT_TRUE(pending(EeEvent_Vif1Mfifo)) << "fromSPR's write resumes the transfer";
    for (int i = 0; i < 10 && (reg(Vif1Base, DMA_CHCR) & ChcrStr); ++i)
        vif1Interrupt();
    EXPECT_FALSE(reg(Vif1Base, DMA_CHCR) & ChcrStr);
}

TEST_F(VifTest, FreezeThawFreezeGivesTheSameBytes)
{
    vifCycleCount = 33;
    vif0State.row[2] = 0x1234;
    vif0State.qwordOffset = 3;
    vif1State.activeCmd = 0x6C;
    vif1State.gsDownloadWords = 12;
    nVif[0].partialSize = 8;
    std::memcpy(nVif[0].partialBuffer, "ABCDEFGH", 8);
    nVif[1].partialSize = 4;
    std::memcpy(nVif[1].partialBuffer, "WXYZ", 4);

    SafeArray<u8> saved;
    SavestateSaver saver(saved);
    vifDmaFreeze(saver);
    vif1StateFreeze(saver);
    ASSERT_EQ(saver.GetOffset(), 32u + 4 + 120 + 4 + 8 + 120 + 4 + 4);

    vif0Reset();
    vif1Reset();
    vifCycleCount = 0;
    SavestateLoader loader(saved);
    vifDmaFreeze(loader);
    vif1StateFreeze(loader);
    EXPECT_EQ(vifCycleCount, 33u);
    EXPECT_EQ(vif0State.row[2], 0x1234u);
    EXPECT_EQ(vif1State.gsDownloadWords, 12u);
    EXPECT_EQ(nVif[1].partialSize, 4u);
    EXPECT_EQ(std::memcmp(nVif[0].partialBuffer, "ABCDEFGH", 8), 0);

    SafeArray<u8> again;
    SavestateSaver second(again);
    vifDmaFreeze(second);
    vif1StateFreeze(second);
    ASSERT_EQ(second.GetOffset(), saver.GetOffset());
    EXPECT_EQ(std::memcmp(saved.GetPtr(), again.GetPtr(), saver.GetOffset()), 0);

    // A stored unpack-buffer fill level beyond the buffer is refused.
    const u32 tooMuch = 4097;
    std::memcpy(again.GetPtr() + 32 + 4 + 120 + 4 + 8 + 120, &tooMuch, 4);
    SavestateLoader hostile(again);
    vifDmaFreeze(hostile);
    EXPECT_THROW(vif1StateFreeze(hostile), Exception::SaveStateLoadError);
    vif0Reset();
    vif1Reset();
}

TEST_F(VifTest, Path3MaskWaitsForTheDmaEventWhileTheChannelRuns)
{
    // Running channel, previous code not FLUSHA: the mask waits for the DMA event, the unit stalls.
    setReg(Vif1Base, DMA_CHCR, ChcrStr | ChcrDir);
    const u32 w[] = {code(0x06, 0x8000), code(0x01, 0x0202)};
    EXPECT_FALSE(transfer(1, w, 2, true));
    EXPECT_EQ(mskPath3Pending, 0x11);
    EXPECT_EQ(vif1Path3Mask(), 0u);
    vif1ApplyMskPath3();
    EXPECT_EQ(vif1Path3Mask(), 1u);
    EXPECT_TRUE(eeHwWord(GIF_STAT) & 2) << "M3P";
    EXPECT_EQ(mskPath3Pending, 0);

    // Right after FLUSHA it applies at once; FLUSHA with PATH3 idle and no PATH1 queued goes on.
    const u32 flushed[] = {code(0x13), code(0x06, 0), code(0x01, 0x0303)};
    EXPECT_TRUE(transfer(1, flushed, 3, true));
    EXPECT_EQ(vif1Path3Mask(), 0u);
    EXPECT_EQ(vif1Regs[VifCycle], 0x0303u);

    // Unmasking with PATH3 queued and the GIF channel done ends the GIF DMA.
    vif1Regs.set(VifMskPath3, 1);
    setEeHwWord(GIF_STAT, 1u << 6);
    setReg(GifBase, DMA_CHCR, ChcrStr);
    setReg(GifBase, DMA_QWC, 0);
    gifChainDone = true;
    mskPath3Pending = 0;
    vif1ApplyMskPath3();
    EXPECT_FALSE(reg(GifBase, DMA_CHCR) & ChcrStr);
    EXPECT_TRUE(eeHwWord(D_STAT) & 4);

    // FLUSHA while PATH3 is inside a packet waits for the GIF.
    gifArbitrationState = 0x155;
    const u32 waits[] = {code(0x13), 0};
    EXPECT_FALSE(transfer(1, waits, 2, true));
    EXPECT_EQ(vif1State.gifWait, 1);
    EXPECT_TRUE(vif1Regs[VifStat] & (1u << 3));
}

TEST_F(VifTest, IBitInterruptAtTheChannelEventAndTheEeResumesTheTransfer)
{
    // VIF0 normal transfer: STCYCL with the I bit, then STROW. The event raises INTC line 4 and waits
    // for the EE to clear the stall through FBRST.
    put(ram(0x700), {code(0x01, 0x0401, 0, true), code(0x30), 1, 2, 3, 4, 0, 0});
    setReg(Vif0Base, DMA_MADR, 0x700);
    setReg(Vif0Base, DMA_QWC, 2);
    setReg(Vif0Base, DMA_CHCR, ChcrStr);
    vif0ChannelStart();
    const auto runEvents = [this]
    {
        for (int i = 0; i < 20 && pending(EeEvent_Vif0); ++i)
        {
            cpuRegs.pendingEvents &= ~(1u << EeEvent_Vif0);
            vif0DmaEvent();
        }
    };
    runEvents();
    EXPECT_TRUE(eeHwWord(INTC_STAT) & (1u << INTC_VIF0));
    EXPECT_TRUE(vif0Regs[VifStat] & (1u << 11)) << "INT";
    EXPECT_TRUE(vif0Regs[VifStat] & StatVis);
    EXPECT_EQ(vif0State.row[0], 0u) << "the rest waits";
    EXPECT_TRUE(reg(Vif0Base, DMA_CHCR) & ChcrStr);

    // FBRST.STC clears the stall and posts the event; the transfer then runs to its end.
    vtlbWrite32(0xB0003810, 8);
    EXPECT_TRUE(pending(EeEvent_Vif0));
    runEvents();
    EXPECT_EQ(std::vector<u32>(vif0State.row, vif0State.row + 4), (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_FALSE(reg(Vif0Base, DMA_CHCR) & ChcrStr);
    EXPECT_TRUE(eeHwWord(D_STAT) & 1);
}
