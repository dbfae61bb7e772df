#pragma once

// The unpack code generator, private to the unpack recompiler.

#include "x86/VifUnpack.h"

// Emits, at the emit position, the whole-command routine of key for VIF idx (ending in RET).
void vifUnpackCompileBlock(int idx, const VifUnpackKey& key);

// Bytes of destination a routine of key writes from its start (with the skipped vectors between).
u32 vifUnpackDestSpan(const VifUnpackKey& key);

// Whether the generated routines may use SSE4.1 forms on the host.
bool hostHasSse41(const HostCpuInfo& host);
