// The MMX and XMM slot tables of the register allocator.
#include <cstring>

#include "EE/R5900.h"
#include "Utilities/Console.h"
#include "VU/VuRegisters.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/RegisterAllocator.h"
#include "x86/RegisterAllocatorPrivate.h"
#include "x86emitter.h"

namespace
{
// MMX ------------------------------------------------------------------------------------------

bool isGprCode(int code)
{
    return code >= 0 && code <= MMX_LO;
}

// The FPU accumulator, FPRs and COP0 registers are 32-bit values.
bool is32BitCode(int code)
{
    // MMX_TEMP (127) passes this test as well, but mmxHome gives it no address, so the load and
    // store helpers leave before or without choosing a width for it.
    return code == MMX_FPACC || code >= MMX_FPR;
}

// Maps a register code to the address of its value in the register files. For example, code 70 is
// fpr[6] and code 100 is CP0.r[4]. Temporaries and the unassigned codes 35-63 give 0, which
// callers take to mean that there is nothing to load or store.
uptr mmxHome(int code)
{
    if (code < 32)
        return reinterpret_cast<uptr>(&cpuRegs.GPR[code]);
    if (code == MMX_HI)
        return reinterpret_cast<uptr>(&cpuRegs.HI);
    if (code == MMX_LO)
        return reinterpret_cast<uptr>(&cpuRegs.LO);
    if (code == MMX_FPACC)
        return reinterpret_cast<uptr>(&fpuRegs.ACC);
    if (code >= MMX_FPR && code < MMX_COP0)
        return reinterpret_cast<uptr>(&fpuRegs.fpr[code - MMX_FPR]);
    if (code >= MMX_COP0 && code < MMX_TEMP)
        return reinterpret_cast<uptr>(&cpuRegs.CP0.r[code - MMX_COP0]);
    return 0;
}

// The clock moves on with each stamp, so within a block a larger stamp means a later use, and
// regAllocOldestOrTemp picks the smallest.
void stampMmx(MMXRegSlot& s)
{
    s.stamp = mmxUseClock++;
}

void loadMmx(int mmx, int code, bool half)
{
    const uptr home = mmxHome(code);
    if (!home)
        return;
    // For a GPR, HI or LO the full load is 64 bits, so an MMX slot covers just the low half of the
    // 128-bit home.
    if (half || is32BitCode(code))
        xMOVD_Mm_M32(mmx, home);
    else
        xMOVQ_Mm_M64(mmx, home);
    mmxUsedInBlock = 1;
}

// Emits the store for a dirty slot and marks it clean, but leaves it in use. Callers that keep the
// slot add RM_READ themselves; callers that free it clear inUse.
void storeMmxSlot(int mmx)
{
    MMXRegSlot& s = mmxRegSlots[mmx];
    if (!(s.mode & RM_WRITE))
        return;
    if (const uptr home = mmxHome(s.reg))
    {
        if (is32BitCode(s.reg))
            xMOVD_M32_Mm(home, mmx);
        else
            xMOVQ_M64_Mm(home, mmx);
        mmxUsedInBlock = 1;
    }
    // Cleared even when the slot has no home, so a temporary does not go on counting as dirty.
    s.mode &= ~RM_WRITE;
}

// A slot of a GPR code the usage record no longer needs.
bool mmxVictimByUsage(const MMXRegSlot& s)
{
    if (s.needed || !isGprCode(s.reg))
        return false;
    // Either missing bit is enough: a value that will be overwritten before it is read, or one
    // that no later instruction touches, costs nothing to lose from the register.
    const u8 u = regUsage().gpr[s.reg];
    return !(u & RU_LIVE) || !(u & RU_USED);
}

} // namespace

int findMmxSlot(int code)
{
    for (int r = 0; r < 8; ++r)
        if (mmxRegSlots[r].inUse && mmxRegSlots[r].reg == code)
            return r;
    return -1;
}

