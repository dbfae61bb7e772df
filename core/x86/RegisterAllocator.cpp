// The x86 slot table, usage records and the shared logical-operation emitters. The MMX and XMM
// tables are in RegisterAllocatorSimd.cpp.
#include "x86/RegisterAllocator.h"

#include <cstring>

#include "EE/R5900.h"
#include "IOP/IopCore.h"
#include "VU/VuRegisters.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/RegisterAllocatorPrivate.h"
#include "x86emitter.h"

X86RegSlot x86RegSlots[8];
MMXRegSlot mmxRegSlots[8];
XMMRegSlot xmmRegSlots[8];
u16 x86UseClock, mmxUseClock, xmmUseClock;
int x86FreeCursor, mmxFreeCursor, xmmFreeCursor;
u16 mmxUsedInBlock;
// Shared home of both write-back kinds, so a store for one overwrites what the other left there.
u32 regWritebackWord;
VURegisters* svuCurrentVU = &VU0;
RegUsageRecord* curRegUsage;

namespace
{
constexpr int Esi = 6, Edi = 7;

// eax is the translators' scratch register; esp and ebp are the stack.
bool handedOut(int r)
{
    return r != 0 && r != 4 && r != 5;
}

// The whole kind is compared, VU1 flag included, so the same register number of VU0 and VU1 never
// matches by mistake.
bool holds(const X86RegSlot& s, int kind, int reg)
{
    return s.inUse && s.kind == kind && s.reg == reg;
}

VURegisters& vuOfKind(int kind)
{
    return (kind & X86K_VU1) ? VU1 : VU0;
}

// VI 0-15 are 16-bit registers; the Q, P and pipeline kinds hold 32-bit values.
bool isShortVi(int kind, int reg)
{
    return (kind & 0x7F) == X86K_VU_VI && reg < 16;
}

void stampX86(X86RegSlot& s)
{
    s.stamp = x86UseClock++;
}

// Loads the home of a slot whose kind has one.
void loadFromHome(int x86reg, int kind, int reg)
{
    // Kinds without a home, such as temporaries, get address 0 and no load is emitted.
    const uptr home = _getGuestRegAddr(kind, reg);
    if (!home)
        return;
    // A constant may exist only at compile time, so it is written to the register file before the
    // load reads it.
    if (kind == X86K_EE_GPR)
        _storeConstGpr(reg);
    if (isShortVi(kind, reg))
        xMOVZX_R32_M16(x86reg, home);
    else
        xMOV_R32_M32(x86reg, home);
}
} // namespace

// The tables are cleared before the throw, so no slot from the abandoned block survives into the
// next compilation. Pending writes are dropped, not stored.
void regAllocFail(const wxChar* what)
{
    regAllocResetAll();
    throw Exception::RegisterAllocationFailure(wxString::Format(L"Register allocation failed: %s", what));
}

const RegUsageRecord& regUsage()
{
    // Built once, on the first call, and used while curRegUsage is null: with no usage
    // information, every register counts as live.
    static const RegUsageRecord allLive = []
    {
        RegUsageRecord r;
        _resetRegUsageRecord(&r);
        return r;
    }();
    return curRegUsage ? *curRegUsage : allLive;
}

void regAllocResetX86()
{
    // Zeroed slots are free slots. No code is emitted here, so values still waiting to be written
    // back must be stored beforehand.
    std::memset(x86RegSlots, 0, sizeof(x86RegSlots));
    x86FreeCursor = 0;
    x86UseClock = 0;
}

void regAllocResetAll()
{
    regAllocResetX86();
    std::memset(mmxRegSlots, 0, sizeof(mmxRegSlots));
    std::memset(xmmRegSlots, 0, sizeof(xmmRegSlots));
    mmxFreeCursor = xmmFreeCursor = 0;
    mmxUseClock = xmmUseClock = 0;
}

