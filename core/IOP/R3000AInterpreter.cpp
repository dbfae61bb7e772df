/*
 * Executes R3000A code by fetching a word into iopRegs.code and calling the handler that the
 * opcode tables select. Handlers take their operands from that shared word through the field
 * helpers and write results through setRt and setRd. A taken branch runs its delay slot by calling
 * iopIntExecI again from inside the handler, then sets pc and tests for events. iopIntExecuteBlock
 * repeats this until the cycle budget is used up, and can stop only after a taken branch.
 */
#include "IOP/R3000AInterpreter.h"

#include "IOP/IopCore.h"
#include "IOP/IopEvents.h"
#include "IOP/IopImports.h"
#include "IOP/IopMemory.h"
#include "R3000ACpuProvider.h"
#include "Utilities/Console.h"

bool iopIsDelaySlot = false;
bool iopBranchTaken = false;
u32 iopBranchTarget = 0;

namespace
{
u32& gpr(u32 n)
{
    return iopRegs.GPR[n];
}
u32 rsField()
{
    // The field helpers decode iopRegs.code, which the delay slot overwrites. A branch must
    // therefore read its operands before it calls doBranch.
    return (iopRegs.code >> 21) & 31;
}
u32 rtField()
{
    return (iopRegs.code >> 16) & 31;
}
u32 rdField()
{
    return (iopRegs.code >> 11) & 31;
}
u32 saField()
{
    return (iopRegs.code >> 6) & 31;
}
u32 rs()
{
    return gpr(rsField());
}
u32 rt()
{
    return gpr(rtField());
}
u32 immSigned()
{
    // The immediate is sign-extended: 0xFFFC becomes 0xFFFFFFFC, which adds as -4.
    return static_cast<u32>(static_cast<s32>(static_cast<s16>(iopRegs.code & 0xFFFF)));
}
u32 immZero()
{
    return iopRegs.code & 0xFFFF;
}
// Register writes to r0 are dropped.
void setRt(u32 value)
{
    if (const u32 n = rtField())
        gpr(n) = value;
}
void setRd(u32 value)
{
    if (const u32 n = rdField())
        gpr(n) = value;
}
u32 loadAddress()
{
    return rs() + immSigned();
}

// Set by SYSCALL and BREAK when they run in a delay slot, to stop doBranch from overwriting the
// exception vector in pc.
bool slotExcepted = false;

// The one copy of the delay slot and the event test after it.
void doBranch(u32 target)
{
    iopIsDelaySlot = true;
    iopBranchTaken = true;
    iopBranchTarget = target;
    slotExcepted = false;
    iopIntExecI();
    // A SYSCALL or BREAK in the slot has moved pc to the exception vector: it stays there.
    if (!slotExcepted)
        iopRegs.pc = iopBranchTarget;
    // The slot is over before the event test, so the test sees pc at its final place and the
    // delay-slot flag clear.
    iopIsDelaySlot = false;
    iopEventTest();
}
void branchIf(bool taken)
{
    // By now pc is the address of the slot, which is the base for the offset. A branch at 0x1000
    // with immediate 0xFFFF goes to 0x1004 - 4, back to itself. When not taken, the slot simply
    // runs as the next instruction, without an event test.
    if (taken)
        doBranch(iopRegs.pc + (immSigned() << 2));
}

void opUnknown()
{
    // Execution goes on with the next instruction; no exception is raised.
    Console.WriteWarning("psx: Unimplemented op %x", iopRegs.code);
}

// ---- branches and jumps ---------------------------------------------------------------------------

void opSpecial()
{
    iopOpSpecial[iopRegs.code & 63]();
}
void opRegImm()
{
    iopOpRegImm[rtField()]();
}
u32 jumpTarget()
{
    // The top four bits come from the slot's address, so a jump stays in that 256 MiB region.
    return (iopRegs.pc & 0xF0000000) | ((iopRegs.code & 0x03FFFFFF) << 2);
}
void opJ()
{
    // When the import is handled, neither the jump nor its delay slot is run from here.
    if (iopTryImport())
        return;
    doBranch(jumpTarget());
}
void opJAL()
{
    // The link skips the delay slot: a JAL at 0x1000 stores 0x1008. It is written first, so the
    // slot already sees the new r31.
    gpr(31) = iopRegs.pc + 4;
    doBranch(jumpTarget());
}
void opBEQ()
{
    branchIf(rs() == rt());
}
void opBNE()
{
    branchIf(rs() != rt());
}
void opBLEZ()
{
    branchIf(static_cast<s32>(rs()) <= 0);
}
void opBGTZ()
{
    branchIf(static_cast<s32>(rs()) > 0);
}
void opBLTZ()
{
    branchIf(static_cast<s32>(rs()) < 0);
}
void opBGEZ()
{
    branchIf(static_cast<s32>(rs()) >= 0);
}
void linkIf(bool taken)
{
    if (!taken)
        return;
    // The caller has tested rs before this write, so a branch that tests r31 uses its old value.
    gpr(31) = iopRegs.pc + 4;
    doBranch(iopRegs.pc + (immSigned() << 2));
}
void opBLTZAL()
{
    linkIf(static_cast<s32>(rs()) < 0);
}
void opBGEZAL()
{
    linkIf(static_cast<s32>(rs()) >= 0);
}
void opJR()
{
    doBranch(rs());
}
void opJALR()
{
    // The link is written before the target is read: JALR r5, r5 goes to pc + 4.
    setRd(iopRegs.pc + 4);
    doBranch(rs());
}

// ---- ALU ------------------------------------------------------------------------------------------

void opADDI()
{
    // The sum wraps at 32 bits; opcodes 8 and 9 share this handler.
    setRt(rs() + immSigned());
}
void opSLTI()
{
    setRt(static_cast<s32>(rs()) < static_cast<s32>(immSigned()) ? 1 : 0);
}
void opSLTIU()
{
    // The immediate is sign-extended first and then compared as unsigned, so 0xFFFF stands for
    // 0xFFFFFFFF.
    setRt(rs() < immSigned() ? 1 : 0);
}
void opANDI()
{
    setRt(rs() & immZero());
}
void opORI()
{
    setRt(rs() | immZero());
}
void opXORI()
{
    setRt(rs() ^ immZero());
}
void opLUI()
{
    setRt(immZero() << 16);
}
void opADD()
{
    setRd(rs() + rt());
}
void opSUB()
{
    setRd(rs() - rt());
}
void opAND()
{
    setRd(rs() & rt());
}
void opOR()
{
    setRd(rs() | rt());
}
void opXOR()
{
    setRd(rs() ^ rt());
}
void opNOR()
{
    setRd(~(rs() | rt()));
}
void opSLT()
{
    setRd(static_cast<s32>(rs()) < static_cast<s32>(rt()) ? 1 : 0);
}
void opSLTU()
{
    setRd(rs() < rt() ? 1 : 0);
}
void opSLL()
{
    setRd(rt() << saField());
}
void opSRL()
{
    setRd(rt() >> saField());
}
void opSRA()
{
    setRd(static_cast<u32>(static_cast<s32>(rt()) >> saField()));
}
void opSLLV()
{
    // Only the low five bits count, which also keeps the host shift defined: 33 shifts by 1.
    setRd(rt() << (rs() & 31));
}
void opSRLV()
{
    setRd(rt() >> (rs() & 31));
}
void opSRAV()
{
    setRd(static_cast<u32>(static_cast<s32>(rt()) >> (rs() & 31)));
}
void setHiLo(u64 product)
{
    iopRegs.LO = static_cast<u32>(product);
    iopRegs.HI = static_cast<u32>(product >> 32);
}
void opMULT()
{
    // Widening to 64 bits before the multiplication keeps the upper half: -1 times 2 gives LO
    // 0xFFFFFFFE and HI 0xFFFFFFFF.
    setHiLo(static_cast<u64>(static_cast<s64>(static_cast<s32>(rs())) * static_cast<s32>(rt())));
}
void opMULTU()
{
    setHiLo(static_cast<u64>(rs()) * rt());
}
// The R3000A's results where the host would trap: by zero LO is -1 (1 for a negative dividend)
// and HI the dividend; 0x80000000 / -1 gives LO 0x80000000 and HI 0.
void opDIV()
{
    const s32 n = static_cast<s32>(rs());
    const s32 d = static_cast<s32>(rt());
    if (d == 0)
    {
        iopRegs.LO = n < 0 ? 1u : 0xFFFFFFFFu;
        iopRegs.HI = static_cast<u32>(n);
    }
    else if (n == INT32_MIN && d == -1)
    {
        iopRegs.LO = 0x80000000u;
        iopRegs.HI = 0;
    }
    else
    {
        // Division rounds toward zero and the remainder takes the dividend's sign: -7 / 2 gives LO
        // -3 and HI -1.
        iopRegs.LO = static_cast<u32>(n / d);
        iopRegs.HI = static_cast<u32>(n % d);
    }
}
void opDIVU()
{
    const u32 n = rs();
    const u32 d = rt();
    if (d == 0)
    {
        iopRegs.LO = 0xFFFFFFFFu;
        iopRegs.HI = n;
    }
    else
    {
        iopRegs.LO = n / d;
        iopRegs.HI = n % d;
    }
}
void opMFHI()
{
    setRd(iopRegs.HI);
}
void opMTHI()
{
    iopRegs.HI = rs();
}
void opMFLO()
{
    setRd(iopRegs.LO);
}
void opMTLO()
{
    iopRegs.LO = rs();
}

// ---- exceptions -----------------------------------------------------------------------------------

void opSYSCALL()
{
    // The fetch has already moved pc on, so it goes back to this instruction before the exception
    // is entered.
    iopRegs.pc -= 4;
    slotExcepted = iopIsDelaySlot;
    iopException(IopExcSyscall, iopIsDelaySlot);
}
void opBREAK()
{
    iopRegs.pc -= 4;
    slotExcepted = iopIsDelaySlot;
    iopException(IopExcBreak, iopIsDelaySlot);
}

// ---- loads and stores (the read happens also for r0, for registers with side effects) --------------

void opLB()
{
    setRt(static_cast<u32>(static_cast<s32>(static_cast<s8>(iopRead8(loadAddress())))));
}
void opLBU()
{
    setRt(iopRead8(loadAddress()));
}
void opLH()
{
    setRt(static_cast<u32>(static_cast<s32>(static_cast<s16>(iopRead16(loadAddress())))));
}
void opLHU()
{
    setRt(iopRead16(loadAddress()));
}
void opLW()
{
    setRt(iopRead32(loadAddress()));
}
// Shifts of 32 or more give 0, as the merge rules ask.
u32 shl(u32 v, u32 n)
{
    // The host shift is undefined from 32 on. The merges below use counts from 0 to 24.
    return n >= 32 ? 0 : v << n;
}
u32 shr(u32 v, u32 n)
{
    return n >= 32 ? 0 : v >> n;
}
void opLWL()
{
    const u32 addr = loadAddress();
    // With addr & 3 equal to 1, s is 8: the low half of rt stays and the word's low half moves up.
    // For rt 0xAABBCCDD and memory 0x44332211 the result is 0x2211CCDD.
    const u32 s = (addr & 3) * 8;
    const u32 m = iopRead32(addr & ~3u);
    setRt((rt() & shr(0x00FFFFFF, s)) | shl(m, 24 - s));
}
void opLWR()
{
    const u32 addr = loadAddress();
    // The counterpart of LWL fills the low end. With addr & 3 equal to 2, memory 0x44332211 puts
    // 0x4433 in the low half and rt keeps its upper half.
    const u32 s = (addr & 3) * 8;
    const u32 m = iopRead32(addr & ~3u);
    setRt((rt() & shl(0xFFFFFF00, 24 - s)) | shr(m, s));
}
void opSB()
{
    iopWrite8(loadAddress(), static_cast<u8>(rt()));
}
void opSH()
{
    iopWrite16(loadAddress(), static_cast<u16>(rt()));
}
void opSW()
{
    iopWrite32(loadAddress(), rt());
}
void opSWL()
{
    const u32 addr = loadAddress();
    // The store reads the aligned word, merges and writes all of it back. With s 8, rt 0xAABBCCDD
    // over memory 0x44332211 gives 0x4433AABB.
    const u32 s = (addr & 3) * 8;
    const u32 m = iopRead32(addr & ~3u);
    iopWrite32(addr & ~3u, shr(rt(), 24 - s) | (m & shl(0xFFFFFF00, s)));
}
void opSWR()
{
    const u32 addr = loadAddress();
    // With s 8, rt 0xAABBCCDD over memory 0x44332211 gives 0xBBCCDD11: the byte below the address
    // is kept.
    const u32 s = (addr & 3) * 8;
    const u32 m = iopRead32(addr & ~3u);
    iopWrite32(addr & ~3u, shl(rt(), s) | (m & shr(0x00FFFFFF, 24 - s)));
}

// ---- COP0 -----------------------------------------------------------------------------------------

void opCOP0()
{
    iopOpCop0[rsField()]();
}
void opMFC0()
{
    setRt(iopRegs.CP0[rdField()]);
}
// A plain store: the next event test looks at Status and Cause.
void opMTC0()
{
    iopRegs.CP0[rdField()] = rt();
}
void opRFE()
{
    u32& status = iopRegs.CP0[IopCop0::Status];
    // Bits 2-5 move down to 0-3 while bits 4-5 keep their value, so low bits 0x34 become 0x3D. In
    // a jump's delay slot, the event test in doBranch then sees the restored Status.
    status = (status & ~0x0Fu) | ((status >> 2) & 0x0F);
}

// The geometry coprocessor is absent: every COP2 instruction is unassigned.
void opCOP2()
{
    iopOpCop2[iopRegs.code & 63]();
}
void opCop2Basic()
{
    iopOpCop2Basic[rsField()]();
}

constexpr IopOpHandler U = opUnknown;
} // namespace

