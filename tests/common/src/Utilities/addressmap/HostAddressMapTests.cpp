/*
 * Reserves every entry of the host address map at the same time and expects each at its fixed
 * base, then checks what happens when a base is occupied and after release.
 */
#include <memory>

#include <gtest/gtest.h>

#include "Utilities/HostAddressMap.h"
#include "Utilities/HostMemory.h"

using namespace HostAddressMap;

TEST(HostAddressMap, EveryFixedReserveGetsItsBaseInOneProcess)
{
    createPageFaultEvents();
    // Kept together in one array so that all ranges are held at once; two overlapping entries
    // would make the later one miss its base.
    std::unique_ptr<HostAddressReserve> reserves[SlotCount];
    for (int i = 0; i < SlotCount; ++i)
    {
        const Entry& e = entries[i];
        reserves[i] = std::make_unique<HostAddressReserve>(e.name);
        EXPECT_EQ(reserves[i]->Reserve(e.size, e.base, e.upperBound), (void*)e.base) << e.name;
        EXPECT_LE((uptr)reserves[i]->GetPtrEnd(), e.upperBound) << e.name;
    }

    // With its base taken, a reserve moves, but never out of its range.
    for (Slot slot : {EeMainMemory, SuperVu0Cache})
    {
        const Entry& e = entry(slot);
        HostAddressReserve second(e.name);
        void* base = second.Reserve(e.size, e.base, e.upperBound);
        // The first reserve still holds e.base, so success here means another address was found.
        ASSERT_NE(base, nullptr) << e.name;
        EXPECT_NE(base, (void*)e.base);
        EXPECT_GE((uptr)base, SearchFloor);
        EXPECT_LE((uptr)second.GetPtrEnd(), e.upperBound) << e.name;
    }

    for (auto& reserve : reserves)
        reserve->Release();
    HostAddressReserve again(entries[0].name);
    EXPECT_EQ(again.Reserve(entries[0].size, entries[0].base, entries[0].upperBound), (void*)entries[0].base)
        << "released ranges are free again";
}
