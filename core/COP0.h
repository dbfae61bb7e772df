#pragma once

// COP0 services that the rest of the EE calls.

// Brings the performance counters up to date with the cycle counter.
void cop0UpdatePerfCounters();
