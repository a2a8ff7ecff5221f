#pragma once
// How long the tests wait. A deadline only limits how long a failing test takes:
// a correct run meets the condition long before, also in the slowest stage (the
// sanitizer builds on a loaded two-core machine). TRELVIK_TEST_TIME_SCALE
// stretches every deadline by a factor of at least 1 for slower places still
// (valgrind, an emulator).
#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace trelvik::test {

inline double TimeScale()
{
    const char* text = std::getenv("TRELVIK_TEST_TIME_SCALE");
    double scale = text ? std::atof(text) : 1.0;
    return std::max(scale, 1.0);
}

// `time` stretched by the scale.
inline std::chrono::milliseconds Scaled(std::chrono::milliseconds time)
{
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(time.count()) * TimeScale()));
}

// The deadline for a condition that an idle machine meets within a second or so:
// thirty times that, stretched by the scale.
inline std::chrono::milliseconds Patience()
{
    return Scaled(std::chrono::seconds(30));
}

// Whether this build runs under a sanitizer: its shadow memory is no measure of
// a program's own, so memory bounds are checked only outside them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderSanitizer = true;
#else
inline constexpr bool kUnderSanitizer = false;
#endif

} // namespace trelvik::test
