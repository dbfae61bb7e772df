/*
 * Puts the guest memories and all code caches into the process together and follows them from
 * reservation to release. WholeMap turns a slot number into the address or cache of the live
 * object, so that loops can compare every slot with HostAddressMap::entries. The memory set is
 * reserved before the pack is built, and the pack is destroyed before the memory set.
 * resetCpuProviders works through appCpuProviderPack, which is therefore set for the middle of the
 * test and cleared before the pack goes.
 */
#include <memory>

#include "Memory/EeMemoryMap.h"
#include "core/System/vmmemory/VmTestFixture.h"
#include "Memory/vtlb.h"
#include "x86/VifUnpack.h"

using HostAddressMap::Slot;

namespace
{
// The recompiler caches only; the two VIF unpack caches are not checked by name.
const wchar_t* const regionNames[] = {L"EErec", L"IOPrec", L"mVU0rec", L"mVU1rec", L"sVU0rec", L"sVU1rec"};

// Members are destroyed in reverse order, so the pack goes before the memory even if the test ends
// early.
struct WholeMap
{
    std::unique_ptr<VmMemorySet> memory;
    std::unique_ptr<SysCpuProviderPack> pack;

    // Each code cache of the map, null for the guest memories.
    CodeCacheReserve* cache(int slot) const
    {
        // Read before the switch, so pack must be set whatever slot is asked for.
        const CpuProviderSet& vu = pack->GetVuProviders();
        switch (slot)
        {
            case HostAddressMap::EeRecCache:
                return eeRecCodeCache();
            case HostAddressMap::IopRecCache:
                return iopRecCodeCache();
            case HostAddressMap::Vif0UnpackCache:
                return nVif[0].recReserve.get();
            case HostAddressMap::Vif1UnpackCache:
                return nVif[1].recReserve.get();
            case HostAddressMap::MicroVu0Cache:
                return cacheOf(vu.microVU0);
            case HostAddressMap::MicroVu1Cache:
                return cacheOf(vu.microVU1);
            case HostAddressMap::SuperVu0Cache:
                return cacheOf(vu.superVU0);
            case HostAddressMap::SuperVu1Cache:
                return cacheOf(vu.superVU1);
            default:
                return nullptr;
        }
    }

    void* base(int slot) const
    {
        switch (slot)
        {
            case HostAddressMap::EeMainMemory:
                return memory->EeMemory().GetPtr();
            case HostAddressMap::IopMainMemory:
                return memory->IopMemory().GetPtr();
            case HostAddressMap::VuOnChipMemory:
                return memory->VuMemory().GetPtr();
            default:
                // A cache that was not reserved gives null, which then fails the comparison with
                // the map's base.
                return cache(slot) ? cache(slot)->GetPtr() : nullptr;
        }
    }
};

// Puts a marker at the start and the end of every guest memory.
void markMemories(const WholeMap& map)
{
    for (int slot :
         {HostAddressMap::EeMainMemory, HostAddressMap::IopMainMemory, HostAddressMap::VuOnChipMemory})
    {
        // Writes straight into the guest memories, so they must be committed first.
        u8* mem = static_cast<u8*>(map.base(slot));
        mem[0] = 0x11;
        mem[HostAddressMap::entries[slot].size - 1] = 0x22;
    }
}

bool memoriesAreClear(const WholeMap& map)
{
    for (int slot :
         {HostAddressMap::EeMainMemory, HostAddressMap::IopMainMemory, HostAddressMap::VuOnChipMemory})
    {
        const u8* mem = static_cast<const u8*>(map.base(slot));
        // Looks only at the two bytes that markMemories sets, the first and the last of each
        // block.
        if (mem[0] || mem[HostAddressMap::entries[slot].size - 1])
            return false;
    }
    return true;
}
} // namespace

