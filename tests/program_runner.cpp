#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

std::string ReadWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

static void WriteWholeFile(const fs::path &path, const std::string &content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

static std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A run that has not ended by then hangs, on a key wait nobody answers, say.
constexpr auto kRunTimeLimit = std::chrono::seconds(30);

// The pseudo-terminal of a run, both sides, which the test holds open until
// the program has ended: a terminal whose other side is gone would end the
// key wait by itself.
struct Terminal {
  int master = -1, slave = -1;
  bool key_when_waiting = false;
  bool key_typed = false;

  // Types the key once the terminal has left line mode: the wait has begun.
  void TypeKeyIfWaiting() {
    struct termios now;
    if (!key_when_waiting || key_typed || tcgetattr(slave, &now) != 0 || (now.c_lflag & ICANON)) return;
    key_typed = write(master, "x", 1) == 1;
  }
};

// Reads both pipes as the program fills them, until both are closed: waiting on
// one alone would let the program block on the other once its pipe is full.
// What the program shows on the terminal is read alongside, into `out`. With
// `first_line_only`, standard output is read a byte at a time up to its first
// line end and then closed, as a reader that quits. Past the time limit the
// program is killed, which closes the pipes.
static void ReadBoth(pid_t pid, int out_fd, int err_fd, bool first_line_only, Terminal &terminal,
                     std::string &out, std::string &err) {
  const auto deadline = std::chrono::steady_clock::now() + kRunTimeLimit;
  struct pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {terminal.master, POLLIN, 0}};
  std::string *texts[3] = {&out, &err, &out};
  int open_pipes = 2;
  bool killed = false;
  char buffer[65536];
  while (open_pipes > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!killed && left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
    }
    // A key to type is looked for every few milliseconds.
    const int timeout = killed ? -1 : terminal.key_when_waiting ? 10 : static_cast<int>(left.count());
    const int ready = poll(fds, 3, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    terminal.TypeKeyIfWaiting();
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const bool one_line = i == 0 && first_line_only;
      const ssize_t n = read(fds[i].fd, buffer, one_line ? 1 : sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
        if (!(one_line && buffer[0] == '\n')) continue;
      }
      if (i == 2) continue;  // the test's own slave side keeps the terminal open
      close(fds[i].fd);
      fds[i].fd = -1;  // poll passes over it from now on
      --open_pipes;
    }
  }
  // Both pipes may close long before the program ends (standard output to a
  // file, closed descriptors): the time limit holds for the wait as well.
  while (!killed) {
    siginfo_t info = {};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0)
      break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // What the program showed last, on its way through the terminal: it passes
  // to this side a moment after the program wrote it.
  for (struct pollfd shown = {terminal.master, POLLIN, 0};
       terminal.master >= 0 && poll(&shown, 1, 100) > 0;) {
    const ssize_t n = read(terminal.master, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

// The settings a program may change and must give back.
static bool SameSettings(const struct termios &a, const struct termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

RunResult RunProgram(const std::string &program, const std::vector<std::string> &args, const Files &files,
                     const std::string &workdir, const RunOptions &options) {
  std::string pattern = (fs::temp_directory_path() / "kit-run-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  const fs::path root = pattern;
  const fs::path work = root / "work";
  const std::string start = (work / workdir).string();
  fs::create_directories(start);
  for (const auto &[name, content] : files) {
    if (!name.empty() && name.back() == '/')
      fs::create_directories(work / name);
    else
      WriteWholeFile(work / name, content);
  }
  const std::string stdout_path = options.stdout_path.empty() ? "" : (root / options.stdout_path).string();

  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.reader_quits_after_first_line && fcntl(out_pipe[0], F_SETPIPE_SZ, 4096) < 0)
    throw std::runtime_error("cannot make the pipe smaller");
  Terminal terminal;
  terminal.key_when_waiting = options.key_when_waiting;
  struct termios settings_before = {};
  if ((options.terminal_input || options.terminal_output) &&
      (openpty(&terminal.master, &terminal.slave, nullptr, nullptr, nullptr) != 0 ||
       fcntl(terminal.master, F_SETFD, FD_CLOEXEC) != 0 || fcntl(terminal.slave, F_SETFD, FD_CLOEXEC) != 0 ||
       tcgetattr(terminal.slave, &settings_before) != 0))
    throw std::runtime_error("cannot set up the terminal");

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = terminal.slave >= 0 ? terminal.slave : open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = options.terminal_output ? terminal.slave
                    : stdout_path.empty()
                        ? out_pipe[1]
                        : open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err_pipe[1], 2) < 0 ||
        chdir(start.c_str()) != 0)
      _exit(127);
    if (options.standard_descriptors_closed) {
      close(0);
      close(1);
      close(2);
    }
    // An ignored signal stays ignored across exec: only a program that ignores
    // SIGXFSZ or SIGPIPE itself may outlive an oversize write or a closed pipe,
    // whatever the test process does.
    std::signal(SIGXFSZ, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    if (options.file_size_limit >= 0) {
      struct rlimit limit;
      if (getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
      limit.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);

  RunResult run;
  std::this_thread::sleep_for(options.reader_delay);
  ReadBoth(pid, out_pipe[0], err_pipe[0], options.reader_quits_after_first_line, terminal, run.out, run.err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  run.key_typed = terminal.key_typed;
  if (terminal.master >= 0) {
    struct termios settings_after;
    run.terminal_kept =
        tcgetattr(terminal.slave, &settings_after) == 0 && SameSettings(settings_before, settings_after);
    close(terminal.master);
    close(terminal.slave);
  }
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (!stdout_path.empty() && options.stdout_path.front() != '/') run.out = ReadWholeFile(stdout_path);
  run.stdout_lines = SplitLines(run.out);
  for (const auto &entry : fs::recursive_directory_iterator(work)) {
    if (entry.is_regular_file())
      run.files[fs::relative(entry.path(), work).generic_string()] = ReadWholeFile(entry.path().string());
  }
  fs::remove_all(root);
  return run;
}
