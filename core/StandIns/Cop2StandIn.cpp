// STAND-IN for the EE-side COP2 and macro mode (issue 39, VU4): the interpreter routines of COP2,
// LQC2 and SQC2. That issue defines these names in its own files and deletes this one.
#include "StandIns/StandIn.h"

namespace R5900Interp
{
// clang-format off
TAVRO_EE_INSTRUCTION_STAND_IN(COP2) TAVRO_EE_INSTRUCTION_STAND_IN(LQC2) TAVRO_EE_INSTRUCTION_STAND_IN(SQC2)
// clang-format on
} // namespace R5900Interp
