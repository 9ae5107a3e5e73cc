// The faults still to inject, taken one call at a time.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "kel_server_error.pb.h"
#include "kel_testing/scenario.hpp"

namespace kel_testing {

struct PreparedFault {
  Fault fault;
  std::optional<proto::Error> error_record;  // built from `fault.error`
};

class FaultPlan {
 public:
  void add(PreparedFault fault);
  // The first fault of `method` that has calls left, counting this call against it.
  std::optional<PreparedFault> take(Method method);

 private:
  std::mutex mutex_;
  std::vector<PreparedFault> faults_;
};

}  // namespace kel_testing