uptr _getGuestRegAddr(int kind, int reg)
{
    VURegisters& vu = vuOfKind(kind);
    switch (kind & 0x7F)
    {
        case X86K_EE_GPR:
            return reinterpret_cast<uptr>(&cpuRegs.GPR[reg].UL[0]);
        case X86K_VU_VI:
            return reinterpret_cast<uptr>(&vu.VI[reg]);
        case X86K_VU_Q:
            return reinterpret_cast<uptr>(&vu.VI[VuRegQ]);
        case X86K_VU_P:
            return reinterpret_cast<uptr>(&vu.VI[VuRegP]);
        case X86K_VU_QPIPE:
            return reinterpret_cast<uptr>(&vu.pendingQ);
        case X86K_VU_PPIPE:
            return reinterpret_cast<uptr>(&vu.pendingP);
        case X86K_IOP_GPR:
            return reinterpret_cast<uptr>(&iopRegs.GPR[0] + reg); // HI and LO follow GPR 31
        case X86K_WRITEBACK:
        case X86K_WRITEBACK2:
            return reinterpret_cast<uptr>(&regWritebackWord);
        default:
            return 0;
    }
}

// Returns a register number whose slot is free, or -1 when none can be had, which the caller must
// check. The slot is not claimed here; _bindX86reg fills it in.
int _getFreeX86reg(int mode)
{
    // In 32-bit code only registers 0-3 have an addressable low byte. With eax kept out, a byte
    // request can get ecx, edx or ebx.
    const int limit = (mode & RM_BYTE) ? 4 : 8;
    const auto allowed = [limit](int r) { return handedOut(r) && r < limit; };
    const int r = regAllocFirstFree(x86RegSlots, x86FreeCursor, allowed);
    if (r >= 0)
        return r;
    const int victim =
        regAllocOldestOrTemp(x86RegSlots, allowed, [](const X86RegSlot& s) { return s.kind == X86K_TEMP; });
    // Spilling emits the store of a modified value before the register is given to another use.
    if (victim >= 0)
        _spillX86reg(victim);
    return victim;
}

// Gives a guest register an x86 register and returns its number. An existing slot is reused where
// it fits; otherwise the value moves to another register, carrying any pending write with it. With
// RM_READ the code to load the value is emitted here; without it the register's contents are
// undefined until the caller writes them.
int _bindX86reg(int x86reg, int kind, int reg, int mode)
{
    const bool byteReg = mode & RM_BYTE;
    const int limit = byteReg ? 4 : 8;
    // The request flags are stripped so that the slot's mode records only the read and write
    // state.
    int m = mode & ~(RM_IGNORED | RM_BYTE);
    int source = -1;

    if (kind != X86K_TEMP && byteReg && (m & (RM_READ | RM_WRITE)))
    {
        // esi and edi have no low byte, so a copy there cannot serve a byte request. Its slot is
        // freed, but the host register still holds the value and is copied from below.
        for (int r : {Esi, Edi})
        {
            X86RegSlot& s = x86RegSlots[r];
            if (!holds(s, kind, reg))
                continue;
            if (m & RM_READ)
            {
                source = r;
                // The pending write moves to the new slot; without this a modified value would
                // never reach its home.
                m |= s.mode & RM_WRITE;
            }
            s.inUse = 0;
        }
    }

    if (kind != X86K_TEMP)
    {
        for (int r = 1; r < limit; ++r)
        {
            X86RegSlot& s = x86RegSlots[r];
            if (!handedOut(r) || !holds(s, kind, reg))
                continue;
            // The caller insists on a particular register and the value sits in another, so the
            // old slot is given up and the value is copied across below.
            if (x86reg >= 0 && r != x86reg)
            {
                if (s.mode & RM_READ)
                    source = r;
                m |= s.mode & RM_WRITE;
                s.inUse = 0;
                break;
            }
            if ((m & RM_READ) && !(s.mode & RM_READ))
            {
                loadFromHome(r, kind, reg);
                s.mode |= RM_READ;
            }
            s.mode |= m;
            s.needed = 1;
            return r;
        }
    }

    int r = x86reg;
    if (r >= 0)
    {
        // The requested register may hold some other value, which is stored if modified before the
        // slot is overwritten.
        if (x86RegSlots[r].inUse)
            _spillX86reg(r);
    }
    else
    {
        // The unstripped mode is passed on, because RM_BYTE limits which registers may be chosen.
        r = _getFreeX86reg(mode);
        if (r < 0)
            regAllocFail(L"every x86 register is needed by the instruction");
    }
    X86RegSlot& s = x86RegSlots[r];
    s.kind = static_cast<u8>(kind);
    s.reg = static_cast<u8>(reg);
    s.mode = static_cast<u8>(m);
    s.needed = 1;
    s.inUse = 1;

    if (!(m & RM_READ))
        return r;
    if (source >= 0)
        xMOV_R32_R32(r, source);
    else if ((kind == X86K_EE_GPR || (kind & 0x7F) == X86K_VU_VI) && reg == 0)
        xXOR_R32_R32(r, r);
    else if (kind == X86K_EE_GPR)
    {
        // The x86 register becomes the only cached copy: the others are written back first, so
        // nothing newer is lost when they are dropped.
        _storeConstGpr(reg);
        _releaseMMXreg(reg, 1);
        _releaseGPRxmm(reg, 1);
        recLoadGprToX86(reg, r);
        _releaseMMXreg(reg, 2);
        _releaseGPRxmm(reg, 2);
    }
    else
        loadFromHome(r, kind, reg);
    return r;
}

