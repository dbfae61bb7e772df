// Compiled once per case by the project beside it: case 0 uses forms that exist and must compile;
// every other case names a form that does not exist and must be refused by the compiler.
#include "x86emitter.h"

void UseForms()
{
    const xRegXmm xmm0(0), xmm1(1);
#if CHECK_CASE == 0
    xADD.SS.EmitRegReg(xmm0, xmm1);
    xSUB.SD.EmitRegMem(xmm0, xPtr64[eax]);
    xOR.PD.EmitRegReg(xmm0, xmm1);
    xAND.PS.EmitRegReg(xmm0, xmm1);
    xXOR.PS.EmitRegReg(xmm0, xmm1);
    xADC.EmitRegReg(eax, ecx);
    xSBB.EmitRegImm(cx, 1);
    xPSRA.D.EmitXmmImm(xmm0, 3);
#elif CHECK_CASE == 1
    xADC.PS.EmitRegReg(xmm0, xmm1);
#elif CHECK_CASE == 2
    xSBB.SD.EmitRegMem(xmm0, xPtr[eax]);
#elif CHECK_CASE == 3
    xOR.SS.EmitRegReg(xmm0, xmm1);
#elif CHECK_CASE == 4
    xAND.SD.EmitRegReg(xmm0, xmm1);
#elif CHECK_CASE == 5
    xXOR.SS.EmitRegReg(xmm0, xmm1);
#elif CHECK_CASE == 6
    xSQRT.PD.EmitRegReg(xmm0, xmm1);
#elif CHECK_CASE == 7
    xPSRA.Q.EmitXmmImm(xmm0, 3);
#elif CHECK_CASE == 8
    xADD.EmitRegReg(xmm0, xmm1);
#elif CHECK_CASE == 9
    xADD.EmitRegReg(eax, cx);
#elif CHECK_CASE == 10
    xMOVZX.EmitRegReg8(al, bl);
#endif
}
