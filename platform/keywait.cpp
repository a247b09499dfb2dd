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
  // The wait is for a person reading the console window: with the output in a
  // file or a pipe nobody reads it there, and nobody knows a key is wanted.
  DWORD mode;
  if (!GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) return;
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

// Set while the terminal holds the wait's single keys. At any other time the
// settings are the user's, perhaps changed since they were saved (stty while
// the program was stopped), and an ending signal must leave them alone.
volatile sig_atomic_t single_keys = 0;

// One key, without Enter and without echo.
void EnterSingleKeys() {
  struct termios raw = saved_settings;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  single_keys = 1;  // before the switch: a signal in between puts back what is there anyway
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
}

void GiveSettingsBack() {
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  single_keys = 0;
}

// Only the foreground may touch the terminal: a job in the background gave the
// settings back when it stopped, and touching them would stop it again. A
// terminal that is not the controlling one has no foreground (tcgetpgrp fails);
// the program is then the only one that can give the settings back.
bool InForeground() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground < 0 || foreground == getpgrp();
}

// Whether the program was continued since the last look. SIGCONT is held
// blocked while the program stops, so a continue stays pending; ignoring it
// discards it.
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

// Stops the program with `stop_signal` until it is continued in the
// foreground: continued in the background (bg), it stops again at once, as
// terminal programs do. False when it is still in the background because the
// system dropped the stop, as it does in a group that no shell controls any
// more (orphaned): nobody would continue it, and without the look for a
// continue this would try to stop again and again, busy.
bool StopUntilForeground(int stop_signal) {
  struct sigaction stop = {}, kept;
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(stop_signal, &stop, &kept);
  // The stop signal is unblocked only for the stop itself. In the Ctrl-Z
  // handler it is blocked again before the handler is back, so a Ctrl-Z that
  // comes while the program resumes waits for the return instead of running a
  // second handler whose single keys this one would save as the user's settings.
  sigset_t before, held, stopping;
  sigprocmask(SIG_BLOCK, nullptr, &before);
  held = before;
  sigaddset(&held, SIGCONT);
  sigaddset(&held, stop_signal);
  sigprocmask(SIG_SETMASK, &held, nullptr);
  stopping = held;
  sigdelset(&stopping, stop_signal);
  do {
    raise(stop_signal);
    sigprocmask(SIG_SETMASK, &stopping, nullptr);  // stops here; goes on from here when continued
    sigprocmask(SIG_SETMASK, &held, nullptr);
  } while (Continued() && !InForeground());
  sigaction(stop_signal, &kept, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return InForeground();
}

// A shell such as dash does not repair the terminal after a killed program, so
// single keys are undone before the signal takes its default course. Settings
// that are the user's already stay as they are: a job stopped in the wait that
// is killed (kill %1) may be continued in the foreground after an stty.
extern "C" void RestoreTerminalAndEnd(int signal_number) {
  if (single_keys && InForeground()) tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
  raise(signal_number);  // SA_RESETHAND made it default; it arrives once the handler returns
}

// Ctrl-Z: the user gets the terminal back as it was while the program is
// stopped. Whatever the user set meanwhile is what is restored at the end, so
// the settings are read again only once the program is back in the foreground.
extern "C" void RestoreTerminalAndStop(int) {
  const int saved_errno = errno;
  if (InForeground()) GiveSettingsBack();
  if (StopUntilForeground(SIGTSTP) && tcgetattr(STDIN_FILENO, &saved_settings) == 0) EnterSingleKeys();
  errno = saved_errno;
}

// A signal the user chose to ignore (trap '' HUP) stays ignored.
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
  // The wait is for a person reading the last lines on the terminal. With the
  // console in a file or a pipe nobody reads them there, and a pager such as
  // less may hold the terminal's settings meanwhile: no wait, nothing touched.
  if (!ConsoleWritten() || !isatty(STDOUT_FILENO)) return;
  char key;
  if (!isatty(STDIN_FILENO)) {
    (void)!read(STDIN_FILENO, &key, 1);
    return;
  }

  // A Ctrl-Z is held back until the single keys are set, so that its handler
  // always finds them to undo; and again once the key is read, since from there
  // on it would set them again after the settings are back.
  sigset_t tstp, before;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_BLOCK, &tstp, &before);
  for (int i = 0; i < kCount; i++)
    Install(kEndingSignals[i], RestoreTerminalAndEnd, SA_RESETHAND, &saved_actions[i]);
  Install(SIGTSTP, RestoreTerminalAndStop, 0, &saved_stop_action);

  // Reached in the background (korvane job.dat &), the wait stops first, as a
  // program that reads the terminal does: the settings it gives back at the
  // end are the ones the terminal has at fg.
  if ((InForeground() || StopUntilForeground(SIGTTIN)) && tcgetattr(STDIN_FILENO, &saved_settings) == 0) {
    EnterSingleKeys();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    // An arrow or function key sends several bytes and only the first was read;
    // the rest would otherwise reach the shell as typed text.
    tcflush(STDIN_FILENO, TCIFLUSH);
    GiveSettingsBack();
  }

  for (int i = 0; i < kCount; i++) sigaction(kEndingSignals[i], &saved_actions[i], nullptr);
  sigaction(SIGTSTP, &saved_stop_action, nullptr);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

#endif
