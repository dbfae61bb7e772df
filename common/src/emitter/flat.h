// The flat instruction layer of the older recompilers: one free function per instruction form,
// named x + mnemonic + operand kinds (destination first), taking plain numbers. Each builds the
// operands and calls one instruction object, so the objects' encoding rules all apply, and what
// they refuse (xEmitterFail) is refused here before a byte is written.
//
// Arguments:
//   R32, R16, R8, Mm, Xmm   register number in x86 encoding order (0 eax ... 7 edi; mm0/xmm0 ... 7);
//                           -1 (no register) and numbers above 7 are refused, also as a base
//   M8 ... M128             absolute address
//   BaseDisp                base register number and a signed displacement; the displacement is
//                           always the LAST argument (xMOV_BaseDisp_R32 (base, src, disp),
//                           xSHUFPS_Xmm_BaseDisp_Imm8 (xmm, base, imm, disp))
//   Imm, Imm8, Imm16, Imm32 signed 32-bit value truncated to the width, except that a shift count
//                           must be 0-255 and the value of a CMP or TEST must fit the width
//   St                      x87 stack index 0-7; St0 is st(0) and takes no argument
// The raw jumps, xCALL_Func, the patch and alignment helpers and xMOV_R32_Imm32 live beside the
// code they wrap (jmp.h, xEmitCore.h, instructions.h).
#pragma once

#include "Utilities/Types.h"

// Group 1

void xADD_R32_R32(int to, int from);
void xADD_R32_Imm(int to, s32 imm);
void xADD_R32_M32(int to, uptr from);
void xADD_M32_R32(uptr to, int from);
void xADD_R16_Imm(int to, s32 imm);
void xADD_M32_Imm(uptr to, s32 imm);
void xADD_M16_Imm(uptr to, s32 imm);

void xCMP_R32_R32(int a, int b);
void xCMP_R32_Imm(int a, s32 imm);
void xCMP_R32_M32(int a, uptr b);
void xCMP_R16_R16(int a, int b);
void xCMP_R16_Imm(int a, s32 imm);
void xCMP_R16_M16(int a, uptr b);
void xCMP_R8_Imm(int a, s32 imm);
void xCMP_M32_Imm(uptr a, s32 imm);
void xCMP_M16_Imm(uptr a, s32 imm);

void xOR_R32_R32(int to, int from);
void xOR_R32_Imm(int to, s32 imm);
void xOR_R32_M32(int to, uptr from);
void xOR_M32_R32(uptr to, int from);
void xOR_R16_R16(int to, int from);
void xOR_R16_Imm(int to, s32 imm);
void xOR_R16_M16(int to, uptr from);
void xOR_R8_R8(int to, int from);
void xOR_M32_Imm(uptr to, s32 imm);
void xOR_M8_Imm(uptr to, s32 imm);

void xADC_R32_Imm(int to, s32 imm);
void xADC_R32_M32(int to, uptr from);
void xADC_M32_Imm(uptr to, s32 imm);
void xSBB_R32_R32(int to, int from);

void xAND_R32_R32(int to, int from);
void xAND_R32_Imm(int to, s32 imm);
void xAND_R32_M32(int to, uptr from);
void xAND_M32_R32(uptr to, int from);
void xAND_R16_R16(int to, int from);
void xAND_R16_Imm(int to, s32 imm);
void xAND_R16_M16(int to, uptr from);
void xAND_R8_Imm(int to, s32 imm);
void xAND_M32_Imm(uptr to, s32 imm);

void xSUB_R32_R32(int to, int from);
void xSUB_R32_Imm(int to, s32 imm);
void xSUB_R32_M32(int to, uptr from);
void xSUB_M32_R32(uptr to, int from);
void xSUB_R16_R16(int to, int from);
void xSUB_R16_Imm(int to, s32 imm);
void xSUB_M32_Imm(uptr to, s32 imm);

void xXOR_R32_R32(int to, int from);
void xXOR_R32_Imm(int to, s32 imm);
void xXOR_R32_M32(int to, uptr from);
void xXOR_M32_R32(uptr to, int from);
void xXOR_M32_Imm(uptr to, s32 imm);

// Shifts: a count of 0 emits nothing.