// Compares kind and register but not the vector unit, so VF and ACC lookups that must tell VU0
// from VU1 go through findVuSlot instead.
int findXmmSlot(int kind, int reg)
{
    for (int r = 0; r < 8; ++r)
        if (xmmRegSlots[r].inUse && xmmRegSlots[r].kind == kind && xmmRegSlots[r].reg == reg)
            return r;
    return -1;
}

// Returns a register whose slot is already free, spilling its old value if needed. The caller must
// fill in the slot before asking for another register, or the same one may be handed out again.
int _getFreeMMXreg()
{
    const auto any = [](int) { return true; };
    const int r = regAllocFirstFree(mmxRegSlots, mmxFreeCursor, any);
    if (r >= 0)
        return r;
    // Victims are tried from cheapest to dearest: first a GPR value the usage record no longer
    // needs, then the lowest-numbered unneeded GPR slot whatever its age. Only when no unneeded
    // slot holds a GPR code do temporaries and stamps decide.
    int victim = -1;
    for (int i = 0; i < 8 && victim < 0; ++i)
        if (mmxVictimByUsage(mmxRegSlots[i]))
            victim = i;
    for (int i = 0; i < 8 && victim < 0; ++i)
        if (!mmxRegSlots[i].needed && isGprCode(mmxRegSlots[i].reg))
            victim = i;
    if (victim < 0)
        victim =
            regAllocOldestOrTemp(mmxRegSlots, any, [](const MMXRegSlot& s) { return s.reg == MMX_TEMP; });
    if (victim >= 0)
        _spillMMXreg(victim);
    return victim;
}

namespace
{
// Prepares a slot that already holds the code for one more use. The value is loaded only if it is
// to be read and the slot is not read-valid, as after a bind with RM_WRITE alone.
void reuseMmxSlot(int r, int code, int mode)
{
    MMXRegSlot& s = mmxRegSlots[r];
    s.needed = 1;
    if ((mode & RM_READ) && !(s.mode & RM_READ))
    {
        // Guest register 0 reads as zero, so the register is cleared and memory is not touched.
        if (code == 0)
        {
            xPXOR_Mm_Mm(r, r);
            mmxUsedInBlock = 1;
        }
        else
        {
            // A propagated constant may not be in cpuRegs yet; without this store the load below
            // would fetch an outdated value.
            if (isGprCode(code))
                _storeConstGpr(code);
            loadMmx(r, code, mode & RM_HALF);
        }
        s.mode |= RM_READ;
    }
    stampMmx(s);
    s.mode |= mode;
}
} // namespace

// Finds or allocates a register for the code, marks it needed and loads it if the mode asks for
// it. At most one of the MMX and XMM tables keeps a given GPR afterwards, so a copy held in XMM is
// taken over here.
int _bindMMXreg(int code, int mode)
{
    // Temporaries skip the lookup because several can be held at once under the same code; reusing
    // a slot would merge two scratch values.
    if (code != MMX_TEMP)
    {
        const int r = findMmxSlot(code);
        if (r >= 0)
        {
            reuseMmxSlot(r, code, mode);
            return r;
        }
    }

    const int r = _getFreeMMXreg();
    if (r < 0)
        regAllocFail(L"every MMX register is needed by the instruction");
    MMXRegSlot& s = mmxRegSlots[r];
    s.reg = static_cast<u8>(code);
    // RM_HALF only selects the load width below and is not kept in the new slot. With RM_HALF
    // alone the slot is not read-valid, so a later RM_READ loads the full value.
    s.mode = static_cast<u8>(mode & ~RM_HALF);
    stampMmx(s);
    s.inUse = 1;
    s.needed = 1;

    if (code == 0)
    {
        xPXOR_Mm_Mm(r, r);
        mmxUsedInBlock = 1;
        return r;
    }
    if (isGprCode(code))
    {
        const int xmm = findXmmSlot(XMMK_EE_GPR, code);
        if (xmm >= 0)
        {
            // The MMX register holds only the low half: the upper one goes home now.
            const uptr home = mmxHome(code);
            xMOVHPS_M64_Xmm(home + 8, xmm);
            if (mode & RM_READ)
                xMOVDQ2Q_Mm_Xmm(r, xmm);
            // Only the upper half was stored above. If the XMM copy was dirty, the low half in
            // memory is still old, so the duty to write it back passes to the MMX slot.
            s.mode |= xmmRegSlots[xmm].mode & RM_WRITE;
            xmmRegSlots[xmm].inUse = 0;
            mmxUsedInBlock = 1;
            return r;
        }
        if (mode & (RM_READ | RM_HALF))
            _storeConstGpr(code);
    }
    if (mode & RM_HALF)
        loadMmx(r, code, true);
    else if (mode & RM_READ)
        loadMmx(r, code, false);
    return r;
}

