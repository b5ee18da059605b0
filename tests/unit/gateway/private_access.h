// Reading who may open an object from its security descriptor: Wine
// neither enforces nor keeps access lists, so tests read the descriptor the
// program builds.
#pragma once

#include <windows.h>

#include <string>

// "" when the descriptor's access list is protected (nothing inherited),
// allows exactly SYSTEM, Administrators and the user running the test,
// each with full access handed down to files and folders below; otherwise
// what is wrong.
std::string PrivateAccessProblem(PSECURITY_DESCRIPTOR descriptor);
