// A real TUN adapter in the test's own lane: a Linux TUN device of that
// name with that address inside the lane's network namespace, which Wine's
// GetAdaptersAddresses and GetIfTable2 report as an adapter of that
// friendly name. The lane's runner makes it on request and removes it when
// the test ends, whatever happens. Wine goes on listing a removed adapter,
// without its address, until its server restarts; the runner restarts the
// lane's server after each test that made adapters.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace kelvor::lanes {

// The folder through which the test asks its lane for adapters; empty when
// the lane offers none: ctest run without the test bed, or a lane without a
// network namespace of its own (adapters there would show in every lane).
std::filesystem::path LaneAdapterFolder();

class LaneAdapter {
 public:
  // Asks for adapter `name` (letters, digits, "-", "_", ".", at most 15)
  // with `address` ("10.8.0.6/24") and waits until it is up. Empty with
  // `error` set when the lane has none to offer (no lane, no namespace of
  // its own) or refuses the request.
  static std::optional<LaneAdapter> Create(const std::string& name, const std::string& address,
                                           std::string& error,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(10));

  LaneAdapter(LaneAdapter&& other) noexcept;
  LaneAdapter& operator=(LaneAdapter&& other) = delete;
  LaneAdapter(const LaneAdapter&) = delete;
  LaneAdapter& operator=(const LaneAdapter&) = delete;
  // Removes the adapter and waits until it is gone.
  ~LaneAdapter();

  const std::string& name() const { return name_; }

 private:
  LaneAdapter(std::filesystem::path folder, std::string name)
      : folder_(std::move(folder)), name_(std::move(name)) {}

  std::filesystem::path folder_;
  std::string name_;
};

}  // namespace kelvor::lanes