// Unlike _bindMMXreg this never allocates: it returns -1 when the code is not cached, and
// otherwise updates the slot just as a bind would.
int _findMMXreg(int code, int mode)
{
    const int r = findMmxSlot(code);
    if (r >= 0)
        reuseMmxSlot(r, code, mode);
    return r;
}

void _markNeededMMXreg(int code)
{
    // All slots are visited because MMX_TEMP can occupy several at once; the other codes have one
    // slot each.
    for (MMXRegSlot& s : mmxRegSlots)
        if (s.inUse && s.reg == code)
        {
            stampMmx(s);
            s.needed = 1;
        }
}

void _unmarkNeededMMXregs()
{
    // Run this between instructions. It makes values written by the last one read-valid; otherwise
    // the next read would reload the old memory value over the dirty register.
    regAllocUnmarkAll(mmxRegSlots);
}

void _releaseMMXreg(int code, int mode)
{
    const int r = findMmxSlot(code);
    if (r < 0)
        return;
    switch (mode)
    {
        case 0:
            _spillMMXreg(r);
            break;
        case 1:
            storeMmxSlot(r);
            // Register and home now agree, so the slot can serve reads without a reload.
            mmxRegSlots[r].mode |= RM_READ;
            break;
        case 2:
            // The value is discarded even when dirty, so this mode fits only a value that is no
            // longer wanted.
            mmxRegSlots[r].inUse = 0;
            break;
    }
}

void _spillMMXreg(int mmx)
{
    storeMmxSlot(mmx);
    mmxRegSlots[mmx].inUse = 0;
}

// Brings memory up to date while keeping the values cached. Slots stay in use and keep their
// needed marks.
void _writeBackMMXregs()
{
    for (int r = 0; r < 8; ++r)
        if (mmxRegSlots[r].inUse && (mmxRegSlots[r].mode & RM_WRITE))
        {
            storeMmxSlot(r);
            mmxRegSlots[r].mode |= RM_READ;
        }
}

int _countDirtyMMXregs()
{
    int n = 0;
    for (const MMXRegSlot& s : mmxRegSlots)
        n += s.inUse && (s.mode & RM_WRITE);
    return n;
}

// Tells whether a register can be had without losing a GPR value that is still wanted. Unneeded
// temporaries and FPR values do not count here, although _getFreeMMXreg would evict them.
bool _anyFreeMMXreg()
{
    for (const MMXRegSlot& s : mmxRegSlots)
        if (!s.inUse || mmxVictimByUsage(s))
            return true;
    return false;
}

// Writes the low 32 bits to the GPR and fills bits 32-63 with copies of bit 31: 0x80000000 gives
// an upper word of 0xFFFFFFFF, 0x7FFFFFFF gives 0.
void _signExtendMMXtoGpr(int gpr, int mmx)
{
    const uptr home = reinterpret_cast<uptr>(&cpuRegs.GPR[gpr]);
    xMOVD_M32_Mm(home, mmx);
    xPSRAD_Mm_Imm8(mmx, 31);
    xMOVD_M32_Mm(home + 4, mmx);
    // The shift has destroyed the value, so the slot is freed without a write-back; a store now
    // would put the sign mask into the GPR.
    mmxRegSlots[mmx].inUse = 0;
    mmxUsedInBlock = 1;
}

// XMM ------------------------------------------------------------------------------------------

