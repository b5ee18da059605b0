// How many pings may wait for the network at once. Every ping holds a
// thread until its answer or its time-out, and the user interface can send
// any number of them: past the bound a ping is answered -1 at once instead
// of holding yet another thread.
#ifndef KELVOR_APP_PING_SLOTS_H_
#define KELVOR_APP_PING_SLOTS_H_

#include <memory>
#include <mutex>

// Pings of a long server list still each get a thread; a flood does not.
inline constexpr int kMaxPingThreads = 128;

class PingSlots {
 public:
  explicit PingSlots(int limit) : limit_(limit) {}
  PingSlots(const PingSlots&) = delete;
  PingSlots& operator=(const PingSlots&) = delete;

  // A slot held until the lease is let go; null when all are taken. A lease
  // may outlive nothing but the slots it came from.
  using Lease = std::shared_ptr<void>;
  Lease TryTake();
  int in_use() const;

 private:
  void Give();

  const int limit_;
  mutable std::mutex mutex_;
  int in_use_ = 0;
};

// The process's slots: ping threads are detached and outlive the channels'
// object, so the count belongs to the process.
PingSlots& ProcessPingSlots();

#endif  // KELVOR_APP_PING_SLOTS_H_
