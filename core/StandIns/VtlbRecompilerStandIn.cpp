// STAND-IN for the VTLB access code of the recompilers (issue 50, J1): no dispatchers are built.
// That issue defines vtlbEmitHandlerDispatchers in its own files and deletes this one.
#include "vtlb.h"

void vtlbEmitHandlerDispatchers() {}