// Looks up an existing slot only: unlike _bindX86reg it allocates nothing, and returns -1 when the
// register is not cached.
int _findX86reg(int reg, int kind, int mode)
{
    for (int r = 0; r < 8; ++r)
    {
        X86RegSlot& s = x86RegSlots[r];
        if (!holds(s, kind, reg))
            continue;
        if ((mode & RM_READ) && !(s.mode & RM_READ))
        {
            loadFromHome(r, kind, reg);
            s.mode |= RM_READ;
        }
        s.mode |= mode & ~(RM_IGNORED | RM_BYTE);
        stampX86(s);
        s.needed = 1;
        return r;
    }
    return -1;
}

void _markNeededX86reg(int reg, int kind)
{
    for (X86RegSlot& s : x86RegSlots)
        if (holds(s, kind, reg))
        {
            stampX86(s);
            s.needed = 1;
        }
}

void _unmarkNeededX86regs()
{
    regAllocUnmarkAll(x86RegSlots);
}

namespace
{
void storeX86Slot(int r)
{
    X86RegSlot& s = x86RegSlots[r];
    // An unmodified value already matches its home, so no store is emitted.
    if (!(s.mode & RM_WRITE))
        return;
    const uptr home = _getGuestRegAddr(s.kind, s.reg);
    if (home)
    {
        // A 16-bit store leaves the neighbouring bytes of the VI's home untouched.
        if (isShortVi(s.kind, s.reg))
            xMOV_M16_R16(home, r);
        else
            xMOV_M32_R32(home, r);
    }
    // The slot stays in use but is now clean, so a second write-back emits nothing. Callers decide
    // whether to free it.
    s.mode &= ~RM_WRITE;
}
} // namespace

void _spillX86reg(int x86reg)
{
    storeX86Slot(x86reg);
    x86RegSlots[x86reg].inUse = 0;
}

// Mode 0 stores a modified value and frees the slot, 1 stores it and keeps the slot as a clean
// copy, and 2 frees the slot without storing.
void _releaseX86reg(int kind, int reg, int mode)
{
    for (int r = 0; r < 8; ++r)
    {
        X86RegSlot& s = x86RegSlots[r];
        if (!holds(s, kind, reg))
            continue;
        switch (mode)
        {
            case 0:
                _spillX86reg(r);
                break;
            case 1:
                storeX86Slot(r);
                s.mode |= RM_READ;
                return;
            case 2:
                // A pending write is lost here, so the caller must no longer need the value or
                // must already have it elsewhere.
                s.inUse = 0;
                break;
        }
    }
}

// ---------------------------------------------------------------------------------------------

