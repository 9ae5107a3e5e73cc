// Two sides of a ratio timed in the same benchmark run, in turn, so that both meet the same load
// on the machine and the ratio needs no figure from another benchmark (which a filter may skip).
#pragma once

#include <chrono>

namespace bench_support {

class AlternatingTiming {
 public:
  // Runs both sides once and adds the seconds each took. Each round starts with the side that
  // went second in the round before, so that neither side always finds what the other left warm.
  template <typename First, typename Second>
  void round(First&& first, Second&& second) {
    if (first_leads_) {
      time(first_seconds_, first);
      time(second_seconds_, second);
    } else {
      time(second_seconds_, second);
      time(first_seconds_, first);
    }
    first_leads_ = !first_leads_;
  }

  double first_seconds() const { return first_seconds_; }
  double second_seconds() const { return second_seconds_; }

 private:
  template <typename Work>
  static void time(double& seconds, Work& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  double first_seconds_ = 0.0;
  double second_seconds_ = 0.0;
  bool first_leads_ = true;
};

}  // namespace bench_support