void xSHL_R32_Cl(int to);
void xSHL_R32_Imm8(int to, s32 n);
void xSHL_R16_Imm8(int to, s32 n);
void xSHL_R8_Imm8(int to, s32 n);
void xSHL_M32_Imm8(uptr to, s32 n);
void xSHR_R32_Cl(int to);
void xSHR_R32_Imm8(int to, s32 n);
void xSHR_M32_Imm8(uptr to, s32 n);
void xSAR_R32_Cl(int to);
void xSAR_R32_Imm8(int to, s32 n);
void xSAR_R16_Imm8(int to, s32 n);
void xSAR_M32_Imm8(uptr to, s32 n);

// Moves. A register moved to itself emits nothing.

void xMOV_R32_R32(int to, int from);
void xMOV_R32_M32(int to, uptr from);
void xMOV_M32_R32(uptr to, int from);
void xMOV_M16_R16(uptr to, int from);
void xMOV_M32_Imm32(uptr to, s32 imm);
void xMOV_M16_Imm16(uptr to, s32 imm);
void xMOV_BaseDisp_Imm32(int base, s32 imm, s32 disp);
void xMOV_R32_BaseDisp(int to, int base, s32 disp);
void xMOV_BaseDisp_R32(int base, int from, s32 disp);

// Unary, multiply, divide

void xINC_R32(int r);
void xDEC_R32(int r);
void xNOT_R32(int r);
void xNOT_M32(uptr m);
void xNEG_R32(int r);
void xNEG_R16(int r);
void xDIV_R32(int r);
void xIDIV_R32(int r);
void xMUL_M32(uptr m);
void xIMUL_M32(uptr m);

// Extensions

void xMOVSX_R32_R16(int to, int from);
void xMOVZX_R32_R16(int to, int from);
void xMOVSX_R32_R8(int to, int from);
void xMOVZX_R32_R8(int to, int from);
void xMOVZX_R32_M16(int to, uptr from);
void xMOVZX_R32_BaseDisp16(int to, int base, s32 disp);

// Test, bit scan, conditionals

void xTEST_R32_Imm32(int r, s32 imm);
void xTEST_R32_R32(int a, int b);
void xTEST_R16_R16(int a, int b);
void xTEST_R8_Imm8(int r, s32 imm);
void xTEST_M32_Imm32(uptr m, s32 imm);
void xBSR_R32_R32(int to, int from);
void xCMOVE_R32_R32(int to, int from);
void xSETL_R8(int r);
void xSETG_R8(int r);
void xSETA_R8(int r);
void xSETB_R8(int r);
void xSETNE_R8(int r);
void xSETE_R8(int r);

// LEA with the flags free, so the cheaper equivalents are taken.

void xLEA_R32_BaseDisp(int to, int base, s32 disp);
void xLEA_R32_BaseIndex(int to, int base, int index);
// [index << shift], shift 0-3.
void xLEA_R32_IndexShift(int to, int index, int shift);

// Stack and branches

void xPUSH_R32(int r);
// Returns the address of the immediate, for patching.
u32* xPUSH_Imm32(s32 imm);
void xCDQ();
void xCWDE();
void xLAHF();
void xJMP_R32(int r);
void xJMP_M32(uptr m);

// MMX

void xEMMS();
void xMOVQ_Mm_M64(int to, uptr from);
void xMOVQ_M64_Mm(uptr to, int from);
void xMOVQ_Mm_Mm(int to, int from);
void xMOVD_Mm_M32(int to, uptr from);
void xMOVD_M32_Mm(uptr to, int from);
void xMOVD_Mm_R32(int to, int from);
void xMOVD_R32_Mm(int to, int from);
void xPAND_Mm_Mm(int to, int from);
void xPOR_Mm_Mm(int to, int from);
void xPXOR_Mm_Mm(int to, int from);
void xPSLLQ_Mm_Mm(int to, int from);
void xPSLLQ_Mm_Imm8(int to, s32 n);
void xPSRLQ_Mm_Mm(int to, int from);
void xPSRLQ_Mm_Imm8(int to, s32 n);
void xPSRAD_Mm_Imm8(int to, s32 n);
void xPSUBD_Mm_Mm(int to, int from);
void xPCMPGTD_Mm_Mm(int to, int from);
void xPUNPCKHDQ_Mm_Mm(int to, int from);
void xPUNPCKLDQ_Mm_Mm(int to, int from);
void xPSHUFW_Mm_Mm_Imm8(int to, int from, s32 imm);

// Packed integer

