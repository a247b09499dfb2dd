// The closing key wait on a real terminal: a pseudo-terminal stands in for the
// user's, and a forked child waits on it as korvane and TORVEX do at their end.
// The Windows console's half is tried with a stand-in console.
#include "keywait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// A child that waits for a key on the slave side of a fresh pseudo-terminal. A
// stand-in shell stands between the test and the child: the session leader that
// owns the terminal and gives the child a foreground process group of its own,
// as a shell with job control does. Without it the child's group would be
// orphaned, and the system would drop a Ctrl-Z instead of stopping the child.
// On the test's order the shell takes the terminal for its own group, as bash
// does when a job stops, and gives it back to the child's group, as fg does.
// A child started in the background never had it: the shell's group holds it.
// The test keeps the slave open, so the settings and any unread input outlive
// the child and can be read afterwards.
struct WaitingChild {
  int master = -1, slave = -1;
  int report[2] = {-1, -1};  // the shell hands over the child's pid, then its wait status
  int order[2] = {-1, -1};   // the test's orders to the shell, one byte each
  int done[2] = {-1, -1};    // the shell's byte back once an order is carried out
  pid_t shell = -1, pid = -1;
  struct termios before = {};

  enum Start {
    kForeground,
    kHangupIgnored,  // as trap '' HUP leaves it
    kBackground,     // korvane job.dat &
    // The pty is only the child's standard input: nobody makes it a controlling
    // terminal, so nothing hands out its foreground.
    kNotControlling,
  };

