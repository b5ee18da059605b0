// The daemon's configuration file, its control requests and the status
// event built from GET "/status".
#include "home_gateway_manager.h"

#include "control_client.h"
#include "daemon_config.h"
#include "gateway_processes.h"
#include "gateway_status_event.h"
#include "private_files.h"
#include "status_text.h"

// Copies the peers out under peersMutex, so the JSON is built from a consistent list.
std::string HomeGatewayManager::PeerObjects() {
  std::lock_guard<std::mutex> lock(peersMutex);
  return PeerObjectsJson(peers);
}

void HomeGatewayManager::CleanupLeftoverFiles() { DeleteLeftoverFilesOnce(); }

// Every secret-file write calls this first, so the clean-up runs once, before the first write.
void HomeGatewayManager::DeleteLeftoverFilesOnce() {
  // The start-up clean-up runs while the user interface can already start
  // the gateway: the once flag orders the two, so a start's fresh file is
  // never taken for a crashed run's.
  std::call_once(leftoverFilesOnce, [] { DeleteSecretFiles(ProgramDataDirectoryPath()); });
}

bool HomeGatewayManager::WriteSecretFile(const std::string& path, const std::string& bytes) {
  DeleteLeftoverFilesOnce();
  return WritePrivateFile(path, bytes);
}

bool HomeGatewayManager::WriteDaemonConfig() {
  // The private key and ports are read without a lock.
  const std::string text = DaemonConfigText(privateKey, listenPort, controlPort, PeerObjects());
  // The path is recorded even when the write fails.
  daemonConfigPath = GetProgramDataDirectory() + "\\kelgw_daemon.json";
  if (!WriteSecretFile(daemonConfigPath, text)) {
    GatewayLog("FAILED to write daemon config: " + daemonConfigPath);
    return false;
  }
  return true;
}

bool HomeGatewayManager::ControlRequest(const std::string& method, const std::string& path,
                                        const std::string& body, std::string& response) {
  // Without Winsock, the result matches a failed ::ControlRequest: false with an empty response.
  if (!winsock_.ready()) {
    response.clear();
    return false;
  }
  // The leading :: selects the free function, not this member.
  return ::ControlRequest(controlPort, method, path, body, response);
}

bool HomeGatewayManager::PushPeersToDaemon() {
  std::string response;
  // The body of the answer is not used; only the status counts.
  if (ControlRequest("POST", "/peers", PeersBody(PeerObjects()), response)) return true;
  GatewayLog("PushPeersToDaemon failed");
  return false;
}

bool HomeGatewayManager::SetDaemonSocks(const std::string& address) {
  std::string response;
  return ControlRequest("POST", "/socks", SocksBody(address), response);
}

void HomeGatewayManager::PublishStatus() {
  std::vector<PeerStatus> matched;
  std::optional<NetworkStatus> network;
  if (running) {
    std::string body;
    // When the gateway is stopped or the request fails, the event still goes out, with no peers
    // and no network status.
    if (ControlRequest("GET", "/status", "", body)) {
      network = ReadNetworkStatus(body);
      std::vector<GatewayPeer> configured;
      {
        std::lock_guard<std::mutex> lock(peersMutex);
        // The copy lets the matching run without holding peersMutex.
        configured = peers;
      }
      matched = MatchPeerStatus(body, configured);
    }
  }
  eventSink.WithSink([&](EventSinkSlot::Sink* sink) {
    // A null sink means no listener, and the event is dropped.
    if (sink != nullptr) sink->Success(GatewayStatusEvent(StateString(), matched, network));
  });
}
