// Whether the process runs with administrator rights.
#ifndef KELVOR_APP_SHARED_PRIVILEGE_H_
#define KELVOR_APP_SHARED_PRIVILEGE_H_

// True when the calling thread's effective token is a member of the built-in
// Administrators group. A non-elevated process under User Account Control
// answers false: the group is then present only for deny.
bool IsRunningAsAdmin();

#endif  // KELVOR_APP_SHARED_PRIVILEGE_H_