  explicit WaitingChild(Start start = kForeground) {
    const bool controlling_terminal = start != kNotControlling;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(report) != 0 || pipe(order) != 0 ||
        pipe(done) != 0)
      return;
    tcgetattr(slave, &before);
    shell = fork();
    if (shell == 0) {
      setsid();
      if (controlling_terminal) ioctl(slave, TIOCSCTTY, 0);
      const pid_t child = fork();
      if (child == 0) {
        setpgid(0, 0);
        if (controlling_terminal && start != kBackground) {
          signal(SIGTTOU, SIG_IGN);  // a background group may not take the terminal otherwise
          tcsetpgrp(slave, getpid());
        }
        signal(SIGTTOU, SIG_DFL);
        if (start == kHangupIgnored) signal(SIGHUP, SIG_IGN);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        Pause();
        _exit(0);
      }
      signal(SIGTTOU, SIG_IGN);  // it hands the terminal over from the background
      (void)!write(report[1], &child, sizeof child);
      int status = 0;
      while (waitpid(child, &status, WNOHANG) == 0) {
        struct pollfd next = {order[0], POLLIN, 0};
        char to;
        if (poll(&next, 1, 10) > 0 && read(order[0], &to, 1) == 1) {
          tcsetpgrp(slave, to == 's' ? getpgrp() : child);
          (void)!write(done[1], &to, 1);
        }
      }
      (void)!write(report[1], &status, sizeof status);
      _exit(0);
    }
    close(report[1]);
    report[1] = -1;
    if (read(report[0], &pid, sizeof pid) != sizeof pid) pid = -1;
  }
  ~WaitingChild() {
    if (pid > 0) kill(pid, SIGKILL);
    if (shell > 0) {
      kill(shell, SIGKILL);
      waitpid(shell, nullptr, 0);
    }
    for (int fd : {report[0], order[0], order[1], done[0], done[1], master, slave}) close(fd);
  }

  // Carried out by the shell within a bound: 's' gives the terminal to the
  // shell's group, 'c' to the child's.
  bool Order(char to) const {
    struct pollfd answer = {done[0], POLLIN, 0};
    char back;
    return write(order[1], &to, 1) == 1 && poll(&answer, 1, 5000) > 0 && read(done[0], &back, 1) == 1;
  }
  bool ShellTakesTheTerminal() const { return Order('s'); }
  bool ShellGivesTheTerminalBack() const { return Order('c'); }

  // The wait has begun once the terminal left line mode; polled, with a bound.
  bool Waiting() const {
    for (int i = 0; i < 500; i++) {
      struct termios now;
      if (tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Polled every `interval`, for five seconds at most, in the state letter of
  // /proc/PID/stat. A stop seen here is always a new one when the child was
  // continued by kill(), which sets it running before it returns.
  bool Stopped(std::chrono::microseconds interval = std::chrono::milliseconds(10)) const {
    const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < give_up) {
      std::ifstream in(stat);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto name_end = text.rfind(')');
      if (name_end != std::string::npos && text.compare(name_end, 3, ") T") == 0) return true;
      std::this_thread::sleep_for(interval);
    }
    return false;
  }

  // Whether the child has ended within `milliseconds`.
  bool Ended(int milliseconds) const {
    struct pollfd done = {report[0], POLLIN, 0};
    return poll(&done, 1, milliseconds) > 0;
  }

  int Status() {
    int status = 0;
    if (read(report[0], &status, sizeof status) != sizeof status) status = -1;
    pid = -1;
    return status;
  }

  // Ctrl-Z typed during the wait; true once the child has stopped.
  bool CtrlZ() const {
    Type("\x1a");
    return Stopped();
  }

  void Type(const std::string &keys) const {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Types `key`, after which the wait must have ended normally, the terminal
  // holding `settings` and no byte of the key left unread.
  void TypeKeyThatEndsTheWait(const std::string &key, const struct termios &settings) {
    Type(key);
    const int status = Status();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ExpectSettings(settings);
    EXPECT_EQ(Unread(), "");
  }

  // The terminal holds `settings` in what the wait changes and an stty here does.
  void ExpectSettings(const struct termios &settings) const {
    struct termios now;
    ASSERT_EQ(tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_lflag, settings.c_lflag);
    EXPECT_EQ(now.c_cc[VMIN], settings.c_cc[VMIN]);
  }

  // The user's stty while the child is stopped or in the background.
  struct termios ChangeASetting() const {
    struct termios changed = before;
    changed.c_lflag ^= ECHOK;
    EXPECT_EQ(tcsetattr(slave, TCSANOW, &changed), 0);
    return changed;
  }

  // Input typed during the wait that nobody has read.
  std::string Unread() const {
    struct termios plain;
    tcgetattr(slave, &plain);
    plain.c_lflag &= ~ICANON;
    plain.c_cc[VMIN] = 0;
    plain.c_cc[VTIME] = 0;
    tcsetattr(slave, TCSANOW, &plain);
    char buffer[64];
    ssize_t n = read(slave, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, n) : std::string();
  }
};

TEST(KeyWait, SignalDuringTheWaitRestoresTheTerminalAndEndsAsTheSignalWould) {
  struct Case {
    const char *what;
    int signal;
    bool typed;  // sent as the interrupt key rather than by kill
    bool controlling_terminal;
  } cases[] = {
      {"Ctrl-C", SIGINT, true, true},
      {"SIGTERM", SIGTERM, false, true},
      {"SIGHUP", SIGHUP, false, true},
      {"SIGTERM, the terminal not the controlling one", SIGTERM, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WaitingChild child(c.controlling_terminal ? WaitingChild::kForeground : WaitingChild::kNotControlling);
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.Waiting());
    if (c.typed)
      child.Type("\x03");
    else
      kill(child.pid, c.signal);
    const int status = child.Status();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    child.ExpectSettings(child.before);
  }
}

TEST(KeyWait, KeyOfSeveralBytesEndsTheWaitAndLeavesNothingBehind) {
  for (const char *key : {"\x1b[A", "\x1bOP", "x"}) {  // up arrow, F1, a letter
    SCOPED_TRACE(std::string(key + 1));
    WaitingChild child;
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.Waiting());
    child.TypeKeyThatEndsTheWait(key, child.before);
  }
}

TEST(KeyWait, CtrlZGivesTheTerminalBackWhileStoppedAndTheWaitGoesOnAfterwards) {
  WaitingChild child;
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(child.Waiting());
  ASSERT_TRUE(child.CtrlZ());
  child.ExpectSettings(child.before);

  // What the user sets while the program is stopped is what the wait gives back.
  const struct termios changed = child.ChangeASetting();
  kill(child.pid, SIGCONT);
  ASSERT_TRUE(child.Waiting());
  EXPECT_FALSE(child.Ended(100));
  child.TypeKeyThatEndsTheWait("x", changed);
}

// A stopped job that is killed. bash sends the signal, then SIGCONT, while it
// holds the terminal; dash sends the signal alone, which waits while the job
// is stopped and is delivered first at fg. Either way the user changed a
// setting meanwhile, and the settings at the end are the user's.
TEST(KeyWait, SignalToAStoppedWaitEndsItAndLeavesTheUsersSettings) {
  for (const bool dash : {false, true}) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
      SCOPED_TRACE(std::string(dash ? "dash, then fg: " : "bash: ") + strsignal(signal_number));
      WaitingChild child;
      ASSERT_GT(child.pid, 0);
      ASSERT_TRUE(child.Waiting());
      ASSERT_TRUE(child.CtrlZ());
      ASSERT_TRUE(child.ShellTakesTheTerminal());
      kill(child.pid, signal_number);
      const struct termios changed = child.ChangeASetting();
      if (dash) {
        ASSERT_TRUE(child.ShellGivesTheTerminalBack());
      }
      kill(child.pid, SIGCONT);
      ASSERT_TRUE(child.Ended(10000));
      const int status = child.Status();
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), signal_number);
      child.ExpectSettings(changed);
    }
  }
}

