#include "platform/Random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace platform {
namespace {
std::mutex g_mutex;
std::mt19937& Engine()
{
    static std::mt19937 engine(5489u);
    return engine;
}

class RuntimeSource : public RandomSource {
public:
    int Next(int range) override { return RandomInt(range); }
};
}  // namespace

void RandomizeFromClock()
{
    std::lock_guard lock(g_mutex);
    Engine().seed(static_cast<std::uint32_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

void SeedRandom(std::uint32_t seed)
{
    std::lock_guard lock(g_mutex);
    Engine().seed(seed);
}

int RandomInt(int range)
{
    if (range <= 0) return 0;
    std::lock_guard lock(g_mutex);
    std::uniform_int_distribution<int> dist(0, range - 1);
    return dist(Engine());
}

RandomSource& DefaultRandomSource()
{
    static RuntimeSource source;
    return source;
}

}  // namespace platform
