/*
 * Tests HostCpuInfo, the record of the processor the program runs on. Many tests hand it FakeCpuid
 * and FakeMasks, which answer from the shared fakeLeaves and fakeSystemMask, so these must be
 * filled before Identify or CountCores is called; the fixture empties them before each test. The
 * others use the real cpuid and affinity readers and compare the results with /proc/cpuinfo, the
 * time stamp counter, the thread's affinity and the FXSAVE image.
 */
#include <gtest/gtest.h>
#include <x86intrin.h>

#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "Utilities/Exceptions.h"
#include "Utilities/Mxcsr.h"
#include "x86emitter.h"

namespace
{
// A scripted cpuid: leaves not listed answer zeros.
std::map<u32, std::array<u32, 4>> fakeLeaves;
// Registers come in the order EAX, EBX, ECX, EDX. The subleaf is ignored, so leaf 4 answers the
// same for each one.
void FakeCpuid(u32 leaf, u32, u32 regs[4])
{
    const auto it = fakeLeaves.find(leaf);
    for (int i = 0; i < 4; ++i)
        regs[i] = it == fakeLeaves.end() ? 0 : it->second[i];
}

// One bit per CPU; zero plays the part of masks that cannot be read, for which FakeMasks returns
// false.
u64 fakeSystemMask = 0;
bool FakeMasks(u64& process, u64& system)
{
    process = system = fakeSystemMask;
    return fakeSystemMask != 0;
}

// The three vendor words in cpuid order (EBX, EDX, ECX).
std::array<u32, 4> VendorLeaf(u32 maxLeaf, const char* vendor)
{
    // The text runs through EBX, EDX, ECX while the array is in EAX, EBX, ECX, EDX order, so the
    // middle four letters go to index 3: Genu to 1, ineI to 3, ntel to 2.
    std::array<u32, 4> r{maxLeaf, 0, 0, 0};
    memcpy(&r[1], vendor, 4);
    memcpy(&r[3], vendor + 4, 4);
    memcpy(&r[2], vendor + 8, 4);
    return r;
}

class CpuDetect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetupSimd writes this global, so the value is put back for whatever runs later in the
        // process.
        savedMask = MxcsrMask;
        fakeLeaves.clear();
        fakeSystemMask = 0;
    }
    void TearDown() override { MxcsrMask = savedMask; }

    u32 savedMask = 0;
};

TEST_F(CpuDetect, VendorAndSignature)
{
    // The last entry differs from Intel's string only in its final letter, so all twelve
    // characters have to be compared; 2 is the id for any other vendor.
    const struct
    {
        const char* vendor;
        s32 id;
    } vendors[] = {{"GenuineIntel", 0}, {"AuthenticAMD", 1}, {"CyrixInstead", 2}, {"GenuineIntem", 2}};
    for (const auto& v : vendors)
    {
        // The signature 0x3F6A reads from the low end as stepping A, model 6, family F and, in
        // bits 12 and 13, type 3.
        fakeLeaves = {{0, VendorLeaf(1, v.vendor)}, {1, {0x00003F6A, 0, 0, 0}}};
        HostCpuInfo cpu{FakeCpuid, FakeMasks};
        cpu.Identify();
        EXPECT_EQ(cpu.vendorId, v.id) << v.vendor;
        EXPECT_STREQ(cpu.vendorName, v.vendor);
        EXPECT_EQ(cpu.stepping, 0xA);
        EXPECT_EQ(cpu.model, 6);
        EXPECT_EQ(cpu.family, 0xF);
        EXPECT_EQ(cpu.typeId, 3);
        EXPECT_STREQ(cpu.GetTypeName(), "Reserved");
    }
    const char* const typeNames[] = {"Standard OEM", "Overdrive", "Dual", "Reserved"};
    HostCpuInfo cpu{FakeCpuid, FakeMasks};
    for (s32 t = 0; t < 4; ++t)
    {
        cpu.typeId = t;
        EXPECT_STREQ(cpu.GetTypeName(), typeNames[t]);
    }
}