namespace
{
bool isVuKind(int kind)
{
    return kind == XMMK_VF || kind == XMMK_VU_ACC;
}

uptr xmmHome(const XMMRegSlot& s)
{
    VURegisters& vu = s.vu ? VU1 : VU0;
    switch (s.kind)
    {
        case XMMK_VF:
            return reinterpret_cast<uptr>(&vu.VF[s.reg]);
        case XMMK_VU_ACC:
            return reinterpret_cast<uptr>(&vu.ACC);
        case XMMK_FPR:
            return reinterpret_cast<uptr>(&fpuRegs.fpr[s.reg]);
        case XMMK_FPU_ACC:
            return reinterpret_cast<uptr>(&fpuRegs.ACC);
        case XMMK_EE_GPR:
            // EE GPR slots number HI as 32 and LO as 33, the same as the MMX codes, which is why
            // MMX_HI can be compared here and one number can be looked up in both tables.
            if (s.reg < 32)
                return reinterpret_cast<uptr>(&cpuRegs.GPR[s.reg]);
            return reinterpret_cast<uptr>(s.reg == MMX_HI ? &cpuRegs.HI : &cpuRegs.LO);
        default:
            return 0;
    }
}

void stampXmm(XMMRegSlot& s)
{
    s.stamp = xmmUseClock++;
}

void loadXmmWhole(int xmm)
{
    const XMMRegSlot& s = xmmRegSlots[xmm];
    const uptr home = xmmHome(s);
    if (!home)
        return;
    // FPU values are single floats, and MOVSS from memory clears the other three lanes. The other
    // kinds move all 128 bits with MOVAPS, which faults unless the home is 16-byte aligned.
    if (s.kind == XMMK_FPR || s.kind == XMMK_FPU_ACC)
        xMOVSS_Xmm_M32(xmm, home);
    else
        xMOVAPS_Xmm_M128(xmm, home);
}

// x, y and z of a VF or ACC value; w stays in memory.
void storeXyz(uptr home, int xmm)
{
    // MOVLPS stores x and y. z must be brought to lane 0 for MOVSS, preferably in a free register,
    // which is borrowed without claiming its slot.
    xMOVLPS_M64_Xmm(home, xmm);
    for (int t = 0; t < 8; ++t)
        if (!xmmRegSlots[t].inUse && t != xmm)
        {
            xMOVHLPS_Xmm_Xmm(t, xmm);
            xMOVSS_M32_Xmm(home + 8, t);
            return;
        }
    // With no free register, z is swapped into place: 0xC6 selects lanes 2, 1, 0, 3, exchanging x
    // and z. Applying it a second time restores the order, so the cached value survives.
    xSHUFPS_Xmm_Xmm_Imm8(xmm, xmm, 0xC6);
    xMOVSS_M32_Xmm(home + 8, xmm);
    xSHUFPS_Xmm_Xmm_Imm8(xmm, xmm, 0xC6);
}

// Stores a dirty slot by kind and leaves it clean.
void storeXmmSlot(int xmm)
{
    XMMRegSlot& s = xmmRegSlots[xmm];
    const uptr home = xmmHome(s);
    if (!(s.mode & RM_WRITE) || !home)
    {
    }
    else if (!isVuKind(s.kind))
    {
        if (s.kind == XMMK_FPR || s.kind == XMMK_FPU_ACC)
            xMOVSS_M32_Xmm(home, xmm);
        else
            xMOVAPS_M128_Xmm(home, xmm);
    }
    else if (s.mode & RM_NO_WRITEBACK)
    {
        // a held-back copy of an old value
    }
    else if (s.mode & RM_VU_Z)
        storeXyz(home, xmm);
    else if (s.mode & RM_VU_XY)
        xMOVLPS_M64_Xmm(home, xmm);
    else
        xMOVAPS_M128_Xmm(home, xmm);
    // The partial-write and hold-back bits describe only the pending write, so they go with the
    // dirty bit. RM_READ is left as it was.
    s.mode &= ~(RM_WRITE | RM_VU_XY | RM_VU_Z | RM_NO_WRITEBACK);
}

// Stored if dirty, kept in use, read-valid and clean.
void writeBackXmmSlot(int xmm)
{
    storeXmmSlot(xmm);
    xmmRegSlots[xmm].mode |= RM_READ;
}

// Both halves count here, since an XMM slot holds the full 128 bits; the MMX test looks at the low
// half only.
bool xmmGprDead(const XMMRegSlot& s)
{
    return !(regUsage().gpr[s.reg] & (RU_LIVE | RU_LIVE_HIGH));
}

// Turns a failed search into the compile-time exception, so callers can use the result as an index
// without a check.
int freeXmmOrFail()
{
    const int r = _getFreeXMMreg();
    if (r < 0)
        regAllocFail(L"every XMM register is needed by the instruction");
    return r;
}

void fillXmmSlot(int r, int kind, int reg, int vu, int mode)
{
    XMMRegSlot& s = xmmRegSlots[r];
    s.kind = static_cast<u8>(kind);
    s.reg = static_cast<u8>(reg);
    s.vu = static_cast<u8>(vu);
    s.mode = static_cast<u8>(mode);
    s.needed = 1;
    s.inUse = 1;
    stampXmm(s);
}

// The unit is part of the match: VF5 of VU0 and VF5 of VU1 are different values and may be cached
// side by side.
int findVuSlot(int kind, int reg, int vu)
{
    for (int r = 0; r < 8; ++r)
    {
        const XMMRegSlot& s = xmmRegSlots[r];
        if (s.inUse && s.kind == kind && s.reg == reg && s.vu == vu)
            return r;
    }
    return -1;
}

// Binds a VF register or the accumulator of the current unit. A slot that already has it is reused
// in place unless the caller names another register; then the value moves there along with its
// pending write state.
int bindVuToXmm(int xmm, int kind, int reg, int mode)
{
    const int vu = svuCurrentVU == &VU1;
    const int found = findVuSlot(kind, reg, vu);
    int source = -1;
    int carried = 0;
    if (found >= 0)
    {
        XMMRegSlot& s = xmmRegSlots[found];
        if (xmm < 0 || xmm == found)
        {
            s.needed = 1;
            if ((mode & RM_READ) && !(s.mode & RM_READ))
            {
                loadXmmWhole(found);
                s.mode |= RM_READ;
            }
            stampXmm(s);
            s.mode |= mode;
            xmmRegTypes[found] = XmmTypeFloat;
            return found;
        }
        if (s.mode & RM_READ)
            source = found;
        // The partial-write bits must travel with the value. If an x/y-only write moves from
        // register 2 to 5 without RM_VU_XY, the later write-back would overwrite z and w in memory
        // too.
        carried = s.mode & (RM_WRITE | RM_VU_XY | RM_VU_Z | RM_NO_WRITEBACK);
    }

    // The requested register is spilled while the old slot still holds its value: a partial
    // write-back may borrow any free register for the moment.
    int r = xmm;
    if (r >= 0)
    {
        if (xmmRegSlots[r].inUse)
            _spillXMMreg(r);
    }
    else
        r = freeXmmOrFail();
    // Freed only in the tables: the hardware register keeps its contents until the copy below. No
    // free search can evict it in between, because reaching this point with an old slot means the
    // caller named the target.
    if (found >= 0)
        xmmRegSlots[found].inUse = 0;
    fillXmmSlot(r, kind, reg, vu, mode | carried);
    xmmRegTypes[r] = XmmTypeFloat;
    // A moved dirty value is copied even when not read, or the next write-back would store junk.
    if (source >= 0 && ((mode & RM_READ) || (carried & RM_WRITE)))
        xMOVAPS_Xmm_Xmm(r, source);
    else if (mode & RM_READ)
        loadXmmWhole(r);
    return r;
}

// Binds an FPR or the FPU accumulator. An existing slot is used where it is, even if the caller
// asked for another register, so callers must go by the returned number.
int bindFpuToXmm(int xmm, int kind, int reg, int mode)
{
    const int found = findXmmSlot(kind, reg);
    if (found >= 0)
    {
        XMMRegSlot& s = xmmRegSlots[found];
        if ((mode & RM_READ) && !(s.mode & RM_READ))
        {
            loadXmmWhole(found);
            s.mode |= RM_READ;
        }
        stampXmm(s);
        s.mode |= mode;
        s.needed = 1;
        xmmRegTypes[found] = XmmTypeFloat;
        return found;
    }
    const int r = xmm >= 0 ? xmm : freeXmmOrFail();
    fillXmmSlot(r, kind, reg, 0, mode);
    xmmRegTypes[r] = XmmTypeFloat;
    if (mode & RM_READ)
        loadXmmWhole(r);
    return r;
}
} // namespace

