// korvane: mixes weighted lamp spectra into one spectrum with a peak of 1.
//
// One run serves one mixing job: read the job file, load the luminous efficacy
// table, find the finest wavelength step of the components, then lay one common
// grid, scale every component so that its efficacy-weighted integral equals its
// weight, add them up, normalise the sum to a peak of 1 and write it.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "files.h"
#include "process.h"
#include "keywait.h"

// Limits fixed at build time; the messages that refuse larger inputs name them.
const int MAXPOINTS = 2000;
const int MAXSPECTRA = 20;

// Job parameters and tables, filled once per run by the steps below, in order.
std::string jobfile;  // held whole: a long path must still open
char comment[256];
char specname[256];
char outfile[256];
char efffile[256];
double lambdamin, lambdamax;
int nspectra;
double weight[MAXSPECTRA];
char specfile[MAXSPECTRA][256];
double lambdastep;
int npoints;
double outlambda[MAXPOINTS], outvalue[MAXPOINTS];
double speclambda[MAXPOINTS], specvalue[MAXPOINTS];
int nspecpoints;
double efflambda[MAXPOINTS], effvalue[MAXPOINTS];
int neffpoints;
double integral;

// The closing key wait (Pause) and the tests of file names are platform code:
// they live in one small library that the programs link, so this file keeps to
// the steps.

// A folder opens here as an empty stream; the user meant a file, so a folder
// counts as a file that cannot be read.
static bool OpenInput(std::ifstream &in, const char *name) {
  if (IsFolder(name)) return false;
  in.open(name);
  return in.is_open();
}

// Reads one job-file line into a 256-character buffer; once the file has ended,
// every further line reads as empty. A line longer than 254 characters gives
// false: cut, it could name another existing file and mix that one silently.
static bool ReadJobLine(std::istream &in, char *line) {
  std::string text;
  line[0] = '\0';
  if (!in || !std::getline(in, text)) return true;
  if (!text.empty() && text.back() == '\r') text.pop_back();  // CR LF files read as LF ones
  if (text.size() > 254) return false;
  std::memcpy(line, text.c_str(), text.size() + 1);
  return true;
}

static int WrongStructure() {
  std::cout << "Wrong structure of the file: " << jobfile << std::endl;
  return 1;
}

// The data-line rule shared by every spectrum reader: a line holding '#' is a
// comment wherever it stands; any other line is a data point when it begins with
// two numbers, and is skipped otherwise. Data lines may be of any length.
static bool NextDataPoint(std::istream &in, double &x, double &y) {
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('#') != std::string::npos) continue;
    std::istringstream fields(line);
    if (fields >> x >> y) return true;
  }
  return false;
}

static void PointLimitMessage() {
  std::cout << "Number of spectra points is out of limit. Recompile program with increased value of "
               "MAXPOINTS-constant."
            << std::endl;
}

int ReadJobFile() {
  std::ifstream in;
  if (!OpenInput(in, jobfile.c_str())) {
    std::cout << "Can't read the file: " << jobfile << std::endl;
    return 1;
  }
  std::cout << "Reading the file: " << jobfile << std::endl;

  char line[256];
  // Only the leading lines may be comments; from the job comment on, '#' is text.
  while (!in.eof()) {
    if (!ReadJobLine(in, line)) return WrongStructure();
    if (!std::strchr(line, '#')) break;
  }
  std::strcpy(comment, line);
  if (!ReadJobLine(in, specname) || !ReadJobLine(in, outfile) || !ReadJobLine(in, efffile))
    return WrongStructure();

  if (!ReadJobLine(in, line)) return WrongStructure();
  std::istringstream range(line);
  if (!(range >> lambdamin >> lambdamax)) return WrongStructure();
  if (!ReadJobLine(in, line)) return WrongStructure();
  std::istringstream count(line);
  if (!(count >> nspectra)) return WrongStructure();
  if (nspectra > MAXSPECTRA) {
    std::cout << "Number of spectra is out of limit. Recompile program with increased value of "
                 "MAXSPECTRA-constant."
              << std::endl;
    return 1;
  }
  // A line without a weight or a name leaves the zero start values in place;
  // the step search then refuses the empty name.
  for (int k = 0; k < nspectra; k++) {
    if (!ReadJobLine(in, line)) return WrongStructure();
    std::sscanf(line, "%lf%255s", &weight[k], specfile[k]);
  }

  std::cout << "Parameters read:" << std::endl;
  std::cout << comment << std::endl;
  std::cout << specname << std::endl;
  std::cout << outfile << std::endl;
  std::cout << efffile << std::endl;
  std::cout << lambdamin << " " << lambdamax << std::endl;
  for (int k = 0; k < nspectra; k++) std::cout << weight[k] << "\t" << specfile[k] << std::endl;
  return 0;
}