TEST_F(CpuDetect, FeatureWordsArePackedFromTheLeaves)
{
    // The packed word closes the gaps left by the dropped EDX bits. SSE is EDX bit 25 with three
    // dropped bits (7, 10 and 20) below it, so it lands on 22; CX8 has one below it and moves from
    // 8 to 7. The top four bits hold the four ECX features.
    const struct
    {
        u32 edx, ecx, packed;
    } cases[] = {
        {0xFFFFFFFF, 0, 0x0FFFFFFF},                        // EDX bits 7, 10, 20 and 31 are dropped
        {0x7FEFFB7F, 0, 0x0FFFFFFF}, {1u << 4, 0, 1u << 4}, // TSC
        {1u << 15, 0, 1u << 13},                            // CMOV
        {1u << 23, 0, 1u << 20},                            // MMX
        {1u << 25, 0, 1u << 22},                            // SSE
        {1u << 26, 0, 1u << 23},                            // SSE2
        {1u << 28, 0, 1u << 25},                            // HTT
        {1u << 8, 0, 1u << 7},                              // CX8
        {0, 1u << 0, 1u << 28},                             // SSE3
        {0, 1u << 9, 1u << 29},                             // SSSE3
        {0, 1u << 19, 1u << 30},                            // SSE4.1
        {0, 1u << 20, 1u << 31},                            // SSE4.2
        {0, 0xFFE7FDFE, 0},                                 // no other ECX bit counts
    };
    for (const auto& c : cases)
    {
        fakeLeaves = {{0, VendorLeaf(1, "GenuineIntel")}, {1, {0, 0, c.ecx, c.edx}}};
        HostCpuInfo cpu{FakeCpuid, FakeMasks};
        cpu.Identify();
        EXPECT_EQ(cpu.HostCpuFeatureBits, c.packed) << std::hex << c.edx << " " << c.ecx;
        EXPECT_EQ(cpu.flags, c.edx);
        EXPECT_EQ(cpu.flags2, c.ecx);
    }

    // Extended features; bits 5-31 of the extended word keep what they held.
    fakeLeaves = {{0, VendorLeaf(1, "AuthenticAMD")},
                  {0x80000000, {0x80000001, 0, 0, 0}},
                  {0x80000001, {0, 0, 1u << 6, 1u << 22 | 1u << 29 | 1u << 30 | 1u << 31}}};
    HostCpuInfo cpu{FakeCpuid, FakeMasks};
    cpu.extFeatureBits = 0xABCDEF00;
    cpu.Identify();
    // The four EDX bits and the one ECX bit set above fill the low five bits, 0x1F; the rest is
    // the old value.
    EXPECT_EQ(cpu.extFeatureBits, 0xABCDEF1Fu);
    EXPECT_EQ(cpu.extFlags2, 1u << 6);

    fakeLeaves[0x80000001] = {0, 0, 0, 1u << 31};
    HostCpuInfo amd{FakeCpuid, FakeMasks};
    amd.Identify();
    EXPECT_EQ(amd.extFeatureBits, 1u << 3) << "3DNow!";
}

TEST_F(CpuDetect, BrandNameAndMissingLeaves)
{
    // Three leaves of 16 bytes give 48 characters, and the 49th is the terminator.
    const char brand[49] = "  Tavro Test Processor @ 1.00GHz               ";
    // Leaf 1 is full of set bits although leaf 0 reports 0 as the highest leaf, so reading it
    // anyway would show in the zero checks below.
    fakeLeaves = {{0, VendorLeaf(0, "GenuineIntel")}, {1, {0xFFFF, 0xFFFFFFFF, ~0u, ~0u}}};
    for (u32 i = 0; i < 3; ++i)
    {
        std::array<u32, 4> r;
        memcpy(r.data(), brand + 16 * i, 16);
        fakeLeaves[0x80000002 + i] = r;
    }
    // Leaf 0x80000000 answers with the highest extended leaf; 0x80000004 is the last one of the
    // brand name.
    fakeLeaves[0x80000000] = {0x80000004, 0, 0, 0};
    HostCpuInfo cpu{FakeCpuid, FakeMasks};
    cpu.Identify();
    EXPECT_STREQ(cpu.brandName, brand);
    // Highest standard leaf 0: leaf 1 is never read.
    EXPECT_EQ(cpu.flags, 0u);
    EXPECT_EQ(cpu.stepping, 0);
    EXPECT_EQ(cpu.HostCpuFeatureBits, 0u);
    EXPECT_EQ(cpu.extFlags, 0u);

    // A CPU without the brand leaves would answer them with other data: the name stays empty.
    fakeLeaves[0x80000000] = {0x80000001, 0, 0, 0};
    HostCpuInfo old{FakeCpuid, FakeMasks};
    old.Identify();
    EXPECT_STREQ(old.brandName, "");

    // Identify runs once.
    fakeLeaves[0] = VendorLeaf(1, "AuthenticAMD");
    // The vendor leaf now names AMD and allows leaf 1, so a second pass would change both values
    // checked here.
    cpu.Identify();
    EXPECT_EQ(cpu.vendorId, 0);
    EXPECT_EQ(cpu.flags, 0u);
}

