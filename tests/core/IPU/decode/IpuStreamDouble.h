#pragma once

// A test double of the IPU's bit reader and output FIFO over byte buffers, for running the picture
// commands without the FIFO and DMA units. Input arrives in quadwords the test releases; bits past
// what has arrived read as a fixed garbage pattern, so a decoder that uses bits it has not asked
// for goes wrong visibly.

#include <functional>
#include <vector>

#include "Utilities/Types.h"

namespace IpuStreamDouble
{
// Replaces the stream; `available` bytes of it (rounded up to quadwords by the caller) are in.
void reset(const std::vector<u8>& stream, size_t available);
void release(size_t bytes); // more of the stream arrives
size_t available();
u32 bitPosition();
void setBitPosition(u32 bits);

// Output FIFO: quadwords the next write may take (unlimited when ~0u), and what it took.
extern u32 outRoom;
extern std::vector<u8> output;
extern u32 fromIpuCompletions;

// Runs a command's step until it completes. Split: the input arrives one quadword at a time and
// each call may output one quadword, so the command stops at every read and output it can.
// False when it stops with the whole stream in and room to output.
bool run(const std::function<bool()>& step, bool split);
} // namespace IpuStreamDouble
