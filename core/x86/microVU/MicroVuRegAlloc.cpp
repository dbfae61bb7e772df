#include "x86/microVU/MicroVuRegAlloc.h"

#include "Utilities/Console.h"
#include "VU/VuRegisters.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

namespace
{
bool hostHasSse41()
{
    return hostCpuInfo.HostCpuFeatureBits & HostSse41Bit;
}

bool isSingleField(int xyzw)
{
    return xyzw == 8 || xyzw == 4 || xyzw == 2 || xyzw == 1;
}

// PSHUFD selector that moves field y, z or w of a source to lane x.
int fieldToLaneX(int xyzw)
{
    // The upper selector bits are 0, so lanes y to w receive the source's x. Field x would wrongly
    // get selector 3, so callers leave it out.
    return xyzw == 4 ? 0x01 : xyzw == 2 ? 0x02 : 0x03;
}

void extractPs(uptr addr, int xmm, int lane)
{
    xEXTRACTPS_Impl(xPtr32[reinterpret_cast<void*>(addr)], xRegXmm(xmm), u8(lane));
}
// Stores lane 2 or 3 of x; without SSE4.1 the lane is first brought to lane x, changing x.
void storeHighLane(int x, uptr addr, int lane, bool sse41)
{
    if (sse41)
    {
        extractPs(addr, x, lane);
        return;
    }
    if (lane == 3)
        xPSHUFD_Xmm_Xmm_Imm8(x, x, 0xFF);
    else
        xMOVHLPS_Xmm_Xmm(x, x);
    xMOVSS_M32_Xmm(addr, x);
}
} // namespace

void mVUloadXYZW(int xmm, uptr addr, int xyzw)
{
    switch (xyzw)
    {
        case 8:
            xMOVSS_Xmm_M32(xmm, addr);
            break;
        case 4:
            xMOVSS_Xmm_M32(xmm, addr + 4);
            break;
        case 2:
            xMOVSS_Xmm_M32(xmm, addr + 8);
            break;
        case 1:
            xMOVSS_Xmm_M32(xmm, addr + 12);
            break;
        default:
            xMOVAPS_Xmm_M128(xmm, addr);
            break;
    }
}

void mVUstoreXYZW(int x, uptr addr, int xyzw)
{
    const bool sse41 = hostHasSse41();
    // A single field is expected in lane x, several in their own lanes. Mask 0 would reach the
    // full store, so writeBackReg returns before calling with it.
    switch (xyzw)
    {
        case 1:
            xMOVSS_M32_Xmm(addr + 12, x);
            break;
        case 2:
            xMOVSS_M32_Xmm(addr + 8, x);
            break;
        case 3:
            xMOVHPS_M64_Xmm(addr + 8, x);
            break;
        case 4:
            xMOVSS_M32_Xmm(addr + 4, x);
            break;
        case 5:
            if (sse41)
            {
                extractPs(addr + 4, x, 1);
                extractPs(addr + 12, x, 3);
            }
            else
            {
                // 0xE1 swaps x and y to bring y to lane x; w stays in the top lane for the second
                // shuffle.
                xPSHUFD_Xmm_Xmm_Imm8(x, x, 0xE1);
                xMOVSS_M32_Xmm(addr + 4, x);
                xPSHUFD_Xmm_Xmm_Imm8(x, x, 0xFF);
                xMOVSS_M32_Xmm(addr + 12, x);
            }
            break;
        case 6:
            // 0xC9 gives y, z, x, w, so one low-half store covers addr + 4 and addr + 8. The
            // register is shuffled here even with SSE4.1.
            xPSHUFD_Xmm_Xmm_Imm8(x, x, 0xC9);
            xMOVLPS_M64_Xmm(addr + 4, x);
            break;
        case 7:
            if (sse41)
            {
                xMOVHPS_M64_Xmm(addr + 8, x);
                extractPs(addr + 4, x, 1);
            }
            else
            {
                xPSHUFD_Xmm_Xmm_Imm8(x, x, 0x93);
                xMOVHPS_M64_Xmm(addr + 4, x);
                xMOVSS_M32_Xmm(addr + 12, x);
            }
            break;
        case 8:
            xMOVSS_M32_Xmm(addr, x);
            break;
        case 9:
            xMOVSS_M32_Xmm(addr, x);
            storeHighLane(x, addr + 12, 3, sse41);
            break;
        case 10:
            xMOVSS_M32_Xmm(addr, x);
            storeHighLane(x, addr + 8, 2, sse41);
            break;
        case 11:
            xMOVSS_M32_Xmm(addr, x);
            xMOVHPS_M64_Xmm(addr + 8, x);
            break;
        case 12:
            xMOVLPS_M64_Xmm(addr, x);
            break;
        case 13:
            if (sse41)
            {
                xMOVLPS_M64_Xmm(addr, x);
                extractPs(addr + 12, x, 3);
            }
            else
            {
                // 0x4B gives w, z, x, y: the high half is stored as x and y, lane x as w.
                xPSHUFD_Xmm_Xmm_Imm8(x, x, 0x4B);
                xMOVHPS_M64_Xmm(addr, x);
                xMOVSS_M32_Xmm(addr + 12, x);
            }
            break;
        case 14:
            xMOVLPS_M64_Xmm(addr, x);
            storeHighLane(x, addr + 8, 2, sse41);
            break;
        default:
            xMOVAPS_M128_Xmm(addr, x);
            break;
    }
}

