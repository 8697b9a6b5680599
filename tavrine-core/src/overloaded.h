// A visitor made of lambdas, one for each alternative of a variant:
//   std::visit(Overloaded{[](const A&) {...}, [](const B&) {...}}, value);
#pragma once

namespace tavrine {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Spelled out: not every compiler deduces an aggregate's arguments on its own yet.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace tavrine
