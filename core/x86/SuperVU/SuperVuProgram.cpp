// The code generator's entry, apart from the generator itself so that a test binary can put a
// program emitter of its own in its place.

#include "x86/SuperVU/SuperVuCodeGen.h"

void svuEmitProgram()
{
    svuEmitGraph();
}

// Off until the instruction translators are built: without them most programs would only warn of
// unknown opcodes, so the back ends keep refusing to reserve.
bool svuCodeGenBuilt = false;
