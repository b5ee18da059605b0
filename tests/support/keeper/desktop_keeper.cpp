// Holds Wine's default desktop open for a whole test session.
//
// Wine starts the desktop process (explorer.exe /desktop) from whichever
// process first needs the desktop, and that process lends it its standard
// error. When KELVOR.exe is that process, the desktop keeps KELVOR's output
// file open after KELVOR has gone, and the test cannot remove its folder;
// when a test is, the desktop holds ctest's pipe. Wine also closes the
// desktop a second after its last user leaves, so without a steady user
// every test starts a new one. The test bed starts this program first, with
// its output on /dev/null, and stops it with the wineserver.
//
//   kelvor_desktop_keeper [READY_FILE]   creates READY_FILE once the desktop is up
#include <windows.h>
#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  GetDesktopWindow();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv != nullptr && argc > 1) {
    HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  }
  if (argv != nullptr) LocalFree(argv);
  Sleep(INFINITE);
  return 0;
}