// clang-format off
const IopOpHandler iopOpTable[64] = {
    opSpecial, opRegImm, opJ,    opJAL,   opBEQ,  opBNE,  opBLEZ, opBGTZ,
    opADDI,    opADDI,   opSLTI, opSLTIU, opANDI, opORI,  opXORI, opLUI,
    opCOP0,    U,        opCOP2, U,       U,      U,      U,      U,
    U,         U,        U,      U,       U,      U,      U,      U,
    opLB,      opLH,     opLWL,  opLW,    opLBU,  opLHU,  opLWR,  U,
    opSB,      opSH,     opSWL,  opSW,    U,      U,      opSWR,  U,
    U,         U,        U,      U,       U,      U,      U,      U,
    U,         U,        U,      U,       U,      U,      U,      U,
};

// Indexed by the low six bits. ADD and ADDU share a handler, as do SUB and SUBU, so overflow
// wraps.
const IopOpHandler iopOpSpecial[64] = {
    opSLL,  opUnknown, opSRL,  opSRA,  opSLLV,    opUnknown, opSRLV, opSRAV,
    opJR,   opJALR,    U,      U,      opSYSCALL, opBREAK,   U,      U,
    opMFHI, opMTHI,    opMFLO, opMTLO, U,         U,         U,      U,
    opMULT, opMULTU,   opDIV,  opDIVU, U,         U,         U,      U,
    opADD,  opADD,     opSUB,  opSUB,  opAND,     opOR,      opXOR,  opNOR,
    U,      U,         opSLT,  opSLTU, U,         U,         U,      U,
    U,      U,         U,      U,      U,         U,         U,      U,
    U,      U,         U,      U,      U,         U,         U,      U,
};

