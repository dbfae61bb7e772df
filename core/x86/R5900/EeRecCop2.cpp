// The COP2 record: VU0 macro mode, compiled by microVU's macro translators.
#include "EE/R5900OpcodeTables.h"
#include "x86/microVU/MicroVuMacro.h"

void recCOP2()
{
    cop2MacroDispatch();
}
