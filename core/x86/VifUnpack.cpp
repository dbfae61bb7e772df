// The unpack recompiler's per-VIF state, its cache of whole-command routines and the UNPACK data
// handler that buffers split data and runs a compiled routine or the interpreter.

#include "x86/VifUnpack.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "VIF/VifUnpack.h"
#include "VIF/VifUnpackInternal.h"
#include "VU/VuMemory.h"
#include "x86/VifUnpackSSE.h"
#include "x86emitter.h"

VifUnpackRecState nVif[2] = {
    {0, 0, {}, HostAddressMap::megsOf(HostAddressMap::Vif0UnpackCache), nullptr, nullptr, nullptr, false},
    {1, 0, {}, HostAddressMap::megsOf(HostAddressMap::Vif1UnpackCache), nullptr, nullptr, nullptr, false},
};

namespace
{
// Room a routine may need at most, kept free at the end of the cache.
constexpr u32 CacheHeadroom = 0x40000;

// The source of an unpack whose data lacks readable bytes behind it: the data, then the input
// that follows it, then zeros.
alignas(16) u8 paddedSource[4096 + VifUnpackReadSlack];

void emptyBuckets(VifUnpackRecState& v)
{
    if (!v.vifBlocks)
        v.vifBlocks = std::make_unique<HashBucket>();
    else
        for (auto& chain : v.vifBlocks->chains)
            chain.clear();
}

void resetCache(VifUnpackRecState& v)
{
    emptyBuckets(v);
    if (v.recReserve)
        v.recReserve->Reset();
    v.recWritePos = v.recReserve ? static_cast<u8*>(v.recReserve->GetPtr()) : nullptr;
}

VifUnpackKey makeKey(int idx, const VifUnitState& unit)
{
    const u32 cmd = unit.activeCmd & 0x1F;
    const VifUnpackCycle cycle = vifUnpackCycle(idx);
    VifUnpackKey key{};
    key.num = static_cast<u8>(vifUnpackReg(idx, VifNum));
    key.upkType = static_cast<u8>(cmd | (unit.unsignedUnpack & 1) << 5);
    key.mode = static_cast<u8>(vifUnpackMode(idx, cmd & 0x0F));
    key.cl = static_cast<u8>(cycle.cl);
    key.wl = static_cast<u8>(cycle.wl);
    // Fill cycles write through MASK whether or not the command sets its mask flag.
    if ((cmd & 0x10) || cycle.isFill())
        key.mask = vifUnpackReg(idx, VifMask);
    key.hostSse41 = nVif[idx].hostSse41;
    return key;
}

VifUnpackRoutine compile(int idx, VifUnpackRecState& v, const VifUnpackKey& key)
{
    u8* const resume = xGetPtr();
    xSetPtr(v.recWritePos);
    xAlignPtrTo(16);
    VifUnpackKey entry = key;
    entry.entry = reinterpret_cast<VifUnpackRoutine>(xGetPtr());
    std::vector<VifUnpackKey>& chain = v.vifBlocks->chains[key.bucketIndex()];
    try
    {
        chain.push_back(entry);
    }
    catch (const std::bad_alloc&)
    {
        xSetPtr(resume);
        throw Exception::OutOfMemory(
            wxString::Format(L"HashBucket Chain (bucket size=%d)", int(chain.size() + 1)));
    }
    vifUnpackCompileBlock(idx, key);
    v.recWritePos = xGetPtr();
    xSetPtr(resume);
    return entry.entry;
}

VifUnpackRoutine findOrCompile(int idx, const VifUnpackKey& key)
{
    VifUnpackRecState& v = nVif[idx];
    if (const VifUnpackKey* found = nVifFindBlock(*v.vifBlocks, key))
        return found->entry;
    VifUnpackRoutine routine = compile(idx, v, key);
    u8* const cacheEnd = static_cast<u8*>(v.recReserve->GetPtrEnd());
    if (v.recWritePos > cacheEnd - CacheHeadroom)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteLine("nVif Recompiler Cache Reset! [0x%08x > 0x%08x]",
                                 static_cast<u32>(reinterpret_cast<uptr>(v.recWritePos)),
                                 static_cast<u32>(reinterpret_cast<uptr>(cacheEnd)));
        resetCache(v);
        routine = compile(idx, v, key);
    }
    return routine;
}

// Keeps data of a split UNPACK; a thawed state cannot make it write past the buffer.
void appendPartial(VifUnpackRecState& v, const u8* data, u32 bytes)
{
    v.partialSize = std::min<u32>(v.partialSize, sizeof(v.partialBuffer));
    const u32 take = std::min<u32>(bytes, sizeof(v.partialBuffer) - v.partialSize);
    std::memcpy(v.partialBuffer + v.partialSize, data, take);
    v.partialSize += take;
}

