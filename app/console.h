// A console of the program's own, for runs under a debugger without one.
#ifndef KELVOR_APP_CONSOLE_H_
#define KELVOR_APP_CONSOLE_H_

// Allocates a console and reopens standard output and error on it, so the
// program's console lines become visible.
void CreateAndAttachConsole();

#endif  // KELVOR_APP_CONSOLE_H_
