#pragma once

// The recompilers' table of compiled blocks: a vector of block records sorted by start key, and
// the jump sites in generated code that lead to each key. A site is re-aimed whenever a block for
// its key appears or goes, so linked blocks always jump either into live code or to the compile
// stub.

#include <map>
#include <vector>

#include "Utilities/Types.h"

struct RecBlockRecord
{
    u32 startPc;         // guest start address as a key of the recompiler
    u32 hostCode;        // host address of the block's code
    u16 guestInstrCount; // 0 while the block is being compiled
    u16 hostCodeSize;    // informational
};
static_assert(sizeof(RecBlockRecord) == 12, "block record layout");

class RecBlockMap
{
public:
    // Where a site is aimed while no block starts at its key.
    uptr defaultTarget = 0;

    RecBlockMap();

    // The new record; it goes after any records with the same key. Every site linked to the key
    // is aimed at hostCode. The pointer is valid until the next insertion or removal.
    RecBlockRecord* Insert(u32 startPc, uptr hostCode);
    // -1 for an empty table; else the last record starting at or below address, or 0 when every
    // record starts above it (callers check the start).
    int FindIndex(u32 address) const;
    // Aims the 32-bit displacement at site at the block starting at startPc (or defaultTarget)
    // and remembers the site.
    void Link(u32 startPc, uptr site);
    // The record whose range holds the key (a record being compiled holds everything from its
    // start), or null.
    RecBlockRecord* Find(u32 key);
    // Aims every site linked to the key at defaultTarget.
    void UnlinkSites(u32 startPc);
    void Remove(int index);
    // Forgets every record and every site.
    void Reset();

    int Count() const { return static_cast<int>(m_blocks.size()); }
    RecBlockRecord& operator[](int index) { return m_blocks[index]; }
    const RecBlockRecord& operator[](int index) const { return m_blocks[index]; }

    static u32 End(const RecBlockRecord& r) { return r.startPc + 4 * r.guestInstrCount; }

private:
    std::multimap<u32, uptr> m_links;
    std::vector<RecBlockRecord> m_blocks;

    void PatchSites(u32 startPc, uptr target);
};

// rel32 at site := target - (site + 4).
inline void recPatchRel32(uptr site, uptr target)
{
    *reinterpret_cast<u32*>(site) = static_cast<u32>(target - (site + 4));
}

extern RecBlockMap eeRecBlockTable;
