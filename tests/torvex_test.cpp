// TORVEX from outside: a source spectrum and the three numbers go in; the
// console, the exit code and the averaged spectrum file come out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "program_runner.h"

using ::testing::EndsWith;

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef UNDER_ADDRESS_SANITIZER
#define UNDER_ADDRESS_SANITIZER 0
#endif

namespace {

const std::string kPrompt = "Press any key to continue . . .\n";
const std::string kHeader = "Sodium lamp, measured\nrelative units\nwavelength value\n";

// The table of the worked cases: 400, 410, 420, 430 nm with 1, 3, 5, 7, and
// the same with the values negated; their smallest step is 10.
const std::string kRising = "400 1\n410 3\n420 5\n430 7\n";
const std::string kFalling = "400 -1\n410 -3\n420 -5\n430 -7\n";

RunResult Torvex(const std::vector<std::string> &numbers, const std::string &source, Files others = {}) {
  std::vector<std::string> args = numbers;
  args.push_back("src.spc");
  args.push_back("out.spc");
  others.push_back({"src.spc", source});
  return RunProgram(PROGRAM_PATH, args, others);
}

TEST(Torvex, WrongArgumentCountShowsUsageAndTouchesNoFile) {
  const std::string usage =
      "Program TORVEX calculates mean integral values of the spectra in constant wavelength "
      "intervals suitable for Noctara simulator.\n"
      "First 3 lines of the source file are taken as comments and are copied to the output "
      "file without any change.\n"
      "Data in the source file have to be sorted ascending by the wavelength.\n"
      "Run:   TORVEX <wavelength_interval> <min_wavelength> <max_wavelength> "
      "<source_spectrum_file> <output_spectrum_file>\n"
      "Example:  TORVEX 5 350 780 <spc0.spc> <spc0avg.spc>\n";
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"5", "350", "780", "src.spc"},
      {"5", "350", "780", "src.spc", "out.spc", "extra"},
  };
  for (const auto &args : cases) {
    SCOPED_TRACE(std::to_string(args.size()) + " arguments");
    RunResult r =
        RunProgram(PROGRAM_PATH, args, {{"src.spc", kHeader + kRising}, {"out.spc", "old result\n"}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, usage + kPrompt);
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"src.spc", kHeader + kRising},
                                                           {"out.spc", "old result\n"}}));
  }
}