void mVUblendXYZW(int dest, int src, int xyzw, bool singleFieldInX, bool sse41)
{
    if (dest == src || xyzw == 0)
        return;
    if (sse41 && xyzw != 8 && xyzw != 15)
    {
        // INSERTPS takes lane x of src, and bits 4-5 of the selector name the target lane, so 0x30
        // writes w.
        if (singleFieldInX && (xyzw == 1 || xyzw == 2 || xyzw == 4))
            xINSERTPS_Xmm_Xmm_Imm8(dest, src, xyzw == 1 ? 0x30 : xyzw == 2 ? 0x20 : 0x10);
        else
        {
            // BLENDPS counts lanes from x at bit 0, the reverse of the mask: 5 (y and w) becomes 2
            // | 8 = 10.
            const int lanes = (xyzw >> 3 & 1) | (xyzw >> 1 & 2) | (xyzw << 1 & 4) | (xyzw << 3 & 8);
            xBLENDPS_Xmm_Xmm_Imm8(dest, src, lanes);
        }
        return;
    }
    const bool spread = singleFieldInX && isSingleField(xyzw);
    switch (xyzw)
    {
        case 1:
        case 2:
            // Spreading lane x puts the field into its own lane, where the steps below expect it.
            if (spread)
                xPSHUFD_Xmm_Xmm_Imm8(src, src, 0x00);
            // src's low half takes dest's z and w, so the shuffle can fetch the untouched one from
            // there: 0xC4 gives dest x, dest y, dest z, src w, while 0x64 ends in src z, dest w.
            xMOVHLPS_Xmm_Xmm(src, dest);
            xSHUFPS_Xmm_Xmm_Imm8(dest, src, xyzw == 1 ? 0xC4 : 0x64);
            break;
        case 3:
            xSHUFPS_Xmm_Xmm_Imm8(dest, src, 0xE4);
            break;
        case 4:
            if (spread)
                xPSHUFD_Xmm_Xmm_Imm8(src, src, 0x00);
            xMOVSS_Xmm_Xmm(src, dest);
            xMOVSD_Xmm_Xmm(dest, src);
            break;
        case 5:
            // The first shuffle gathers dest x, dest z, src y, src w; the second swaps the middle
            // two into field order.
            xSHUFPS_Xmm_Xmm_Imm8(dest, src, 0xD8);
            xPSHUFD_Xmm_Xmm_Imm8(dest, dest, 0xD8);
            break;
        case 6:
            xSHUFPS_Xmm_Xmm_Imm8(dest, src, 0x9C);
            xPSHUFD_Xmm_Xmm_Imm8(dest, dest, 0x78);
            break;
        case 7:
            xMOVSS_Xmm_Xmm(src, dest);
            xMOVAPS_Xmm_Xmm(dest, src);
            break;
        case 8:
            xMOVSS_Xmm_Xmm(dest, src);
            break;
        case 9:
            xSHUFPS_Xmm_Xmm_Imm8(dest, src, 0xC9);
            xPSHUFD_Xmm_Xmm_Imm8(dest, dest, 0xD2);
            break;
        case 10:
            xSHUFPS_Xmm_Xmm_Imm8(dest, src, 0x8D);
            xPSHUFD_Xmm_Xmm_Imm8(dest, dest, 0x72);
            break;
        case 11:
            xMOVSS_Xmm_Xmm(dest, src);
            xSHUFPS_Xmm_Xmm_Imm8(dest, src, 0xE4);
            break;
        case 12:
            xMOVSD_Xmm_Xmm(dest, src);
            break;
        case 13:
        case 14:
            // dest's low half takes src's z and w while its own z and w stay above. src is then
            // put together from both, keeping dest z for mask 13 or dest w for 14, and copied
            // over.
            xMOVHLPS_Xmm_Xmm(dest, src);
            xSHUFPS_Xmm_Xmm_Imm8(src, dest, xyzw == 13 ? 0x64 : 0xC4);
            xMOVAPS_Xmm_Xmm(dest, src);
            break;
        default:
            xMOVAPS_Xmm_Xmm(dest, src);
            break;
    }
}

