// The console is only a log: whatever becomes of standard output (a reader
// that quits, a full device, closed descriptors, a file-size limit), each
// program writes the same files and returns the same exit code as a run whose
// console works. Each case is compared with such a run of the same program.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "program_runner.h"

namespace {

// A job, a source and a KML file that make each program print far more than a
// pipe of one page holds, so that a reader that quits after the first line
// leaves the program lines still to print.
struct Program {
  const char *name;
  const char *path;
  std::vector<std::string> args;
  Files files;
};

std::vector<Program> Programs() {
  const std::string component(200, 'c');  // echoed three times for each of 20 components
  std::string job = "console test\nMIX\nout.spc\neff.dat\n400 420\n20\n";
  for (int k = 0; k < 20; ++k) job += "1 " + component + "\n";

  std::string source = "Test lamp\nmeasured 2024\nnm value\n";
  for (int w = 400; w < 2400; ++w) source += std::to_string(w) + " " + std::to_string(w % 7) + "\n";

  std::string kml = "<kml><Placemark><coordinates>\n";
  for (int i = 1000; i < 2000; ++i) kml += "17." + std::to_string(i) + ",48." + std::to_string(i) + ",0\n";
  kml += "</coordinates></Placemark></kml>\n";

  return {
      {"korvane",
       KORVANE_PATH,
       {"job.dat"},
       {{"job.dat", job}, {"eff.dat", "400 1\n420 1\n"}, {component, "400 1\n410 2\n420 3\n"}}},
      {"TORVEX", TORVEX_PATH, {"100", "450", "750", "src.spc", "avg.spc"}, {{"src.spc", source}}},
      {"marelok", MARELOK_PATH, {"town.kml"}, {{"town.kml", kml}}},
  };
}

TEST(Console, WhatBecomesOfStandardOutputChangesNeitherTheFilesNorTheExitCode) {
  struct Case {
    const char *what;
    RunOptions options;
    const char *error;  // the line on standard error after the program's name, if any
  };
  std::vector<Case> cases(4);
  cases[0] = {"a reader that quits after the first line", {}, nullptr};
  cases[0].options.reader_quits_after_first_line = true;
  cases[1] = {"the same with a terminal as standard input: no key is waited for", {}, nullptr};
  cases[1].options.reader_quits_after_first_line = true;
  cases[1].options.terminal_input = true;
  cases[2] = {"a full device", {}, ": the console output is incomplete: No space left on device\n"};
  cases[2].options.stdout_path = "/dev/full";
  cases[3] = {"standard input, output and error closed", {}, nullptr};
  cases[3].options.standard_descriptors_closed = true;

  for (const Program &p : Programs()) {
    SCOPED_TRACE(p.name);
    const RunResult normal = RunProgram(p.path, p.args, p.files);
    ASSERT_EQ(normal.exit_code, 0);
    ASSERT_GT(normal.out.size(), 3 * 4096u);
    ASSERT_EQ(normal.err, "");
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      const RunResult r = RunProgram(p.path, p.args, p.files, "", c.options);
      EXPECT_EQ(r.exit_code, normal.exit_code);
      EXPECT_EQ(r.files, normal.files);
      EXPECT_EQ(r.err, c.error ? p.name + std::string(c.error) : "");
      if (c.options.reader_quits_after_first_line) {
        EXPECT_EQ(r.out, normal.stdout_lines[0] + "\n");
      }
    }
  }
}

// The averaged file stays far below the limit; the console log, redirected to
// a file, crosses it and keeps exactly what fitted.
TEST(Console, FileSizeLimitThatCutsOnlyTheConsoleLog) {
  const Program torvex = Programs()[1];
  RunOptions logged;
  logged.stdout_path = "console.log";
  const RunResult normal = RunProgram(torvex.path, torvex.args, torvex.files, "", logged);
  ASSERT_EQ(normal.exit_code, 0);
  ASSERT_LT(normal.files.at("avg.spc").size(), 1024u);
  ASSERT_GT(normal.out.size(), 4096u);

  logged.file_size_limit = 4096;
  const RunResult r = RunProgram(torvex.path, torvex.args, torvex.files, "", logged);
  EXPECT_EQ(r.exit_code, normal.exit_code);
  EXPECT_EQ(r.files, normal.files);
  EXPECT_EQ(r.out, normal.out.substr(0, 4096));
  EXPECT_EQ(r.err, "TORVEX: the console output is incomplete: File too large\n");
}

// The key wait is for a person who reads the console on the terminal. Small
// runs, whose whole console fits in a pipe, with a terminal nobody types into
// as standard input: with the console anywhere but that terminal, each run
// ends without a key and leaves the terminal as it was.
TEST(Console, KeyWaitOnlyWhenTheConsoleIsOnTheTerminal) {
  const std::vector<Program> programs = {
      {"korvane",
       KORVANE_PATH,
       {"job.dat"},
       {{"job.dat", "worked job\nMIX\nout.spc\neff.dat\n500 502\n2\n3 a.spc\n1 b.spc\n"},
        {"eff.dat", "400 2\n600 2\n"},
        {"a.spc", "500 1\n501 2\n502 3\n"},
        {"b.spc", "400 2\n600 2\n"}}},
      {"TORVEX",
       TORVEX_PATH,
       {"10", "405", "425", "src.spc", "out.spc"},
       {{"src.spc", "Test lamp\nmeasured 2024\nnm value\n400 1\n410 3\n420 5\n430 7\n"}}},
  };
  struct Case {
    const char *what;
    RunOptions options;
  };
  std::vector<Case> cases(4);
  cases[0].what = "the console to a file";
  cases[0].options.stdout_path = "console.log";
  cases[1].what = "the console to a pipe read to the end";
  cases[2].what = "the console to a pipe whose reader quits after a pause";
  cases[2].options.reader_quits_after_first_line = true;
  cases[2].options.reader_delay = std::chrono::milliseconds(300);
  cases[3].what = "the console on the terminal: it waits, and one key ends it";
  cases[3].options.terminal_output = true;
  cases[3].options.key_when_waiting = true;
  for (Case &c : cases) c.options.terminal_input = true;

  for (const Program &p : programs) {
    SCOPED_TRACE(p.name);
    const RunResult normal = RunProgram(p.path, p.args, p.files);
    ASSERT_EQ(normal.exit_code, 0);
    ASSERT_LT(normal.out.size(), 4096u);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      const RunResult r = RunProgram(p.path, p.args, p.files, "", c.options);
      EXPECT_EQ(r.exit_code, normal.exit_code);
      EXPECT_EQ(r.files, normal.files);
      EXPECT_TRUE(r.terminal_kept);
      EXPECT_EQ(r.key_typed, c.options.key_when_waiting);
      std::string shown = normal.out;
      if (c.options.reader_quits_after_first_line) shown = normal.stdout_lines[0] + "\n";
      if (c.options.terminal_output) {
        shown.clear();
        for (const std::string &line : normal.stdout_lines) shown += line + "\r\n";
      }
      EXPECT_EQ(r.out, shown);
    }
  }
}

}  // namespace
