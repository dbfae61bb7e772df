// STAND-IN for the microVU block compiler (not built yet): without it the microVU back ends refuse
// to reserve, so nothing reaches mVUbuildBlock. The block compiler defines these names in its own
// files, drops the flag and deletes this one.
#include "StandIns/StandIn.h"
#include "x86/microVU/MicroVuProgramCache.h"

void* mVUbuildBlock(MicroVUState&, u32, const MicroVUPipeState&)
{
    throw notBuiltError("microVU block compiler");
}

bool mVUblockCompilerBuilt = false;
