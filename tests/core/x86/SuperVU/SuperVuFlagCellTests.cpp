// Where a flag write-back record takes its flags from when the pair that wrote them has no cell of
// its own: the flag's home inside the block, a cell given to the pair in another block, and for
// the MAC flag of an upper op a cell of its own. The emitted code is run, so an address that was
// never given would fault.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "VU/VuRegisters.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "common/src/emitter/ExecutableBuffer.h"
#include "x86/SuperVU/SuperVuCodeGen.h"
#include "x86/SuperVU/SuperVuEmitShared.h"
#include "x86emitter.h"

namespace
{
constexpr u16 AllFlags = SvuWritesClip | SvuWritesStatus | SvuWritesMac;

class SuperVuFlagCellTest : public RecordingConsoleTest
{
protected:
    ExecutableBuffer m_buffer;
    VURegisters m_savedRegs = VU0;
    std::unique_ptr<u8[]> m_savedArea;
    u8* m_savedAreaPtr = nullptr;
    // Block A holds 0x00-0x0F, block B 0x10-0x1F; B's second record is the flag write-back.
    VuRecBaseBlock* m_a = nullptr;
    VuRecBaseBlock* m_b = nullptr;
    VuRecInstList::iterator m_writeback;

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        m_savedArea = std::move(svuUnits[0].flagArea);
        m_savedAreaPtr = svuUnits[0].flagAreaPtr;
        build();
    }

    // A fresh flag area, the two blocks and the compile state at B's write-back.
    void build()
    {
        SvuUnitState& u = svuUnits[0];
        u.flagArea = std::make_unique<u8[]>(SvuFlagAreaBytes);
        u.flagAreaPtr = u.flagArea.get();
        svuCompilingVU = 0;
        svuCurrentVU = &VU0;
        svuBlockList.clear();
        for (u16 start : {0x00, 0x10})
        {
            svuBlockList.push_back(std::make_unique<VuRecBaseBlock>());
            VuRecBaseBlock& b = *svuBlockList.back();
            b.startPc = start;
            b.endPc = u16(start + 0x10);
            b.type = SvuBlockReadsFlags;
            b.insts.resize(2);
        }
        m_a = svuBlockList[0].get();
        m_b = svuBlockList[1].get();
        m_writeback = m_b->insts.insert(std::next(m_b->insts.begin()), VuRecInstruction{});
        m_writeback->type = AllFlags;
        svuCurrentBlock = m_b;
        svuCurrentInst = &*m_writeback;
        svuCompilePc = 0x18;
        svuStatusSrc = svuLastStatusCell = home(VuRegStatusFlag);
        svuMacSrc = svuLastMacCell = home(VuRegMacFlag);
        svuClipSrc = svuLastClipCell = home(VuRegClipFlag);
        for (u32 r : {VuRegStatusFlag, VuRegMacFlag, VuRegClipFlag})
            *home(r) = 0x11 * r;
    }
    void TearDown() override
    {
        svuBlockList.clear();
        svuCurrentBlock = nullptr;
        svuCurrentInst = nullptr;
        svuUnits[0].flagArea = std::move(m_savedArea);
        svuUnits[0].flagAreaPtr = m_savedAreaPtr;
        VU0 = m_savedRegs;
        RecordingConsoleTest::TearDown();
    }

    static u32* home(u32 reg) { return &VU0.VI[reg].UL[0]; }

    static bool inArea(const u32* cell)
    {
        const u8* p = reinterpret_cast<const u8*>(cell);
        return p >= svuUnits[0].flagArea.get() && p < svuUnits[0].flagAreaPtr;
    }

    static bool logged(const wchar_t* text)
    {
        for (const RecordedCall& c : recordedCalls())
            if (c.text.find(text) != std::wstring::npos)
                return true;
        return false;
    }

    void emitWriteback()
    {
        xSetPtr(m_buffer.base());
        svuEmitPair(*m_writeback, m_writeback);
        xWrite8(0xC3);
    }

    void runAfter(u32 lastBlock)
    {
        svuLastBlockExecuted[0] = lastBlock;
        reinterpret_cast<void (*)()>(m_buffer.base())();
    }
};

