/*
 * Asks Windows whether the calling thread's token belongs to the built-in Administrators group. It
 * builds that group's SID, which UniqueSid frees on every return, and then checks the token's
 * membership.
 */
#include "privilege.h"

#include <windows.h>

#include <memory>
#include <type_traits>

namespace {

struct SidDeleter {
  void operator()(PSID sid) const { FreeSid(sid); }
};
using UniqueSid = std::unique_ptr<std::remove_pointer_t<PSID>, SidDeleter>;

}  // namespace

bool IsRunningAsAdmin() {
  SID_IDENTIFIER_AUTHORITY nt_authority = SECURITY_NT_AUTHORITY;
  PSID raw_sid = nullptr;
  if (!AllocateAndInitializeSid(&nt_authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &raw_sid)) {
    return false;
  }
  UniqueSid admins(raw_sid);
  BOOL is_member = FALSE;
  // A null token means the calling thread's effective token is checked. A failed check counts as
  // not administrator.
  if (!CheckTokenMembership(nullptr, admins.get(), &is_member)) return false;
  return is_member == TRUE;
}