int _getFreeXMMreg()
{
    const auto any = [](int) { return true; };
    const int r = regAllocFirstFree(xmmRegSlots, xmmFreeCursor, any);
    if (r >= 0)
        return r;
    const auto unneededGpr = [](const XMMRegSlot& s) { return !s.needed && s.kind == XMMK_EE_GPR; };
    int victim = -1;
    // A GPR with both halves dead is the best victim. Next comes one whose usage does not prefer
    // XMM, and only after that a temporary or the slot with the lowest stamp, of any kind.
    for (int i = 0; i < 8 && victim < 0; ++i)
        if (unneededGpr(xmmRegSlots[i]) && xmmGprDead(xmmRegSlots[i]))
            victim = i;
    for (int i = 0; i < 8 && victim < 0; ++i)
        if (unneededGpr(xmmRegSlots[i]) && !(regUsage().gpr[xmmRegSlots[i].reg] & RU_XMM))
            victim = i;
    if (victim < 0)
        victim =
            regAllocOldestOrTemp(xmmRegSlots, any, [](const XMMRegSlot& s) { return s.kind == XMMK_TEMP; });
    if (victim < 0)
    {
        Console.WriteError("*TAVRO*: XMM Reg Allocation Error in _getFreeXMMreg()!");
        return -1;
    }
    // Emits the write-back if the victim is dirty and frees its slot, so callers never have to
    // save the old value.
    _spillXMMreg(victim);
    return victim;
}