// A complete run: the console shows the header, the echo of every pair, the
// count and then each mean line exactly as the file gets it. An older, longer
// output file is replaced whole.
TEST(Torvex, CompleteRunCopiesHeaderEchoesPairsAndWritesMeans) {
  std::string older = kHeader;
  for (int w = 400; w <= 500; w += 5) older += std::to_string(w) + "\t9\n";
  RunResult r = Torvex({"10", "405", "425"}, kHeader + kRising, {{"out.spc", older}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kHeader +
                       "400\t1\n410\t3\n420\t5\n430\t7\n"
                       "Source file contains 4 wavelengths\n"
                       "405\t2\n415\t5\n425\t7\n" +
                       kPrompt);
  EXPECT_EQ(r.files["out.spc"], kHeader + "405\t2\n415\t5\n425\t7\n");
}

// Means without warnings: what the file holds after the header is also what
// the console shows last, before the prompt.
TEST(Torvex, MeansOfTheInterpolatedSpectrum) {
  struct Case {
    const char *what;
    std::string data;
    std::vector<std::string> numbers;
    std::string lines;
  };
  const Case cases[] = {
      {"one panel is the mean of its two ends; outside the table counts as 0; the top "
       "interval gives the last value",
       kRising,
       {"10", "395", "445"},
       "395\t0.5\n405\t2\n415\t5\n425\t7\n435\t3.5\n445\t0\n"},
      {"two panels also sample the middle", kRising, {"20", "410", "410"}, "410\t3.5\n"},
      {"an interval inside the top interval", kRising, {"10", "420", "420"}, "420\t5.5\n"},
      {"a centre equal to the maximum plus half an interval is written; arguments that only "
       "begin with a number count as that number",
       kRising,
       {"10nm", " 400", "405x"},
       "400\t1\n410\t3\n"},
      {"a table of two points gives its second value all the way",
       "400 1\n410 3\n",
       {"10", "395", "415"},
       "395\t1.5\n405\t3\n415\t1.5\n"},
      {"panels as fine as the smallest step, up to the last wavelength and beyond",
       "777 1\n777.5 2\n778 3\n778.5 4\n779 5\n779.5 6\n780 7\n",
       {"5", "780", "780"},
       "780\t2.7\n"},
      {"neighbours exactly a thousandth apart pass the order test",
       "0 1\n0.001 2\n",
       {"0.001", "0.0005", "0.0005"},
       "0.0005\t2\n"},
      // 0.2 plus seven times 0.1 stays just below 0.9, while 0.2 + 7 * 0.1 lies
      // above the bound 0.85 + 0.05: only a running sum writes the last centre.
      {"centres are a running sum",
       "0 1\n1 1\n",
       {"0.1", "0.2", "0.85"},
       "0.2\t1\n0.3\t1\n0.4\t1\n0.5\t1\n0.6\t1\n0.7\t1\n0.8\t1\n0.9\t1\n"},
      // Of the samples 399.5 + k * 0.1 two land on [400.3, 400.4], where the
      // table gives 1; adding 0.1 up step by step misses one of them.
      {"inner points are computed afresh", "400.2 0\n400.3 0\n400.4 1\n", {"1", "400", "400"}, "400\t0.2\n"},
      // Over [0, 3] with one-wide panels: 1e17 / 2 + 3 + 3 stays 5e16, as 3 is below
      // half the spacing of doubles there, and the upper end -1e17 / 2 cancels it.
      // Adding the inner points first would keep 8 of their 6 and give 8 / 3.
      {"the trapezoid sums the lower end, the inner points, then the upper end",
       "0 1e17\n1 3\n2 3\n3 -1e17\n4 -1e17\n",
       {"3", "1.5", "1.5"},
       "1.5\t0\n"},
      {"a minimum above the maximum plus half an interval gives no line", kRising, {"10", "500", "400"}, ""},
      {"no centre, so no refusal of a width too small to move 1e20", "0 1\n1 1\n", {"1", "1e20", "0"}, ""},
      {"the widest interval whose panel count fits is accepted",
       "0 1\n1 1\n",
       {"2147483646", "1e10", "0"},
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Torvex(c.numbers, kHeader + c.data);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.out, EndsWith(" wavelengths\n" + c.lines + kPrompt));
    EXPECT_EQ(r.files["out.spc"], kHeader + c.lines);
  }
}

// Negative values show where the spectrum was sampled and how wide a panel
// was: every negative interpolated sample and every negative integral leaves
// a warning line before the interval's own line, on the console only.
TEST(Torvex, NegativeValuesAreReportedAndKept) {
  struct Case {
    const char *what;
    std::vector<std::string> numbers;
    std::string console;
    std::string lines;
  };
  const Case cases[] = {
      {"two samples and the integral",
       {"10", "405", "405"},
       "400\tNegative value!!!!!!!!!!!\n"
       "410\tNegative value!!!!!!!!!!!\n"
       "400\t410\t10\tNegative value!!!\n"
       "405\t-2\n",
       "405\t-2\n"},
      {"the top interval's last value is not reported",
       {"10", "425", "425"},
       "420\t430\t10\tNegative value!!!\n"
       "425\t-7\n",
       "425\t-7\n"},
      {"width/step 0.5 gives one panel",
       {"5", "402.5", "402.5"},
       "400\tNegative value!!!!!!!!!!!\n"
       "405\tNegative value!!!!!!!!!!!\n"
       "400\t405\t5\tNegative value!!!\n"
       "402.5\t-1.5\n",
       "402.5\t-1.5\n"},
      {"width/step 1.49 gives one panel",
       {"14.9", "410", "410"},
       "402.55\tNegative value!!!!!!!!!!!\n"
       "417.45\tNegative value!!!!!!!!!!!\n"
       "402.55\t417.45\t14.9\tNegative value!!!\n"
       "410\t-3\n",
       "410\t-3\n"},
      {"width/step 1.5 gives two panels",
       {"15", "410", "410"},
       "402.5\tNegative value!!!!!!!!!!!\n"
       "410\tNegative value!!!!!!!!!!!\n"
       "417.5\tNegative value!!!!!!!!!!!\n"
       "402.5\t417.5\t7.5\tNegative value!!!\n"
       "410\t-3\n",
       "410\t-3\n"},
      {"width/step 2.5 gives three panels; 425 lies in the top interval",
       {"25", "412.5", "412.5"},
       "400\tNegative value!!!!!!!!!!!\n"
       "408.333\tNegative value!!!!!!!!!!!\n"
       "416.667\tNegative value!!!!!!!!!!!\n"
       "400\t425\t8.33333\tNegative value!!!\n"
       "412.5\t-3.66667\n",
       "412.5\t-3.66667\n"},
      {"an interval narrower than half a step still gets one panel",
       {"4", "405", "405"},
       "403\tNegative value!!!!!!!!!!!\n"
       "407\tNegative value!!!!!!!!!!!\n"
       "403\t407\t4\tNegative value!!!\n"
       "405\t-2\n",
       "405\t-2\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Torvex(c.numbers, kHeader + kFalling);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.out, EndsWith("Source file contains 4 wavelengths\n" + c.console + kPrompt));
    EXPECT_EQ(r.files["out.spc"], kHeader + c.lines);
  }
}

TEST(Torvex, UsageExampleCoversTheVisibleRange) {
  std::string source = kHeader;
  for (int w = 340; w <= 790; w += 5) source += std::to_string(w) + " 2\n";
  RunResult r = Torvex({"5", "350", "780"}, source);
  EXPECT_EQ(r.exit_code, 0);
  std::string lines;
  for (int c = 350; c <= 780; c += 5) lines += std::to_string(c) + "\t2\n";
  EXPECT_EQ(r.files["out.spc"], kHeader + lines);  // 87 centres; 785 lies beyond 782.5
  EXPECT_THAT(r.out, EndsWith("Source file contains 91 wavelengths\n" + lines + kPrompt));
}

// The data are one stream of numbers taken two at a time; lines mean nothing
// to it, and the first text that is no number ends it without a word.
TEST(Torvex, ReadingTheSource) {
  struct Case {
    const char *what;
    std::string source;
    std::string header;  // the first three lines, copied
    std::string echo;    // the pairs as read, and the count
    std::string mean;    // over [400, 410]
  };
  const Case cases[] = {
      {"pairs run across line ends; the last line needs no line end",
       kHeader + "400 1 410\n3\n\n  420\t5 430 7", kHeader,
       "400\t1\n410\t3\n420\t5\n430\t7\nSource file contains 4 wavelengths\n", "405\t2\n"},
      {"a comment line ends the data", kHeader + "400 1\n410 3\n# lamp off\n420 5\n430 7\n", kHeader,
       "400\t1\n410\t3\nSource file contains 2 wavelengths\n", "405\t3\n"},
      {"a decimal comma ends the data", kHeader + "400 1\n410 3\n420 5,5\n430 7\n", kHeader,
       "400\t1\n410\t3\n420\t5\nSource file contains 3 wavelengths\n", "405\t3\n"},
      {"a wavelength without its value is dropped", kHeader + "400 1\n410 3\n420\n", kHeader,
       "400\t1\n410\t3\nSource file contains 2 wavelengths\n", "405\t3\n"},
      {"the first data line of a source with two comment lines is the third header line",
       "lamp\nunits\n390 9\n400 1\n410 3\n", "lamp\nunits\n390 9\n",
       "400\t1\n410\t3\nSource file contains 2 wavelengths\n", "405\t3\n"},
      {"echo in six significant digits", kHeader + "400 1.23456789\n410 3e+00\n", kHeader,
       "400\t1.23457\n410\t3\nSource file contains 2 wavelengths\n", "405\t3\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Torvex({"10", "405", "405"}, c.source);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, c.header + c.echo + c.mean + kPrompt);
    EXPECT_EQ(r.files["out.spc"], c.header + c.mean);
  }
}

TEST(Torvex, CrLfSourceGivesWhatTheLfSourceGives) {
  const std::string lf = kHeader + kRising;
  std::string crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  RunResult plain = Torvex({"10", "395", "445"}, lf);
  RunResult dos = Torvex({"10", "395", "445"}, crlf);
  EXPECT_EQ(dos.exit_code, 0);
  EXPECT_EQ(dos.out, plain.out);
  EXPECT_EQ(dos.files["out.spc"], plain.files["out.spc"]);
  EXPECT_THAT(dos.files["out.spc"], ::testing::StartsWith(kHeader));
}

// After the header, a run that cannot average stops with its message, the
// prompt and exit code 1; the output file keeps only the header lines.
TEST(Torvex, SourcesThatCannotBeAveraged) {
  struct Case {
    const char *what;
    std::string source;
    std::string numbers;  // the first argument; 350 and 780 follow
    std::string console;  // before the prompt
    std::string file;
  };
  const std::string order = "src.spc: wavelengts: the same value or reversed value found\n";
  const std::string few = "src.spc: at least two wavelengths are needed\n";
  const Case cases[] = {
      {"equal wavelengths", kHeader + "400 1\n400 2\n", "5",
       kHeader + "400\t1\n400\t2\nSource file contains 2 wavelengths\n" + order, kHeader},
      {"a falling wavelength", kHeader + "410 1\n400 2\n420 3\n", "5",
       kHeader + "410\t1\n400\t2\n420\t3\nSource file contains 3 wavelengths\n" + order, kHeader},
      {"1 and 1.001 lie just below a thousandth apart", kHeader + "1 1\n1.001 2\n", "5",
       kHeader + "1\t1\n1.001\t2\nSource file contains 2 wavelengths\n" + order, kHeader},
      {"three numbers on a line shift the pairing", kHeader + "350 1 2\n355 3\n", "5",
       kHeader + "350\t1\n2\t355\nSource file contains 2 wavelengths\n" + order, kHeader},
      {"header only", kHeader, "5", kHeader + "Source file contains 0 wavelengths\n" + few, kHeader},
      {"one pair", kHeader + "400 1\n", "5", kHeader + "400\t1\nSource file contains 1 wavelengths\n" + few,
       kHeader},
      {"data that begin with text", kHeader + "n/a\n400 1\n410 3\n", "5",
       kHeader + "Source file contains 0 wavelengths\n" + few, kHeader},
      {"an empty source has three empty header lines", "", "5",
       "\n\n\nSource file contains 0 wavelengths\n" + few, "\n\n\n"},
      {"missing header lines are copied empty", "lamp", "5",
       "lamp\n\n\nSource file contains 0 wavelengths\n" + few, "lamp\n\n\n"},
      {"an interval too wide for a 32-bit panel count", kHeader + "0 1\n1 1\n", "2147483646.5",
       kHeader + "0\t1\n1\t1\nSource file contains 2 wavelengths\n"
                 "src.spc: wavelength interval too wide for the smallest wavelength step\n",
       kHeader},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = Torvex({c.numbers, "350", "780"}, c.source);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.console + kPrompt);
    EXPECT_EQ(r.files["out.spc"], c.file);
  }
}

// Values near the largest double overflow the trapezoid sum. A mean that is no
// finite number stops the run at its centre, with the prompt and exit code 1;
// the header and the means before it stay in the file.
TEST(Torvex, MeansNearTheLargestDouble) {
  struct Case {
    const char *what;
    std::string data;
    std::vector<std::string> numbers;
    std::string console;  // after the header, before the prompt
    std::string lines;    // after the header
    int exit_code;
  };
  const Case cases[] = {
      // Over [400, 410] the sum is 0.5 * 1 + 0.5 * 1.5e308; ten times that is inf.
      {"an infinite mean after a finite one",
       "400 1\n410 1.5e308\n420 1.5e308\n",
       {"10", "395", "425"},
       "400\t1\n410\t1.5e+308\n420\t1.5e+308\nSource file contains 3 wavelengths\n"
       "395\t0.5\n"
       "s.spc: the mean at 405 is out of range\n",
       "395\t0.5\n",
       1},
      // At 400 the slope (1.5e308 + 1.5e308) / 10 is inf, and inf times the distance 0 is nan.
      {"a mean that is not a number",
       "400 -1.5e308\n410 1.5e308\n420 1\n",
       {"10", "405", "415"},
       "400\t-1.5e+308\n410\t1.5e+308\n420\t1\nSource file contains 3 wavelengths\n"
       "s.spc: the mean at 405 is out of range\n",
       "",
       1},
      // Two points give the second value all the way: the sum 3e306 and the
      // integral 3e307 stay finite.
      {"a huge finite mean is written",
       "400 1e306\n410 3e306\n",
       {"10", "405", "405"},
       "400\t1e+306\n410\t3e+306\nSource file contains 2 wavelengths\n"
       "405\t3e+306\n",
       "405\t3e+306\n",
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.numbers;
    args.push_back("s.spc");
    args.push_back("out.spc");
    RunResult r = RunProgram(PROGRAM_PATH, args, {{"s.spc", kHeader + c.data}});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, kHeader + c.console + kPrompt);
    EXPECT_EQ(r.files["out.spc"], kHeader + c.lines);
  }
}

// Numbers that would leave the interval loop without an end are refused
// before either file is opened.
TEST(Torvex, WrongNumbersAreRefusedBeforeAnyFileIsOpened) {
  struct Case {
    std::vector<std::string> numbers;
    std::string message;
  };
  const Case cases[] = {
      {{"0", "350", "780"}, "Wrong wavelength interval: 0"},
      {{"abc", "350", "780"}, "Wrong wavelength interval: abc"},
      {{"-5", "350", "780"}, "Wrong wavelength interval: -5"},
      {{"inf", "350", "780"}, "Wrong wavelength interval: inf"},
      {{"nan", "350", "780"}, "Wrong wavelength interval: nan"},
      {{"5", "nan", "inf"}, "Wrong wavelength: nan"},
      {{"5", "350", "-inf"}, "Wrong wavelength: -inf"},
      {{"1e-20", "400", "500"}, "Wrong wavelength interval: 1e-20"},  // the centre stalls at once
      {{"1", "0", "1e20"}, "Wrong wavelength interval: 1"},           // it would stall below the bound
      {{"1", "-1e20", "0"}, "Wrong wavelength interval: 1"},          // the first centre stalls
      {{"0", "500", "400"}, "Wrong wavelength interval: 0"},          // no centre, yet no width either
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.numbers[0] + " " + c.numbers[1] + " " + c.numbers[2]);
    RunResult r = Torvex(c.numbers, kHeader + kRising);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.message + "\n" + kPrompt);
    EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"src.spc", kHeader + kRising}}));
  }
}

