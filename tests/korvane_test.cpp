// korvane from outside: each case is a job, its files, and what must come out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_runner.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The line the tests expect last on the console. It appears at the end of the worked job's full
// transcript and right after each refusal checked here, which is why several tests use it to find
// where the tail they compare must stop.
const char kPause[] = "Press any key to continue . . .";
// Expected as the line just before kPause when a data file holds too many points. It is compared
// whole, so its wording must match the program's output character for character.
const char kPointLimit[] =
    "Number of spectra points is out of limit. Recompile program with increased value of "
    "MAXPOINTS-constant.";

// Passes the job file name as the single argument unless a test supplies its own. Tests that need
// run options, such as a file-size limit, call RunProgram directly instead.
RunResult Korvane(const Files &files, const std::vector<std::string> &args = {"job.dat"}) {
  return RunProgram(PROGRAM_PATH, args, files);
}

// A job file with the usual header lines; `tail` is the range line onwards.
std::string Job(const std::string &tail) { return "test job\nMIX\nout.spc\neff.dat\n" + tail; }

// n evenly spaced data lines "x y", one per line.
std::string Points(double first, double step, int n, double value = 1) {
  std::string text;
  // std::to_string prints six decimals, so Points(1, 1, 3) gives "1.000000 1.000000", "2.000000
  // 1.000000" and "3.000000 1.000000". The point-count tests depend only on n, not on this
  // formatting.
  for (int i = 0; i < n; i++) text += std::to_string(first + i * step) + " " + std::to_string(value) + "\n";
  return text;
}

const Files kWorkedInputs = {
    {"eff.dat", "400 2\n600 2\n"},
    {"a.spc", "500 1\n501 2\n502 3\n"},
    {"b.spc", "400 2\n600 2\n"},
};

// Takes files by value and appends job.dat last, so the shared kWorkedInputs is never changed and
// eff.dat stays at index 0.
Files With(Files files, const std::string &job) {
  files.push_back({"job.dat", job});
  return files;
}

// Both zero arguments and two arguments must print the same usage text and exit with 1, even
// though the job handed along is valid and would otherwise produce out.spc.
TEST(KorvaneUsage, WrongArgumentCountPrintsUsageAndOpensNothing) {
  // Compared line for line with stdout_lines, including the closing pause, so any change in
  // wording or order fails the test.
  const std::vector<std::string> usage = {
      "Usage: korvane <filename.dat>",
      "Structure of the file:",
      "Any comment in the first line",
      "Name of the spectrum as seen in Noctara software",
      "Output filename",
      "Luminous Efficacy filename",
      "<min wavelength> <max wavelength>",
      "Number of files to be mixed",
      "weight1 filename1",
      "weight2 filename2",
      "...",
      "Please use filenames without spaces.",
      kPause,
  };
  for (const auto &args : std::vector<std::vector<std::string>>{{}, {"job.dat", "more.dat"}}) {
    // Labels a failure with the argument count, 0 or 2.
    SCOPED_TRACE(args.size());
    // out.spc missing afterwards shows the run stops before opening any of the job's files.
    RunResult r = Korvane(With(kWorkedInputs, Job("500 502\n1\n1 a.spc\n")), args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stdout_lines, usage);
    EXPECT_EQ(r.files.count("out.spc"), 0u);
  }
}

// Weights 3 and 1 over the ramp a.spc and the flat b.spc. The job is written out in full rather
// than through Job(), so the echo shows its own comment line "worked job".
TEST(KorvaneMix, WorkedJobScalesEachComponentToItsWeight) {
  RunResult r =
      Korvane(With(kWorkedInputs, "worked job\nMIX\nout.spc\neff.dat\n500 502\n2\n3 a.spc\n1 b.spc\n"));
  EXPECT_EQ(r.exit_code, 0);
  // The whole console transcript is compared. Numbers in the echo are rejoined with a tab. Both
  // components are analysed for the lambda step before either is read again for mixing.
  EXPECT_EQ(r.out,
            "Reading the file: job.dat\n"
            "Parameters read:\n"
            "worked job\n"
            "MIX\n"
            "out.spc\n"
            "eff.dat\n"
            "500 502\n"
            "3\ta.spc\n"
            "1\tb.spc\n"
            "Reading efficacy-file: eff.dat\n"
            "Number of points read: 2\n"
            "Analysing spectrum-file: a.spc\n"
            "Analysing spectrum-file: b.spc\n"
            "Minimum lambda step found in a.spc: 1\n"
            "Reading spectrum-file: a.spc\n"
            "Integral value of the spectrum: 12\n"
            "Scaling factor: 0.25\n"
            "Reading spectrum-file: b.spc\n"
            "Integral value of the spectrum: 12\n"
            "Scaling factor: 0.0833333\n"
            "Writing output spectrum-file: out.spc\n"
            "3 points successfully written\n"
            "Press any key to continue . . .\n");
  // a's integral is (1+2+3)·2·1 = 12, giving factor 3/12 = 0.25. b reads 2 at each grid point, so
  // 2·2·3 = 12, giving factor 1/12. The mix 0.25a + 2/12 is 0.4167, 0.6667, 0.9167, and dividing
  // by the peak 0.9167 gives 0.454545, 0.727273, 1.
  EXPECT_EQ(r.files["out.spc"],
            "# worked job\n"
            "# name MIX\n"
            "# wavelength[nm]     value[-]\n"
            "500   0.454545\n"
            "501   0.727273\n"
            "502   1\n");
  // A successful run writes nothing to standard error.
  EXPECT_EQ(r.err, "");
}

