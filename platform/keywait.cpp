#include "keywait.h"

#include <iostream>

#ifdef _WIN32
#include <conio.h>
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

#ifdef _WIN32

void Pause() {
  std::cout << "Press any key to continue . . ." << std::endl;
  // GetConsoleMode succeeds only on a real console; _isatty would also say yes
  // for the NUL device, where _getch would wait on a console nobody types into.
  DWORD mode;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
    // Arrow and function keys arrive as two codes, a lead code and the key:
    // both are taken, so the second is not left behind for the shell.
    int key = _getch();
    if (key == 0 || key == 0xE0) _getch();
  } else {
    char key;
    (void)!_read(0, &key, 1);
  }
}

#else

namespace {

// The terminal's settings as the user had them, and the signals that can end the
// program during the wait. They are globals so that the signal handler can reach them.
struct termios saved_settings;
const int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
struct sigaction saved_actions[sizeof kEndingSignals / sizeof kEndingSignals[0]];

// A shell such as dash does not repair the terminal after a killed program, so
// the settings are put back before the signal takes its default course.
extern "C" void RestoreTerminalAndEnd(int signal_number) {
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  raise(signal_number);  // SA_RESETHAND made it default; it arrives once the handler returns
}

}  // namespace

void Pause() {
  std::cout << "Press any key to continue . . ." << std::endl;
  char key;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
    (void)!read(STDIN_FILENO, &key, 1);
    return;
  }

  const int count = sizeof kEndingSignals / sizeof kEndingSignals[0];
  struct sigaction restore = {};
  restore.sa_handler = RestoreTerminalAndEnd;
  sigemptyset(&restore.sa_mask);
  restore.sa_flags = SA_RESETHAND;
  for (int i = 0; i < count; i++) {
    sigaction(kEndingSignals[i], nullptr, &saved_actions[i]);
    // A signal the user chose to ignore (nohup) stays ignored.
    if (saved_actions[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &restore, nullptr);
  }

  // One key, without Enter and without echo.
  struct termios raw = saved_settings;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  // An arrow or function key sends several bytes and only the first was read;
  // the rest would otherwise reach the shell as typed text.
  tcflush(STDIN_FILENO, TCIFLUSH);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);

  for (int i = 0; i < count; i++) sigaction(kEndingSignals[i], &saved_actions[i], nullptr);
}

#endif