int _takeTempXMMreg(int xmm, int type)
{
    int r = xmm;
    if (r >= 0)
    {
        if (xmmRegSlots[r].inUse)
            _spillXMMreg(r);
    }
    else
        r = freeXmmOrFail();
    XMMRegSlot& s = xmmRegSlots[r];
    s.kind = XMMK_TEMP;
    s.needed = 1;
    s.inUse = 1;
    stampXmm(s);
    xmmRegTypes[r] = type;
    return r;
}

int _bindVFtoXMMreg(int xmm, int vf, int mode)
{
    return bindVuToXmm(xmm, XMMK_VF, vf, mode);
}

int _bindACCtoXMMreg(int xmm, int mode)
{
    return bindVuToXmm(xmm, XMMK_VU_ACC, 0, mode);
}

int _bindFPRtoXMMreg(int xmm, int fpr, int mode)
{
    return bindFpuToXmm(xmm, XMMK_FPR, fpr, mode);
}

int _bindFPACCtoXMMreg(int mode)
{
    return bindFpuToXmm(-1, XMMK_FPU_ACC, 0, mode);
}

int _bindGPRtoXMMreg(int gpr, int mode)
{
    // HI and LO (32 and 33) are kept out because the mask has one bit per GPR, and shifting a
    // 32-bit 1 by 32 or more is undefined.
    if ((mode & RM_WRITE) && gpr < 32)
    {
        // A value that is read must reach the register file before its constant is forgotten.
        if (mode & RM_READ)
            _storeConstGpr(gpr);
        recConstMask &= ~(1u << gpr);
    }

    const int found = findXmmSlot(XMMK_EE_GPR, gpr);
    if (found >= 0)
    {
        XMMRegSlot& s = xmmRegSlots[found];
        xmmRegTypes[found] = XmmTypeInt;
        if ((mode & RM_READ) && !(s.mode & RM_READ))
        {
            if (gpr == 0)
                xXorTyped_Xmm_Xmm(found, found);
            else
            {
                // The register file may lag behind a propagated constant, so the constant is
                // stored before the 128-bit load reads it.
                _storeConstGpr(gpr);
                loadXmmWhole(found);
            }
            s.mode |= RM_READ;
        }
        stampXmm(s);
        s.mode |= mode;
        s.needed = 1;
        return found;
    }

    const int r = freeXmmOrFail();
    fillXmmSlot(r, XMMK_EE_GPR, gpr, 0, mode);
    xmmRegTypes[r] = XmmTypeInt;
    const int mmx = findMmxSlot(gpr);
    // For a bind that does not read, nothing is loaded. An MMX copy is still written back and
    // dropped, so that two tables never hold the same GPR.
    if (!(mode & RM_READ))
    {
        if (mmx >= 0)
            _spillMMXreg(mmx);
        return r;
    }
    if (gpr == 0)
    {
        xXorTyped_Xmm_Xmm(r, r);
        if (mmx >= 0)
            mmxRegSlots[mmx].inUse = 0;
        return r;
    }
    _storeConstGpr(gpr);
    const uptr home = xmmHome(xmmRegSlots[r]);
    if (mmx >= 0)
    {
        // The MMX copy holds the low 64 bits; the upper ones come from the register file.
        xMOVQ2DQ_Xmm_Mm(r, mmx);
        // Duplicates the low 64 bits into the upper half. PUNPCKHQDQ then moves that upper half
        // down and takes the upper 64 bits from memory, giving the MMX value below and the stored
        // half above.
        xPUNPCKLQDQ_Xmm_Xmm(r, r);
        xPUNPCKHQDQ_Xmm_M128(r, home);
        // If the XMM slot is going to be dirty, its write-back will cover all 128 bits. If not, a
        // dirty MMX value must be stored now, or memory would stay old behind a clean slot.
        if (!(mode & RM_WRITE))
            storeMmxSlot(mmx);
        mmxRegSlots[mmx].inUse = 0;
        mmxUsedInBlock = 1;
    }
    else
        xMOVAPS_Xmm_M128(r, home);
    return r;
}