// The same job and inputs with CR LF line ends must give the same console output and the same
// out.spc as with LF alone.
TEST(KorvaneMix, CrLfFilesGiveWhatLfFilesGive) {
  auto crlf = [](std::string text) {
    // The search resumes at pos + 2 to step over the inserted \r and its \n, so each line end is
    // converted exactly once.
    for (auto pos = text.find('\n'); pos != std::string::npos; pos = text.find('\n', pos + 2))
      text.insert(pos, "\r");
    return text;
  };
  // The job opens with a '#' line, so skipping leading comments is also tried when the lines end
  // in \r.
  const std::string job =
      "# leading remark\nworked job\nMIX\nout.spc\neff.dat\n500 502\n2\n3 a.spc\n1 b.spc\n";
  RunResult lf = Korvane(With(kWorkedInputs, job));
  Files crlf_files;
  // Every file, including eff.dat and the spectra, is converted, not only the job.
  for (const auto &[name, text] : With(kWorkedInputs, job)) crlf_files.push_back({name, crlf(text)});
  RunResult cr = Korvane(crlf_files);
  EXPECT_EQ(cr.exit_code, 0);
  // Identical output shows no stray \r stays in echoed lines or in the file names that get opened.
  EXPECT_EQ(cr.out, lf.out);
  EXPECT_EQ(cr.files["out.spc"], lf.files["out.spc"]);
}

