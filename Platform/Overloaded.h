#pragma once

namespace tavrin::platform {

// One visitor made of several lambdas, for std::visit over the settings values.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace tavrin::platform
