#pragma once

// The recompilers' register allocator: slot tables for the x86, MMX and XMM registers that hold
// guest values across a block, shared by the EE and IOP recompilers, SuperVU and the COP2 macro
// code. Everything here runs at compile time on the emulation thread and emits through the
// emitter's global emit position. Register numbers are x86 encoding numbers (0 eax ... 7 edi,
// mm0/xmm0 ... 7); -1 as a register means none found, or any register when passed in.

#include "Utilities/Exceptions.h"
#include "Utilities/Types.h"

struct VURegisters;

// Mode bits passed by the translators and kept in the slots.
constexpr int RM_READ = 0x01;  // needed in the register; in a slot: read-valid
constexpr int RM_WRITE = 0x02; // will be changed; in a slot: dirty
// MMX binding and finding: load only 32 bits; XMM finding: load only the low 64 bits.
constexpr int RM_HALF = 0x04;
constexpr int RM_VU_XY = 0x08; // VF/ACC slots: only x and y written (64-bit write-back)
constexpr int RM_VU_Z = 0x10;  // VF/ACC slots: x, y and z written (w stays in memory)
// VF/ACC slots (SuperVU): a copy of an old value that must never reach the register file.
constexpr int RM_NO_WRITEBACK = 0x20;
constexpr int RM_IGNORED = 0x40; // accepted by x86 binding, never stored
constexpr int RM_BYTE = 0x80;    // x86 binding: ecx, edx or ebx only; never stored

// x86 slot kinds. Bit 0x80 of a VU kind selects VU1.
constexpr int X86K_TEMP = 0;
constexpr int X86K_EE_GPR = 1;      // low word of an EE GPR
constexpr int X86K_VU_VI = 2;       // VI 0-15 16-bit, 16-31 32-bit
constexpr int X86K_VU_Q = 5;        // VI 22
constexpr int X86K_VU_P = 6;        // VI 23
constexpr int X86K_VU_QPIPE = 7;    // the pending Q after the accumulator
constexpr int X86K_VU_PPIPE = 8;    // the pending P after that
constexpr int X86K_IOP_GPR = 9;     // IOP 0-31, 32 HI, 33 LO
constexpr int X86K_WRITEBACK = 10;  // a computed jump target; home regWritebackWord
constexpr int X86K_WRITEBACK2 = 12; // SuperVU's jump target; the same home (recJumpCell)
constexpr int X86K_XGKICK = 13;     // SuperVU's pending XGKICK address; no home
constexpr int X86K_VU1 = 0x80;

// MMX register codes.
constexpr int MMX_GPR = 0; // 0-31
constexpr int MMX_HI = 32;
constexpr int MMX_LO = 33;
constexpr int MMX_FPACC = 34;
constexpr int MMX_FPR = 64;  // 64-95
constexpr int MMX_COP0 = 96; // 96-126
constexpr int MMX_TEMP = 127;

// XMM slot kinds.
constexpr int XMMK_TEMP = 0;
constexpr int XMMK_VF = 1;
constexpr int XMMK_VU_ACC = 2;
constexpr int XMMK_FPR = 3;
constexpr int XMMK_FPU_ACC = 4;
constexpr int XMMK_EE_GPR = 5; // the whole 128 bits; 32 HI, 33 LO

// xmmRegTypes values of a slot's data.
enum XmmDataType : int
{
    XmmTypeInt = 0,
    XmmTypeFloat = 1,
};

struct X86RegSlot
{
    u8 inUse;
    u8 reg;
    u8 mode;
    u8 needed; // used by the current instruction: never evicted
    u8 kind;
    u8 pad;
    u16 stamp; // x86UseClock when last stamped; the lowest is evicted first
};

struct MMXRegSlot
{
    u8 inUse;
    u8 reg; // the register code
    u8 mode;
    u8 needed;
    u16 stamp;
};

