/*
 * Identifies the host CPU through cpuid, counts its cores, measures its clock against the timer
 * and finds the MXCSR bits the host accepts. Identification runs once and packs selected feature
 * bits into one word. Core counting triggers it and may then clear the HTT bit in that word; the
 * clock, SIMD and requirement steps only read the word, so they need identification to have run.
 * Cpuid and the affinity masks are reached through function pointers held in the record.
 */
#include "cpudetect.h"

#include <cpuid.h>
#include <x86intrin.h>

#include <cstring>

#include "Utilities/Exceptions.h"
#include "Utilities/HostMemory.h"
#include "Utilities/Timer.h"
#include "Utilities/Mxcsr.h"
#include "Utilities/Translation.h"
#include "instructions.h"

const char CpuVendorNames[2][13] = {"GenuineIntel", "AuthenticAMD"};
// The constexpr constructor gets constant function addresses, so the record is ready before any
// dynamic initialiser runs.
HostCpuInfo hostCpuInfo{HostCpuid, ReadHostAffinityMasks};

namespace
{
// Positions in the packed word, not in raw EDX: TSC stays at bit 4, but HTT moves from EDX bit 28
// to 25.
constexpr u32 kTscBit = 1u << 4;
constexpr u32 kHttBit = 1u << 25;

constexpr u32 kVendorIntel = 0;
constexpr u32 kVendorAmd = 1;

u32 Bits(u32 value, int first, int count)
{
    // count must stay below 32, or the shift is undefined.
    return (value >> first) & ((1u << count) - 1);
}

// Leaf-1 EDX and ECX squeezed into one word; EDX bits 7, 10, 20 and 31 are dropped.
u32 PackFeatureBits(u32 edx, u32 ecx)
{
    // Each EDX group slides down over the dropped bits: SSE, EDX bit 25, lands at 18 + (25 - 21) =
    // 22.
    return Bits(edx, 0, 7) | Bits(edx, 8, 2) << 7 | Bits(edx, 11, 9) << 9 | Bits(edx, 21, 10) << 18 |
           Bits(ecx, 0, 1) << 28 | Bits(ecx, 9, 1) << 29 | Bits(ecx, 19, 1) << 30 | Bits(ecx, 20, 1) << 31;
}

u32 PackExtFeatureBits(u32 edx, u32 ecx)
{
    return Bits(edx, 22, 1) | Bits(edx, 29, 1) << 1 | Bits(edx, 30, 1) << 2 | Bits(edx, 31, 1) << 3 |
           Bits(ecx, 6, 1) << 4;
}

// The FXSAVE probe: its own page, so making it executable touches nothing else.
alignas(4096) u8 probePage[4096];
// FXSAVE writes 512 bytes and faults unless the address is 16-byte aligned.
alignas(16) u8 fxsaveArea[512];

// The clock measurement may run before the application reads the timer frequency.
u64 tickFrequency()
{
    if (GetTickFrequency() == 0)
        initTickFrequency();
    return GetTickFrequency();
}
} // namespace

void HostCpuid(u32 leaf, u32 subleaf, u32 regs[4])
{
    __cpuid_count(leaf, subleaf, regs[0], regs[1], regs[2], regs[3]);
}

void HostCpuInfo::Identify()
{
    if (identified)
        return;
    identified = true;

    u32 r[4];
    memset(vendorName, 0, sizeof(vendorName));
    cpuid(0, 0, r);
    const u32 maxLeaf = r[0];
    // The vendor text comes in the order EBX, EDX, ECX, hence indices 1, 3, 2.
    memcpy(vendorName, &r[1], 4);
    memcpy(vendorName + 4, &r[3], 4);
    memcpy(vendorName + 8, &r[2], 4);
    vendorId = 2;
    for (s32 i = 0; i < 2; ++i)
        if (memcmp(vendorName, CpuVendorNames[i], 12) == 0)
        {
            vendorId = i;
            break;
        }

    if (maxLeaf >= 1)
    {
        cpuid(1, 0, r);
        stepping = static_cast<s32>(Bits(r[0], 0, 4));
        model = static_cast<s32>(Bits(r[0], 4, 4));
        family = static_cast<s32>(Bits(r[0], 8, 4));
        typeId = static_cast<s32>(Bits(r[0], 12, 2));
        flags = r[3];
        flags2 = r[2];
    }

    cpuid(0x80000000, 0, r);
    const u32 maxExtLeaf = r[0];
    if (maxExtLeaf >= 0x80000001)
    {
        cpuid(0x80000001, 0, r);
        extFlags = r[3];
        extFlags2 = r[2];
    }
    // A CPU without the brand leaves answers them with another leaf's data: keep the name empty.
    memset(brandName, 0, sizeof(brandName));
    if (maxExtLeaf >= 0x80000004)
        for (u32 i = 0; i < 3; ++i)
        {
            cpuid(0x80000002 + i, 0, r);
            // Three leaves of 16 bytes fill 48 of the 50 bytes, so the zeroed tail terminates the
            // name.
            memcpy(brandName + 16 * i, r, 16);
        }

    HostCpuFeatureBits = PackFeatureBits(flags, flags2);
    extFeatureBits = (extFeatureBits & ~0x1Fu) | PackExtFeatureBits(extFlags, extFlags2);
}

