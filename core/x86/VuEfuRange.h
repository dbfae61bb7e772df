#pragma once

// What both VU recompilers emit to keep a function-unit result in the unit's range, on the float
// pattern in EAX (nothing else is touched; the flags are not kept).

#include "Utilities/Types.h"

// A pattern with exponent 0 becomes a zero of its sign, one with exponent 255 (a host infinity or
// NaN) the largest magnitude of its sign, 0x7F7FFFFF; the others stay.
void emitVuEfuRangeOfEax();

// The reciprocal of a divisor with exponent 0 (a zero, or a denormal the unit reads as zero) is
// the unit's 0x7FFFFFFF with the divisor's sign: EAX, holding the divisor, becomes that. Returns
// the slot of the rel8 jump taken, with EAX unchanged, for any other divisor.
u8* emitVuZeroReciprocalOfEax();
