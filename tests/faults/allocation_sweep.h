// AllocationSweep: runs a host-call sequence once for every allocation it makes, failing the N-th
// allocation (N = 1, 2, ...) until a pass completes with no failure injected. After every step
// that met the failure, memory comes back and the same step must work when called again; every
// later step must work as usual.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace varnolith::testing {

enum class StepResult {
  Ok,
  Failed,  // refused with a result code or an error text, nothing else changed
  Wrong,   // failed in a way a host cannot read (a wrong code, an object handed out with an error)
};

struct SweepStep {
  std::string name;
  std::function<StepResult()> run;
};

struct SweepFigures {
  long allocations = 0;  // failure points swept: the passes that met an injected failure
  long reported = 0;     // injected failures a step reported
  // Injected failures a step absorbed and still succeeded, by step.
  std::map<std::string, long> absorbed;
  // Exceptions out of the steps named in SweepPlan::knownEscapes, by step.
  std::map<std::string, long> escapes;
  std::vector<std::string> problems;
};

struct SweepPlan {
  // Fresh objects and their steps for one pass; runs with memory available.
  std::function<std::vector<SweepStep>()> begin;
  // Releases what the pass made and checks nothing was left behind; runs with memory available.
  // Returns a problem description, or an empty text. Told whether the pass met a known escape,
  // whose leftovers belong to that fault.
  std::function<std::string(bool afterKnownEscape)> end;
  bool persistent = false;  // every allocation from the N-th on fails until the step returns
  long limit = 200000;      // a sequence that still allocates after this many counts as a problem
  // Steps whose exceptions are a known fault of a layer fixed elsewhere: they are counted, not
  // failed, and the step must still work once memory is back.
  std::set<std::string> knownEscapes;
};

// [main-thread] Runs the sweep on the calling thread (only its allocations are counted).
SweepFigures sweepAllocations(const SweepPlan& plan);

// [main-thread] True when the long setting was asked for (VARNOLITH_SWEEP=long).
bool longSweep();

}  // namespace varnolith::testing
