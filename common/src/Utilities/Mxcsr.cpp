/*
 * Holds a mask value and names rounding modes 0 to 3.
 */
#include "Utilities/Mxcsr.h"

u32 MxcsrMask = 0xFFBF;

const wxChar* SseRoundModeName(u32 mode)
{
    static const wxChar* const names[] = {L"Nearest", L"NegativeInfinity", L"PositiveInfinity", L"Chop"};
    return mode < 4 ? names[mode] : L"Invalid";
}
