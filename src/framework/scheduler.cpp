/*
 * Keeps device timers on fixed grids and orders waiting devices in a min-heap by due time. A
 * device leaves the heap when its tick is taken and is in flight until Finished; Finished either
 * takes a tick that fell due meanwhile or arms the device again. Stopped devices are dropped from
 * the heap or never re-armed.
 */
#include "framework/scheduler.h"

#include <algorithm>

namespace framework {

uint64_t Ticker::Take(Clock::time_point now) {
  if (now < start) {
    due = start + period;
    return 0;
  }
  // With start 0, period 100 ms and due 100, a take at 350 drops (350-100)/100 = 2 ticks and k = 4
  // moves due to 400.
  const uint64_t dropped = now > due ? static_cast<uint64_t>((now - due) / period) : 0;
  // The first grid point strictly after now: start + (elapsed / period + 1)·period.
  const int64_t k = (now - start) / period + 1;
  due = start + k * period;
  return dropped;
}

std::chrono::nanoseconds SpreadOffset(std::chrono::nanoseconds period, uint32_t index, uint32_t count) {
  if (count <= 1) return std::chrono::nanoseconds::zero();
  // index·period/count without overflow: the whole periods and the remainder apart.
  const int64_t p = period.count();
  // Since p % count < count and index < count, that product stays below count², which fits in 64
  // bits; 10 ns, 2 of 3 gives 3·2 + 1·2/3 = 6 ns.
  return std::chrono::nanoseconds(p / count * index + p % count * index / count);
}

void Scheduler::Arm(DeviceClock* device) {
  heap_.push_back({device->ticker.due, device});
  std::push_heap(heap_.begin(), heap_.end(), Later);
}

std::optional<Scheduler::Clock::time_point> Scheduler::NextDue() const {
  if (heap_.empty()) return std::nullopt;
  return heap_.front().due;
}

TakenTick Scheduler::Take(DeviceClock* device, Clock::time_point now) {
  TakenTick taken;
  taken.grid = device->ticker.due;
  taken.dropped = device->ticker.Take(now);
  device->in_flight = true;
  return taken;
}

DeviceClock* Scheduler::TakeDue(Clock::time_point now, TakenTick& taken) {
  // An entry keeps the due time it had when armed; a stopped device is popped and simply not
  // pushed back.
  while (!heap_.empty() && heap_.front().due <= now) {
    std::pop_heap(heap_.begin(), heap_.end(), Later);
    DeviceClock* device = heap_.back().device;
    heap_.pop_back();
    if (device->stopped) continue;
    taken = Take(device, now);
    return device;
  }
  return nullptr;
}

bool Scheduler::Finished(DeviceClock* device, Clock::time_point now, TakenTick& taken) {
  device->in_flight = false;
  if (device->stopped) return false;
  if (device->ticker.Pending(now)) {
    taken = Take(device, now);
    return true;
  }
  Arm(device);
  return false;
}

// Disarm's erase breaks the heap order, so the whole heap is rebuilt.
void Scheduler::Rebuild() { std::make_heap(heap_.begin(), heap_.end(), Later); }

}  // namespace framework
