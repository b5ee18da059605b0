/*
 * Derives the task's working directory from the program path and its user from an optional domain
 * and name.
 */
#include "autostart_task_values.h"

std::optional<std::wstring> AutostartWorkingDirectory(const std::wstring& module_path) {
  const size_t last_separator = module_path.rfind(L'\\');
  if (last_separator == std::wstring::npos) return std::nullopt;
  return module_path.substr(0, last_separator);
}

std::wstring JoinInteractiveUser(const std::optional<std::wstring>& domain,
                                 const std::optional<std::wstring>& user_name) {
  if (!user_name) return std::wstring();
  if (!domain) return *user_name;
  // e.g. domain "PC" and user "ann" give "PC\ann"; a present but empty domain still gives "\ann".
  return *domain + L"\\" + *user_name;
}