// In the background the wait takes nothing from the terminal: continued there
// after Ctrl-Z (bg), it stops again; reached there (korvane job.dat &), it stops
// first. What the user sets before fg is what it gives back.
TEST(KeyWait, InTheBackgroundTheWaitStopsAndTakesTheSettingsOfFg) {
  for (const bool started_in_background : {false, true}) {
    SCOPED_TRACE(started_in_background ? "korvane job.dat &" : "Ctrl-Z, bg");
    WaitingChild child(started_in_background ? WaitingChild::kBackground : WaitingChild::kForeground);
    ASSERT_GT(child.pid, 0);
    if (!started_in_background) {
      ASSERT_TRUE(child.Waiting());
      ASSERT_TRUE(child.CtrlZ());
      ASSERT_TRUE(child.ShellTakesTheTerminal());
      kill(child.pid, SIGCONT);
    }
    ASSERT_TRUE(child.Stopped());
    child.ExpectSettings(child.before);

    const struct termios changed = child.ChangeASetting();
    ASSERT_TRUE(child.ShellGivesTheTerminalBack());
    kill(child.pid, SIGCONT);
    ASSERT_TRUE(child.Waiting());
    EXPECT_FALSE(child.Ended(100));
    child.TypeKeyThatEndsTheWait("x", changed);
  }
}

