// One run of KELVOR.exe in a fresh install folder, driven by the test driver:
// the shape of every end-to-end test.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvor/driver.h"
#include "kelvor/e2e/install_folder.h"
#include "kelvor/e2e/process.h"

namespace kelvor::e2e {

using namespace std::chrono_literals;

// The reports of one event, in order.
std::vector<driver::Report> ReportsOf(const std::vector<driver::Report>& reports,
                                      std::string_view event);

// The channels of `event` reports ("set_handler", "clear_handler"), in
// order, among `channels`: the order in which owners took up and released
// their channels.
std::vector<std::string> ChannelOrder(const std::vector<driver::Report>& reports,
                                      std::string_view event,
                                      const std::vector<std::string>& channels);

class KelvorRun {
 public:
  // Lays out the install folder; nothing runs yet.
  explicit KelvorRun(const std::string& name);
  // Closes the window if still open, then ends the process and everything
  // it started that still runs (its fakes, a hung cmd.exe), which all
  // belong to the run's job object.
  ~KelvorRun();

  InstallFolder& folder() { return folder_; }
  driver::Driver& driver() { return *driver_; }
  Process& process() { return *process_; }
  std::filesystem::path stdout_file() const { return folder_.records() / L"kelvor.stdout.txt"; }
  std::filesystem::path stderr_file() const { return folder_.records() / L"kelvor.stderr.txt"; }
  std::string Stdout() const { return ReadFileText(stdout_file()); }
  std::string Stderr() const { return ReadFileText(stderr_file()); }

  // Starts KELVOR.exe with the driver address, the records folder (unless
  // `options` names another KELVOR_FAKE_RECORDS) and the fake tools first
  // on PATH; `options` may add arguments and variables.
  void Start(LaunchOptions options = {});
  // Start, wait for the engine's connection and for `channel`'s handler.
  // Returns false when either does not come in time.
  bool StartAndWaitForChannel(const std::string& channel, LaunchOptions options = {},
                              std::chrono::milliseconds timeout = 60s);
  bool WaitForHandler(const std::string& channel, std::chrono::milliseconds timeout = 60s);
  // Start, wait for the engine's connection and for the window's creation
  // to end (its "redraw" report). Returns false when either does not come.
  bool StartAndWaitForWindow(LaunchOptions options = {}, std::chrono::milliseconds timeout = 60s);

  // Another KELVOR.exe from the same install folder, with the same
  // environment but `other` as its driver; its output goes to
  // "another.stdout.txt" and "another.stderr.txt" in the records folder.
  Process StartAnother(driver::Driver& other, LaunchOptions options = {}) const;

  // The top-level "ORMELA" window of this run, or null.
  HWND Window(std::chrono::milliseconds timeout = 10s) const;
  // Posts WM_CLOSE to the window and waits for the exit code. The close
  // waits for the start-up cleanup, which runs dozens of hidden commands:
  // on a loaded machine that alone can take most of a minute.
  std::optional<DWORD> CloseAndWait(std::chrono::milliseconds timeout = 90s);
  // Ends KELVOR and everything it started at once, for a test whose subject
  // is not the shutdown: a clean close first waits for the start-up
  // cleanup, which takes seconds.
  void Kill();

 private:
  LaunchOptions WithDefaults(LaunchOptions options, const driver::Driver& driver) const;

  InstallFolder folder_;
  OwnedHandle job_;
  std::unique_ptr<driver::Driver> driver_;
  std::optional<Process> process_;
};

}  // namespace kelvor::e2e