void mVUblendXYZW(int dest, int src, int xyzw, bool singleFieldInX)
{
    mVUblendXYZW(dest, src, xyzw, singleFieldInX, hostHasSse41());
}

void mVUbroadcastField(int dest, int src, int field)
{
    static constexpr int selectors[4] = {0x00, 0x55, 0xAA, 0xFF};
    xPSHUFD_Xmm_Xmm_Imm8(dest, src, selectors[field & 3]);
}

// ---- the allocator ------------------------------------------------------------------------------

VURegisters& MicroVURegAlloc::unit() const
{
    return vuIndex ? VU1 : VU0;
}

uptr MicroVURegAlloc::home(int vfReg) const
{
    VURegisters& vu = unit();
    if (vfReg == mVUiReg)
        return reinterpret_cast<uptr>(&vu.VI[VuRegI]);
    if (vfReg == mVUaccReg)
        return reinterpret_cast<uptr>(&vu.ACC);
    return reinterpret_cast<uptr>(&vu.VF[vfReg]);
}

void MicroVURegAlloc::clearAll()
{
    for (MicroVURegSlot& s : slots)
        s = {-1, 0, 0, false};
    useClock = 0;
}

int MicroVURegAlloc::findOldestFrom(int first) const
{
    int k = first;
    while (k < SlotCount && slots[k].needed)
        ++k;
    if (k >= SlotCount)
        return -1;
    const int r = findOldestFrom(k + 1);
    // On equal stamps the later slot wins: stamps 5, 3, 3 pick slot 2.
    return r == -1 || slots[k].useStamp < slots[r].useStamp ? k : r;
}

int MicroVURegAlloc::pickSlot() const
{
    for (int i = 0; i < SlotCount; ++i)
        if (!slots[i].needed && slots[i].vfReg < 0)
            return i;
    return findOldestFrom(0);
}

int MicroVURegAlloc::takeSlot() const
{
    const int i = pickSlot();
    if (i < 0)
        throw Exception::RegisterAllocationFailure(wxString::Format(
            L"microVU%d: all seven XMM registers are in use; the block is not compiled.", vuIndex));
    return i;
}

void MicroVURegAlloc::writeBackReg(int xmm)
{
    MicroVURegSlot& s = slots[xmm];
    // VF0 and temporaries have nothing to store. A written one is emptied, while a clean VF0 stays
    // cached.
    if (s.vfReg <= 0)
    {
        if (s.xyzw)
            s = {-1, 0, 0, false};
        return;
    }
    if (!s.xyzw)
        return;
    if (s.vfReg == mVUiReg)
        xMOVSS_M32_Xmm(home(mVUiReg), xmm);
    else
        mVUstoreXYZW(xmm, home(s.vfReg), s.xyzw);
    // Other copies of the register are out of date once this value is stored. One that is still
    // needed is left alone.
    for (int i = 0; i < SlotCount; ++i)
    {
        MicroVURegSlot& other = slots[i];
        if (i == xmm || other.needed || other.vfReg != s.vfReg)
            continue;
        if (other.xyzw > 0 && other.xyzw < 15 && DevConsoleEnabled)
            DevConsole.WriteError("microVU Error: writeBackReg() [%d]", s.vfReg);
        other = {-1, 0, 0, false};
    }
    // After a full store the register still holds the value and stays as a clean copy. After a
    // partial one its other lanes need not match the VF register, and the store may have shuffled
    // it, so the slot is emptied.
    if (s.xyzw == 15)
        s = {s.vfReg, 0, useClock, false};
    else
        s = {-1, 0, 0, false};
}

void MicroVURegAlloc::clearNeeded(int xmm)
{
    if (xmm < 0 || xmm >= SlotCount)
        return;
    MicroVURegSlot& s = slots[xmm];
    s.needed = false;
    if (!s.xyzw)
        return;
    if (s.vfReg <= 0)
    {
        s = {-1, 0, 0, false};
        return;
    }
    const bool partial = s.xyzw < 15;
    bool merged = false;
    for (int i = 0; i < SlotCount; ++i)
    {
        MicroVURegSlot& copy = slots[i];
        if (i == xmm || copy.vfReg != s.vfReg)
            continue;
        if (copy.xyzw > 0 && copy.xyzw < 15 && DevConsoleEnabled)
            DevConsole.WriteError("microVU Error: clearNeeded() [%d]", s.vfReg);
        // A partial write is blended into the first cached copy, which then counts as fully
        // pending, so no store is needed yet. Further copies are out of date and dropped. A full
        // write drops the other copies and stays pending in its own slot; a partial write without
        // a copy goes to memory below.
        if (partial && !merged)
        {
            mVUblendXYZW(i, xmm, s.xyzw, true);
            copy.xyzw = 15;
            copy.useStamp = useClock;
            merged = true;
        }
        else
            copy = {-1, 0, 0, false};
    }
    if (merged)
        s = {-1, 0, 0, false};
    else if (partial)
        writeBackReg(xmm);
}