void HostCpuInfo::CountCores()
{
    Identify();
    logicalPerPackage = 0;
    coresPerPackage = 1;

    u32 r[4];
    cpuid(0, 0, r);
    const u32 maxLeaf = r[0];
    if (maxLeaf >= 1)
    {
        cpuid(1, 0, r);
        logicalPerPackage = Bits(r[1], 16, 8);
    }
    if (maxLeaf >= 4 && vendorId == kVendorIntel)
    {
        cpuid(4, 0, r);
        // The field holds the count minus one: 7 means 8 cores.
        coresPerPackage = Bits(r[0], 26, 6) + 1;
    }
    cpuid(0x80000000, 0, r);
    if (r[0] >= 0x80000008 && vendorId == kVendorAmd)
    {
        cpuid(0x80000008, 0, r);
        // This field is also a count minus one, added to the 1 set above.
        coresPerPackage += Bits(r[2], 0, 8);
        // AMD reports cores, not hyper-threads, through the HTT bit.
        HostCpuFeatureBits &= ~kHttBit;
    }
    // Also keeps the division in CountLogicalCores from having a zero divisor.
    if (!(HostCpuFeatureBits & kHttBit) || logicalPerPackage == 0)
        logicalPerPackage = 1;
    CountLogicalCores();
}

void HostCpuInfo::CountLogicalCores()
{
    logicalCores = 1;
    u64 processMask = 0, systemMask = 0;
    // On failure logicalCores stays 1 and physicalCores keeps its earlier value.
    if (!readAffinityMasks(processMask, systemMask))
        return;
    logicalCores = static_cast<u32>(__builtin_popcountll(systemMask));
    if (logicalPerPackage > logicalCores)
        logicalPerPackage = logicalCores;
    // With 16 logical CPUs, 16 per package and 8 cores per package this gives 16 / 16 * 8 = 8.
    // With 1 per package it gives 128, which the limit below cuts to 16.
    physicalCores = logicalCores / logicalPerPackage * coresPerPackage;
    // Where the per-package logical count is forced to 1 (AMD, no HTT) the product counts every
    // core once per logical CPU; there are never more cores than logical CPUs.
    if (physicalCores > logicalCores)
        physicalCores = logicalCores;
}

s64 HostCpuInfo::MeasureTicks(u64 ticks) const
{
    if (!(HostCpuFeatureBits & kTscBit))
        return 0;
    u64 start, elapsed, tsc0, tsc1;
    {
        // Pinning keeps both TSC readings on one CPU; the affinity is restored before the
        // arithmetic.
        SingleCpuAffinity pinned;
        // Start on a timer edge.
        do
        {
            start = GetCpuTicks();
            tsc0 = __rdtsc();
        } while (GetCpuTicks() == start);
        do
        {
            elapsed = GetCpuTicks() - start;
            tsc1 = __rdtsc();
        } while (elapsed < ticks);
    }
    const s64 cycles = static_cast<s64>(tsc1 - tsc0);
    const u64 over = elapsed - ticks;
    if (over == 0)
        return cycles;
    // Take back the cycles of the overshoot, at the measured rate.
    const double perTick = static_cast<double>(cycles) / static_cast<double>(elapsed);
    // If 1000 ticks were asked for and 1010 passed with 3,030,000 cycles, the rate is 3000 per
    // tick and 30,000 cycles come off, leaving 3,000,000.
    return static_cast<s64>(static_cast<double>(cycles) - perTick * static_cast<double>(over));
}

HostCpuInfo::ClockWindow HostCpuInfo::ClockWindowFor(u64 ticksPerSecond)
{
    // At 3,579,545 Hz the remainder is 545, so the window is 7159 ticks; one millisecond would
    // lose over half a tick to truncation.
    if (ticksPerSecond % 1000 >= 400)
        return {ticksPerSecond / 500, 2000};
    return {ticksPerSecond / 1000, 1000};
}

s32 HostCpuInfo::CalculateMHz() const
{
    const ClockWindow window = ClockWindowFor(tickFrequency());
    return static_cast<s32>(MeasureTicks(window.ticks) / window.divisor);
}

void HostCpuInfo::SetupSimd() const
{
    if (!(HostCpuFeatureBits & HostSseBit))
        return;
    // Without SSE2 the host rejects denormals-are-zero (bit 6).
    MxcsrMask = (HostCpuFeatureBits & HostSse2Bit) ? 0xFFFF : 0xFFBF;

    // The page must be writable before emitting, since an earlier call leaves it without write
    // access.
    ProtectMemory(probePage, sizeof(probePage), PageAccess_ReadWrite());
    xSetPtr(probePage);
    xFXSAVE_Impl(xPtr[fxsaveArea]);
    xEmitRet();
    ProtectMemory(probePage, sizeof(probePage), PageAccessRights{true, false, true});
    reinterpret_cast<void (*)()>(static_cast<void*>(probePage))();

    u32 saved;
    memcpy(&saved, fxsaveArea + 28, sizeof(saved)); // MXCSR_MASK
    // Zero means the CPU reports no mask, so the default chosen above stands.
    if (saved != 0)
        MxcsrMask = saved;
}

const char* HostCpuInfo::GetTypeName() const
{
    static const char* const names[4] = {"Standard OEM", "Overdrive", "Dual", "Reserved"};
    return names[typeId & 3];
}

void HostCpuInfo::RequireMmxAndSse() const
{
    // Before Identify has run the word is 0, so this throws on any host.
    if ((HostCpuFeatureBits & HostMmxBit) && (HostCpuFeatureBits & HostSseBit))
        return;
    throw Exception::HardwareDeficiency()
        .SetDiagMsg(L"Critical Failure: SSE Extensions not available.")
        .SetUserMsg(GetTranslationString(L"SSE extensions are not available.  TAVRO requires a cpu that "
                                         L"supports the SSE instruction set."));
}
