// The closing key wait on a real terminal: a pseudo-terminal stands in for the
// user's, and a forked child waits on it as korvane and TORVEX do at their end.
#include "keywait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// A child whose terminal is the slave side of a fresh pseudo-terminal, waiting for
// a key. The test keeps the slave open, so the settings and any unread input
// outlive the child and can be read afterwards.
struct WaitingChild {
  int master = -1, slave = -1;
  pid_t pid = -1;
  struct termios before = {};

  WaitingChild() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    tcgetattr(slave, &before);
    pid = fork();
    if (pid == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      Pause();
      _exit(0);
    }
  }
  ~WaitingChild() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(master);
    close(slave);
  }

  // The wait has begun once the terminal left line mode; polled, with a bound.
  bool Waiting() const {
    for (int i = 0; i < 500; i++) {
      struct termios now;
      if (tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  int Status() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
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
  } cases[] = {
      {"Ctrl-C", SIGINT, true},
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WaitingChild child;
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.Waiting());
    if (c.typed)
      ASSERT_EQ(write(child.master, "\x03", 1), 1);
    else
      kill(child.pid, c.signal);
    const int status = child.Status();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.signal);
    struct termios after;
    ASSERT_EQ(tcgetattr(child.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, child.before.c_lflag);
    EXPECT_EQ(after.c_cc[VMIN], child.before.c_cc[VMIN]);
  }
}

TEST(KeyWait, KeyOfSeveralBytesEndsTheWaitAndLeavesNothingBehind) {
  for (const char *key : {"\x1b[A", "\x1bOP", "x"}) {  // up arrow, F1, a letter
    SCOPED_TRACE(std::string(key + 1));
    WaitingChild child;
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.Waiting());
    const std::string bytes = key;
    ASSERT_EQ(write(child.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const int status = child.Status();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct termios after;
    ASSERT_EQ(tcgetattr(child.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, child.before.c_lflag);
    EXPECT_EQ(child.Unread(), "");
  }
}

TEST(KeyWait, OtherInputGivesUpOneByteAndTheWaitNeverBlocks) {
  struct Case {
    const char *what;
    std::string input;
    std::string left;
  } cases[] = {
      {"a pipe with two bytes", "ab", "b"},
      {"an empty pipe", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(write(in[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    close(in[1]);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      Pause();
      char rest[8];
      ssize_t n = read(0, rest, sizeof rest);
      if (n > 0) (void)!write(1, rest, n);
      _exit(0);
    }
    close(out[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, n);
    int status = 0;
    waitpid(pid, &status, 0);
    close(in[0]);
    close(out[0]);
    EXPECT_EQ(printed, "Press any key to continue . . .\n" + c.left);
  }
}

}  // namespace
