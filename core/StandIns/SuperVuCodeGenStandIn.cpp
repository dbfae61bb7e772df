// STAND-IN for SuperVU's code generation (not built yet): without it the SuperVU back ends refuse
// to reserve, so no compile reaches svuEmitProgram. The code generator defines these names in its
// own files, drops the flag and deletes this one.
#include "StandIns/StandIn.h"
#include "x86/SuperVU/SuperVuState.h"

void svuEmitProgram()
{
    throw notBuiltError("SuperVU code generator");
}

bool svuCodeGenBuilt = false;
