/*
 * Checks a security descriptor against the header's rule, returning each deviation as a phrase
 * ending in "; ", or "" when none is found. PrivateAccessProblem walks the access list's entries.
 * It turns each entry's SID into text with SidText so it can be compared with a set of three
 * wanted SIDs, the user's one read from the process token by CurrentUserSidText. Both helpers give
 * "?" on failure.
 */
#include "private_access.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <set>
#include <vector>

namespace {

std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text)) return "?";
  std::string out(text);
  LocalFree(text);
  return out;
}

std::string CurrentUserSidText() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "?";
  DWORD size = 0;
  // This call only learns the size TokenUser needs, so its failure is expected.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  std::string out = "?";
  if (GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    out = SidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  }
  CloseHandle(token);
  return out;
}

}  // namespace

std::string PrivateAccessProblem(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return "unreadable";
  // An access list that is not present is handled like a null one.
  if (!present) dacl = nullptr;
  std::string problem;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  if ((control & SE_DACL_PROTECTED) == 0) problem += "access list not protected; ";
  if (dacl == nullptr) {
    problem += "no access list (everyone may open it); ";
  } else {
    // If the user's SID cannot be read, the set holds "?", which then shows up as "does not allow
    // ?".
    const std::set<std::string> wanted = {"S-1-5-18", "S-1-5-32-544", CurrentUserSidText()};
    std::set<std::string> seen;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACE_HEADER* header = nullptr;
      if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
        problem += "entry of type " + std::to_string(header->AceType) + "; ";
        continue;
      }
      auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
      const std::string sid = SidText(&ace->SidStart);
      if (wanted.count(sid) == 0) problem += "also allows " + sid + "; ";
      // Either GENERIC_ALL alone or every FILE_ALL_ACCESS bit counts as full access.
      if ((ace->Mask & GENERIC_ALL) == 0 && (ace->Mask & FILE_ALL_ACCESS) != FILE_ALL_ACCESS) {
        problem += "less than full access for " + sid + "; ";
      }
      if ((header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) !=
          (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) {
        problem += "not handed down for " + sid + "; ";
      }
      seen.insert(sid);
    }
    for (const std::string& sid : wanted) {
      if (seen.count(sid) == 0) problem += "does not allow " + sid + "; ";
    }
  }
  return problem;
}