// NUM and cycleIndex after the elements of the first bytes of the data, from the command's start.
void advanceOverBuffered(int idx, VifUnitState& unit, u32 bytes)
{
    const u32 elementBytes = vifUnpackElementBytes[unit.activeCmd & 0x0F];
    const VifUnpackCycle cycle = vifUnpackCycle(idx);
    u32 num = vifUnpackCodeNum(idx);
    unit.cycleIndex = 0;
    if (elementBytes == 0)
        return;
    while (bytes >= elementBytes && num)
    {
        --num;
        ++unit.cycleIndex;
        if (cycle.isFill())
        {
            if (unit.cycleIndex <= cycle.cl)
                bytes -= elementBytes;
            if (unit.cycleIndex == cycle.wl)
                unit.cycleIndex = 0;
        }
        else
        {
            bytes -= elementBytes;
            if (unit.cycleIndex >= cycle.wl)
                unit.cycleIndex = 0;
        }
    }
    setVifUnpackReg(idx, VifNum, num);
}
} // namespace

void nVifReserve(int idx)
{
    VifUnpackRecState& v = nVif[idx];
    const HostAddressMap::Slot slot = idx ? HostAddressMap::Vif1UnpackCache : HostAddressMap::Vif0UnpackCache;
    recompilerReserveFailed(reserveSlotCache(v.recReserve, slot, v.cacheMegs));
}

void nVifReset(int idx, const HostCpuInfo& host)
{
    resetCache(nVif[idx]);
    nVif[idx].hostSse41 = hostHasSse41(host);
}

const VifUnpackKey* nVifFindBlock(const HashBucket& buckets, const VifUnpackKey& key)
{
    const u32 bucket = key.bucketIndex();
    const std::vector<VifUnpackKey>& chain = buckets.chains[bucket];
    for (const VifUnpackKey& entry : chain)
        if (entry.sameShape(key))
            return &entry;
    if (chain.size() > 3 && DevConsoleEnabled)
        DevConsole.WriteLine("recVifUnpk: Bucket 0x%04x has %d micro-programs", bucket, int(chain.size()));
    return nullptr;
}

u32 nVifUnpack(int idx, const u8* data)
{
    VifUnpackRecState& v = nVif[idx];
    VifUnitState& unit = vifUnpackUnit(idx);
    const u32 ret = std::min(unit.packetWordsLeft, unit.dataWordsLeft);
    const u32 bytes = 4 * ret;

    if (ret < unit.dataWordsLeft)
    {
        // More of the data comes in a later block: keep it, and show how far the command got.
        appendPartial(v, data, bytes);
        unit.dataWordsLeft -= ret;
        advanceOverBuffered(idx, unit, v.partialSize);
        return ret;
    }

    const u8* source = data;
    u32 dataBytes = bytes;
    if (v.partialSize)
    {
        appendPartial(v, data, bytes);
        source = v.partialBuffer;
        dataBytes = v.partialSize;
        unit.cycleIndex = 0;
        setVifUnpackReg(idx, VifNum, vifUnpackCodeNum(idx));
    }

    // Reads run up to VifUnpackReadSlack bytes past the data: over the input that follows it in
    // this block, else over zeros, never beyond the input.
    const u32 followingBytes = 4 * (unit.packetWordsLeft - ret);
    if (source != data || followingBytes < VifUnpackReadSlack)
    {
        // A UNPACK never has more than 4096 bytes of data; a thawed count could claim more.
        dataBytes = std::min<u32>(dataBytes, 4096);
        const u32 following = std::min(followingBytes, VifUnpackReadSlack);
        std::memcpy(paddedSource, source, dataBytes);
        std::memcpy(paddedSource + dataBytes, data + bytes, following);
        std::memset(paddedSource + dataBytes + following, 0, VifUnpackReadSlack - following);
        source = paddedSource;
    }

    const u32 format = unit.activeCmd & 0x0F;
    if (vifUnpackElementBytes[format] != 0)
    {
        const VifUnpackKey key = makeKey(idx, unit);
        const u32 destOffset = unit.dataAddr & vifDataMemMask(idx);
        if (v.recReserve && v.recReserve->IsOk() && v.vifBlocks &&
            destOffset + vifUnpackDestSpan(key) <= vifDataMemSize(idx))
            findOrCompile(idx, key)(vuDataMem[idx] + destOffset, source);
        else
            idx ? vif1UnpackLoop(source) : vif0UnpackLoop(source);
    }

    unit.dataWordsLeft = 0;
    unit.activeCmd = 0;
    setVifUnpackReg(idx, VifNum, 0);
    v.partialSize = 0;
    return ret;
}
