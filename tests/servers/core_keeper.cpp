// trelvin-core-keeper CPU SPIN_MS PERIOD_MS SECONDS: keeps one core for SPIN_MS out of every
// PERIOD_MS, for SECONDS, from a real-time thread pinned to that core. It stands for what a
// kernel thread does on a machine whose kernel is not preemptible (here a memory daemon
// paging out, for up to 100 ms at a time): a normal thread waiting on that core waits until
// the spin ends or the scheduler moves it; a real-time one is pushed to the other core at
// once (which the kernel's own thread may not allow: this is the milder of the two).
// Needs the right to real-time scheduling; without it says so and exits with 2.
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: trelvin-core-keeper CPU SPIN_MS PERIOD_MS SECONDS\n");
    return 1;
  }
  const int cpu = std::atoi(argv[1]);
  const auto spin = std::chrono::milliseconds(std::atoi(argv[2]));
  const auto period = std::chrono::milliseconds(std::atoi(argv[3]));
  const auto length = std::chrono::seconds(std::atoi(argv[4]));
  if (spin.count() <= 0 || period <= spin || length.count() <= 0) {
    std::fprintf(stderr, "trelvin-core-keeper: need 0 < SPIN_MS < PERIOD_MS and SECONDS > 0\n");
    return 1;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_param param{};
  param.sched_priority = sched_get_priority_max(SCHED_FIFO);  // above every thread, as kernel code is
  if (sched_setaffinity(0, sizeof set, &set) != 0 || sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
    std::fprintf(stderr, "trelvin-core-keeper: no real-time scheduling allowed here\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + length;
  Clock::time_point next = Clock::now();
  while (next < end) {
    while (Clock::now() < next + spin) {
    }
    next += period;
    std::this_thread::sleep_until(next);
  }
  return 0;
}
