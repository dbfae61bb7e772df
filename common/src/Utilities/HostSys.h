#pragma once

#include "Utilities/Types.h"

// The host's address-space calls behind the reserves.
namespace HostSys
{
// Reserves bytes with no access exactly at base; null when any part of it is taken.
void* MmapReserveAt(uptr base, size_t bytes);
// Reserves bytes wherever the host likes.
void* MmapReserveAnywhere(size_t bytes);
// The first free range of bytes inside [lo, hi): bases from `from` upwards, then from lo up to
// `from`. Null when nothing fits.
void* MmapReserveWithin(size_t bytes, uptr lo, uptr hi, uptr from);
void MmapRelease(void* base, size_t bytes);
// Drops the contents (they read as zero when committed again) and removes all access.
void MmapDecommit(void* base, size_t bytes);
} // namespace HostSys
