/*
 * Takes one VmMemorySet through reserve, commit, reset, decommit, release and destruction, and
 * checks the global memory pointers, the VIF unpack caches and the log after the steps. The steps
 * build on each other, so their order matters. The log adds up over the test and is cleared once
 * midway, so that a repeated line can be counted as single again. A shorter test checks which
 * lines depend on DevConsoleEnabled.
 */
#include <memory>

#include "Memory/EeMemoryMap.h"
#include "core/System/vmmemory/VmTestFixture.h"
#include "Memory/vtlb.h"
#include "x86/VifUnpack.h"

namespace
{
const std::wstring mapping = L"Mapping host memory for virtual systems...";
const std::wstring allocating = L"Allocating host memory for virtual systems...";
const std::wstring resetting = L"Resetting host memory for virtual systems...";
const std::wstring decommitting = L"Decommitting host memory for virtual systems...";
const std::wstring releasing = L"Releasing host memory maps for virtual systems...";

// The colour of the only recorded line with the text, or -1 when there is not exactly one.
int colorOfOnly(const std::wstring& text)
{
    int color = -1, count = 0;
    for (const auto& line : coloredLines())
    {
        if (line.second.find(text) != std::wstring::npos)
        {
            color = line.first;
            ++count;
        }
    }
    return count == 1 ? color : -1;
}

bool committed(const VmMemorySet& set)
{
    return set.EeMemory().IsCommitted() && set.IopMemory().IsCommitted() && set.VuMemory().IsCommitted();
}
} // namespace

TEST_F(VmTest, LifeStepsPublishTheBlocksAndLogEachChangeOnce)
{
    DevConsoleEnabled = true;
    auto set = std::make_unique<VmMemorySet>();
    set->ReserveAll();
    EXPECT_EQ(colorOfOnly(mapping), 13);
    EXPECT_NE(PageFaultEvents, nullptr);
    EXPECT_EQ(eeMemoryBase, nullptr) << "nothing is committed yet";
    EXPECT_EQ(iopRamBase, nullptr);
    // Reserving alone publishes the VU pointers, while the EE and IOP ones wait for the commit.
    // The four blocks lie back to back: VU0 code and data take 0x1000 bytes each, so VU1 code
    // starts at 0x2000, and with 0x4000 bytes of code its data starts at 0x6000.
    EXPECT_EQ(vuMicroMem[0], (u8*)0x28000000);
    EXPECT_EQ(vuDataMem[0], (u8*)0x28001000);
    EXPECT_EQ(vuMicroMem[1], (u8*)0x28002000);
    EXPECT_EQ(vuDataMem[1], (u8*)0x28006000);

    set->CommitAll();
    set->CommitAll();
    EXPECT_EQ(colorOfOnly(allocating), 13) << "a second commit finds everything committed";
    EXPECT_TRUE(committed(*set));
    EXPECT_NE(vtlbVirtualMap, nullptr);
    EXPECT_EQ(eeMemoryBase, (u8*)0x20000000);
    EXPECT_EQ(iopRamBase, (u8*)0x24000000);

    set->ResetMemories();
    EXPECT_EQ(colorOfOnly(resetting), 13);

    *static_cast<volatile u8*>(nVif[0].recReserve->GetPtr()) = 1;
    // The write above touched the unpack cache, so the page count of zero checked below shows that
    // the decommit dropped its pages.
    set->DecommitAll();
    set->DecommitAll();
    EXPECT_EQ(colorOfOnly(decommitting), 3) << "a second decommit finds nothing to do";
    EXPECT_FALSE(set->EeMemory().IsCommitted() || set->IopMemory().IsCommitted() ||
                 set->VuMemory().IsCommitted());
    EXPECT_EQ(eeMemoryBase, nullptr);
    EXPECT_EQ(iopRamBase, nullptr);
    EXPECT_EQ(vtlbVirtualMap, nullptr);
    EXPECT_EQ(nVif[0].recReserve->GetCommittedPageCount(), 0u);
    EXPECT_EQ(nVif[0].vifBlocks, nullptr);

    // The allocating line was already logged by the first commit; without this, colorOfOnly would
    // find two and return -1.
    recordedCalls().clear();
    set->ResetMemories();
    EXPECT_EQ(colorOfOnly(allocating), 13) << "a reset after a decommit commits again";
    EXPECT_TRUE(committed(*set));
    EXPECT_EQ(eeMemoryBase, (u8*)0x20000000);

    // Called on committed memory, so it has to decommit first, which is why both lines are
    // expected.
    set->ReleaseAll();
    EXPECT_EQ(colorOfOnly(decommitting), 3);
    EXPECT_EQ(colorOfOnly(releasing), 3);
    EXPECT_FALSE(committed(*set));
    EXPECT_EQ(nVif[0].recReserve, nullptr);
    EXPECT_EQ(nVif[1].recReserve, nullptr);
    EXPECT_EQ(PageFaultEvents, nullptr);
    for (uptr base : {0x20000000u, 0x24000000u, 0x28000000u})
        EXPECT_TRUE(taken(base)) << std::hex << base << ": released memories stay reserved";

    // ReleaseAll kept the ranges of the three memories; it is the destructor that gives them back.
    set.reset();
    for (uptr base : {0x20000000u, 0x24000000u, 0x28000000u, 0x36000000u, 0x38000000u})
        EXPECT_FALSE(taken(base)) << std::hex << base;
    EXPECT_EQ(vuMicroMem[0], nullptr);
}

TEST_F(VmTest, DeveloperLinesNeedDeveloperLogging)
{
    DevConsoleEnabled = false;
    VmMemorySet set;
    set.ReserveAll();
    // Nothing is committed yet, so this commits as well as resets. All three developer lines would
    // be logged by now if logging were on.
    set.ResetMemories();
    for (const std::wstring& text : {mapping, allocating, resetting})
        EXPECT_EQ(linesContaining(text), 0) << wxString(text);
    set.DecommitAll();
    // This line appears even with developer logging off. It needs the commit made by the reset
    // above, since a decommit with nothing to do logs nothing.
    EXPECT_EQ(linesContaining(decommitting), 1);
}