const IopOpHandler iopOpRegImm[32] = {
    opBLTZ,   opBGEZ,   U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    opBLTZAL, opBGEZAL, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
};

// Indexed by the rs field. RFE is recognised by that field alone; its function bits are not
// examined.
const IopOpHandler iopOpCop0[32] = {
    opMFC0, U, opMFC0, U, opMTC0, U, opMTC0, U, U, U, U, U, U, U, U, U,
    opRFE,  U, U,      U, U,      U, U,      U, U, U, U, U, U, U, U, U,
};

const IopOpHandler iopOpCop2[64] = {
    opCop2Basic, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
};

const IopOpHandler iopOpCop2Basic[32] = {
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
};
// clang-format on

void iopIntExecI()
{
    iopRegs.code = iopRead32(iopRegs.pc);
    // The handler must find pc already advanced, since branch targets, links and exceptions are
    // computed from it.
    iopRegs.pc += 4;
    iopRegs.cycle += 1;
    // Each IOP instruction costs eight EE cycles, delay slots included.
    iopCycleEE -= 8;
    iopOpTable[iopRegs.code >> 26]();
}

s32 iopIntExecuteBlock(s32 eeCycles)
{
    iopBreak = 0;
    iopCycleEE = eeCycles;
    // A budget of zero or less runs nothing and is handed back as the amount owed.
    if (eeCycles < 1)
        return eeCycles;
    // The budget is checked after a whole run up to a taken branch. With 8 cycles and a run of
    // three instructions including the slot, 8 - 24 leaves -16.
    do
    {
        iopBranchTaken = false;
        while (!iopBranchTaken)
            iopIntExecI();
    } while (iopCycleEE > 0);
    // Whatever was added to iopBreak during the run counts as still owed.
    return iopCycleEE + iopBreak;
}

namespace
{
void intNothing() {}
// Each instruction is fetched from memory anew, so there is no translated code to discard.
void intClear(u32, u32) {}
u32 intNoCache()
{
    return 0;
}
void intSetCache(u32) {}
[[noreturn]] void intExecute()
{
    for (;;)
        iopIntExecI();
}
} // namespace

R3000ACpuProvider iopInterpreter = {
    .Reserve = intNothing,
    .Reset = intNothing,
    .Execute = intExecute,
    .ExecuteBlock = iopIntExecuteBlock,
    .Clear = intClear,
    .Shutdown = intNothing,
    .GetCacheReserve = intNoCache,
    .SetCacheReserve = intSetCache,
};
// Starts at the interpreter so that memory stores, which call Clear through this pointer, have a
// valid table from the beginning.
R3000ACpuProvider* iopCpu = &iopInterpreter;