TEST_F(CpuDetect, CoreCounts)
{
    const u32 htt = 1u << 28;
    const struct
    {
        const char* name;
        const char* vendor;
        // Raw cpuid fields: bits 16 to 23 of leaf1Ebx count the logical CPUs per package, while
        // leaf4Eax from bit 26 and the low bits of ext8Ecx hold the number of cores minus one, so
        // 3 means 4 cores.
        u32 leaf1Ebx, leaf1Edx, leaf4Eax, ext8Ecx;
        u64 systemMask;
        // Each row fits physical = logical * coresPerPackage / logicalPerPackage in whole numbers,
        // capped at logical: 8 * 4 / 8 = 4 in the first row, and 1 * 2 / 4 = 0 when the masks
        // cannot be read. The first row also shows logicalPerPackage cut from 16 to the 8 CPUs
        // present.
        u32 logicalPerPackage, coresPerPackage, logical, physical;
        bool httAfter;
    } cases[] = {
        {"Intel 16 per package, 4 cores, 8 CPUs", "GenuineIntel", 16 << 16, htt, 3u << 26, 0, 0xFF, 8, 4, 8,
         4, true},
        {"Intel without HTT", "GenuineIntel", 16 << 16, 0, 1u << 26, 0, 0xF, 1, 2, 4, 4, false},
        {"Intel HTT but no count", "GenuineIntel", 0, htt, 0, 0, 0x3, 1, 1, 2, 2, true},
        // AMD counts cores through leaf 0x80000008 and the HTT bit is dropped; there are never
        // more cores than logical CPUs.
        {"AMD 8 cores", "AuthenticAMD", 8 << 16, htt, 0, 7, 0xFF, 1, 8, 8, 8, false},
        {"AMD 2 of 4 CPUs", "AuthenticAMD", 2 << 16, htt, 0, 1, 0xF, 1, 2, 4, 4, false},
        {"other vendor", "CyrixInstead", 4 << 16, htt, 3u << 26, 7, 0x3, 2, 1, 2, 1, true},
        {"masks unreadable", "GenuineIntel", 4 << 16, htt, 1u << 26, 0, 0, 4, 2, 1, 0, true},
    };
    for (const auto& c : cases)
    {
        // The highest leaves, 4 and 0x80000008, are just high enough to make both core count
        // leaves readable.
        fakeLeaves = {{0, VendorLeaf(4, c.vendor)},
                      {1, {0, c.leaf1Ebx, 0, c.leaf1Edx}},
                      {4, {c.leaf4Eax, 0, 0, 0}},
                      {0x80000000, {0x80000008, 0, 0, 0}},
                      {0x80000008, {0, 0, c.ext8Ecx, 0}}};
        fakeSystemMask = c.systemMask;
        HostCpuInfo cpu{FakeCpuid, FakeMasks};
        // Called without Identify before it: CountCores has to identify the processor itself,
        // which the next check confirms.
        cpu.CountCores();
        EXPECT_TRUE(cpu.identified) << c.name;
        EXPECT_EQ(cpu.logicalPerPackage, c.logicalPerPackage) << c.name;
        EXPECT_EQ(cpu.coresPerPackage, c.coresPerPackage) << c.name;
        EXPECT_EQ(cpu.logicalCores, c.logical) << c.name;
        EXPECT_EQ(cpu.physicalCores, c.physical) << c.name;
        // Bit 25 is HTT in the packed word.
        EXPECT_EQ((cpu.HostCpuFeatureBits >> 25) & 1, c.httAfter ? 1u : 0u) << c.name;
    }
}

