// Runs one of the kit's programs from outside, the way a user does: in a fresh
// temporary folder holding the case's input files, with standard input that is
// not a terminal, and hands back everything the run printed, returned and wrote.
// Standard output and error come back through pipes, so a limit on the size of
// the files the program writes never cuts what it printed.
#pragma once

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
};

// A name ending in '/' makes a folder; any other name a file with that content.
// Folders on the way to a file are made as needed.
using Files = std::vector<std::pair<std::string, std::string>>;

// No limit on the size of the files a run writes; so is any other negative number.
constexpr long long kNoFileSizeLimit = -1;

// Runs `program` with `args` in a fresh folder filled with `files`. `workdir`, a
// relative path, is the folder (made if missing) in which the program starts;
// file names in `files` and in the result are relative to the fresh folder.
// `file_size_limit` caps, in bytes, every file the program writes (RLIMIT_FSIZE,
// as `ulimit -f` sets it), for this run alone. The program starts with SIGXFSZ
// at its default action, whatever the test process does with it.
RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                     const Files &files = {}, const std::string &workdir = "",
                     long long file_size_limit = kNoFileSizeLimit);

// Reads a whole file; tests use it for inputs made outside RunProgram.
std::string ReadWholeFile(const std::string &path);