void _resetRegUsageRecord(RegUsageRecord* record)
{
    std::memset(record, 0, sizeof(*record));
    std::memset(record->gpr, RU_LIVE | RU_LIVE_HIGH, sizeof(record->gpr));
    std::memset(record->fpr, RU_LIVE, sizeof(record->fpr));
}

// The result counts from one, leaving 0 to mean that no record writes the register: a write found
// in record[2] returns 3.
int _findNextWrite(const RegUsageRecord* record, int count, int kind, int reg)
{
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < 3; ++j)
            if (record[i].writeKind[j] == kind && record[i].writeReg[j] == reg)
                return i + 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------

void _emitLogicalOp(uptr address, int code)
{
    // The register operand is ecx here, whereas the immediate form below works on eax. Codes other
    // than AND and XOR emit an OR.
    switch (code)
    {
        case LOGICAL_AND:
            xAND_R32_M32(1, address);
            break;
        case LOGICAL_XOR:
            xXOR_R32_M32(1, address);
            break;
        default:
            xOR_R32_M32(1, address);
            break;
    }
}

void _emitLogicalOpEaxImm(int code, u32 imm)
{
    switch (code)
    {
        case LOGICAL_AND:
            xAND_R32_Imm(0, static_cast<s32>(imm));
            break;
        case LOGICAL_XOR:
            xXOR_R32_Imm(0, static_cast<s32>(imm));
            break;
        default:
            xOR_R32_Imm(0, static_cast<s32>(imm));
            break;
    }
}

void _emitLogicalOpMemImm(int code, u32 imm, uptr address)
{
    switch (code)
    {
        case LOGICAL_AND:
            xAND_M32_Imm(address, static_cast<s32>(imm));
            break;
        case LOGICAL_XOR:
            xXOR_M32_Imm(address, static_cast<s32>(imm));
            break;
        default:
            xOR_M32_Imm(address, static_cast<s32>(imm));
            break;
    }
}

// EE constants and GPR access ------------------------------------------------------------------

namespace
{
uptr gprWord(int gpr, int word)
{
    return reinterpret_cast<uptr>(&cpuRegs.GPR[gpr].UL[word]);
}

// A slot holding the EE GPR whose value is newer than the register file.
int dirtyXmmOfGpr(int gpr)
{
    // A clean copy is not reported, since memory is then just as good a source.
    const int r = findXmmSlot(XMMK_EE_GPR, gpr);
    return r >= 0 && (xmmRegSlots[r].mode & RM_WRITE) ? r : -1;
}
int dirtyMmxOfGpr(int gpr)
{
    const int r = findMmxSlot(gpr);
    return r >= 0 && (mmxRegSlots[r].mode & RM_WRITE) ? r : -1;
}
} // namespace

void _storeConstGpr(int gpr)
{
    // Numbers out of range, registers that are not constant and constants already stored emit
    // nothing, so callers need not test first.
    if (gpr < 0 || gpr > 31 || !recIsConst(gpr) || recIsConstFlushed(gpr))
        return;
    xMOV_M32_Imm32(gprWord(gpr, 0), static_cast<s32>(recConstValues[gpr].UL[0]));
    xMOV_M32_Imm32(gprWord(gpr, 1), static_cast<s32>(recConstValues[gpr].UL[1]));
    // The register remains a known constant; the bit records only that memory now agrees with it.
    recConstFlushed |= 1u << gpr;
}

