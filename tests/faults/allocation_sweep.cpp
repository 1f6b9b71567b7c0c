/*
 * Runs a plan's steps over and over, failing the n-th allocation in pass n (with persistent, every
 * allocation from n on), until a pass meets no injected failure. Each pass gets fresh steps from
 * begin and is closed by end. A step may report failure only when it met the injected failure, and
 * it must then succeed when run again with memory back. Steps that absorb the failure, report it,
 * or break these rules are tallied in SweepFigures.
 */
#include "faults/allocation_sweep.h"

#include <cstdlib>
#include <cstring>

#include "faults/failing_allocator.h"

namespace varnolith::testing {

namespace {

// Tags a problem with its pass, e.g. at("initialize", 12) gives "initialize (failing allocation
// 12)".
std::string at(const std::string& step, long n) { return step + " (failing allocation " + std::to_string(n) + ")"; }

// A host has no handler for what a plug-in throws: it terminates. Here it is caught and counted.
StepResult runStep(SweepStep& step, bool& threw) noexcept {
  try {
    return step.run();
  } catch (...) {
    threw = true;
    return StepResult::Wrong;
  }
}

}  // namespace

SweepFigures sweepAllocations(const SweepPlan& plan) {
  SweepFigures figures;
  for (long n = 1;; ++n) {
    std::vector<SweepStep> steps = plan.begin();
    bool injected = false;
    bool metKnownEscape = false;
    failAllocation(n, plan.persistent);
    for (SweepStep& step : steps) {
      bool threw = false;
      StepResult result = runStep(step, threw);
      const bool metFailure = allocationArmed() && allocationFailed();
      if (metFailure) {
        memoryIsBack();
        injected = true;
      }
      // A thrown exception from a step listed in knownEscapes is counted as an escape and treated
      // as a reported failure, so the step is retried instead of logged as a problem.
      const bool knownEscape = threw && metFailure && plan.knownEscapes.count(step.name) != 0;
      if (knownEscape) {
        metKnownEscape = true;
        ++figures.escapes[step.name];
        result = StepResult::Failed;
      }
      if (result == StepResult::Wrong) {
        memoryIsBack();
        figures.problems.push_back((threw ? "exception thrown across the interface by " : "wrong failure report from ") +
                                   at(step.name, n));
        break;
      }
      if (result == StepResult::Failed && !metFailure) {
        memoryIsBack();
        figures.problems.push_back("failed without an allocation failure: " + at(step.name, n));
        break;
      }
      if (result == StepResult::Ok) {
        if (metFailure) ++figures.absorbed[step.name];
        continue;
      }
      ++figures.reported;
      // Memory is back: the call that failed must work now, on the same objects.
      result = runStep(step, threw);
      if (result != StepResult::Ok && knownEscape) {
        ++figures.escapes[step.name + ", then refused once memory was back"];
        break;
      }
      if (result != StepResult::Ok) {
        figures.problems.push_back("does not work again once memory is back: " + at(step.name, n));
        break;
      }
    }
    memoryIsBack();
    if (std::string left = plan.end(metKnownEscape); !left.empty()) figures.problems.push_back(left + " after failing allocation " + std::to_string(n));
    // No step met the failure, so n is past the last allocation the steps make: steps making 40
    // allocations stop at n = 41, recording 40.
    if (!injected) {
      figures.allocations = n - 1;
      break;
    }
    if (n >= plan.limit || figures.problems.size() > 20) {
      figures.problems.push_back("sweep stopped at allocation " + std::to_string(n));
      break;
    }
  }
  return figures;
}

// Only the exact value "long" selects the long sweep; unset or any other value gives false.
bool longSweep() {
  const char* setting = std::getenv("VARNOLITH_SWEEP");
  return setting && std::strcmp(setting, "long") == 0;
}

}  // namespace varnolith::testing
