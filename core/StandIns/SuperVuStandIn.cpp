// STAND-IN for the SuperVU recompiler (not filed yet): "not built", so its Reserve throws and the
// CPU back-end pack falls back to the VU interpreters. Its issue defines these members in its own
// files and deletes this one.
#include "StandIns/StandIn.h"
#include "x86/SuperVU/SuperVu.h"

TAVRO_VU_RECOMPILER_NOT_BUILT(SuperVuRecompiler)
