// The core's heap in the simulated PC: the replaced global operator new
// counts the core's allocations while armed and fails the chosen one.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace simheap {

void Arm(bool armed);
bool Armed();
// Back to no allocations counted, no fault, no peak.
void ResetCounters();
uint32_t Count();
void FailAt(uint32_t nth);  // 1-based; 0: never
// Counted allocations of more than bytes fail (a short heap); 0: no limit.
void FailLargerThan(size_t bytes);
uint64_t PeakBytes();

// How many InternalScopes exist.
extern int gInternalDepth;

// While one exists, allocations are the machine's own and are not counted.
struct InternalScope {
    InternalScope() { ++gInternalDepth; }
    ~InternalScope() { --gInternalDepth; }
    InternalScope(const InternalScope&) = delete;
    InternalScope& operator=(const InternalScope&) = delete;
};

}  // namespace simheap
