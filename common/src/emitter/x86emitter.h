// The run-time x86 code emitter: include this to generate code.
#pragma once

#include "x86types.h"
#include "xEmitCore.h"
#include "jmp.h"
#include "instructions.h"
