#pragma once
// The uniform generator behind Platform::random on every platform: the same fixed initial state
// everywhere, so every run visits the same sequence of values.

#include <cstdint>

namespace velmor {

class UniformRandom {
 public:
  // A value in [0, 1) with 53 random bits (SplitMix64).
  double next() {
    state_ += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1.0p-53;
  }

 private:
  std::uint64_t state_ = 0x56656C6D6F72u;
};

}  // namespace velmor