// Allocates a register only when the usage record prefers XMM for this GPR. Otherwise it merely
// picks up an existing copy, so callers must handle -1.
int _pickGPRxmm(int gpr, int mode)
{
    if (regUsage().gpr[gpr] & RU_XMM)
        return _bindGPRtoXMMreg(gpr, mode);
    return _findXMMreg(gpr, XMMK_EE_GPR, mode);
}

int _findXMMreg(int reg, int kind, int mode)
{
    const int r = findXmmSlot(kind, reg);
    if (r < 0)
        return -1;
    XMMRegSlot& s = xmmRegSlots[r];
    if (!(s.mode & RM_READ))
    {
        if (mode & RM_READ)
            loadXmmWhole(r);
        else if ((mode & RM_HALF) && xmmHome(s))
        {
            // MOVLPS leaves the upper 64 bits of the register alone, while MOVQ clears them; the
            // slot's data type decides which one is used.
            if (xmmRegTypes[r])
                xMOVLPS_Xmm_M64(r, xmmHome(s));
            else
                xMOVQ_Xmm_M64(r, xmmHome(s));
        }
    }
    stampXmm(s);
    // RM_HALF is not recorded and the slot does not become read-valid through it, so a later full
    // read still loads the whole value.
    s.mode |= mode & ~RM_HALF;
    s.needed = 1;
    return r;
}

// Marks the VF register in whichever unit's slots hold it, as the unit is not compared.
void _markNeededVFxmm(int vf)
{
    for (XMMRegSlot& s : xmmRegSlots)
        if (s.inUse && s.kind == XMMK_VF && s.reg == vf)
        {
            stampXmm(s);
            s.needed = 1;
        }
}

namespace
{
// One match is enough for these kinds, because their bind functions reuse an existing slot and do
// not create a second.
void markNeededFirst(int kind, int reg)
{
    const int r = findXmmSlot(kind, reg);
    if (r >= 0)
    {
        stampXmm(xmmRegSlots[r]);
        xmmRegSlots[r].needed = 1;
    }
}
} // namespace

