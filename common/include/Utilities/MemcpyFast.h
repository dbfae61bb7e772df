#pragma once

#include "Utilities/Types.h"

// Block copy and compare for the hot paths. Source and destination never overlap. Large copies
// bypass the cache; every copy ends with a store fence, so what it wrote is visible to another
// thread once it returns.

void fastMemcpy(void* dest, const void* src, size_t bytes);
// Copies qwc quadwords of 16 bytes.
void copyQwords(void* dest, const void* src, u32 qwc);
// 0 when the blocks are equal, 1 when they differ; no ordering.
int memcmpMmx(const void* a, const void* b, s32 bytes);
