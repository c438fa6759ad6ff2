#pragma once
// The runtime's random generator: one generator for the whole program,
// seeded from the clock at start; tests seed it to get repeatable bytes.
#include <cstdint>

namespace platform {

// Seeds the generator from the clock.
void RandomizeFromClock();
// Seeds the generator with a fixed value.
void SeedRandom(std::uint32_t seed);
// A uniformly drawn integer in 0 .. range-1 (0 when range <= 0).
int RandomInt(int range);

// A source of random integers that a class can be given; the default draws
// from the runtime generator, tests substitute a scripted one.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual int Next(int range) = 0;
};
RandomSource& DefaultRandomSource();

}  // namespace platform