void _markNeededGPRxmm(int gpr)
{
    markNeededFirst(XMMK_EE_GPR, gpr);
}

void _markNeededFPRxmm(int fpr)
{
    markNeededFirst(XMMK_FPR, fpr);
}

void _markNeededFPACCxmm()
{
    markNeededFirst(XMMK_FPU_ACC, 0);
}

void _unmarkNeededXMMregs()
{
    regAllocUnmarkAll(xmmRegSlots);
}

// Acts on VU0's slots only. A negative mode does nothing, 1 writes back and keeps the value, and 0
// and 2 both write back and free it.
void _releaseVFxmm(int vf, int mode)
{
    if (mode < 0)
        return;
    const int r = findVuSlot(XMMK_VF, vf, 0);
    if (r < 0)
        return;
    if (mode == 0)
    {
        _spillXMMreg(r);
        return;
    }
    writeBackXmmSlot(r);
    if (mode == 2)
        xmmRegSlots[r].inUse = 0;
}

// Mode 2 stores a dirty value before freeing the slot, whereas _releaseMMXreg drops it in that
// mode.
void _releaseGPRxmm(int gpr, int mode)
{
    const int r = findXmmSlot(XMMK_EE_GPR, gpr);
    if (r < 0)
        return;
    switch (mode)
    {
        case 0:
            _spillXMMreg(r);
            break;
        case 1:
            writeBackXmmSlot(r);
            break;
        case 2:
            storeXmmSlot(r);
            xmmRegSlots[r].inUse = 0;
            break;
    }
}

void _spillXMMreg(int xmm)
{
    storeXmmSlot(xmm);
    xmmRegSlots[xmm].inUse = 0;
}

void _writeBackXMMregs()
{
    for (int r = 0; r < 8; ++r)
        if (xmmRegSlots[r].inUse)
            writeBackXmmSlot(r);
}

int _countDirtyXMMregs()
{
    int n = 0;
    for (const XMMRegSlot& s : xmmRegSlots)
        n += s.inUse && (s.mode & RM_WRITE);
    return n;
}

bool _anyFreeXMMreg()
{
    for (const XMMRegSlot& s : xmmRegSlots)
    {
        if (!s.inUse)
            return true;
        if (s.needed || s.kind != XMMK_EE_GPR)
            continue;
        // RU_USED is tested as well as the live bits, so a live value that this block no longer
        // touches also counts as available.
        if (xmmGprDead(s) || !(regUsage().gpr[s.reg] & RU_USED))
            return true;
    }
    return false;
}

// Stores the low word at address and its sign, 0 or 0xFFFFFFFF, in the word after it. The cached
// value may end up in another register, so callers must not rely on xmm afterwards.
void _signExtendXMMtoGpr(int xmm, uptr address)
{
    xmmRegTypes[xmm] = XmmTypeInt;
    if (_anyFreeXMMreg())
    {
        // Keeps the search on the next line from choosing xmm itself as the victim while its value
        // is still to be copied.
        xmmRegSlots[xmm].needed = 1;
        const int t = _takeTempXMMreg(-1, XmmTypeInt);
        xMOVAPS_Xmm_Xmm(t, xmm);
        xPSRAD_Xmm_Imm8(xmm, 31);
        xMOVD_M32_Xmm(address, t);
        xMOVD_M32_Xmm(address + 4, xmm);
        // The unshifted value stays cached, in t.
        xmmRegSlots[t] = xmmRegSlots[xmm];
        // xmm now holds only the sign mask, and its slot description has moved to t.
        xmmRegSlots[xmm].inUse = 0;
    }
    else
    {
        // Without a spare register the sign is made in memory: the low word is stored twice and
        // the second copy shifted right by 31. The register and its slot stay unchanged.
        xMOVD_M32_Xmm(address, xmm);
        xMOVD_M32_Xmm(address + 4, xmm);
        xSAR_M32_Imm8(address + 4, 31);
    }
}
