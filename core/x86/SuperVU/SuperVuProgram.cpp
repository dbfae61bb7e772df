// The code generator's entry, apart from the generator itself so that a test binary can put a
// program emitter of its own in its place.

#include "x86/SuperVU/SuperVuCodeGen.h"

void svuEmitProgram()
{
    svuEmitGraph();
}

// The back ends reserve only where the real generator is linked: a test binary that puts a fake
// emitter in its place keeps them refusing unless a test asks for them.
bool svuCodeGenBuilt = true;