TEST_F(SuperVuFlagCellTest, AParentInsideTheBlockWithoutCellsIsReadFromTheFlagsHomes)
{
    m_writeback->parentPc = 0x10;
    emitWriteback();
    runAfter(0x10);
    EXPECT_EQ(svuClipSrc, home(VuRegClipFlag));
    EXPECT_EQ(svuStatusSrc, home(VuRegStatusFlag));
    EXPECT_EQ(svuMacSrc, home(VuRegMacFlag));
    EXPECT_TRUE(logged(L"super ClipRead allocation error!"));
    EXPECT_TRUE(logged(L"super StatusRead allocation error!"));
    EXPECT_EQ(svuUnits[0].flagAreaPtr, svuUnits[0].flagArea.get()) << "no cell taken";
}

// The parent pair at 0x08 lies in block A and has no cells. When A is a parent of B, the flags are
// copied from the cells A's pair is given into their homes when B is entered from A; when it is
// not, they are moved into a cell of B's own at every entry.
TEST_F(SuperVuFlagCellTest, AParentInAnotherBlockIsGivenCellsTheWriteBackReads)
{
    for (bool parentBlock : {true, false})
    {
        SCOPED_TRACE(parentBlock ? "A is B's parent" : "A is not B's parent");
        build();
        if (parentBlock)
            m_b->parents.push_back(m_a);
        m_writeback->parentPc = 0x08;
        VuRecInstruction& parent = m_a->insts.back();
        emitWriteback();
        EXPECT_TRUE(inArea(parent.statusWrite));
        EXPECT_TRUE(inArea(parent.macWrite));
        EXPECT_EQ(inArea(parent.clipWrite), parentBlock) << "a clip cell only to copy from";
        EXPECT_EQ(svuClipSrc, home(VuRegClipFlag)) << "the clip home already holds the flag";

        *parent.statusWrite = 0x5A5;
        *parent.macWrite = 0xA5;
        if (parentBlock)
        {
            runAfter(0x30);
            EXPECT_EQ(*home(VuRegStatusFlag), 0x11u * VuRegStatusFlag) << "entered from elsewhere";
            EXPECT_EQ(*parent.statusWrite, 0x5A5u);
            runAfter(0x00);
            EXPECT_EQ(*home(VuRegStatusFlag), 0x5A5u);
            EXPECT_EQ(*home(VuRegMacFlag), 0xA5u);
        }
        else
        {
            runAfter(0x30);
            ASSERT_TRUE(inArea(svuStatusSrc) && svuStatusSrc != parent.statusWrite);
            ASSERT_TRUE(inArea(svuMacSrc) && svuMacSrc != parent.macWrite);
            EXPECT_EQ(*svuStatusSrc, 0x5A5u);
            EXPECT_EQ(*svuMacSrc, 0xA5u);
            EXPECT_EQ(*home(VuRegStatusFlag), 0x11u * VuRegStatusFlag);
        }
        EXPECT_EQ(*parent.statusWrite, 0u) << "the parent's cells are consumed";
        EXPECT_EQ(*parent.macWrite, 0u);
    }
}

// An upper op whose pair has no MAC cell writes its MAC flag into a cell of its own, never into the
// word an earlier pair wrote.
TEST_F(SuperVuFlagCellTest, AnUpperOpWithoutAMacCellGetsItsOwn)
{
    VuRecInstruction& rec = *m_writeback;
    rec = VuRecInstruction{};
    u32 status = 0, previous = 0x123;
    rec.statusWrite = &status;
    svuLastStatusCell = &previous;
    svuLastMacCell = home(VuRegMacFlag);
    VU0.code = 0xFu << 21;
    regAllocResetAll();
    alignas(16) static const u32 negative[4] = {0xBF800000, 0xBF800000, 0xBF800000, 0xBF800000};
    xSetPtr(m_buffer.base());
    xMOVAPS_Xmm_M128(1, reinterpret_cast<uptr>(negative));
    svuUpdateMacStatus(1, 0x10 | 2u << 24);
    xWrite8(0xC3);
    reinterpret_cast<void (*)()>(m_buffer.base())();
    ASSERT_TRUE(inArea(rec.macWrite));
    EXPECT_EQ(*rec.macWrite, 0xF0u) << "all four signs";
    EXPECT_EQ(*home(VuRegMacFlag), 0x11u * VuRegMacFlag);
    EXPECT_EQ(previous, 0x123u);
}
} // namespace