void xPAND_Xmm_Xmm(int to, int from);
void xPAND_Xmm_M128(int to, uptr from);
void xPANDN_Xmm_Xmm(int to, int from);
void xPOR_Xmm_Xmm(int to, int from);
void xPOR_Xmm_M128(int to, uptr from);
void xPXOR_Xmm_Xmm(int to, int from);
void xPXOR_Xmm_M128(int to, uptr from);

void xPADDB_Xmm_Xmm(int to, int from);
void xPADDW_Xmm_Xmm(int to, int from);
void xPADDD_Xmm_Xmm(int to, int from);
void xPADDQ_Xmm_Xmm(int to, int from);
void xPADDSB_Xmm_Xmm(int to, int from);
void xPADDSW_Xmm_Xmm(int to, int from);
void xPADDUSB_Xmm_Xmm(int to, int from);
void xPADDUSW_Xmm_Xmm(int to, int from);
void xPADDD_Xmm_M128(int to, uptr from);
void xPADDQ_Xmm_M128(int to, uptr from);

void xPSUBB_Xmm_Xmm(int to, int from);
void xPSUBW_Xmm_Xmm(int to, int from);
void xPSUBD_Xmm_Xmm(int to, int from);
void xPSUBQ_Xmm_Xmm(int to, int from);
void xPSUBSB_Xmm_Xmm(int to, int from);
void xPSUBSW_Xmm_Xmm(int to, int from);
void xPSUBUSB_Xmm_Xmm(int to, int from);
void xPSUBUSW_Xmm_Xmm(int to, int from);
void xPSUBD_Xmm_M128(int to, uptr from);
void xPSUBQ_Xmm_M128(int to, uptr from);

void xPCMPEQB_Xmm_Xmm(int to, int from);
void xPCMPEQW_Xmm_Xmm(int to, int from);
void xPCMPEQD_Xmm_Xmm(int to, int from);
void xPCMPGTB_Xmm_Xmm(int to, int from);
void xPCMPGTW_Xmm_Xmm(int to, int from);
void xPCMPGTD_Xmm_Xmm(int to, int from);
void xPCMPEQD_Xmm_M128(int to, uptr from);
void xPCMPGTD_Xmm_M128(int to, uptr from);

void xPUNPCKHDQ_Xmm_Xmm(int to, int from);
void xPUNPCKLDQ_Xmm_Xmm(int to, int from);
void xPUNPCKHBW_Xmm_Xmm(int to, int from);
void xPUNPCKLBW_Xmm_Xmm(int to, int from);
void xPUNPCKLWD_Xmm_Xmm(int to, int from);
void xPUNPCKHWD_Xmm_Xmm(int to, int from);
void xPUNPCKLQDQ_Xmm_Xmm(int to, int from);
void xPUNPCKHQDQ_Xmm_Xmm(int to, int from);
void xPUNPCKLQDQ_Xmm_M128(int to, uptr from);
void xPUNPCKHQDQ_Xmm_M128(int to, uptr from);

void xPMULLW_Xmm_Xmm(int to, int from);
void xPMULHW_Xmm_Xmm(int to, int from);
void xPMULUDQ_Xmm_Xmm(int to, int from);
void xPMULDQ_Xmm_Xmm(int to, int from);
void xPMAXSW_Xmm_Xmm(int to, int from);
void xPMINSW_Xmm_Xmm(int to, int from);
void xPMAXSD_Xmm_Xmm(int to, int from);
void xPMINSD_Xmm_Xmm(int to, int from);
void xPACKSSDW_Xmm_Xmm(int to, int from);
void xPACKUSWB_Xmm_Xmm(int to, int from);
void xPABSW_Xmm_Xmm(int to, int from);
void xPABSD_Xmm_Xmm(int to, int from);
void xPMADDWD_Xmm_Xmm(int to, int from);
void xPMOVSXDQ_Xmm_Xmm(int to, int from);
void xPMINSD_Xmm_M128(int to, uptr from);
void xPMINUD_Xmm_M128(int to, uptr from);

// Packed shifts; the DQ forms count bytes.

void xPSLLQ_Xmm_Imm8(int to, s32 n);
void xPSLLD_Xmm_Xmm(int to, int count);
void xPSLLD_Xmm_Imm8(int to, s32 n);
void xPSLLW_Xmm_Imm8(int to, s32 n);
void xPSLLDQ_Xmm_Imm8(int to, s32 n);
void xPSRLQ_Xmm_Imm8(int to, s32 n);
void xPSRLD_Xmm_Xmm(int to, int count);
void xPSRLD_Xmm_Imm8(int to, s32 n);
void xPSRLW_Xmm_Imm8(int to, s32 n);
void xPSRLDQ_Xmm_Imm8(int to, s32 n);
void xPSRAD_Xmm_Xmm(int to, int count);
void xPSRAD_Xmm_Imm8(int to, s32 n);
void xPSRAW_Xmm_Imm8(int to, s32 n);

