/*
 * Keeps compiled blocks findable by guest address and the jumps between them aimed at the right
 * host code. Records stay sorted so that lookups can use a binary search, while jump sites are
 * kept apart and outlive the records they lead to. Removing a record therefore leaves its jumps as
 * they are; UnlinkSites is what sends them back to the default target.
 */
#include "x86/RecBlockMap.h"

#include <algorithm>

RecBlockMap eeRecBlockTable;

RecBlockMap::RecBlockMap()
{
    m_blocks.reserve(16384);
}

RecBlockRecord* RecBlockMap::Insert(u32 startPc, uptr hostCode)
{
    const auto at = std::upper_bound(m_blocks.begin(), m_blocks.end(), startPc,
                                     [](u32 pc, const RecBlockRecord& r) { return pc < r.startPc; });
    // The instruction count starts at 0, which makes Find treat the block as open-ended until the
    // count is filled in.
    const auto it = m_blocks.insert(at, RecBlockRecord{startPc, static_cast<u32>(hostCode), 0, 0});
    PatchSites(startPc, hostCode);
    return &*it;
}

int RecBlockMap::FindIndex(u32 address) const
{
    if (m_blocks.empty())
        return -1;
    const auto at = std::upper_bound(m_blocks.begin(), m_blocks.end(), address,
                                     [](u32 pc, const RecBlockRecord& r) { return pc < r.startPc; });
    return at == m_blocks.begin() ? 0 : static_cast<int>(at - m_blocks.begin()) - 1;
}

void RecBlockMap::Link(u32 startPc, uptr site)
{
    uptr target = defaultTarget;
    const int i = FindIndex(startPc);
    if (i >= 0)
    {
        const RecBlockRecord& r = m_blocks[i];
        // Only an exact start will do: a jump to 0x1008 inside a block starting at 0x1000 goes to
        // defaultTarget.
        if (r.startPc == startPc && (r.guestInstrCount == 0 || startPc < End(r)))
            target = r.hostCode;
    }
    recPatchRel32(site, target);
    m_links.emplace(startPc, site);
}

RecBlockRecord* RecBlockMap::Find(u32 key)
{
    const int i = FindIndex(key);
    if (i < 0)
        return nullptr;
    RecBlockRecord& r = m_blocks[i];
    if (r.startPc > key || (r.guestInstrCount != 0 && key >= End(r)))
        return nullptr;
    return &r;
}

void RecBlockMap::UnlinkSites(u32 startPc)
{
    PatchSites(startPc, defaultTarget);
}

void RecBlockMap::Remove(int index)
{
    m_blocks.erase(m_blocks.begin() + index);
}

void RecBlockMap::Reset()
{
    m_blocks.clear();
    m_links.clear();
}

void RecBlockMap::PatchSites(u32 startPc, uptr target)
{
    const auto range = m_links.equal_range(startPc);
    for (auto it = range.first; it != range.second; ++it)
        recPatchRel32(it->second, target);
}
