// One request to the daemon's control port on 127.0.0.1, on its own
// connection. Keeps no state: several threads may send at once.
#ifndef KELVOR_GATEWAY_CONTROL_CLIENT_H_
#define KELVOR_GATEWAY_CONTROL_CLIENT_H_

#include <cstdint>
#include <string>

// Send and receive time-outs, each.
inline constexpr int kControlIoTimeoutMs = 4000;
// A connect that neither succeeds nor fails in this time is given up: a
// port that swallows the handshake must not hold a caller for longer.
inline constexpr int kControlConnectTimeoutMs = 2000;

// Sends the request and reads the answer until the daemon closes, a
// receive fails or times out, or kMaxControlResponseBytes arrived. `body`
// gets the answer's body (also for a non-2xx status; empty after a socket,
// connect or send failure). True for a 2xx status. Winsock must be started.
bool ControlRequest(int32_t port, const std::string& method, const std::string& path,
                    const std::string& requestBody, std::string& body);

#endif  // KELVOR_GATEWAY_CONTROL_CLIENT_H_
