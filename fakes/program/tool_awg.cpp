// awg.exe: keys, the interface list and the byte counters of the tunnel
// that the fake amneziawg.exe installed (a world value).
#include <windows.h>

#include <sstream>

#include "awg_text.h"
#include "fake_run.h"
#include "win_util.h"

namespace kelvor::fakes {
namespace {

// World value names that are shared across runs. The interface value is written and removed by
// amneziawg.exe.
constexpr char kInterfaceValue[] = "wg-interface";
constexpr char kTransferCalls[] = "awg-transfer-calls";
constexpr char kPubkeyInput[] = "awg-pubkey-input";

// The installed interface's name and install time (GetTickCount64), when
// one is installed.
struct InstalledInterface {
  std::string name;
  std::uint64_t since_ms = 0;
};

// The value "wg0 123456" gives the name "wg0" and the time 123456. A missing time leaves 0, and an
// empty name counts as nothing installed.
std::optional<InstalledInterface> Installed(const FakeRun& run) {
  std::optional<std::string> value = ReadWorldValue(run.world, kInterfaceValue);
  if (!value) return std::nullopt;
  std::istringstream in(*value);
  InstalledInterface installed;
  in >> installed.name >> installed.since_ms;
  if (installed.name.empty()) return std::nullopt;
  return installed;
}

bool Has(const FakeRun& run, std::string_view knob) {
  for (const ScenarioKnob& k : run.knobs.applied) {
    if (k.name == knob) return true;
  }
  return false;
}

std::uint64_t UpAfterMs(const FakeRun& run) {
  std::uint64_t value = 0;
  for (const ScenarioKnob& k : run.knobs.applied) {
    // The last "up-after" knob wins. Without one the delay is 0, so the interface is listed as
    // soon as it is installed.
    if (k.name == "up-after" && !k.args.empty()) value = std::stoull(k.args[0]);
  }
  return value;
}

// Listed once installed and past the up-delay, unless never up.
bool Listed(const FakeRun& run, const InstalledInterface& installed) {
  // "never-up" overrides any delay.
  if (Has(run, "never-up")) return false;
  // With an install time of 10000 and "up-after 3000", the interface is listed once the tick count
  // reaches 13000.
  return GetTickCount64() >= installed.since_ms + UpAfterMs(run);
}

int Genkey() {
  unsigned char bytes[32];
  // The state is seeded from the tick count and the process id. Each of the 32 bytes is then taken
  // from the upper bits of the next state.
  std::uint64_t state = GetTickCount64() * 6364136223846793005ull + GetCurrentProcessId();
  for (unsigned char& b : bytes) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    b = static_cast<unsigned char>(state >> 33);
  }
  bytes[0] &= 248;
  bytes[31] = (bytes[31] & 127) | 64;
  WriteOut(Base64Key(bytes) + "\n");
  return 0;
}

std::string ReadAllInput() {
  std::string input;
  HANDLE handle = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  DWORD read = 0;
  // Reads until end of input or a failed read. A null or invalid handle yields an empty string.
  while (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ReadFile(handle, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    input.append(buffer, read);
  }
  return input;
}

int Pubkey(FakeRun& run) {
  const std::string input = ReadAllInput();
  // The raw input is saved before it is checked, so a test can see what was piped in even when it
  // is rejected.
  WriteWorldValue(run.world, kPubkeyInput, input);
  std::optional<std::string> key = DerivePublicKey(input);
  if (!key) {
    WriteErr("pubkey: Key is not the correct length or format\n");
    return 1;
  }
  WriteOut(*key + "\n");
  return 0;
}

int ShowInterfaces(const FakeRun& run) {
  std::optional<InstalledInterface> installed = Installed(run);
  // When nothing is installed, or the interface is not listed yet, nothing is printed and the exit
  // code is still 0.
  if (installed && Listed(run, *installed)) WriteOut(installed->name + "\n");
  return 0;
}

int ShowTransfer(FakeRun& run, const std::string& name) {
  std::optional<InstalledInterface> installed = Installed(run);
  // Succeeds only when the requested name matches the installed interface exactly.
  if (!installed || installed->name != name) {
    WriteErr("Unable to access interface: No such device\n");
    return 1;
  }
  // The call count lives in the world, so it carries across runs: the first call is 1 and the next
  // run's is 2.
  std::uint64_t call = 1;
  if (std::optional<std::string> before = ReadWorldValue(run.world, kTransferCalls)) {
    call = std::stoull(*before) + 1;
  }
  WriteWorldValue(run.world, kTransferCalls, std::to_string(call));
  for (const ScenarioKnob& k : run.knobs.applied) {
    // A plan that cannot be parsed is only reported. The run goes on with whatever TransferPlan
    // makes of the knobs.
    if (k.name == "transfer-steps" && !k.args.empty() && !ParseTransferSteps(k.args[0])) {
      WriteErr("kelvor_fake: transfer-steps not understood: " + k.args[0] + "\n");
    }
  }
  // The step is chosen by this call's number in the plan, so repeated calls can fail, print
  // nothing or print counters in turn.
  const TransferStep step = StepOfCall(TransferPlan(run.knobs.applied), call);
  switch (step.kind) {
    case TransferStep::Kind::kFail:
      WriteErr("Unable to access interface: Protocol not supported\n");
      return 1;
    case TransferStep::Kind::kEmpty:
      return 0;
    case TransferStep::Kind::kCounters:
      WriteOut(TransferLine(step));
      return 0;
  }
  return 0;
}

}  // namespace

int RunAwg(FakeRun& run) {
  const std::vector<std::string>& a = run.args;
  // Each verb requires its exact argument count. For "show NAME transfer", the interface name is
  // the middle argument.
  if (a.size() == 1 && a[0] == "genkey") return Genkey();
  if (a.size() == 1 && a[0] == "pubkey") return Pubkey(run);
  if (a.size() == 2 && a[0] == "show" && a[1] == "interfaces") return ShowInterfaces(run);
  if (a.size() == 3 && a[0] == "show" && a[2] == "transfer") return ShowTransfer(run, a[1]);
  // Anything else: a bare engine that runs until terminated.
  return RunEngine(run);
}

}  // namespace kelvor::fakes
