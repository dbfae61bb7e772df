// The IOP register-usage analysis: run backwards over a block, it records per instruction which
// registers later code still reads, which it uses at all, where each is used for the last time,
// and what the instruction itself reads and writes.
#include "x86/R3000A/IopRecompiler.h"
#include "x86/RegisterAllocator.h"

namespace
{
// Puts reg in the first free entry, where kind 0 marks an entry as free. When all N entries are
// taken the register is dropped without notice.
template <size_t N>
void addToList(u8 (&kinds)[N], u8 (&regs)[N], int reg)
{
    for (size_t i = 0; i < N; ++i)
        if (kinds[i] == 0)
        {
            kinds[i] = RU_KIND_GPR;
            regs[i] = static_cast<u8>(reg);
            return;
        }
}

// The value held ahead of a write is not needed by it, so the register stops being live in before.
// An instruction that also reads the register must record its writes first: for r4 = r4 + 1 the
// read then sets RU_LIVE again, while the opposite order would lose it.
void recordWrite(RegUsageRecord* before, RegUsageRecord* after, int reg)
{
    before->gpr[reg] &= ~RU_LIVE;
    // The walk runs backwards, so a register not yet marked used in after has no later use in the
    // block, and this one is the last. The flag goes into after alone, so it is not carried on to
    // earlier instructions.
    if (!(after->gpr[reg] & RU_USED))
        after->gpr[reg] |= RU_LAST_USE;
    after->gpr[reg] |= RU_USED;
    before->gpr[reg] |= RU_USED;
    addToList(after->writeKind, after->writeReg, reg);
}

void recordRead(RegUsageRecord* before, RegUsageRecord* after, int reg)
{
    if (!(after->gpr[reg] & RU_USED))
        after->gpr[reg] |= RU_LAST_USE;
    // The register must hold its value ahead of this instruction, so it becomes live there,
    // whatever an earlier recordWrite for the same instruction cleared.
    before->gpr[reg] |= RU_LIVE | RU_USED;
    after->gpr[reg] |= RU_USED;
    addToList(after->readKind, after->readReg, reg);
}
} // namespace

void iopRecAnalyzeInstruction(RegUsageRecord* before, RegUsageRecord* after)
{
    const int rs = iopRs(), rt = iopRt();
    switch (iopRegs.code >> 26)
    {
        case 0:
            iopRecAnalyzeSpecial(before, after);
            return;
        case 1:
            iopRecAnalyzeRegimm(before, after);
            return;
        case 2: // J
            return;
        case 3: // JAL
            // The link register is implied by the opcode and appears in no field of the
            // instruction.
            recordWrite(before, after, 31);
            return;
        case 4: // BEQ
        case 5: // BNE
            recordRead(before, after, rs);
            recordRead(before, after, rt);
            return;
        case 6: // BLEZ
        case 7: // BGTZ
            recordRead(before, after, rs);
            return;
        case 15: // LUI
            recordWrite(before, after, rt);
            return;
        case 16:
            iopRecAnalyzeCop0(before, after);
            return;
        case 18: // COP2
            return;
        case 40: // SB
        case 41: // SH
        case 42: // SWL
        case 43: // SW
        case 46: // SWR
            recordRead(before, after, rt);
            recordRead(before, after, rs);
            return;
        // Everything else is taken as rt computed from rs and an immediate, which covers the
        // immediate arithmetic and the loads. The write comes first because rt and rs may be the
        // same register.
        default:
            recordWrite(before, after, rt);
            recordRead(before, after, rs);
            return;
    }
}

void iopRecAnalyzeSpecial(RegUsageRecord* before, RegUsageRecord* after)
{
    const int rs = iopRs(), rt = iopRt(), rd = iopRd();
    switch (iopRegs.code & 63)
    {
        case 0: // SLL
        case 2: // SRL
        case 3: // SRA
            recordWrite(before, after, rd);
            recordRead(before, after, rt);
            return;
        case 8: // JR
            recordRead(before, after, rs);
            return;
        case 9: // JALR
            recordWrite(before, after, rd);
            recordRead(before, after, rs);
            return;
        case 12: // SYSCALL
        case 13: // BREAK
            // The exception may leave the block here, so what the following instructions use says
            // nothing about which registers are needed next. The record starts afresh instead of
            // carrying their state backwards.
            _resetRegUsageRecord(before);
            return;
        case 15:
            return;
        case 16: // MFHI
            recordWrite(before, after, rd);
            // HI and LO are tracked as registers 32 and 33 in the same array as the GPRs, so that
            // array needs at least 34 entries.
            recordRead(before, after, IopHi);
            return;
        case 18: // MFLO
            recordWrite(before, after, rd);
            recordRead(before, after, IopLo);
            return;
        case 17: // MTHI
            recordWrite(before, after, IopHi);
            recordRead(before, after, rs);
            return;
        case 19: // MTLO
            recordWrite(before, after, IopLo);
            recordRead(before, after, rs);
            return;
        case 24: // MULT
        case 25: // MULTU
        case 26: // DIV
        case 27: // DIVU
            // Both halves of the result are recorded before the sources, in keeping with the rule
            // that writes precede reads.
            recordWrite(before, after, IopLo);
            recordWrite(before, after, IopHi);
            recordRead(before, after, rs);
            recordRead(before, after, rt);
            return;
        case 32: // ADD
        case 33: // ADDU
        case 34: // SUB
        case 35: // SUBU
            recordWrite(before, after, rd);
            // Register 0 is left out as a source here: r4 = r0 + r5 records r5 as its one read and
            // takes a single entry of the read list.
            if (rs)
                recordRead(before, after, rs);
            if (rt)
                recordRead(before, after, rt);
            return;
        default:
            recordWrite(before, after, rd);
            recordRead(before, after, rs);
            recordRead(before, after, rt);
            return;
    }
}

void iopRecAnalyzeRegimm(RegUsageRecord* before, RegUsageRecord* after)
{
    // In this group rt selects the operation and is not a register number, so it is not recorded
    // as an operand.
    switch (iopRt())
    {
        case 0:  // BLTZ
        case 1:  // BGEZ
        case 16: // BLTZAL
        case 17: // BGEZAL
            recordRead(before, after, iopRs());
            return;
        default:
            return;
    }
}

void iopRecAnalyzeCop0(RegUsageRecord* before, RegUsageRecord* after)
{
    // Only the GPR side of a move is recorded; the COP0 register named by rd is not tracked.
    switch (iopRs())
    {
        case 0: // MFC0
        case 2: // CFC0
            recordWrite(before, after, iopRt());
            return;
        case 4: // MTC0
        case 6: // CTC0
            recordRead(before, after, iopRt());
            return;
        default: // RFE and the rest
            return;
    }
}