// Loads a whole spectrum table; its count changes only when the file was read
// to its end, so a refused file leaves the count of the table as it stood.
static int ReadTable(const char *name, double *lambdas, double *values, int &points) {
  std::ifstream in;
  if (!OpenInput(in, name)) {
    std::cout << "Can't read the file: " << name << std::endl;
    return 1;
  }
  int count = 0;
  double x, y;
  while (NextDataPoint(in, x, y)) {
    lambdas[count] = x;
    values[count] = y;
    // One entry stays free: a table is refused at its 2000th point, not after it.
    if (++count == MAXPOINTS) {
      PointLimitMessage();
      return 1;
    }
  }
  points = count;
  return 0;
}

int ReadEfficacyFile() {
  std::cout << "Reading efficacy-file: " << efffile << std::endl;
  if (ReadTable(efffile, efflambda, effvalue, neffpoints) > 0) return 1;
  std::cout << "Number of points read: " << neffpoints << std::endl;
  return 0;
}

int ReadSpectrum(int k) {
  std::cout << "Reading spectrum-file: " << specfile[k] << std::endl;
  return ReadTable(specfile[k], speclambda, specvalue, nspecpoints);
}

// The first wavelength of each file counts as a step from 0, and a repeated or
// falling wavelength gives a step of 0 or less: both end in the refusal below,
// which is the only order check the components get.
int FindMinimumStep() {
  lambdastep = 1000.0;
  std::string minfile = "(none)";
  for (int k = 0; k < nspectra; k++) {
    std::cout << "Analysing spectrum-file: " << specfile[k] << std::endl;
    std::ifstream in;
    if (!OpenInput(in, specfile[k])) {
      std::cout << "Can't read the file: " << specfile[k] << std::endl;
      return 1;
    }
    double previous = 0.0;
    int remaining = MAXPOINTS;
    double x, y;
    while (NextDataPoint(in, x, y)) {
      double step = x - previous;
      if (lambdastep > step) {
        lambdastep = step;
        minfile = specfile[k];
      }
      if (--remaining == 0) {
        PointLimitMessage();
        return 1;
      }
      previous = x;
    }
  }
  std::cout << "Minimum lambda step found in " << minfile << ": " << lambdastep << std::endl;
  if (lambdastep <= 0) {
    std::cout << "Errorneous value of the lambda step, exitting..." << std::endl;
    return 1;
  }
  // A grid of q steps holds q + 1 points, so q must stay below MAXPOINTS.
  if ((lambdamax - lambdamin) / lambdastep >= 2000.0) {
    std::cout << "Number of output spectra points is out of limit. Recompile program with increased "
                 "value of MAXPOINTS-constant."
              << std::endl;
    return 1;
  }
  return 0;
}

// Every line is flushed as it is written, so a full disk shows at the line it
// hits; the file is closed before the count is reported, so that a failed close
// is reported instead. The cut file stays, as cp leaves one.
int WriteSpectrum() {
  std::cout << "Writing output spectrum-file: " << outfile << std::endl;
  std::ofstream out(outfile, std::ios::out | std::ios::trunc);
  if (!out) {
    std::cout << "Can't read the file: " << outfile << std::endl;
    return 1;
  }
  bool written = (out << "# " << comment << std::endl) && (out << "# name " << specname << std::endl) &&
                 (out << "# wavelength[nm]     value[-]" << std::endl);
  for (int j = 0; written && j < npoints; j++)
    written = static_cast<bool>(out << outlambda[j] << "   " << outvalue[j] << std::endl);
  if (written) {
    out.close();
    written = !out.fail();
  }
  if (!written) {
    std::cout << "Can't write the file: " << outfile << std::endl;
    return 1;
  }
  std::cout << npoints << " points successfully written" << std::endl;
  return 0;
}

