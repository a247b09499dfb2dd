// Runs one of the kit's programs from outside, the way a user does: in a fresh
// temporary folder holding the case's input files, with standard input that is
// not a terminal, and hands back everything the run printed, returned and wrote.
// Standard output and error come back through pipes, so a limit on the size of
// the files the program writes never cuts what it printed.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct RunResult {
  int exit_code = -1;                        // -1 when the program did not exit normally
  std::string out;                           // standard output, byte for byte
  std::string err;                           // standard error (the kit writes nothing there)
  std::vector<std::string> stdout_lines;     // `out` split at '\n'; a last unterminated piece is kept
  std::map<std::string, std::string> files;  // every file in the folder after the run, by relative path
  bool key_typed = false;     // a key was typed into a waiting terminal (RunOptions::key_when_waiting)
  bool terminal_kept = true;  // the terminal, if any, has the settings after the run that it had before
};

// A name ending in '/' makes a folder; any other name a file with that content.
// Folders on the way to a file are made as needed.
using Files = std::vector<std::pair<std::string, std::string>>;

// No limit on the size of the files a run writes; so is any other negative number.
constexpr long long kNoFileSizeLimit = -1;

// How a run meets its surroundings, where a case needs other than the usual:
// the null device as standard input, standard output and error each a pipe
// read to its end, no limit on file sizes.
struct RunOptions {
  // Caps, in bytes, every file the program writes (RLIMIT_FSIZE, as `ulimit -f`
  // sets it). The program starts with SIGXFSZ at its default action, whatever
  // the test process does with it.
  long long file_size_limit = kNoFileSizeLimit;
  // Standard output goes to this file or device instead of a pipe. A relative
  // name is a file beside the run's folder, so not among `files`; what it holds
  // afterwards comes back as `out`.
  std::string stdout_path;
  // The reader of standard output quits after the first line, as `head -n 1`
  // does; `out` holds that line. The pipe holds one page, so a program that
  // prints more than a few kilobytes meets the closed pipe.
  bool reader_quits_after_first_line = false;
  // The reader of standard output starts this long after the program, as
  // `| { sleep 0.3; head -n 1; }` does.
  std::chrono::milliseconds reader_delay{0};
  // Standard input is a pseudo-terminal that nobody types into.
  bool terminal_input = false;
  // Standard output is that terminal as well (so is standard input); what it
  // showed comes back as `out`, with the terminal's CR LF line ends.
  bool terminal_output = false;
  // Once the terminal has left line mode, a key wait has begun: one key is typed.
  bool key_when_waiting = false;
  // The program starts with standard input, output and error closed.
  bool standard_descriptors_closed = false;
};

// Runs `program` with `args` in a fresh folder filled with `files`. `workdir`, a
// relative path, is the folder (made if missing) in which the program starts;
// file names in `files` and in the result are relative to the fresh folder.
// A program still running after half a minute is killed (exit code -1).
RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                     const Files &files = {}, const std::string &workdir = "",
                     const RunOptions &options = {});

// Reads a whole file; tests use it for inputs made outside RunProgram.
std::string ReadWholeFile(const std::string &path);
