// The GS ring's storage, apart from the thread so that code which only needs to know whether a
// block lies in the ring (the GSgifTransfer fallback) does not bring the thread with it.
#include "MTGS.h"

GsRingBuffer gsRingBuffer;
