// One callable made of several lambdas, for std::visit over a variant with one handler per type.
#pragma once

namespace kel_helper {

template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// clang 16, which builds the sanitizer preset, has no deduction for aggregates.
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace kel_helper