// Beyond 2^53 adding 1 rounds to even: from ...994 the centre moves to ...996
// and then stays there, although neither end stalls.
TEST(Torvex, CentreThatStopsMovingEndsTheRun) {
  RunResult r = Torvex({"1", "9007199254740994", "9007199254740998"}, kHeader + kRising);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, EndsWith("Source file contains 4 wavelengths\n"
                              "9.0072e+15\t0\n9.0072e+15\t0\n"
                              "Wrong wavelength interval: 1\n" +
                              kPrompt));
  EXPECT_EQ(r.files["out.spc"], kHeader + "9.0072e+15\t0\n9.0072e+15\t0\n");
}

// An open failure prints its message without a line end and ends at once,
// without the prompt; an existing output file stays as it was.
TEST(Torvex, FilesThatCannotBeOpened) {
  struct Case {
    const char *what;
    Files files;
    std::string source, output, message;
  };
  const Case cases[] = {
      {"missing source",
       {{"out.spc", "old\n"}},
       "missing.spc",
       "out.spc",
       "Can't read the source file missing.spc"},
      {"source is a folder",
       {{"spectra/", ""}, {"out.spc", "old\n"}},
       "spectra",
       "out.spc",
       "Can't read the source file spectra"},
      {"output in a missing folder",
       {{"src.spc", kHeader + kRising}},
       "src.spc",
       "nodir/out.spc",
       "Can't write to output file nodir/out.spc"},
      {"output is a folder",
       {{"src.spc", kHeader + kRising}, {"results/", ""}},
       "src.spc",
       "results",
       "Can't write to output file results"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = RunProgram(PROGRAM_PATH, {"5", "350", "780", c.source, c.output}, c.files);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, c.message);
    std::map<std::string, std::string> before;
    for (const auto &[name, content] : c.files)
      if (name.back() != '/') before[name] = content;
    EXPECT_EQ(r.files, before);
  }
}

