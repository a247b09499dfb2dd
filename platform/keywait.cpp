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

#include "process.h"

void TakeConsoleKey(int (*getch)(), int (*kbhit)()) {
  // Arrow and function keys arrive as two codes, a lead code and the key: the
  // second is taken too, so it is not left behind for the shell. The lead codes
  // are also ordinary letters (0xE0 is Ó in code page 852, α in 437), after
  // which no second code follows: waiting for one would need a second key.
  const int key = getch();
  if ((key == 0 || key == 0xE0) && kbhit()) getch();
}

#ifdef _WIN32

void Pause() {
  std::cout << "Press any key to continue . . ." << std::endl;
  if (!ConsoleWritten()) return;
  // GetConsoleMode succeeds only on a real console; _isatty would also say yes
  // for the NUL device, where _getch would wait on a console nobody types into.
  DWORD mode;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) {
    TakeConsoleKey(_getch, _kbhit);
  } else {
    char key;
    (void)!_read(0, &key, 1);
  }
}

#else

namespace {

// The terminal's settings as the user had them, and the signals that can end the
// program during the wait. They are globals so that the signal handlers can reach them.
struct termios saved_settings;
const int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
const int kCount = sizeof kEndingSignals / sizeof kEndingSignals[0];
struct sigaction saved_actions[kCount];
struct sigaction saved_stop_action;

// One key, without Enter and without echo.
void EnterSingleKeys() {
  struct termios raw = saved_settings;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

// Only the foreground may touch the terminal: a job in the background gave the
// settings back when it stopped, and touching them would stop it again. A
// terminal that is not the controlling one has no foreground (tcgetpgrp fails);
// the program is then the only one that can give the settings back.
bool InForeground() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground < 0 || foreground == getpgrp();
}

// Whether the program was continued since the last look. The Ctrl-Z handler
// holds SIGCONT blocked, so a continue stays pending; ignoring it discards it.
// The system drops stops in a group that no shell controls any more (orphaned):
// without this look the handler would try to stop again and again, busy.
bool Continued() {
  sigset_t pending;
  sigpending(&pending);
  if (!sigismember(&pending, SIGCONT)) return false;
  struct sigaction ignore = {}, kept;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGCONT, &ignore, &kept);
  sigaction(SIGCONT, &kept, nullptr);
  return true;
}

// A shell such as dash does not repair the terminal after a killed program, so
// the settings are put back before the signal takes its default course. A
// stopped job that is killed (kill %1) is continued in the background and
// ends without touching the terminal.
extern "C" void RestoreTerminalAndEnd(int signal_number) {
  if (InForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  raise(signal_number);  // SA_RESETHAND made it default; it arrives once the handler returns
}

// Ctrl-Z: the user gets the terminal back as it was while the program is
// stopped. Whatever the user set meanwhile is what is restored at the end.
// Continued in the background (bg), the program stops again at once, as
// terminal programs do, and reads the settings only once it is in the foreground.
extern "C" void RestoreTerminalAndStop(int) {
  const int saved_errno = errno;
  if (InForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);

  struct sigaction stop = {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction self;
  sigaction(SIGTSTP, &stop, &self);
  // SIGTSTP is blocked while this handler runs; only unblocked for the stop
  // itself. Blocked again before the handler is back, a Ctrl-Z that comes
  // while the program resumes waits for the return instead of running a
  // second handler whose single keys this one would save as the user's settings.
  sigset_t held, stopping;
  sigprocmask(SIG_BLOCK, nullptr, &held);
  sigaddset(&held, SIGCONT);
  sigprocmask(SIG_SETMASK, &held, nullptr);
  stopping = held;
  sigdelset(&stopping, SIGTSTP);
  do {
    raise(SIGTSTP);
    sigprocmask(SIG_SETMASK, &stopping, nullptr);  // stops here; goes on from here when continued
    sigprocmask(SIG_SETMASK, &held, nullptr);
  } while (!InForeground() && Continued());
  sigaction(SIGTSTP, &self, nullptr);

  tcgetattr(STDIN_FILENO, &saved_settings);
  EnterSingleKeys();
  errno = saved_errno;
}

// A signal the user chose to ignore (nohup) stays ignored.
void Install(int signal_number, void (*handler)(int), int flags, struct sigaction *saved) {
  sigaction(signal_number, nullptr, saved);
  if (saved->sa_handler == SIG_IGN) return;
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void Pause() {
  std::cout << "Press any key to continue . . ." << std::endl;
  if (!ConsoleWritten()) return;
  char key;
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
    (void)!read(STDIN_FILENO, &key, 1);
    return;
  }

  for (int i = 0; i < kCount; i++)
    Install(kEndingSignals[i], RestoreTerminalAndEnd, SA_RESETHAND, &saved_actions[i]);
  Install(SIGTSTP, RestoreTerminalAndStop, 0, &saved_stop_action);

  EnterSingleKeys();
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }

  // A Ctrl-Z from here on would switch to single keys again after the
  // settings are back; it waits until the program's own handling is gone.
  sigset_t tstp, before;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_BLOCK, &tstp, &before);
  // An arrow or function key sends several bytes and only the first was read;
  // the rest would otherwise reach the shell as typed text.
  tcflush(STDIN_FILENO, TCIFLUSH);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);

  for (int i = 0; i < kCount; i++) sigaction(kEndingSignals[i], &saved_actions[i], nullptr);
  sigaction(SIGTSTP, &saved_stop_action, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

#endif
