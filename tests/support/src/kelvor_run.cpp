/*
 * Drives one launched copy of the app under test. KelvorRun owns an install folder, a job object
 * that kills its processes once the last handle closes, and a driver that the app connects back
 * to. Start fills any unset launch options through WithDefaults, which also passes the driver's
 * address in the environment. The StartAndWait methods then wait for the driver connection and a
 * named report. Teardown posts WM_CLOSE to the main window if one is found, waits, terminates, and
 * then ends the whole job. ReportsOf and ChannelOrder filter driver reports by event name and
 * first field.
 */
#include "kelvor/e2e/kelvor_run.h"

#include <algorithm>

#include "kelvor/e2e/machine_state.h"

namespace kelvor::e2e {

namespace {

// Creates an unnamed job whose processes are killed when its last handle closes. If creation
// fails, the empty handle is returned, and the `if (job_)` checks elsewhere skip it.
OwnedHandle KillOnCloseJob() {
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  return job;
}

}  // namespace

// The driver is created here, before any Start, so that its address can go into the child's
// environment.
KelvorRun::KelvorRun(const std::string& name)
    : folder_(name), job_(KillOnCloseJob()), driver_(std::make_unique<driver::Driver>()) {}

KelvorRun::~KelvorRun() {
  if (process_) {
    // A running app first gets WM_CLOSE and up to 15 s to exit by itself. Terminate below acts
    // only if it is still running.
    if (process_->Running()) CloseAndWait(15s);
    process_->Terminate();
  }
  // A child left running would keep the install folder's files, or the
  // test's output pipe, open after the test.
  if (job_) TerminateJobObject(job_.get(), 1);
}

// Keeps the reports whose event equals the name exactly, in their original order, as copies.
std::vector<driver::Report> ReportsOf(const std::vector<driver::Report>& reports,
                                      std::string_view event) {
  std::vector<driver::Report> matching;
  for (const auto& report : reports) {
    if (report.event == event) matching.push_back(report);
  }
  return matching;
}

// Lists the first field of each report of the event, in report order, when that field is one of
// the channels. For example, set_handler reports with fields a, x, a and channels {a, b} give a,
// a. Duplicates are kept, and reports with no fields are skipped.
std::vector<std::string> ChannelOrder(const std::vector<driver::Report>& reports,
                                      std::string_view event,
                                      const std::vector<std::string>& channels) {
  std::vector<std::string> order;
  for (const driver::Report& report : ReportsOf(reports, event)) {
    if (!report.fields.empty() &&
        std::find(channels.begin(), channels.end(), report.fields[0]) != channels.end()) {
      order.push_back(report.fields[0]);
    }
  }
  return order;
}

// The driver address is always overwritten, and each byte is widened to one wchar_t, which keeps
// only ASCII intact. KELVOR_FAKE_RECORDS uses try_emplace, so a caller's own value wins. Other
// unset options fall back to the folder's tools, its root, this run's output files and this run's
// job.
LaunchOptions KelvorRun::WithDefaults(LaunchOptions options, const driver::Driver& driver) const {
  options.environment[L"KELVOR_DRIVER_ADDRESS"] =
      std::wstring(driver.address().begin(), driver.address().end());
  options.environment.try_emplace(L"KELVOR_FAKE_RECORDS", folder_.records().wstring());
  if (!options.path_prefix) options.path_prefix = folder_.tools();
  if (!options.stdout_file) options.stdout_file = stdout_file();
  if (!options.stderr_file) options.stderr_file = stderr_file();
  if (!options.working_directory) options.working_directory = folder_.root();
  if (!options.job) options.job = job_.get();
  return options;
}

// Uses this run's own driver. The resulting process is the one that Window, Kill and CloseAndWait
// act on.
void KelvorRun::Start(LaunchOptions options) {
  process_ = Process::Start(folder_.exe(), WithDefaults(std::move(options), *driver_));
}

// Starts a second instance that reports to the other driver. Its output defaults to separate files
// under records, so it does not mix with the main run's output. It is not kept in process_, but
// unless the caller passes a job it joins job_, so the destructor's TerminateJobObject still ends
// it.
Process KelvorRun::StartAnother(driver::Driver& other, LaunchOptions options) const {
  if (!options.stdout_file) options.stdout_file = folder_.records() / L"another.stdout.txt";
  if (!options.stderr_file) options.stderr_file = folder_.records() / L"another.stderr.txt";
  return Process::Start(folder_.exe(), WithDefaults(std::move(options), other));
}

// The first redraw report is taken as the sign that the window is up. Each of the two waits gets
// the full timeout, so the total can reach twice the timeout.
bool KelvorRun::StartAndWaitForWindow(LaunchOptions options, std::chrono::milliseconds timeout) {
  Start(std::move(options));
  return driver_->WaitForConnection(timeout) && driver_->WaitForReport("redraw", timeout).has_value();
}

bool KelvorRun::WaitForHandler(const std::string& channel, std::chrono::milliseconds timeout) {
  return driver_
      ->WaitForReport(
          [&](const driver::Report& r) {
            // Matches only a set_handler report whose first field equals the channel exactly.
            return r.event == "set_handler" && !r.fields.empty() && r.fields[0] == channel;
          },
          timeout)
      .has_value();
}

bool KelvorRun::StartAndWaitForChannel(const std::string& channel, LaunchOptions options,
                                       std::chrono::milliseconds timeout) {
  Start(std::move(options));
  return driver_->WaitForConnection(timeout) && WaitForHandler(channel, timeout);
}

// Returns null before Start. Otherwise it looks for a top-level window with that exact title owned
// by the main process's pid, and returns null on timeout.
HWND KelvorRun::Window(std::chrono::milliseconds timeout) const {
  if (!process_) return nullptr;
  return WaitForTopLevelWindow(L"ORMELA", process_->pid(), timeout);
}

// Ends the app at once, with no WM_CLOSE. Terminating the job also ends any process started by
// StartAnother that joined it.
void KelvorRun::Kill() {
  if (process_) process_->Terminate();
  if (job_) TerminateJobObject(job_.get(), 1);
}

// Returns nullopt when nothing was started or when the timeout passes first. If no window shows up
// within 2 s, no close is posted and the method only waits.
std::optional<DWORD> KelvorRun::CloseAndWait(std::chrono::milliseconds timeout) {
  if (!process_) return std::nullopt;
  if (HWND w = Window(2s)) PostMessageW(w, WM_CLOSE, 0, 0);
  return process_->WaitExit(timeout);
}

}  // namespace kelvor::e2e