// What the kernel reports for this host.
struct KernelCpu
{
    std::map<std::string, std::string> fields; // of the first processor
    std::set<std::string> flags;
    u32 processors = 0;
};

KernelCpu ReadProcCpuinfo()
{
    KernelCpu k;
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
    {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        // The kernel pads keys with tabs up to the colon.
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        // Skips the colon and the space after it. A line that ends at the colon gives an empty
        // value; without the test, substr would throw for a start past the end.
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (key == "processor")
            ++k.processors;
        // The processor line raises the count first, so it belongs to its own block, and blocks
        // after the first add no fields.
        if (k.processors == 1 && !k.fields.count(key))
            k.fields[key] = value;
    }
    // Without a flags line the lookup yields an empty string and the set stays empty.
    std::istringstream words(k.fields["flags"]);
    for (std::string w; words >> w;)
        k.flags.insert(w);
    return k;
}

std::string Trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(' ');
    const size_t last = s.find_last_not_of(' ');
    // A string of spaces alone has no first character to keep, and substr would throw on npos.
    return first == std::string::npos ? "" : s.substr(first, last - first + 1);
}

TEST_F(CpuDetect, HostAgreesWithTheKernel)
{
    const KernelCpu k = ReadProcCpuinfo();
    ASSERT_GT(k.processors, 0u);
    HostCpuInfo cpu{HostCpuid, ReadHostAffinityMasks};
    cpu.Identify();
    EXPECT_EQ(cpu.vendorName, k.fields.at("vendor_id"));
    EXPECT_EQ(Trimmed(cpu.brandName), Trimmed(k.fields.at("model name")));
    // The kernel adds the extended family and model fields; the record keeps the base fields.
    const int family = std::stoi(k.fields.at("cpu family")), model = std::stoi(k.fields.at("model"));
    // The base family field has four bits and stops at 15, so a kernel family of 25 is expected as
    // 15; a model of 97, or 0x61, keeps its low four bits, 1.
    EXPECT_EQ(cpu.family, family >= 15 ? 15 : family);
    EXPECT_EQ(cpu.model, model & 15);
    EXPECT_EQ(cpu.stepping, std::stoi(k.fields.at("stepping")));

    // The features the recompilers test, by their kernel names.
    const struct
    {
        // Position in the packed word, not in cpuid's register: pni, the kernel's name for SSE3,
        // is ECX bit 0 but stands at 28 here.
        int bit;
        const char* flag;
    } features[] = {{4, "tsc"},     {13, "cmov"}, {20, "mmx"}, {21, "fxsr"},   {22, "sse"},
                    {23, "sse2"},   {25, "ht"},   {28, "pni"}, {29, "ssse3"},  {30, "sse4_1"},
                    {31, "sse4_2"}, {0, "fpu"},   {7, "cx8"},  {17, "clflush"}};
    for (const auto& f : features)
        EXPECT_EQ((cpu.HostCpuFeatureBits >> f.bit) & 1, k.flags.count(f.flag)) << f.flag;
    const struct
    {
        int bit;
        const char* flag;
    } extended[] = {{0, "mmxext"}, {1, "lm"}, {2, "3dnowext"}, {3, "3dnow"}, {4, "sse4a"}};
    for (const auto& f : extended)
        EXPECT_EQ((cpu.extFeatureBits >> f.bit) & 1, k.flags.count(f.flag)) << f.flag;

    cpu.CountCores();
    // The affinity mask has 64 bits, so larger hosts cannot be counted in full.
    if (k.processors <= 64)
    {
        EXPECT_EQ(cpu.logicalCores, k.processors);
    }
    EXPECT_GE(cpu.physicalCores, 1u);
    EXPECT_LE(cpu.physicalCores, cpu.logicalCores);
    if (k.fields.at("vendor_id") == "AuthenticAMD")
    {
        EXPECT_EQ(cpu.logicalPerPackage, 1u);
        EXPECT_EQ(cpu.HostCpuFeatureBits & (1u << 25), 0u);
    }
}

