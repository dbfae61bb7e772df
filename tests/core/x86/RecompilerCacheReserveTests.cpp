// The EE and IOP recompilers' code-cache reserves on a host whose address space below their
// ceiling is taken but for one hole: each retries at half the size while the size allows, keeps
// the size it got, and fails with the reservation error once the smallest size finds no room.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EE/R5900CpuProvider.h"
#include "IOP/R3000ACpuProvider.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostAddressMap.h"
#include "Utilities/PageFaultSource.h"
#include "cpudetect.h"
#include "x86/R3000A/IopRecompiler.h"
#include "x86/R5900/EeRecompiler.h"

namespace
{
constexpr uptr MiB = HostAddressMap::MiB;

// Takes every free range of address space between floor and ceiling (inaccessible, nothing
// committed) but a hole of the given size at the top of the largest one; gives them back when it
// goes.
class AddressSpaceSqueeze
{
public:
    AddressSpaceSqueeze(uptr floor, uptr ceiling, uptr hole)
    {
        std::vector<std::pair<uptr, uptr>> free;
        uptr at = floor;
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);)
        {
            unsigned long long start = 0, end = 0;
            if (std::sscanf(line.c_str(), "%llx-%llx", &start, &end) != 2)
                continue;
            if (end <= at || start >= ceiling)
                continue;
            if (start > at)
                free.push_back({at, static_cast<uptr>(start)});
            at = std::max<uptr>(at, static_cast<uptr>(end));
        }
        if (at < ceiling)
            free.push_back({at, ceiling});
        size_t largest = 0;
        for (size_t i = 0; i < free.size(); ++i)
            if (free[i].second - free[i].first > free[largest].second - free[largest].first)
                largest = i;
        for (size_t i = 0; i < free.size(); ++i)
        {
            auto [start, end] = free[i];
            if (i == largest && hole)
            {
                m_hole = end - hole;
                end = m_hole;
            }
            if (end > start)
                take(start, end - start);
        }
    }
    ~AddressSpaceSqueeze()
    {
        for (const auto& [p, size] : m_taken)
            munmap(p, size);
    }
    AddressSpaceSqueeze(const AddressSpaceSqueeze&) = delete;
    AddressSpaceSqueeze& operator=(const AddressSpaceSqueeze&) = delete;

    uptr hole() const { return m_hole; }

private:
    std::vector<std::pair<void*, size_t>> m_taken;
    uptr m_hole = 0;

    void take(uptr start, size_t size)
    {
        void* p = mmap(reinterpret_cast<void*>(start), size, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
        if (p == MAP_FAILED)
            ADD_FAILURE() << "cannot take " << std::hex << start << "+" << size;
        else
            m_taken.push_back({p, size});
    }
};

class RecompilerCacheReserveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!hostCpuInfo.identified)
            hostCpuInfo.Identify();
        createPageFaultEvents();
    }
};

// Each case: the size asked first, the hole left, and the size that must be kept (0: none fits).
struct RetryCase
{
    u32 firstMegs;
    uptr holeMegs;
    u32 keptMegs;
};

template <typename Provider>
void checkRetries(Provider& rec, const RetryCase& c, u32 smallest, const char* name)
{
    const u32 saved = rec.GetCacheReserve();
    rec.Shutdown();
    rec.SetCacheReserve(c.firstMegs);
    bool threw = false;
    {
        const AddressSpaceSqueeze squeeze(HostAddressMap::SearchFloor, HostAddressMap::DefaultUpperBound,
                                          c.holeMegs * MiB);
        try
        {
            rec.Reserve();
        }
        catch (const Exception::OutOfMemory& ex)
        {
            threw = true;
            EXPECT_NE(ex.DiagnosticText().Find(L"Recompiled code cache could not be mapped."), wxNOT_FOUND)
                << name;
        }
        if (c.keptMegs)
        {
            EXPECT_FALSE(threw) << name << " with a hole of " << c.holeMegs << " MiB";
            EXPECT_EQ(rec.GetCacheReserve(), c.keptMegs)
                << name << " with a hole of " << c.holeMegs << " MiB";
        }
        else
        {
            EXPECT_TRUE(threw) << name << " with a hole of " << c.holeMegs << " MiB";
            EXPECT_EQ(rec.GetCacheReserve(), smallest) << name << ": the halved size stays";
        }
        rec.Shutdown();
    }
    rec.SetCacheReserve(saved);
    rec.Reserve();
}

TEST_F(RecompilerCacheReserveTest, TheEeRecompilerHalvesItsCacheUntilOneFitsDownToEightMiB)
{
    for (const RetryCase& c : {RetryCase{64, 40, 32}, RetryCase{64, 20, 16}, RetryCase{64, 10, 8},
                               RetryCase{32, 20, 16}, RetryCase{64, 4, 0}})
        checkRetries(eeRecompiler, c, 8, "the EE recompiler");
}

TEST_F(RecompilerCacheReserveTest, TheIopRecompilerHalvesItsCacheUntilOneFitsDownToTwoMiB)
{
    for (const RetryCase& c :
         {RetryCase{32, 20, 16}, RetryCase{32, 5, 4}, RetryCase{32, 3, 2}, RetryCase{32, 1, 0}})
        checkRetries(iopRecompiler, c, 2, "the IOP recompiler");
}
} // namespace