// Float arithmetic

void xANDPS_Xmm_M128(int to, uptr from);
void xANDPS_Xmm_Xmm(int to, int from);
void xANDPD_Xmm_M128(int to, uptr from);
void xANDNPS_Xmm_Xmm(int to, int from);
void xORPS_Xmm_M128(int to, uptr from);
void xORPS_Xmm_Xmm(int to, int from);
void xXORPS_Xmm_M128(int to, uptr from);
void xXORPS_Xmm_Xmm(int to, int from);
void xXORPD_Xmm_Xmm(int to, int from);

void xSUBPS_Xmm_Xmm(int to, int from);
void xSUBSS_Xmm_M32(int to, uptr from);
void xSUBSS_Xmm_Xmm(int to, int from);
void xSUBSD_Xmm_Xmm(int to, int from);
void xADDPS_Xmm_Xmm(int to, int from);
void xADDSS_Xmm_M32(int to, uptr from);
void xADDSS_Xmm_Xmm(int to, int from);
void xADDSD_Xmm_Xmm(int to, int from);
void xMULPS_Xmm_M128(int to, uptr from);
void xMULPS_Xmm_Xmm(int to, int from);
void xMULSS_Xmm_M32(int to, uptr from);
void xMULSS_Xmm_Xmm(int to, int from);
void xMULSD_Xmm_Xmm(int to, int from);
void xDIVSS_Xmm_M32(int to, uptr from);
void xDIVSS_Xmm_Xmm(int to, int from);
void xDIVSD_Xmm_Xmm(int to, int from);

void xMINPS_Xmm_M128(int to, uptr from);
void xMINPD_Xmm_Xmm(int to, int from);
void xMINSS_Xmm_M32(int to, uptr from);
void xMINSS_Xmm_Xmm(int to, int from);
void xMINSD_Xmm_Xmm(int to, int from);
void xMAXPS_Xmm_M128(int to, uptr from);
void xMAXPD_Xmm_Xmm(int to, int from);
void xMAXSS_Xmm_M32(int to, uptr from);
void xMAXSS_Xmm_Xmm(int to, int from);
void xMAXSD_Xmm_Xmm(int to, int from);

void xSQRTSS_Xmm_Xmm(int to, int from);
void xSQRTSD_Xmm_Xmm(int to, int from);
void xHADDPS_Xmm_Xmm(int to, int from);
void xUCOMISS_Xmm_M32(int a, uptr b);
void xUCOMISS_Xmm_Xmm(int a, int b);
void xUCOMISD_Xmm_M64(int a, uptr b);
void xUCOMISD_Xmm_Xmm(int a, int b);

// Compares

void xCMPEQPS_Xmm_Xmm(int to, int from);
void xCMPEQSS_Xmm_Xmm(int to, int from);
void xCMPLTPS_Xmm_Xmm(int to, int from);
void xCMPNLEPS_Xmm_Xmm(int to, int from);

// Shuffles, inserts, extracts

void xSHUFPS_Xmm_Xmm_Imm8(int to, int from, s32 imm);
void xSHUFPS_Xmm_M128_Imm8(int to, uptr from, s32 imm);
void xSHUFPS_Xmm_BaseDisp_Imm8(int to, int base, s32 imm, s32 disp);
void xPSHUFD_Xmm_Xmm_Imm8(int to, int from, s32 imm);
void xPSHUFLW_Xmm_Xmm_Imm8(int to, int from, s32 imm);
void xPSHUFHW_Xmm_Xmm_Imm8(int to, int from, s32 imm);
void xUNPCKLPS_Xmm_Xmm(int to, int from);
void xUNPCKHPS_Xmm_Xmm(int to, int from);
void xPEXTRW_R32_Xmm_Imm8(int to, int from, s32 imm);
void xPINSRW_Xmm_R32_Imm8(int to, int from, s32 imm);
void xPINSRD_Xmm_R32_Imm8(int to, int from, s32 imm);
void xINSERTPS_Xmm_Xmm_Imm8(int to, int from, s32 imm);
void xDPPS_Xmm_Xmm_Imm8(int to, int from, s32 imm);
void xBLENDPS_Xmm_Xmm_Imm8(int to, int from, s32 imm);

