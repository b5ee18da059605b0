// A loopback port that never answers a connect: a listener whose queue of
// unaccepted connections is full, so the system drops every further
// connection request and the caller waits for its own time-out.
#pragma once

#include <cstdint>
#include <vector>

#include "loopback_socket.h"

namespace kelvor::e2e::hostile {

class SilentPort {
 public:
  SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  // False when the queue never filled (a connect still completed at once):
  // the port would answer.
  bool silent() const { return silent_; }
  uint16_t port() const { return port_; }

 private:
  wire::WinsockSession winsock_;
  wire::UniqueSocket listener_;
  // The connections that fill the queue, and the first one left waiting.
  std::vector<wire::UniqueSocket> fillers_;
  uint16_t port_ = 0;
  bool silent_ = false;
};

}  // namespace kelvor::e2e::hostile