TEST_F(VmTest, WholeMapIsReservedCommittedResetAndReleasedAtItsBases)
{
    fakeRecompilersBuilt = allBuilt;
    emuConfig.Cpu.Recompiler = recConfig(0x047F);
    WholeMap map;
    map.memory = std::make_unique<VmMemorySet>();
    map.memory->ReserveAll();
    map.pack = std::make_unique<SysCpuProviderPack>();
    appCpuProviderPack = map.pack.get();
    // Has to stop the test: a failed recompiler has no cache, and the writes through base() below
    // would go to null.
    ASSERT_FALSE(map.pack->AnySelectedRecFailed(emuConfig.Cpu.Recompiler));

    for (int slot = 0; slot < HostAddressMap::SlotCount; ++slot)
        EXPECT_EQ(map.base(slot), (void*)HostAddressMap::entries[slot].base)
            << HostAddressMap::entries[slot].name;
    for (const wchar_t* name : regionNames)
        EXPECT_TRUE(isNamedRegionRegistered(name)) << name;

    // Commit: the memories at once, every code cache at its first touch.
    map.memory->ResetMemories();
    EXPECT_EQ(eeMemoryBase, map.base(HostAddressMap::EeMainMemory));
    // Relies on the slot numbering: the guest memories come before EeRecCache, and every slot from
    // there on has a code cache, since cache(slot) is dereferenced unchecked.
    for (int slot = HostAddressMap::EeRecCache; slot < HostAddressMap::SlotCount; ++slot)
    {
        *static_cast<volatile u8*>(map.base(slot)) = 0xC3;
        EXPECT_GT(map.cache(slot)->GetCommittedPageCount(), 0u) << HostAddressMap::entries[slot].name;
    }
    // A single byte was written, yet 1024 pages of 4 KiB = 4 MiB are committed, the block size
    // given to the EE cache when it was reserved.
    EXPECT_EQ(eeRecCodeCache()->GetCommittedPageCount(), 1024u) << "the EE cache commits 4 MiB at once";

    // Reset: the memories are cleared; the back ends in use drop their code.
    markMemories(map);
    map.memory->ResetMemories();
    EXPECT_TRUE(memoriesAreClear(map));
    // The settings 0x047F select microVU for both units, so the microVU caches are emptied along
    // with the EE, IOP and unpack caches.
    resetCpuProviders();
    for (Slot slot :
         {HostAddressMap::EeRecCache, HostAddressMap::IopRecCache, HostAddressMap::MicroVu0Cache,
          HostAddressMap::MicroVu1Cache, HostAddressMap::Vif0UnpackCache, HostAddressMap::Vif1UnpackCache})
        EXPECT_EQ(map.cache(slot)->GetCommittedPageCount(), 0u) << HostAddressMap::entries[slot].name;
    EXPECT_GT(map.cache(HostAddressMap::SuperVu0Cache)->GetCommittedPageCount(), 0u)
        << "not in use, not reset";
    // The write position must return to the start of the cache, as the code before it is gone.
    EXPECT_EQ(nVif[1].recWritePos, map.base(HostAddressMap::Vif1UnpackCache));

    // Decommit keeps every range; release and destruction give them all back.
    map.memory->DecommitAll();
    EXPECT_EQ(eeMemoryBase, nullptr);
    // The casts give the three different memory types one common base, which the initialiser list
    // needs.
    for (const GuestMemoryReserve* mem : {(const GuestMemoryReserve*)&map.memory->EeMemory(),
                                          (const GuestMemoryReserve*)&map.memory->IopMemory(),
                                          (const GuestMemoryReserve*)&map.memory->VuMemory()})
        EXPECT_FALSE(mem->IsCommitted());
    // Covers the code caches as well: the pack is still alive and holds their ranges.
    for (const HostAddressMap::Entry& e : HostAddressMap::entries)
        EXPECT_TRUE(taken(e.base)) << e.name;

    // Cleared first, so that the global does not point at a destroyed pack.
    appCpuProviderPack = nullptr;
    map.pack.reset();
    map.memory.reset();
    for (const HostAddressMap::Entry& e : HostAddressMap::entries)
        EXPECT_FALSE(taken(e.base)) << e.name;
    for (const wchar_t* name : regionNames)
        EXPECT_FALSE(isNamedRegionRegistered(name)) << name;
    // SetUp created this object; it must be gone once the memory set is.
    EXPECT_EQ(PageFaultEvents, nullptr);
}