void MicroVURegAlloc::writeBackAll()
{
    for (int i = 0; i < SlotCount; ++i)
    {
        writeBackReg(i);
        slots[i] = {-1, 0, 0, false};
    }
}

void MicroVURegAlloc::dropIReg()
{
    for (MicroVURegSlot& s : slots)
        if (s.vfReg == mVUiReg)
            s = {-1, 0, 0, false};
}

int MicroVURegAlloc::takeTemp()
{
    ++useClock;
    const int i = takeSlot();
    writeBackReg(i);
    slots[i] = {-1, 0, useClock, true};
    return i;
}

int MicroVURegAlloc::bindReg(int vfLoadReg, int vfWriteReg, int xyzw, bool cloneOnWrite)
{
    ++useClock;
    if (vfLoadReg >= 0)
    {
        int s = -1;
        // A copy counts when clean or fully rewritten, since a partial write lacks the other
        // fields. VF0 counts just when clean: a value written to it is to be discarded.
        for (int i = 0; i < SlotCount && s < 0; ++i)
            if (slots[i].vfReg == vfLoadReg && (slots[i].xyzw == 0 || (vfLoadReg && slots[i].xyzw == 15)))
                s = i;
        if (s >= 0)
        {
            if (vfWriteReg >= 0 && cloneOnWrite)
            {
                const int t = takeSlot();
                writeBackReg(t);
                // t can be s itself when s is not needed. The write-back above leaves its lanes
                // intact, so the shuffle still reads the right value and the plain move can be
                // skipped.
                if (isSingleField(xyzw) && xyzw != 8)
                    xPSHUFD_Xmm_Xmm_Imm8(t, s, fieldToLaneX(xyzw));
                else if (t != s)
                    xMOVAPS_Xmm_Xmm(t, s);
                slots[s].useStamp = useClock;
                slots[t] = {vfWriteReg, xyzw, useClock, true};
                return t;
            }
            if (vfWriteReg >= 0)
            {
                // The pending value has to reach memory before the register is reused, except when
                // the same VF register is about to be wholly rewritten.
                if (vfLoadReg != vfWriteReg || xyzw != 15)
                    writeBackReg(s);
                if (isSingleField(xyzw) && xyzw != 8)
                    xPSHUFD_Xmm_Xmm_Imm8(s, s, fieldToLaneX(xyzw));
                slots[s] = {vfWriteReg, xyzw, useClock, true};
                return s;
            }
            slots[s].useStamp = useClock;
            slots[s].needed = true;
            return s;
        }
    }
    const int z = takeSlot();
    writeBackReg(z);
    if (vfWriteReg >= 0)
    {
        if (vfLoadReg == 0)
        {
            // w is the one nonzero field of VF0, so a mask without it needs no load.
            if (xyzw & 1)
                mVUloadXYZW(z, home(0), xyzw);
            else
                xPXOR_Xmm_Xmm(z, z);
        }
        else if (vfLoadReg == mVUiReg)
        {
            xMOVSS_Xmm_M32(z, home(mVUiReg));
            // A single field is wanted in lane x, where MOVSS has put I; several fields need it in
            // their own lanes.
            if (!isSingleField(xyzw))
                xSHUFPS_Xmm_Xmm_Imm8(z, z, 0x00);
        }
        else if (vfLoadReg > 0)
            mVUloadXYZW(z, home(vfLoadReg), xyzw);
        // bindReg(5, 6, 4) with VF5 not cached has loaded VF5's y into lane x and records register
        // 6, mask 4. clearNeeded later blends that lane into a cached VF6 or stores it 4 bytes
        // into VF6's home.
        slots[z] = {vfWriteReg, xyzw, useClock, true};
        return z;
    }
    if (vfLoadReg == mVUiReg)
    {
        xMOVSS_Xmm_M32(z, home(mVUiReg));
        xSHUFPS_Xmm_Xmm_Imm8(z, z, 0x00);
    }
    else if (vfLoadReg >= 0)
        xMOVAPS_Xmm_M128(z, home(vfLoadReg));
    slots[z] = {vfLoadReg, 0, useClock, true};
    return z;
}
