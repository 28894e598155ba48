// The main loop's idle wait once console input has ended (a script piped in, then closed):
// each console_wait_for_key(5) must sleep its 5 ms, not spin. cpu_share_pct is the CPU time
// over the wall time of the waits: near 0 when they sleep, near 100 when they spin.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <ctime>

#include "console/console.h"

namespace {

constexpr int kWaitMs = 5;

void BM_WaitForKeyAfterEndOfInput(benchmark::State& state) {
  // Standard input becomes an empty pipe with its write end closed, read to its end.
  int fds[2];
  if (pipe(fds) != 0) {
    state.SkipWithError("pipe failed");
    return;
  }
  close(fds[1]);
  const int saved_stdin = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  while (console_read_key() >= 0) {
  }
  const std::clock_t cpu_start = std::clock();
  const auto wall_start = std::chrono::steady_clock::now();
  for (auto _ : state) console_wait_for_key(kWaitMs);
  const double cpu_s = double(std::clock() - cpu_start) / double(CLOCKS_PER_SEC);
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_start;
  // The process's CPU time over the wall time of the waits, as a percentage: near 0 when the
  // waits sleep, near 100 when they spin.
  state.counters["cpu_share_pct"] = 100.0 * cpu_s / wall.count();
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
}
BENCHMARK(BM_WaitForKeyAfterEndOfInput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