// Linear interpolation with no extrapolation: 0 outside the table, the stored
// value at its two ends. The scan always starts at the first entry, so a table
// in any order (the efficacy file's is never checked) still gives a defined value.
double Interpolate(double x, const double *xs, const double *ys, int n) {
  if (n < 1) return 0.0;
  if (xs[0] > x) return 0.0;
  if (x > xs[n - 1]) return 0.0;
  if (x == xs[0]) return ys[0];
  if (x == xs[n - 1]) return ys[n - 1];
  int i = 1;
  while (xs[i] < x) i++;
  return ys[i - 1] + (ys[i] - ys[i - 1]) / (xs[i] - xs[i - 1]) * (x - xs[i - 1]);
}

// Rectangle rule on the output grid: the addition in MixSpectra uses the same
// grid and interpolation, so a scaled component's integral is exactly its weight.
int IntegrateSpectrum() {
  double sum = 0.0;
  for (int j = 0; j < npoints; j++) {
    double x = outlambda[j];
    sum +=
        Interpolate(x, speclambda, specvalue, nspecpoints) * Interpolate(x, efflambda, effvalue, neffpoints);
  }
  integral = sum * lambdastep;
  std::cout << "Integral value of the spectrum: " << integral << std::endl;
  return 0;
}

int MixSpectra() {
  // Repeated addition, not lambdamin + j * lambdastep; the count guard keeps the
  // tables safe where rounding would let one more sum stay below lambdamax.
  double lambda = lambdamin;
  int j = 0;
  while (lambda <= lambdamax && j < MAXPOINTS) {
    outlambda[j] = lambda;
    outvalue[j] = 0.0;
    j++;
    lambda += lambdastep;
  }
  npoints = j;

  for (int k = 0; k < nspectra; k++) {
    if (ReadSpectrum(k) > 0) return 1;
    IntegrateSpectrum();
    // An integral that overflowed would give a factor of 0 and drop the
    // component from the mix without a word.
    if (!std::isfinite(integral)) {
      std::cout << "Integral value of the spectrum is out of range, can't scale the spectrum-file: "
                << specfile[k] << std::endl;
      return 1;
    }
    if (integral == 0.0) {
      std::cout << "Integral value of the spectrum is zero, can't scale the spectrum-file: " << specfile[k]
                << std::endl;
      return 1;
    }
    double factor = weight[k] / integral;
    std::cout << "Scaling factor: " << factor << std::endl;
    for (j = 0; j < npoints; j++)
      outvalue[j] += Interpolate(outlambda[j], speclambda, specvalue, nspecpoints) * factor;
  }

  double peak = 0.0;
  for (j = 0; j < npoints; j++)
    if (outvalue[j] > peak) peak = outvalue[j];
  if (!(peak > 0.0)) {
    std::cout << "Maximum of the mixed spectrum is not positive, can't normalise it." << std::endl;
    return 1;
  }
  for (j = 0; j < npoints; j++) outvalue[j] /= peak;
  // The simulator cannot read inf or nan: an overflow anywhere in the sums
  // (huge weights or values) fails the job instead of reaching the file.
  for (j = 0; j < npoints; j++) {
    if (!std::isfinite(outvalue[j])) {
      std::cout << "Mixed spectrum is out of range, can't normalise it." << std::endl;
      return 1;
    }
  }
  return WriteSpectrum() > 0 ? 1 : 0;
}

static void Usage() {
  static const char *const lines[] = {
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
  };
  for (const char *line : lines) std::cout << line << std::endl;
}

int main(int argc, char *argv[]) {
  PrepareProcess("korvane");
  if (argc != 2) {
    Usage();
    Pause();
    return 1;
  }
  jobfile = argv[1];
  if (ReadJobFile() > 0 || ReadEfficacyFile() > 0 || FindMinimumStep() > 0 || MixSpectra() > 0) {
    Pause();
    return 1;
  }
  Pause();
  return 0;
}
