#include "ping_slots.h"

PingSlots::Lease PingSlots::TryTake() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (in_use_ >= limit_) return nullptr;
  ++in_use_;
  return Lease(this, [](void* slots) { static_cast<PingSlots*>(slots)->Give(); });
}

int PingSlots::in_use() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return in_use_;
}

void PingSlots::Give() {
  std::lock_guard<std::mutex> lock(mutex_);
  --in_use_;
}

PingSlots& ProcessPingSlots() {
  // Never destroyed: a detached ping thread may give its slot back while
  // the process exits.
  static PingSlots* slots = new PingSlots(kMaxPingThreads);
  return *slots;
}
