// Winsock 2.2 for the lifetime of the object (WSAStartup is counted, so
// sessions nest).
#ifndef KELVOR_APP_SHARED_WINSOCK_SESSION_H_
#define KELVOR_APP_SHARED_WINSOCK_SESSION_H_

#include <winsock2.h>

class WinsockSession {
 public:
  WinsockSession() {
    WSADATA data;
    ready_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockSession() {
    if (ready_) WSACleanup();
  }
  WinsockSession(const WinsockSession&) = delete;
  WinsockSession& operator=(const WinsockSession&) = delete;

  bool ready() const { return ready_; }

 private:
  bool ready_ = false;
};

#endif  // KELVOR_APP_SHARED_WINSOCK_SESSION_H_