struct XMMRegSlot
{
    u8 inUse;
    u8 reg;
    u8 kind;
    u8 mode;
    u8 needed;
    u8 vu; // 1 for VU1 (VF and ACC kinds)
    u16 stamp;
};

static_assert(sizeof(X86RegSlot) == 8 && sizeof(MMXRegSlot) == 6 && sizeof(XMMRegSlot) == 8);

extern X86RegSlot x86RegSlots[8];
extern MMXRegSlot mmxRegSlots[8];
extern XMMRegSlot xmmRegSlots[8];
extern u16 x86UseClock, mmxUseClock, xmmUseClock;
extern int x86FreeCursor, mmxFreeCursor, xmmFreeCursor;

// Set once generated code of the current block touches MMX registers (EMMS is then due before
// calls).
extern u16 mmxUsedInBlock;

// The home of the x86 kinds X86K_WRITEBACK and X86K_WRITEBACK2: where a computed jump target held
// in a register goes when the register is spilled. SuperVU knows it as recJumpCell.
extern u32 regWritebackWord;
inline u32& recJumpCell = regWritebackWord;

// The vector unit SuperVU compiles for: VF and ACC slots take their unit and home from it.
extern VURegisters* svuCurrentVU;

// Usage-byte bits of a RegUsageRecord.
constexpr u8 RU_LIVE = 0x01;      // read later before being overwritten (low 64 bits of EE GPRs)
constexpr u8 RU_LIVE_HIGH = 0x04; // the upper 64 bits of an EE GPR are live
constexpr u8 RU_LAST_USE = 0x08;  // the last instruction of the block that uses it
constexpr u8 RU_XMM = 0x20;       // prefers an XMM register
constexpr u8 RU_USED = 0x40;      // read or written by this instruction or a later one
// Record flags.
constexpr u8 RUF_XMM = 0x20; // the instruction's operands go to XMM registers

// Kind of a general register in the read and written lists.
constexpr u8 RU_KIND_GPR = 5;

// What one instruction of the block reads and writes and which values are still needed after it.
struct RegUsageRecord
{
    u8 gpr[34]; // GPR 0-31, HI, LO
    u8 fpr[33]; // FPR 0-31, FPU accumulator
    u8 flags;
    u8 writeKind[3]; // 0 = empty
    u8 writeReg[3];
    u8 readKind[4];
    u8 readReg[4];
    u8 reserved[14];
};
static_assert(sizeof(RegUsageRecord) == 96);

// The record the current translator consults.
extern RegUsageRecord* curRegUsage;

namespace Exception
{
// A free search found no register while every candidate was needed by the current instruction.
// Thrown at compile time, never from generated code. The allocator's tables are already cleared
// when it arrives; the block compiler drops the half-compiled block and resets the recompiler.
class RegisterAllocationFailure : public RuntimeError
{
    TAVRO_EXCEPTION_CLASS(RegisterAllocationFailure)

    explicit RegisterAllocationFailure(const wxString& diagMsg = wxEmptyString) { m_message_diag = diagMsg; }
};
} // namespace Exception

// Every slot of every table free, cursors and use clocks 0 (block start of the EE recompiler).
void regAllocResetAll();
// The x86 table only (block start of the IOP recompiler).
void regAllocResetX86();

// x86 table ---------------------------------------------------------------------------------

// The home address of a guest register; 0 for the kinds without one.
uptr _getGuestRegAddr(int kind, int reg);
// Never 0, 4 or 5; only 1-3 with RM_BYTE. Evicts if needed; -1 when every candidate is needed.
int _getFreeX86reg(int mode);
// The host register holding the guest register with the mode asked for. Throws
// RegisterAllocationFailure when no register can be had.
int _bindX86reg(int x86reg, int kind, int reg, int mode);
int _findX86reg(int reg, int kind, int mode);
void _markNeededX86reg(int reg, int kind);
void _unmarkNeededX86regs();
// mode 0 write back and free, 1 write back and keep, 2 drop without write-back.
void _releaseX86reg(int kind, int reg, int mode);
void _spillX86reg(int x86reg);

