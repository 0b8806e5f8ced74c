/*
 * Counts a file operation by kind and overall, then matches both counts against the planned
 * faults.
 */
#include "platform/sim/SimFaults.h"

SimFaults::Hit SimFaults::Count(SimFileOp op) {
    uint32_t nthOfKind = ++counts_[(size_t)op];
    uint32_t nthOfAll = ++counts_[(size_t)SimFileOp::Any];
    log_.push_back(op);
    if (observer_) observer_(op);
    Hit hit;
    hit.breakPressed = breakAt_ != 0 && nthOfAll == breakAt_;
    for (const SimFileFault& f : faults_)
        if ((f.op == op && f.nth == nthOfKind) || (f.op == SimFileOp::Any && f.nth == nthOfAll)) {
            // The first match wins; the pointer refers into faults_ and must not outlive that
            // entry.
            hit.fault = &f;
            break;
        }
    return hit;
}