// How the job file's lines are taken apart: what the echo shows, or the refusal.
TEST(KorvaneJobFile, ReadsOrRefusesEachLayout) {
  // One character more than the 254 that LinesOfExactly254CharactersAreReadWhole shows a line may
  // hold, so this line is refused.
  const std::string long_line(255, 'x');
  struct Case {
    const char *what;
    std::string job;
    std::vector<std::string> expected;  // the lines from "Reading the file: " to the echo's end or refusal
  };
  // Numbers on the range, count and component lines are taken from the line's start, and any text
  // after them is dropped. In the second case the count " 2.7" yields two components, and the line
  // "7" echoes as weight 7 with an empty name, "7\t".
  const Case cases[] = {
      {"leading lines with '#' anywhere are skipped; later '#' is text",
       "# one\n  two # here\nthe comment\nname #1\nout.spc\neff.dat\n500 502 nm\n1 files\n1 a.spc trailing\n",
       {"Reading the file: job.dat", "Parameters read:", "the comment", "name #1", "out.spc", "eff.dat",
        "500 502", "1\ta.spc"}},
      {"empty comment and text lines keep their spaces",
       "\n  spaced name \nout.spc\neff.dat\n  500\t502\n 2.7\n0.5 a.spc\n7\n",
       {"Reading the file: job.dat", "Parameters read:", "", "  spaced name ", "out.spc", "eff.dat",
        "500 502", "0.5\ta.spc", "7\t"}},
      {"range with one number",
       Job("500\n1\n1 a.spc\n"),
       {"Reading the file: job.dat", "Wrong structure of the file: job.dat"}},
      {"range joined by a comma",
       Job("500,502\n1\n1 a.spc\n"),
       {"Reading the file: job.dat", "Wrong structure of the file: job.dat"}},
      {"count that is no integer",
       Job("500 502\nthree\n"),
       {"Reading the file: job.dat", "Wrong structure of the file: job.dat"}},
      {"count beyond 32 bits",
       Job("500 502\n4294967297\n"),
       {"Reading the file: job.dat", "Wrong structure of the file: job.dat"}},
      {"count above the limit",
       Job("500 502\n21\n"),
       {"Reading the file: job.dat",
        "Number of spectra is out of limit. Recompile program with increased value of MAXSPECTRA-constant."}},
      {"empty file", "", {"Reading the file: job.dat", "Wrong structure of the file: job.dat"}},
      {"only comment lines",
       "# a\n# b\n",
       {"Reading the file: job.dat", "Wrong structure of the file: job.dat"}},
      {"file ends before its count",
       Job("500 502\n"),
       {"Reading the file: job.dat", "Wrong structure of the file: job.dat"}},
      {"an over-long line ends the reading",
       "c\nn\n" + long_line + "\neff.dat\n500 502\n1\n1 a.spc\n",
       {"Reading the file: job.dat", "Wrong structure of the file: job.dat"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Korvane(With(kWorkedInputs, c.job));
    // Only as many lines as a case expects are compared, so a layout that reads well is not held
    // to the rest of its run.
    std::vector<std::string> head(
        r.stdout_lines.begin(), r.stdout_lines.begin() + std::min(r.stdout_lines.size(), c.expected.size()));
    EXPECT_EQ(head, c.expected);
    // A refusal, whether "Wrong structure" or the MAXSPECTRA limit, must end the run at once. The
    // output must be exactly the reading line, the refusal and the pause, with exit code 1.
    if (c.expected.back().rfind("Wrong", 0) == 0 || c.expected.back().rfind("Number", 0) == 0) {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.stdout_lines, (std::vector<std::string>{c.expected[0], c.expected[1], kPause}));
    }
  }
}

// A job line of exactly 254 characters is read whole.
TEST(KorvaneJobFile, LinesOfExactly254CharactersAreReadWhole) {
  // The output name fills the whole line at 250 + 4 = 254 characters. A file under that full name
  // existing afterwards shows nothing was cut.
  const std::string name = std::string(250, 'n') + ".spc";  // a 254-character output file name
  RunResult r = Korvane(With(kWorkedInputs, "c\nMIX\n" + name + "\neff.dat\n500 502\n1\n1 a.spc\n"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.files.count(name), 1u);
}

// Cut to 254 characters, the last component's path would name another file
// that exists, and that file would be mixed in its place.
TEST(KorvaneJobFile, OverlongLineIsRefusedNotCut) {
  const std::string folder = std::string(100, 'd');
  // 100 + 1 + 155 = 256 characters.
  const std::string path = folder + "/" + std::string(155, 'p');  // 256 characters
  // The component line "1 " + path is 258 characters. Keeping 254 of them leaves "1 " and the
  // path's first 252 characters, which is exactly `cut`.
  const std::string cut = path.substr(0, 252);                    // what "1 " + path keeps of it
  const std::string long_comment = "#" + std::string(300, '-');
  struct Case {
    const char *what;
    std::string job;
  } cases[] = {
      {"last component line", Job("500 502\n2\n1 a.spc\n1 " + path + "\n")},
      {"leading comment line", long_comment + "\n" + Job("500 502\n1\n1 a.spc\n")},
      {"count line", Job("500 502\n1" + std::string(260, ' ') + "\n1 a.spc\n")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Files files = With(kWorkedInputs, c.job);
    // Both the full path and its cut form exist with different values at 500 (1 versus 5), so
    // reading a cut line would quietly mix the wrong file. Each case must be refused instead.
    files.push_back({path, "500 1\n501 1\n502 1\n"});
    files.push_back({cut, "500 5\n501 1\n502 1\n"});
    RunResult r = Korvane(files);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.stdout_lines, (std::vector<std::string>{"Reading the file: job.dat",
                                                        "Wrong structure of the file: job.dat", kPause}));
    // No case may write out.spc.
    EXPECT_EQ(r.files.count("out.spc"), 0u);
  }
  // Lines after the last component line are never read, so their length does not matter.
  RunResult r = Korvane(With(kWorkedInputs, Job("500 502\n1\n1 a.spc\n" + long_comment + "\n")));
  // The 301-character comment after the last component line still leaves the run successful.
  EXPECT_EQ(r.exit_code, 0);
}

TEST(KorvaneJobFile, JobFilePathLongerThan255CharactersOpens) {
  // 200 + 1 + 100 + 4 = 305 characters, longer than any job line may be. The path given as an
  // argument must still open and be echoed whole.
  const std::string path = std::string(200, 'd') + "/" + std::string(100, 'j') + ".dat";
  Files files = kWorkedInputs;
  files.push_back({path, Job("500 502\n1\n1 a.spc\n")});
  RunResult r = Korvane(files, {path});
  EXPECT_EQ(r.exit_code, 0);
  ASSERT_GE(r.stdout_lines.size(), 1u);
  EXPECT_EQ(r.stdout_lines[0], "Reading the file: " + path);
}

// The count says 2 but only one component line follows. The second component is echoed as weight 0
// with an empty name, and the run fails trying to read a file with an empty name.
TEST(KorvaneJobFile, MissingComponentLinesFailOnTheEmptyName) {
  RunResult r = Korvane(With(kWorkedInputs, Job("500 502\n2\n1 a.spc\n")));
  EXPECT_EQ(r.exit_code, 1);
  // "0\t" is the echo of the missing second component: weight 0, empty name.
  EXPECT_THAT(r.stdout_lines, Contains("0\t"));
  ASSERT_GE(r.stdout_lines.size(), 4u);
  const std::vector<std::string> tail(r.stdout_lines.end() - 4, r.stdout_lines.end());
  EXPECT_THAT(tail, ElementsAre("Analysing spectrum-file: a.spc",
                                "Analysing spectrum-file: ", "Can't read the file: ", kPause));
}

// The data-line rule, seen through the efficacy file's point count.
TEST(KorvaneDataLines, CountsOnlyLinesThatBeginWithTwoNumbersAndHoldNoHash) {
  struct Case {
    const char *what;
    std::string content;
    int points;
  };
  // A data line must begin with two numbers and hold no '#'. Anything after the two numbers is
  // ignored, whether a third number or a word, and data lines, unlike job lines, are not limited
  // to 254 characters.
  const Case cases[] = {
      {"plain pairs, tab or spaces", "400 1\n500\t2\n  600   3\n", 3},
      {"two numbers and a '#' remark are a comment", "400 1 # remark\n500 2\n", 1},
      {"a '#' line between data lines", "400 1\n# middle\n500 2\n", 2},
      {"three numbers, then a normal line", "400 1 7\n500 2\n", 2},
      {"a trailing word", "400 1 lm/W\n", 1},
      {"plain text, single number, blank lines", "header text\n400\n\n   \n500 2\n", 1},
      {"last line without a line end", "400 1\n500 2", 2},
      {"exponents of any width", "4e2 1e-05\n5.0E+002 1e-005\n", 2},
      {"empty file", "", 0},
      {"comment lines only", "# a\n# b\n", 0},
      {"a data line far beyond 254 characters", "400 1" + std::string(1000, ' ') + "x\n", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Files files = With(kWorkedInputs, Job("500 502\n1\n1 a.spc\n"));
    // Only the efficacy content varies between cases. The point-count line is found with Contains,
    // so whatever happens later in the run does not matter.
    files[0].second = c.content;
    RunResult r = Korvane(files);
    EXPECT_THAT(r.stdout_lines, Contains("Number of points read: " + std::to_string(c.points)));
  }
}

// 1999 points are accepted. The 2000th is refused before any count is printed, even when it sits
// on a last line without a line end.
TEST(KorvaneDataLines, PointLimitRefusesTheTwoThousandthPoint) {
  const std::string job = Job("500 502\n1\n1 a.spc\n");
  Files files = With(kWorkedInputs, job);
  // Comment lines before and after the data do not count towards the limit.
  files[0].second = "# header\n" + Points(1, 1, 1999) + "# trailer\n";
  RunResult ok = Korvane(files);
  EXPECT_THAT(ok.stdout_lines, Contains("Number of points read: 1999"));

  files[0].second = Points(1, 1, 2000);
  // Drops the final '\n', so the 2000th point ends the file without a line end.
  files[0].second.pop_back();  // the 2000th point on a last line without a line end
  RunResult refused = Korvane(files);
  EXPECT_EQ(refused.exit_code, 1);
  ASSERT_GE(refused.stdout_lines.size(), 2u);
  EXPECT_EQ(refused.stdout_lines.back(), kPause);
  EXPECT_EQ(refused.stdout_lines[refused.stdout_lines.size() - 2], kPointLimit);
  EXPECT_THAT(refused.stdout_lines, Not(Contains(HasSubstr("Number of points read"))));
}

TEST(KorvaneInputs, UnreadableInputsFailAtTheirStep) {
  struct Case {
    const char *what;
    Files files;
    std::string job;
    std::vector<std::string> tail;  // the last lines before the pause
  };
  // By the case name, the trailing '/' makes eff.dat a folder rather than a file.
  Files folder_eff = {{"eff.dat/", ""}, {"a.spc", "500 1\n"}};
  const Case cases[] = {
      {"missing job file", {}, "", {"Can't read the file: job.dat"}},
      {"missing efficacy file",
       {{"a.spc", "500 1\n"}},
       Job("500 502\n1\n1 a.spc\n"),
       {"Reading efficacy-file: eff.dat", "Can't read the file: eff.dat"}},
      {"efficacy file is a folder",
       folder_eff,
       Job("500 502\n1\n1 a.spc\n"),
       {"Reading efficacy-file: eff.dat", "Can't read the file: eff.dat"}},
      {"second of three components missing",
       kWorkedInputs,
       Job("500 502\n3\n1 a.spc\n1 gone.spc\n1 b.spc\n"),
       {"Analysing spectrum-file: a.spc", "Analysing spectrum-file: gone.spc",
        "Can't read the file: gone.spc"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Files files = c.files;
    // An empty job leaves job.dat out, which gives the missing-job-file case.
    if (!c.job.empty()) files.push_back({"job.dat", c.job});
    // A stale out.spc must come through each failure unchanged, so none of these failures reaches
    // the output.
    files.push_back({"out.spc", "older result\n"});
    RunResult r = Korvane(files);
    EXPECT_EQ(r.exit_code, 1);
    std::vector<std::string> expected = c.tail;
    expected.push_back(kPause);
    ASSERT_GE(r.stdout_lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(r.stdout_lines.end() - expected.size(), r.stdout_lines.end()),
              expected);
    EXPECT_EQ(r.files["out.spc"], "older result\n");
  }
}

// Each case is checked from the "Minimum lambda step" summary onwards. The first step of a file is
// measured from 0: in the 0.5, 1.5, 2.5 case the first step is 0.5 − 0 = 0.5, below the later
// steps of 1. With no components the step stays at 1000 and the name reads "(none)".
TEST(KorvaneLambdaStep, SmallestStepOverAllFilesAndItsRefusals) {
  struct Case {
    const char *what;
    Files components;
    std::string range_and_list;
    std::vector<std::string> tail;  // from the summary line to the last line before the pause
  };
  const Case cases[] = {
      {"finer file wins",
       {{"a.spc", "380 1\n385 1\n390 1\n"}, {"b.spc", "380 1\n381 1\n382 1\n"}},
       "380 382\n2\n1 a.spc\n1 b.spc\n",
       {"Minimum lambda step found in b.spc: 1"}},
      {"a tie names the first file",
       {{"a.spc", "380 1\n381 1\n"}, {"b.spc", "390 1\n391 1\n"}},
       "380 382\n2\n1 a.spc\n1 b.spc\n",
       {"Minimum lambda step found in a.spc: 1"}},
      {"the first wavelength counts from 0",
       {{"a.spc", "0.5 1\n1.5 1\n2.5 1\n"}},
       "0.5 2\n1\n1 a.spc\n",
       {"Minimum lambda step found in a.spc: 0.5"}},
      {"skipped lines between data lines",
       {{"a.spc", "380 1\ntext\n380.25 1\n"}},
       "380 381\n1\n1 a.spc\n",
       {"Minimum lambda step found in a.spc: 0.25"}},
      {"no step below 1000", {}, "500 502\n0\n", {"Minimum lambda step found in (none): 1000"}},
      {"first wavelength 0",
       {{"a.spc", "0 1\n5 1\n"}},
       "0 5\n1\n1 a.spc\n",
       {"Minimum lambda step found in a.spc: 0", "Errorneous value of the lambda step, exitting..."}},
      {"repeated wavelength",
       {{"a.spc", "400 1\n405 1\n405 1\n"}},
       "400 405\n1\n1 a.spc\n",
       {"Minimum lambda step found in a.spc: 0", "Errorneous value of the lambda step, exitting..."}},
      {"falling wavelength",
       {{"a.spc", "400 1\n410 1\n405 1\n"}},
       "400 405\n1\n1 a.spc\n",
       {"Minimum lambda step found in a.spc: -5", "Errorneous value of the lambda step, exitting..."}},
      {"range of exactly 2000 steps",
       {{"a.spc", "100 1\n100.25 1\n"}},
       "100 600\n1\n1 a.spc\n",
       {"Minimum lambda step found in a.spc: 0.25",
        "Number of output spectra points is out of limit. Recompile program with increased value of "
        "MAXPOINTS-constant."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Files files = c.components;
    // eff.dat spans 0 to 1000, so each component here lies inside it.
    files.push_back({"eff.dat", "0 1\n1000 1\n"});
    files.push_back({"job.dat", Job(c.range_and_list)});
    RunResult r = Korvane(files);
    // The summary line is found by its prefix, wherever the earlier analysing lines put it.
    auto summary = std::find_if(r.stdout_lines.begin(), r.stdout_lines.end(),
                                [](const std::string &l) { return l.rfind("Minimum lambda step", 0) == 0; });
    ASSERT_NE(summary, r.stdout_lines.end());
    std::vector<std::string> got(
        summary, summary + std::min<std::ptrdiff_t>(c.tail.size(), r.stdout_lines.end() - summary));
    EXPECT_EQ(got, c.tail);
    // When a refusal follows the summary, the very next line must be the pause and the exit code
    // must be 1. The range 100 to 600 at a 0.25 step is 2000 steps, so 2001 grid points are
    // refused.
    if (c.tail.size() > 1) {
      EXPECT_EQ(r.exit_code, 1);
      ASSERT_GT(r.stdout_lines.end() - summary, static_cast<std::ptrdiff_t>(c.tail.size()));
      EXPECT_EQ(*(summary + c.tail.size()), kPause);
    }
  }
}

// (599.75 − 100) / 0.25 = 1999 steps lay 2000 grid points, which is the most the output may hold.
// a.spc reaches 1000, so it covers the whole grid, and its last point, 599.75, shows at the
// normalised value 1.
TEST(KorvaneLambdaStep, RangeOf1999StepsPassesAndFillsTheGrid) {
  RunResult r = Korvane({{"eff.dat", "0 1\n1000 1\n"},
                         {"a.spc", "100 1\n100.25 1\n1000 1\n"},
                         {"job.dat", Job("100 599.75\n1\n1 a.spc\n")}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(r.stdout_lines, Contains("2000 points successfully written"));
  EXPECT_THAT(r.files["out.spc"], HasSubstr("\n599.75   1\n"));
}

// a.spc reaches the point limit while being analysed, so never.spc, which does not exist, is never
// opened.
TEST(KorvaneLambdaStep, ComponentOfTwoThousandPointsStopsTheSearch) {
  RunResult r = Korvane({{"eff.dat", "0 1\n5000 1\n"},
                         {"a.spc", Points(1, 1, 2000)},
                         {"job.dat", Job("1 3\n2\n1 a.spc\n1 never.spc\n")}});
  EXPECT_EQ(r.exit_code, 1);
  ASSERT_GE(r.stdout_lines.size(), 3u);
  const std::vector<std::string> tail(r.stdout_lines.end() - 3, r.stdout_lines.end());
  EXPECT_THAT(tail, ElementsAre("Analysing spectrum-file: a.spc", kPointLimit, kPause));
}

// Cases where the grid, the weights or the data make the mixing end differently.
TEST(KorvaneMix, GridAndScalingCases) {
  struct Case {
    const char *what;
    std::string range_and_list;
    int exit_code;
    std::vector<std::string> lines;  // console lines that must appear
    std::string data;                // data lines of the output file, when it is written
  };
  // Twenty components, the most the job allows, since a count of 21 is refused.
  std::string twenty;
  for (int k = 0; k < 20; k++) twenty += "1 a.spc\n";
  // With eff.dat flat at 2, a.spc's integral is 12 and its factor is weight/12. For the negative
  // weight, c.spc also integrates to 12: the mix (a − 0.5c)/12 is −0.5/12, 1/12, 2.5/12, and
  // dividing by the peak 2.5/12 gives −0.2, 0.4, 1. Twenty copies of a normalise to a/3.
  const Case cases[] = {
      {"a single grid point where the range is one wavelength",
       "501 501\n1\n1 a.spc\n",
       0,
       {"1 points successfully written"},
       "501   1\n"},
      {"a negative weight stays below 0 after normalising",
       "500 502\n2\n1 a.spc\n-0.5 c.spc\n",
       0,
       {"Scaling factor: -0.0416667"},
       "500   -0.2\n501   0.4\n502   1\n"},
      {"small values are written in exponent notation",
       "500 502\n1\n1 d.spc\n",
       0,
       {},
       "500   1e-05\n501   0.5\n502   1\n"},
      // 0.2 + 4 * 0.1 lies just above 0.6, while the running sum lands on 0.6 exactly.
      {"a 0.1 step lays five points from 0.2 to 0.6",
       "0.2 0.6\n1\n1 g.spc\n",
       0,
       {"Minimum lambda step found in g.spc: 0.1", "5 points successfully written"},
       "0.2   1\n0.3   1\n0.4   1\n0.5   1\n0.6   1\n"},
      {"twenty components, as many as the tables hold",
       "500 502\n20\n" + twenty,
       0,
       {"3 points successfully written"},
       "500   0.333333\n501   0.666667\n502   1\n"},
      {"a component below zero has a negative integral and is mixed",
       "500 502\n1\n1 n.spc\n",
       0,
       {"Integral value of the spectrum: -12", "Scaling factor: -0.0833333"},
       "500   0.333333\n501   0.666667\n502   1\n"},
      {"a reversed range fails at its first component",
       "502 500\n1\n1 a.spc\n",
       1,
       {"Integral value of the spectrum: 0",
        "Integral value of the spectrum is zero, can't scale the spectrum-file: a.spc"},
       ""},
      {"a component outside the efficacy table",
       "500 502\n1\n1 far.spc\n",
       1,
       {"Integral value of the spectrum is zero, can't scale the spectrum-file: far.spc"},
       ""},
      {"no component leaves no peak",
       "500 502\n0\n",
       1,
       {"Maximum of the mixed spectrum is not positive, can't normalise it."},
       ""},
      {"only negative weights leave no peak",
       "500 502\n1\n-1 a.spc\n",
       1,
       {"Maximum of the mixed spectrum is not positive, can't normalise it."},
       ""},
      {"an integral that overflows is refused, not scaled by 0",
       "500 501\n1\n1 big.spc\n",
       1,
       {"Integral value of the spectrum: inf",
        "Integral value of the spectrum is out of range, can't scale the spectrum-file: big.spc"},
       ""},
      {"an infinite weight never reaches the file",
       "500 502\n1\ninf a.spc\n",
       1,
       {"Mixed spectrum is out of range, can't normalise it."},
       ""},
      // Each spike scales to -7.5e307 at 501; the third one takes the total past
      // the largest double, while the peak of a.spc stays finite.
      {"a sum that overflows to -inf never reaches the file",
       "500 502\n4\n1 a.spc\n-1.5e308 p.spc\n-1.5e308 p.spc\n-1.5e308 p.spc\n",
       1,
       {"Integral value of the spectrum: 2", "Scaling factor: -7.5e+307",
        "Mixed spectrum is out of range, can't normalise it."},
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // eff.dat reads 2 at 0 and at 600, so every component integrates to twice the sum of its
    // values on the grid times the step. n.spc gives −12, and big.spc gives 2e308 per point, which
    // overflows to inf.
    RunResult r = Korvane({{"eff.dat", "0 2\n600 2\n"},
                           {"a.spc", "500 1\n501 2\n502 3\n"},
                           {"c.spc", "500 3\n501 2\n502 1\n"},
                           {"d.spc", "500 0.00002\n501 1\n502 2\n"},
                           {"g.spc", "0.1 1\n0.7 1\n"},
                           {"n.spc", "500 -1\n501 -2\n502 -3\n"},
                           {"p.spc", "501 1\n"},
                           {"far.spc", "800 1\n801 1\n"},
                           {"big.spc", "500 1e308\n501 1e308\n"},
                           {"job.dat", Job(c.range_and_list)}});
    EXPECT_EQ(r.exit_code, c.exit_code);
    for (const auto &line : c.lines) EXPECT_THAT(r.stdout_lines, Contains(line));
    if (c.exit_code == 0) {
      EXPECT_EQ(r.files["out.spc"], "# test job\n# name MIX\n# wavelength[nm]     value[-]\n" + c.data);
    } else {
      EXPECT_EQ(r.files.count("out.spc"), 0u);
      ASSERT_GE(r.stdout_lines.size(), 2u);
      EXPECT_EQ(r.stdout_lines.back(), kPause);
      // On failure the case's last expected line must come just before the pause, so each of these
      // refusals ends the run.
      EXPECT_EQ(r.stdout_lines[r.stdout_lines.size() - 2], c.lines.back());
    }
  }
}

// A rising efficacy table that repeats 501 with a jump, components with unevenly
// spaced points and a 0.5 nm grid, worked out by hand:
//   grid          500   500.5  501  501.5  502
//   efficacy      1     1.5    2    4.5    5    (at 501 the first of its two entries)
//   a             2     3      2    1      0    (slope -2 from 500.5 to 502)
//   b             1     1      1    1      1
// a times efficacy sums to 15 and b's to 14; times the step 0.5 the integrals are
// 7.5 and 7, so weights 15 and 7 give the factors 2 and 1. The efficacy stays out
// of the mix: 2a + b = 5, 7, 5, 3, 1, divided by its peak 7.
TEST(KorvaneMix, SlopedEfficacyWeighsTheIntegralOnlyOnAHalfNanometreGrid) {
  RunResult r = Korvane({{"eff.dat", "500 1\n501 2\n501 4\n502 5\n"},
                         {"a.spc", "500 2\n500.5 3\n502 0\n"},
                         {"b.spc", "500 1\n502 1\n"},
                         {"job.dat", Job("500 502\n2\n15 a.spc\n7 b.spc\n")}});
  EXPECT_EQ(r.exit_code, 0);
  // The ten lines from the step summary to the pause, with the factors 2 and 1 that the hand
  // calculation above predicts.
  ASSERT_GE(r.stdout_lines.size(), 10u);
  EXPECT_THAT(
      std::vector<std::string>(r.stdout_lines.end() - 10, r.stdout_lines.end()),
      ElementsAre("Minimum lambda step found in a.spc: 0.5", "Reading spectrum-file: a.spc",
                  "Integral value of the spectrum: 7.5", "Scaling factor: 2", "Reading spectrum-file: b.spc",
                  "Integral value of the spectrum: 7", "Scaling factor: 1",
                  "Writing output spectrum-file: out.spc", "5 points successfully written", kPause));
  EXPECT_EQ(r.files["out.spc"],
            "# test job\n# name MIX\n# wavelength[nm]     value[-]\n"
            "500   0.714286\n500.5   1\n501   0.714286\n501.5   0.428571\n502   0.142857\n");
}

// a integrates to 2 and b to 2000 (efficacy 1, step 1), giving factors 1/2 and 1/2000. Both
// therefore scale to 0.5 at their own points, and normalising gives 1 at all four.
TEST(KorvaneMix, EqualWeightsGiveEqualShareWhateverTheLevelOfTheFile) {
  // b holds the same shape as a at a thousand times the level, shifted by one step.
  RunResult r = Korvane({{"eff.dat", "400 1\n600 1\n"},
                         {"a.spc", "500 1\n501 1\n"},
                         {"b.spc", "502 1000\n503 1000\n"},
                         {"job.dat", Job("500 503\n2\n1 a.spc\n1 b.spc\n")}});
  EXPECT_EQ(r.exit_code, 0);
  // Equal values at all four points show the share follows the weight, not the level in the file.
  EXPECT_THAT(r.files["out.spc"], HasSubstr("500   1\n501   1\n502   1\n503   1\n"));
}

TEST(KorvaneOutput, OutputThatCannotBeOpenedFailsAfterTheMixing) {
  // A folder that does not exist, an existing folder, and an empty name.
  for (const char *out : {"missing/out.spc", "folder", ""}) {
    SCOPED_TRACE(out);
    Files files = With(kWorkedInputs, "c\nMIX\n" + std::string(out) + "\neff.dat\n500 502\n1\n1 a.spc\n");
    // Added in every case, but only the "folder" case names it.
    files.push_back({"folder/", ""});
    RunResult r = Korvane(files);
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_GE(r.stdout_lines.size(), 4u);
    const std::vector<std::string> tail(r.stdout_lines.end() - 4, r.stdout_lines.end());
    // The mixing finishes, with its scaling factor printed, before the output is opened. An
    // unopenable output is reported with the same "Can't read" message used for inputs.
    EXPECT_THAT(tail,
                ElementsAre("Scaling factor: 0.0833333", "Writing output spectrum-file: " + std::string(out),
                            "Can't read the file: " + std::string(out), kPause));
  }
}

// A failed write fails the job, whether the first line fails (/dev/full) or one
// in the middle (a 2048-byte file-size limit, far below this file's size, with
// SIGXFSZ at its default action). The cut file is left where it is.
TEST(KorvaneOutput, FailedWriteFailsTheJob) {
  // 301 points from 400 to 700. full.dat is the same job with /dev/full as its output.
  Files files = {{"eff.dat", "0 1\n1000 1\n"},
                 {"c.spc", Points(400, 1, 301)},
                 {"job.dat", "c\nMIX\nout.spc\neff.dat\n400 700\n1\n1 c.spc\n"},
                 {"full.dat", "c\nMIX\n/dev/full\neff.dat\n400 700\n1\n1 c.spc\n"}};
  RunResult whole = Korvane(files);
  ASSERT_EQ(whole.exit_code, 0);
  const std::string written = whole.files["out.spc"];
  // The whole output must be longer than 2048 bytes for the size limit to cut it partway through.
  ASSERT_GT(written.size(), 2048u);

  struct Case {
    const char *what;
    std::string job, output;
    long long file_size_limit;
  } cases[] = {
      {"a device that is always full", "full.dat", "/dev/full", kNoFileSizeLimit},
      {"a file-size limit", "job.dat", "out.spc", 2048},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    // /dev/full needs no limit, since every write to it fails.
    options.file_size_limit = c.file_size_limit;
    RunResult r = RunProgram(PROGRAM_PATH, {c.job}, files, "", options);
    EXPECT_EQ(r.exit_code, 1);
    ASSERT_GE(r.stdout_lines.size(), 3u);
    const std::vector<std::string> tail(r.stdout_lines.end() - 3, r.stdout_lines.end());
    EXPECT_THAT(tail, ElementsAre("Writing output spectrum-file: " + c.output,
                                  "Can't write the file: " + c.output, kPause));
    // Only the size-limit case leaves a file to compare. Its contents equal the first 2048 bytes
    // of the whole run's output, so the lines before the cut were written in order.
    if (c.output == "out.spc") {
      EXPECT_EQ(r.files["out.spc"], written.substr(0, 2048));
    }
  }
}

// The output name is the single component, a.spc.
TEST(KorvaneOutput, OutputMayReplaceOneOfItsOwnInputs) {
  RunResult r = Korvane(With(kWorkedInputs, "c\nMIX\na.spc\neff.dat\n500 502\n1\n1 a.spc\n"));
  EXPECT_EQ(r.exit_code, 0);
  // a alone, normalised to 1/3, 2/3 and 1. This shows a.spc was read in full before being
  // replaced.
  EXPECT_EQ(r.files["a.spc"],
            "# c\n# name MIX\n# wavelength[nm]     value[-]\n500   0.333333\n501   0.666667\n502   1\n");
}

}  // namespace
