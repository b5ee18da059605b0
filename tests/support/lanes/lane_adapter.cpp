/*
 * Asks the lane's runner for a TUN adapter through files in a shared folder. Create writes
 * "<name>.want" holding the address, then polls every 20 ms for "<name>.up" or "<name>.failed"
 * until the timeout. The destructor writes "<name>.drop" and waits for "<name>.dropped". Each
 * request file goes in through WriteRequest's rename.
 */
#include "kelvor/lanes/lane_adapter.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace kelvor::lanes {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Written under a temporary name and renamed, so the runner never reads
// half a request.
bool WriteRequest(const fs::path& folder, const std::string& file, const std::string& text) {
  const fs::path temporary = folder / (file + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // This catches a failed open or write; the stream then closes at the brace, before the rename.
    if (!out) return false;
  }
  std::error_code error;
  fs::rename(temporary, folder / file, error);
  return !error;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

fs::path LaneAdapterFolder() {
  const char* folder = std::getenv("KELVOR_LANE_ADAPTERS");
  return folder == nullptr ? fs::path() : fs::path(folder);
}

std::optional<LaneAdapter> LaneAdapter::Create(const std::string& name, const std::string& address,
                                               std::string& error, std::chrono::milliseconds timeout) {
  const fs::path folder = LaneAdapterFolder();
  if (folder.empty()) {
    error = "the test's lane offers no adapters: it runs in no lane, or in one without a network "
            "namespace of its own";
    return std::nullopt;
  }
  std::error_code ignored;
  // Answers left from an earlier request for the same name go first, or a stale ".up" would count
  // as this request's answer.
  fs::remove(folder / (name + ".up"), ignored);
  fs::remove(folder / (name + ".failed"), ignored);
  if (!WriteRequest(folder, name + ".want", address + "\n")) {
    error = "cannot write the request into " + folder.string();
    return std::nullopt;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(folder / (name + ".up"))) return LaneAdapter(folder, name);
    if (fs::exists(folder / (name + ".failed"))) {
      error = "the lane refused adapter " + name + ": " + ReadText(folder / (name + ".failed"));
      return std::nullopt;
    }
    std::this_thread::sleep_for(20ms);
  }
  error = "the lane did not answer the request for adapter " + name;
  return std::nullopt;
}

LaneAdapter::LaneAdapter(LaneAdapter&& other) noexcept
    : folder_(std::move(other.folder_)), name_(std::move(other.name_)) {
  // A moved-from adapter has an empty name, so its destructor asks for no drop.
  other.name_.clear();
}

LaneAdapter::~LaneAdapter() {
  if (name_.empty()) return;
  std::error_code ignored;
  // As in Create, a stale ".dropped" must not end the wait early.
  fs::remove(folder_ / (name_ + ".dropped"), ignored);
  if (!WriteRequest(folder_, name_ + ".drop", "\n")) return;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // The wait is at most ten seconds, whatever Create's timeout was; with no answer the destructor
  // just returns.
  while (!fs::exists(folder_ / (name_ + ".dropped")) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace kelvor::lanes
