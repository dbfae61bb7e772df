// The run-time x86 code emitter: include this to generate code.
#pragma once

#include "x86types.h"
#include "xEmitCore.h"
#include "jmp.h"
#include "instructions.h"
#include "simd.h"
#include "simd_float_tables.h"
#include "simd_integer_tables.h"
#include "cpudetect.h"
#include "flat.h"
