// Host CPU detection: identification by cpuid, core counts, clock measurement and the host's
// writable MXCSR bits. Filled once on the start-up thread before any recompiler exists, read
// without locks afterwards.
#pragma once

#include <pthread.h>
#include <sched.h>

#include "Utilities/Types.h"

// The vendor texts matched against the cpuid vendor, by vendorId.
extern const char CpuVendorNames[2][13];

// Bits of HostCpuInfo::HostCpuFeatureBits that the program tests.
constexpr u32 HostMmxBit = 1u << 20;
constexpr u32 HostSseBit = 1u << 22;
constexpr u32 HostSse2Bit = 1u << 23;
constexpr u32 HostSse3Bit = 1u << 28;
constexpr u32 HostSsse3Bit = 1u << 29;
constexpr u32 HostSse41Bit = 1u << 30;

class HostCpuInfo
{
public:
    // One cpuid query: regs receives EAX, EBX, ECX, EDX.
    using CpuidFn = void (*)(u32 leaf, u32 subleaf, u32 regs[4]);
    // The process's and the system's CPU masks (bit n: CPU n); false when they cannot be read.
    using AffinityMasksFn = bool (*)(u64& processMask, u64& systemMask);

    // Where identification and core counting read the host; tests put fakes here.
    CpuidFn cpuid;
    AffinityMasksFn readAffinityMasks;

    bool identified = false;
    u32 logicalPerPackage = 1;
    u32 coresPerPackage = 1;
    s32 vendorId = 2; // 0 Intel, 1 AMD, 2 any other
    s32 family = 0, model = 0, typeId = 0, stepping = 0;
    u32 flags = 0;     // leaf 1 EDX
    u32 flags2 = 0;    // leaf 1 ECX
    u32 extFlags = 0;  // leaf 0x80000001 EDX
    u32 extFlags2 = 0; // leaf 0x80000001 ECX
    char vendorName[16] = {};
    char brandName[50] = {};
    // The packed feature word that the recompilers test, from cpuid leaf 1:
    //   bits 0-6 EDX 0-6 (4 TSC), 7-8 EDX 8-9, 9-17 EDX 11-19 (13 CMOV), 18-27 EDX 21-30 (20 MMX,
    //   21 FXSR, 22 SSE, 23 SSE2, 25 HTT), 28 SSE3, 29 SSSE3, 30 SSE4.1, 31 SSE4.2.
    u32 HostCpuFeatureBits = 0;
    // Bit 0 AMD MMX extensions, 1 long mode, 2 extended 3DNow!, 3 3DNow!, 4 SSE4a; bits 5-31 are
    // left as they were.
    u32 extFeatureBits = 0;
    u32 physicalCores = 0;
    u32 logicalCores = 0;

    constexpr HostCpuInfo(CpuidFn cpuidFn, AffinityMasksFn masksFn)
        : cpuid(cpuidFn), readAffinityMasks(masksFn)
    {
    }

    // Fills the record once; later calls return at once.
    void Identify();
    void CountCores();
    void CountLogicalCores();

    // TSC cycles during the given number of timer ticks, measured pinned to one CPU; 0 without
    // a TSC.
    s64 MeasureTicks(u64 ticks) const;
    // The measurement window for a timer of the given frequency and the divisor that turns its
    // cycles into MHz: 2 ms (f / 500 ticks, / 2000) when f mod 1000 is 400 or more, else 1 ms.
    struct ClockWindow
    {
        u64 ticks;
        s64 divisor;
    };
    static ClockWindow ClockWindowFor(u64 ticksPerSecond);
    s32 CalculateMHz() const;

    // Finds MxcsrMask by a generated FXSAVE. Leaves the emit position after the probe code.
    void SetupSimd() const;

    // "Standard OEM", "Overdrive", "Dual" or "Reserved".
    const char* GetTypeName() const;

    // Throws Exception::HardwareDeficiency when HostCpuFeatureBits lacks MMX or SSE.
    void RequireMmxAndSse() const;
};

// The host's record, reading the real cpuid and affinity masks; what takes the host's features
// takes this one unless given another.
extern HostCpuInfo hostCpuInfo;

void HostCpuid(u32 leaf, u32 subleaf, u32 regs[4]);
bool ReadHostAffinityMasks(u64& processMask, u64& systemMask);

// Pins the calling thread to the lowest CPU it may run on for its lifetime, then restores the
// previous affinity. When pinning fails it warns and nothing is restored.
class SingleCpuAffinity
{
public:
    SingleCpuAffinity();
    ~SingleCpuAffinity();
    SingleCpuAffinity(const SingleCpuAffinity&) = delete;
    SingleCpuAffinity& operator=(const SingleCpuAffinity&) = delete;

private:
    pthread_t m_thread;
    cpu_set_t m_previous;
    bool m_hasPrevious = false;
};