// sh -c 'korvane job.dat < /dev/tty > /dev/tty &' from an interactive shell: sh
// is gone when the wait is reached, so the job's group is in the background
// and no shell controls it (orphaned). The system drops a stop there, and
// nobody would continue one: the wait ends at once and touches nothing.
TEST(KeyWait, ReachedInAnOrphanedBackgroundGroupTheWaitEndsAtOnce) {
  int master, slave, report[2];
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(pipe(report), 0);  // the child's pid, then a byte once the wait has returned
  struct termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  const pid_t shell = fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    // The session leader holds the terminal's foreground until it is killed;
    // without it the terminal would have no foreground to be behind.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    const pid_t sh = fork();
    if (sh == 0) {
      setpgid(0, 0);
      const pid_t sh_pid = getpid();
      if (fork() == 0) {
        while (getppid() == sh_pid) usleep(1000);  // orphaned once sh has gone
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        const pid_t self = getpid();
        (void)!write(report[1], &self, sizeof self);
        Pause();
        (void)!write(report[1], "r", 1);
        _exit(0);
      }
      _exit(0);
    }
    close(report[1]);
    waitpid(sh, nullptr, 0);
    for (;;) pause();
  }
  close(report[1]);
  pid_t child = -1;
  ASSERT_EQ(read(report[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  struct pollfd returned = {report[0], POLLIN, 0};
  char byte = 0;
  const bool ended = poll(&returned, 1, 5000) > 0 && read(report[0], &byte, 1) == 1;
  EXPECT_TRUE(ended) << "the wait went on in an orphaned group";
  if (!ended) kill(child, SIGKILL);
  struct termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  kill(shell, SIGKILL);
  waitpid(shell, nullptr, 0);
  for (int fd : {report[0], master, slave}) close(fd);
}

// A stop that lands while the wait is still resuming from the one before must
// not leave single keys behind as the user's settings. The second stop follows
// the continue after a delay that varies, to meet every step of the resume.
TEST(KeyWait, StopRightAfterAContinueKeepsTheUsersSettings) {
  WaitingChild child;
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(child.Waiting());
  kill(child.pid, SIGTSTP);
  ASSERT_TRUE(child.Stopped());
  for (int round = 0; round < 3000; round++) {
    const auto delay = std::chrono::microseconds(round % 61);
    kill(child.pid, SIGCONT);
    for (auto start = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() - start < delay;) {
    }
    kill(child.pid, SIGTSTP);
    ASSERT_TRUE(child.Stopped(std::chrono::microseconds(100))) << "round " << round;
  }
  kill(child.pid, SIGCONT);
  ASSERT_TRUE(child.Waiting());
  child.TypeKeyThatEndsTheWait("x", child.before);
}

TEST(KeyWait, HangupThatTheCallerIgnoresDoesNotEndTheWait) {
  WaitingChild child(WaitingChild::kHangupIgnored);
  ASSERT_GT(child.pid, 0);
  ASSERT_TRUE(child.Waiting());
  kill(child.pid, SIGHUP);
  EXPECT_FALSE(child.Ended(200));
  child.TypeKeyThatEndsTheWait("x", child.before);
}

// A stand-in for the Windows console: the codes typed and not yet taken, and
// how often the wait asked for a code. Asking with none typed would block a
// real console until the next key.
std::deque<int> console_codes;
int codes_asked = 0;
int StandInGetch() {
  codes_asked++;
  if (console_codes.empty()) return -1;
  const int code = console_codes.front();
  console_codes.pop_front();
  return code;
}
int StandInKbhit() { return !console_codes.empty(); }

TEST(KeyWait, ConsoleKeyPressIsTakenWholeAndNothingMore) {
  struct Case {
    const char *what;
    std::vector<int> codes;
    int taken;
  } cases[] = {
      {"a letter", {'x'}, 1},
      {"an arrow key: lead code 0xE0, then its own", {0xE0, 0x48}, 2},
      {"a function key: lead code 0, then its own", {0x00, 0x3B}, 2},
      {"a letter whose code is 0xE0 (Ó in code page 852)", {0xE0}, 1},
      {"a letter and one typed ahead", {'x', 'y'}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    console_codes.assign(c.codes.begin(), c.codes.end());
    codes_asked = 0;
    TakeConsoleKey(StandInGetch, StandInKbhit);
    EXPECT_EQ(codes_asked, c.taken);
    EXPECT_EQ(console_codes.size(), c.codes.size() - c.taken);
  }
}

// Standard input that is no terminal gives up one byte, and only when the
// console is on a terminal that somebody reads: with the console in a pipe the
// wait reads nothing.
TEST(KeyWait, OtherInputGivesUpOneByteOnlyWhenTheConsoleIsATerminal) {
  struct Case {
    const char *what;
    std::string input;
    bool console_on_terminal;
    std::string left;
  } cases[] = {
      {"a pipe with two bytes", "ab", true, "b"},
      {"an empty pipe", "", true, ""},
      {"a pipe with two bytes, the console a pipe", "ab", false, "ab"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int in[2], console[2], rest[2], master, terminal;
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(console), 0);
    ASSERT_EQ(pipe(rest), 0);
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(write(in[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    close(in[1]);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(c.console_on_terminal ? terminal : console[1], 1);
      Pause();
      char left[8];
      ssize_t n = read(0, left, sizeof left);
      if (n > 0) (void)!write(rest[1], left, n);
      _exit(0);
    }
    close(rest[1]);
    close(console[1]);
    std::string left;
    char buffer[256];
    for (ssize_t n; (n = read(rest[0], buffer, sizeof buffer)) > 0;) left.append(buffer, n);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(left, c.left);
    for (int fd : {in[0], console[0], rest[0], master, terminal}) close(fd);
  }
}

}  // namespace