TEST_F(CpuDetect, ClockWindowFollowsTheTimerFrequency)
{
    // A window lasts one or two milliseconds in timer ticks, rounded down, and dividing the cycles
    // counted in it by the divisor gives MHz. 2000999 Hz over 2 ms is 2000999 / 500 = 4001 ticks
    // with divisor 2000. The rows 1000399 and 1000400 stand on either side of a switch from one
    // length to the other.
    const struct
    {
        u64 frequency, ticks;
        s64 divisor;
    } cases[] = {{3579545, 7159, 2000}, {10000000, 10000, 1000}, {1000000000, 1000000, 1000},
                 {1000399, 1000, 1000}, {1000400, 2000, 2000},   {2000999, 4001, 2000}};
    for (const auto& c : cases)
    {
        const HostCpuInfo::ClockWindow w = HostCpuInfo::ClockWindowFor(c.frequency);
        EXPECT_EQ(w.ticks, c.ticks) << c.frequency;
        EXPECT_EQ(w.divisor, c.divisor) << c.frequency;
    }
}

// TSC cycles per microsecond over a long stretch of the monotonic clock.
double ReferenceMHz()
{
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const u64 c0 = __rdtsc();
    // Spins for at least 20 ms; over such a stretch the small delay between reading the two clocks
    // hardly matters.
    do
        clock_gettime(CLOCK_MONOTONIC, &t1);
    while ((t1.tv_sec - t0.tv_sec) * 1000000000ll + (t1.tv_nsec - t0.tv_nsec) < 20000000);
    const u64 c1 = __rdtsc();
    // Nanoseconds over 1000 are microseconds, and cycles per microsecond are MHz.
    return double(c1 - c0) /
           (double((t1.tv_sec - t0.tv_sec) * 1000000000ll + (t1.tv_nsec - t0.tv_nsec)) / 1000.0);
}

TEST_F(CpuDetect, ClockMeasurement)
{
    HostCpuInfo cpu{HostCpuid, ReadHostAffinityMasks};
    cpu.Identify();
    ASSERT_TRUE(cpu.HostCpuFeatureBits & (1u << 4)) << "this host has a TSC";
    // A busy machine may stall one short window, or the reference: one of a few pairs, each with
    // its own reference, must come close.
    bool close = false;
    s32 mhz = 0;
    double reference = 0;
    for (int attempt = 0; attempt < 5 && !close; ++attempt)
    {
        reference = ReferenceMHz();
        mhz = cpu.CalculateMHz();
        close = mhz > reference * 0.75 && mhz < reference * 1.25;
    }
    EXPECT_TRUE(close) << mhz << " MHz against " << reference;

    // With the TSC bit cleared, both measurements have to answer 0.
    cpu.HostCpuFeatureBits &= ~(1u << 4);
    EXPECT_EQ(cpu.MeasureTicks(1000), 0);
    EXPECT_EQ(cpu.CalculateMHz(), 0);
}

// The set is ordered, so its first element is the lowest CPU the calling thread may use.
std::set<int> ThreadCpus()
{
    cpu_set_t set;
    pthread_getaffinity_np(pthread_self(), sizeof(set), &set);
    std::set<int> cpus;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            cpus.insert(i);
    return cpus;
}