// Opening the output would empty the source before it is read, whatever name the
// output gives the same file; nothing is created or changed.
TEST(Torvex, SourceNamedAsItsOutputIsRefused) {
  for (const std::string output : {"src.spc", "./src.spc", "d/../src.spc", "link.spc"}) {
    SCOPED_TRACE(output);
    RunResult r = RunProgram(
        "/bin/sh",
        {"-c", "ln -s src.spc link.spc && exec \"$0\" 10 405 425 src.spc \"$1\"", PROGRAM_PATH, output},
        {{"src.spc", kHeader + kRising}, {"d/", ""}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Can't write to output file " + output + ": it is the source file\n");
    EXPECT_EQ(r.files,
              (std::map<std::string, std::string>{{"src.spc", kHeader + kRising}}));  // links not listed
  }
}

// A write that fails is reported like an output that cannot be opened, with a
// line end; there is no prompt and the exit code is 1.
TEST(Torvex, FailedWriteEndsTheRun) {
  RunResult r = RunProgram(PROGRAM_PATH, {"10", "405", "425", "src.spc", "/dev/full"},
                           {{"src.spc", kHeader + kRising}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Can't write to output file /dev/full\n");
}

// A write past the file-size limit (ulimit -f) fails like any other: the file
// keeps the first 2048 bytes of the whole run's, cut inside a mean line, and
// the console echoes exactly the means that reached it whole.
TEST(Torvex, FileSizeLimitFailsTheWriteThatCrossesIt) {
  std::string source = kHeader, pairs;
  for (int w = 400; w < 800; ++w) {
    const std::string value = std::to_string(w % 7);
    source += std::to_string(w) + " " + value + "\n";
    pairs += std::to_string(w) + "\t" + value + "\n";
  }
  const std::vector<std::string> args = {"1", "400", "799", "src.spc", "out.spc"};
  RunResult whole = RunProgram(PROGRAM_PATH, args, {{"src.spc", source}});
  ASSERT_EQ(whole.exit_code, 0);
  ASSERT_GT(whole.files["out.spc"].size(), 2048u);

  RunOptions limited;
  limited.file_size_limit = 2048;
  RunResult r = RunProgram(PROGRAM_PATH, args, {{"src.spc", source}}, "", limited);
  EXPECT_EQ(r.exit_code, 1);
  const std::string cut = r.files["out.spc"];
  ASSERT_EQ(cut, whole.files["out.spc"].substr(0, 2048));
  const std::string whole_means = cut.substr(kHeader.size(), cut.rfind('\n') + 1 - kHeader.size());
  EXPECT_EQ(r.out, kHeader + pairs + "Source file contains 400 wavelengths\n" + whole_means +
                       "Can't write to output file out.spc\n");
}

// A header line of 32 MB under a 20 MB address-space limit.
TEST(Torvex, RunningOutOfMemoryIsReported) {
#if UNDER_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer cannot start under an address-space limit";
#endif
  const std::string script =
      "head -c 32000000 /dev/zero | tr '\\0' x > big.spc || exit 99\n"
      "(ulimit -v 20000 && exec \"$0\" 5 350 780 big.spc out.spc)\n"
      "status=$?\n"
      "rm -f big.spc\n"
      "exit $status\n";
  RunResult r = RunProgram("/bin/sh", {"-c", script, PROGRAM_PATH});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Not enough memory\n");
}

}  // namespace
