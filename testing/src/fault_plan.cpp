// Faults apply in the order they were added; a fault whose calls are used up steps aside.
#include "fault_plan.hpp"

namespace kel_testing {

void FaultPlan::add(PreparedFault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

std::optional<PreparedFault> FaultPlan::take(Method method) {
  std::lock_guard lock(mutex_);
  for (auto& prepared : faults_) {
    auto& fault = prepared.fault;
    if (fault.method != method || (fault.times && *fault.times == 0)) continue;
    if (fault.times) --*fault.times;
    return prepared;
  }
  return std::nullopt;
}

}  // namespace kel_testing
