// The generator's random numbers: a fixed algorithm (splitmix64), so that one recipe and seed give
// the same array on every machine and library version.
#ifndef FAMGEN_RNG_H
#define FAMGEN_RNG_H

#include <cstdint>

namespace famgen {

class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    // A stream of its own for each (seed, purpose, index), so that adding a volume does not move
    // the numbers of the others.
    Rng(uint64_t seed, uint64_t purpose, uint64_t index) : s_(seed)
    {
        s_ = next() ^ (purpose * 0x9E3779B97F4A7C15ull);
        s_ = next() ^ (index * 0xC2B2AE3D27D4EB4Full);
    }
    uint64_t next()
    {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); n > 0.
    uint64_t below(uint64_t n)
    {
        unsigned __int128 m = static_cast<unsigned __int128>(next()) * n;
        return static_cast<uint64_t>(m >> 64);
    }
    double unit() { return (next() >> 11) * (1.0 / 9007199254740992.0); }

private:
    uint64_t s_;
};

} // namespace famgen

#endif
