// The COP0 translators: branches on the COP0 condition, the TLB operations, ERET/EI/DI and the
// register moves.
#include "x86/R5900/EeRecompiler.h"

EE_REC_INTERPRETED(BC0F)
EE_REC_INTERPRETED(BC0FL)
EE_REC_INTERPRETED(BC0T)
EE_REC_INTERPRETED(BC0TL)
EE_REC_INTERPRETED(DI)
EE_REC_INTERPRETED(MFC0)
EE_REC_INTERPRETED(MTC0)

// The block ends after these: they move the pc or change what interrupts are due.
void recEI()
{
    recEmitInterpCall(R5900Interp::EI);
}
void recERET()
{
    recEmitInterpCall(R5900Interp::ERET);
}

// The TLB operations change the mapping, not the pc: the block goes on.
void recTLBP()
{
    recEmitInterpCallInline(R5900Interp::TLBP);
}
void recTLBR()
{
    recEmitInterpCallInline(R5900Interp::TLBR);
}
void recTLBWI()
{
    recEmitInterpCallInline(R5900Interp::TLBWI);
}
void recTLBWR()
{
    recEmitInterpCallInline(R5900Interp::TLBWR);
}
