// What one call through the bounded room costs a look that answers at once: the hand-over to the
// room's thread and back. A delete makes three or four such calls a file (its first look at the
// folder, its key, its own look, each kept copy's).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>

#include "platform/bounded_room.h"

namespace {

void BM_RoomCallOfAStat(benchmark::State& state) {
    pel_platform::BoundedRoom room;
    struct stat st {};
    for (auto _ : state) {
        const bool answered = room.run([&st] { ::stat("/", &st); }, "/", std::chrono::seconds(10));
        benchmark::DoNotOptimize(answered);
    }
}
BENCHMARK(BM_RoomCallOfAStat);

void BM_StatHere(benchmark::State& state) {
    struct stat st {};
    for (auto _ : state) benchmark::DoNotOptimize(::stat("/", &st));
}
BENCHMARK(BM_StatHere);

}  // namespace