// SSE moves. MOVUPS on a 16-byte aligned absolute address takes the aligned encoding. MOVAPS,
// MOVSS and MOVSD of a register to itself emit nothing; MOVQ does not (it clears the upper half).

void xMOVUPS_Xmm_M128(int to, uptr from);
void xMOVUPS_M128_Xmm(uptr to, int from);
void xMOVAPS_Xmm_M128(int to, uptr from);
void xMOVAPS_M128_Xmm(uptr to, int from);
void xMOVAPS_Xmm_Xmm(int to, int from);
void xMOVAPS_Xmm_Xmm_B(int to, int from);
void xMOVD_Xmm_M32(int to, uptr from);
void xMOVD_Xmm_R32(int to, int from);
void xMOVD_M32_Xmm(uptr to, int from);
void xMOVD_R32_Xmm(int to, int from);
void xMOVQ_Xmm_M64(int to, uptr from);
void xMOVQ_Xmm_Xmm(int to, int from);
void xMOVQ_M64_Xmm(uptr to, int from);
void xMOVDQ2Q_Mm_Xmm(int to, int from);
void xMOVQ2DQ_Xmm_Mm(int to, int from);
void xMOVSS_Xmm_M32(int to, uptr from);
void xMOVSS_M32_Xmm(uptr to, int from);
void xMOVSS_Xmm_Xmm(int to, int from);
void xMOVSD_Xmm_Xmm(int to, int from);
void xMOVLPS_Xmm_M64(int to, uptr from);
void xMOVLPS_M64_Xmm(uptr to, int from);
void xMOVHPS_Xmm_M64(int to, uptr from);
void xMOVHPS_M64_Xmm(uptr to, int from);
void xMOVLHPS_Xmm_Xmm(int to, int from);
void xMOVHLPS_Xmm_Xmm(int to, int from);
void xMOVMSKPS_R32_Xmm(int to, int from);

void xMOVUPS_Xmm_BaseDisp(int to, int base, s32 disp);
void xMOVUPS_BaseDisp_Xmm(int base, int from, s32 disp);
void xMOVAPS_Xmm_BaseDisp(int to, int base, s32 disp);
void xMOVAPS_BaseDisp_Xmm(int base, int from, s32 disp);
void xMOVSS_Xmm_BaseDisp(int to, int base, s32 disp);
void xMOVSS_BaseDisp_Xmm(int base, int from, s32 disp);
void xMOVLPS_Xmm_BaseDisp(int to, int base, s32 disp);
void xMOVLPS_BaseDisp_Xmm(int base, int from, s32 disp);
void xMOVHPS_Xmm_BaseDisp(int to, int base, s32 disp);
void xMOVHPS_BaseDisp_Xmm(int base, int from, s32 disp);

// Conversions

void xCVTTSS2SI_R32_Xmm(int to, int from);
void xCVTTSS2SI_R32_M32(int to, uptr from);
void xCVTSI2SS_Xmm_M32(int to, uptr from);
void xCVTSS2SD_Xmm_Xmm(int to, int from);
void xCVTSD2SS_Xmm_Xmm(int to, int from);
void xCVTDQ2PS_Xmm_Xmm(int to, int from);
void xCVTTPS2DQ_Xmm_Xmm(int to, int from);

// Typed XMM: the float form (MOVSS, ORPS, XORPS, ANDPS, ANDNPS) when xmmRegTypes of the source
// is nonzero, else the integer form (MOVD, POR, PXOR, PAND, PANDN).

void xStoreTyped_M32_Xmm(uptr to, int from);
void xOrTyped_Xmm_Xmm(int to, int from);
void xXorTyped_Xmm_Xmm(int to, int from);
void xAndTyped_Xmm_Xmm(int to, int from);
void xAndNotTyped_Xmm_Xmm(int to, int from);

// x87 (the memory forms take an absolute address of a 32-bit float)

void xFLD_M32(uptr from);
void xFLD_St(int i);
void xFLD1();
void xFLDL2E();
void xFSTP_M32(uptr to);
void xFSTP_St(int i);
void xFRNDINT();
void xFXCH_St(int i);
void xF2XM1();
void xFSCALE();
void xFPATAN();
void xFSIN();
// st(i) += st(0)
void xFADD_St_St0(int i);
// st(0) -= st(i)
void xFSUB_St0_St(int i);
void xFMUL_M32(uptr from);
void xFEMMS();