// The pin goes to the lowest allowed CPU and the previous affinity comes back, also after a
// measurement. Runs on its own thread so the test runner's affinity is never touched.
TEST_F(CpuDetect, AffinityIsPinnedAndRestored)
{
    // Two CPUs are allowed and the lowest one is left out, so a pin that ignored the current
    // affinity and took the first CPU would be noticed.
    if (ThreadCpus().size() < 3)
        GTEST_SKIP() << "needs three CPUs";
    HostCpuInfo cpu{HostCpuid, ReadHostAffinityMasks};
    cpu.Identify();
    std::thread worker(
        [&cpu]
        {
            const std::set<int> all = ThreadCpus();
            auto it = all.begin();
            const int second = *++it, third = *++it;
            cpu_set_t two;
            CPU_ZERO(&two);
            CPU_SET(second, &two);
            CPU_SET(third, &two);
            // A fatal assertion here leaves only the lambda; the thread still ends and can be
            // joined.
            ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(two), &two), 0);
            {
                // The inner braces end the pin's life, and its destructor brings back the two-CPU
                // affinity checked next.
                SingleCpuAffinity pin;
                EXPECT_EQ(ThreadCpus(), std::set<int>{second});
            }
            EXPECT_EQ(ThreadCpus(), (std::set<int>{second, third}));
            EXPECT_GT(cpu.MeasureTicks(100000), 0);
            EXPECT_EQ(ThreadCpus(), (std::set<int>{second, third}));
        });
    worker.join();
}

u32 HostFxsaveMask()
{
    // FXSAVE needs a 512-byte area aligned to 16 bytes and stores the MXCSR mask at byte 28. A
    // mask of 0 means the processor does not report one.
    alignas(16) u8 area[512] = {};
    asm volatile("fxsave %0" : "=m"(area));
    u32 mask;
    memcpy(&mask, area + 28, 4);
    return mask;
}

TEST_F(CpuDetect, SetupSimdFindsTheMxcsrMask)
{
    HostCpuInfo cpu{HostCpuid, ReadHostAffinityMasks};
    cpu.Identify();
    const u32 features = cpu.HostCpuFeatureBits;
    const u32 saved = HostFxsaveMask();
    // Defaults for a processor that reports no mask: 0xFFFF with SSE2 (packed bit 23), otherwise
    // 0xFFBF, which lacks bit 6, denormals-are-zero.
    const u32 expected = saved ? saved : (features & (1u << 23)) ? 0xFFFF : 0xFFBF;

    // An arbitrary marker, so that any write to the mask shows.
    MxcsrMask = 0x1234;
    cpu.HostCpuFeatureBits = features & ~(1u << 22);
    cpu.SetupSimd();
    EXPECT_EQ(MxcsrMask, 0x1234u) << "without SSE the mask is left alone";

    cpu.HostCpuFeatureBits = features;
    cpu.SetupSimd();
    EXPECT_EQ(MxcsrMask, expected);
    // Without SSE2 the host's own mask still wins over the 0xFFBF default.
    cpu.HostCpuFeatureBits = features & ~(1u << 23);
    MxcsrMask = 0;
    cpu.SetupSimd();
    EXPECT_EQ(MxcsrMask, saved ? saved : 0xFFBFu);
    // Bits the host lacks must be cleared: under a mask of 0xFFBF, 0xFFC0 becomes 0xFF80.
    EXPECT_EQ(SseMxcsr(0xFFC0).ApplyHostMask().bitmask, 0xFFC0u & MxcsrMask);
}

TEST_F(CpuDetect, MmxAndSseAreRequired)
{
    const u32 mmx = 1u << 20, sse = 1u << 22;
    HostCpuInfo cpu{FakeCpuid, FakeMasks};
    cpu.HostCpuFeatureBits = mmx | sse;
    EXPECT_NO_THROW(cpu.RequireMmxAndSse());
    // ~mmx and ~sse set every other bit, so no other feature may make up for the one that is
    // missing.
    for (u32 bits : {0u, mmx, sse, ~mmx, ~sse})
    {
        cpu.HostCpuFeatureBits = bits;
        // Caught by hand because the messages are compared too; they are the same whichever of the
        // two features is missing.
        try
        {
            cpu.RequireMmxAndSse();
            ADD_FAILURE() << "accepted " << std::hex << bits;
        }
        catch (const Exception::HardwareDeficiency& ex)
        {
            EXPECT_EQ(ex.DiagMsg(), L"Critical Failure: SSE Extensions not available.");
            EXPECT_EQ(ex.UserMsg(), L"SSE extensions are not available.  TAVRO requires a cpu that supports "
                                    L"the SSE instruction set.");
        }
    }
}
} // namespace