// Constant write-back of the EE recompiler's propagated constants (recConstMask).
void _storeConstGpr(int gpr);
// Clobbers eax.
void _storeConstGprs();

// GPR access helpers of the EE recompiler: the low word of an EE GPR from wherever its current
// value lives (constant, dirty XMM or MMX copy, or cpuRegs).
void recLoadGprToX86(int gpr, int x86reg);
// Clobbers eax when the value comes from cpuRegs.
void recStoreGprLow(int gpr, uptr address);
// CDQ, then eax to the low word (unless upperOnly) and edx to bits 32-63.
void recStoreEaxToGpr(int gpr, bool upperOnly);

// MMX table ---------------------------------------------------------------------------------

// -1 when every slot is needed.
int _getFreeMMXreg();
int _bindMMXreg(int code, int mode);
int _findMMXreg(int code, int mode);
void _markNeededMMXreg(int code);
void _unmarkNeededMMXregs();
void _releaseMMXreg(int code, int mode);
void _spillMMXreg(int mmx);
void _writeBackMMXregs();
int _countDirtyMMXregs();
bool _anyFreeMMXreg();
void _signExtendMMXtoGpr(int gpr, int mmx);

// XMM table ---------------------------------------------------------------------------------

// Writes an error line and returns -1 when every slot is needed.
int _getFreeXMMreg();
// Spills the given register (or, with -1, takes a free one) and holds it as a temporary of the
// given data type; returns the register number.
int _takeTempXMMreg(int xmm, int type);
int _bindVFtoXMMreg(int xmm, int vf, int mode);
int _bindACCtoXMMreg(int xmm, int mode);
int _bindFPRtoXMMreg(int xmm, int fpr, int mode);
int _bindGPRtoXMMreg(int gpr, int mode);
int _bindFPACCtoXMMreg(int mode);
int _findXMMreg(int reg, int kind, int mode);
void _markNeededVFxmm(int vf);
void _markNeededGPRxmm(int gpr);
void _markNeededFPRxmm(int fpr);
void _markNeededFPACCxmm();
void _unmarkNeededXMMregs();
void _releaseVFxmm(int vf, int mode);
void _releaseGPRxmm(int gpr, int mode);
// Writes a dirty slot back and frees it.
void _spillXMMreg(int xmm);
void _writeBackXMMregs();
int _countDirtyXMMregs();
// True when an XMM slot is free or can be had without evicting a live guest value.
bool _anyFreeXMMreg();
void _signExtendXMMtoGpr(int xmm, uptr address);
int _pickGPRxmm(int gpr, int mode);

// Usage records -----------------------------------------------------------------------------

// Zeroes the record and writes the all-live state.
void _resetRegUsageRecord(RegUsageRecord* record);
// 1 + the index of the first of count records from record that writes (kind, reg), or 0.
int _findNextWrite(const RegUsageRecord* record, int count, int kind, int reg);

// Logical operations shared by the EE and IOP translators -----------------------------------

// Operation codes: 0 AND, 1 OR, 2 XOR, 3 OR (the caller negates the result for NOR).
constexpr int LOGICAL_AND = 0;
constexpr int LOGICAL_OR = 1;
constexpr int LOGICAL_XOR = 2;
constexpr int LOGICAL_NOR = 3;

// a op b at compile time, in the width of the values (NOR negates).
template <typename T>
constexpr T recLogicFold(int code, T a, T b)
{
    switch (code)
    {
        case LOGICAL_AND:
            return a & b;
        case LOGICAL_OR:
            return a | b;
        case LOGICAL_XOR:
            return a ^ b;
        default:
            return ~(a | b);
    }
}

// ecx := ecx op dword [address]
void _emitLogicalOp(uptr address, int code);
// eax := eax op imm
void _emitLogicalOpEaxImm(int code, u32 imm);
// dword [address] := dword [address] op imm
void _emitLogicalOpMemImm(int code, u32 imm, uptr address);
