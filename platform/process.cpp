#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const char *program_name = "";
int console_error = 0;  // the reason of the first console write that failed

// Standard output through C stdio, as the stream wrote it before, so the bytes
// are the same (CR LF on Windows). A failed write only notes its reason: the
// stream stays good, and the run goes on to write its file and its exit code.
class ConsoleBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()) && std::putc(c, stdout) == EOF) Lost();
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char *text, std::streamsize n) override {
    if (std::fwrite(text, 1, static_cast<std::size_t>(n), stdout) != static_cast<std::size_t>(n)) Lost();
    return n;
  }
  int sync() override {
    if (std::fflush(stdout) != 0) Lost();
    return 0;
  }

 private:
  static void Lost() {
    if (console_error != 0) return;
    console_error = errno != 0 ? errno : EIO;
#ifdef _WIN32
    // A write into a pipe whose reader has gone fails on Windows with one of
    // these codes, which the C runtime passes on as EINVAL or EPIPE.
    const unsigned long code = _doserrno;
    if (code == ERROR_NO_DATA || code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED)
      console_error = EPIPE;
#endif
  }
};

ConsoleBuffer console;
std::streambuf *stdio_buffer = nullptr;

// The reader of a pipe that quits (head, less) chose to stop reading: that is
// no fault, so only other reasons are reported.
bool ReaderQuit(int error) { return error == EPIPE; }

// Runs when main returns or exit is called. The stream gets its own buffer
// back, because it is flushed once more after this buffer is gone.
extern "C" void ReportConsole() {
  std::cout.flush();
  std::cout.rdbuf(stdio_buffer);
  if (console_error != 0 && !ReaderQuit(console_error))
    std::fprintf(stderr, "%s: the console output is incomplete: %s\n", program_name,
                 std::strerror(console_error));
}

}  // namespace

void PrepareProcess(const char *program) {
  program_name = program;
#ifndef _WIN32
  // Taken in order, so that the lowest free number, the one open returns, is
  // the closed descriptor itself.
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  // Both signals would end the program at once by default; ignored, the write
  // fails with EFBIG or EPIPE and the program reports or notes it.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
#endif
  stdio_buffer = std::cout.rdbuf(&console);
  std::atexit(ReportConsole);
}

bool ConsoleWritten() { return console_error == 0 && !std::cout.fail(); }