// Writes out the constants not yet stored and marks them flushed. The emitted code may overwrite
// eax, so no live value can be kept there across it.
void _storeConstGprs()
{
    // Words of 0 and of all ones are stored from eax, the rest as immediates.
    struct Word
    {
        uptr address;
        u32 value;
    };
    // Room for the worst case: 31 registers, as register 0 is left out, with two words each.
    Word others[62];
    uptr ones[62];
    int otherCount = 0, oneCount = 0;
    bool eaxZero = false;
    const u32 pending = recConstMask & ~recConstFlushed & ~1u;
    // The loop stops early once no pending bit remains at r or above.
    for (int r = 1; r < 32 && (pending >> r); ++r)
    {
        if (!((pending >> r) & 1))
            continue;
        for (int w = 0; w < 2; ++w)
        {
            const u32 v = recConstValues[r].UL[w];
            if (v == 0)
            {
                if (!eaxZero)
                    xXOR_R32_R32(0, 0);
                eaxZero = true;
                xMOV_M32_R32(gprWord(r, w), 0);
            }
            else if (v == 0xFFFFFFFF)
                ones[oneCount++] = gprWord(r, w);
            else
                others[otherCount++] = {gprWord(r, w), v};
        }
    }

    // The position is remembered so that the code for a lone all-ones word can be taken back.
    u8* const onesStart = xGetPtr();
    for (int i = 0; i < oneCount; ++i)
    {
        if (i == 0)
        {
            // NOT turns 0 into all ones, so eax must be zero first. This must follow all the zero
            // stores, which need eax as it was.
            if (!eaxZero)
                xXOR_R32_R32(0, 0);
            xNOT_R32(0);
        }
        xMOV_M32_R32(ones[i], 0);
    }
    // If eax was already zero for earlier stores, the NOT and the store are kept. Otherwise the
    // emitted code is rewound and the word joins the immediates: a single pending constant with
    // words 5 and 0xFFFFFFFF ends up as two immediate stores.
    if (oneCount == 1 && !eaxZero)
    {
        // One word alone is shorter as an immediate.
        xSetPtr(onesStart);
        others[otherCount++] = {ones[0], 0xFFFFFFFF};
    }
    for (int i = 0; i < otherCount; ++i)
        xMOV_M32_Imm32(others[i].address, static_cast<s32>(others[i].value));
    recConstFlushed |= pending;
}

// Loads the low 32 bits from wherever they are newest: the compile-time constant, then a modified
// XMM or MMX copy, then memory. The zero case uses XOR, which changes the x86 flags, so this must
// not come between a compare and its jump.
void recLoadGprToX86(int gpr, int x86reg)
{
    if (gpr == 0)
        xXOR_R32_R32(x86reg, x86reg);
    else if (recIsConst(gpr))
        xMOV_R32_Imm32(x86reg, recConstValues[gpr].UL[0]);
    else if (const int xmm = dirtyXmmOfGpr(gpr); xmm >= 0)
        xMOVD_R32_Xmm(x86reg, xmm);
    else if (const int mmx = dirtyMmxOfGpr(gpr); mmx >= 0)
    {
        xMOVD_R32_Mm(x86reg, mmx);
        mmxUsedInBlock = 1;
    }
    else
        xMOV_R32_M32(x86reg, gprWord(gpr, 0));
}

// Any cached copy will do here, even an unmodified one, because it saves the trip through eax.
// Without one, eax is overwritten.
void recStoreGprLow(int gpr, uptr address)
{
    if (recIsConst(gpr))
        xMOV_M32_Imm32(address, static_cast<s32>(recConstValues[gpr].UL[0]));
    else if (const int xmm = findXmmSlot(XMMK_EE_GPR, gpr); xmm >= 0)
        xMOVD_M32_Xmm(address, xmm);
    else if (const int mmx = findMmxSlot(gpr); mmx >= 0)
    {
        xMOVD_M32_Mm(address, mmx);
        mmxUsedInBlock = 1;
    }
    else
    {
        xMOV_R32_M32(0, gprWord(gpr, 0));
        xMOV_M32_R32(address, 0);
    }
}

// Sign-extends eax into the low 64 bits of the register, overwriting edx: 0x80000000 gives a high
// word of 0xFFFFFFFF. With upperOnly the low word in memory must already be right. Only memory is
// written, so cached copies and constant state of the register are left for the caller to deal
// with.
void recStoreEaxToGpr(int gpr, bool upperOnly)
{
    xCDQ();
    if (!upperOnly)
        xMOV_M32_R32(gprWord(gpr, 0), 0);
    xMOV_M32_R32(gprWord(gpr, 1), 2);
}
