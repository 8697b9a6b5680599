// Forced into every C++ file that clang compiles. libstdc++ 12 offers std::expected only when the
// compiler announces the C++20 concepts of P0848 (conditionally trivial special members); clang 16
// implements them but still announces the older value, so the header would hide std::expected.
#pragma once
#if defined(__clang__) && __has_include(<bits/c++config.h>) && __cpp_concepts < 202002L
#undef __cpp_concepts
#define __cpp_concepts 202002L
#endif
