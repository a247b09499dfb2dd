// TORVEX: turns one spectrum into mean values over wavelength intervals of
// constant width, written as a spectrum file for the Noctara simulator.
//
// One run: copy the source's three header lines, read its wavelength/value
// pairs, check that the wavelengths ascend, then for every interval centre
// from the minimum wavelength upwards write the centre and the mean of the
// interpolated spectrum over that interval.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "files.h"
#include "process.h"
#include "keywait.h"

// Read by hand rather than with getline: the stream would swallow a failed
// allocation on a huge line as a read error and hand back a cut line. A line
// that is not there at all is copied as an empty one, and the '\r' of a CR LF
// file is no part of the line.
static void ReadHeaderLine(std::istream &source, std::string &line) {
  line.clear();
  std::streambuf *buffer = source.rdbuf();
  for (int c = buffer->sbumpc(); c != EOF && c != '\n'; c = buffer->sbumpc())
    line.push_back(static_cast<char>(c));
  if (!line.empty() && line.back() == '\r') line.pop_back();
}

// The spectrum's value at x: 0 outside the table, and the last value over the
// whole top interval, from the second-last wavelength up. The table ascends
// strictly, so a binary search finds the same first wavelength above x as a
// scan from the start would.
double InterpolateValue(double x, const std::vector<double> &wavelengths, const std::vector<double> &values) {
  const std::size_t n = wavelengths.size();
  if (x < wavelengths[0]) return 0;
  if (x > wavelengths[n - 1]) return 0;
  const std::size_t i = std::upper_bound(wavelengths.begin(), wavelengths.end(), x) - wavelengths.begin();
  if (i >= n - 1) return values[n - 1];
  const double value =
      (values[i] - values[i - 1]) / (wavelengths[i] - wavelengths[i - 1]) * (x - wavelengths[i - 1]) +
      values[i - 1];
  if (value < 0) std::cout << x << '\t' << "Negative value!!!!!!!!!!!" << std::endl;
  return value;
}

// Trapezoid mean over [a, b] with panels about as wide as the step h. Inner
// points are a + k * d afresh, not a running sum, and the sum runs lower end,
// inner points, upper end: the means must come out the same to the last bit.
double MeanIntegral(double a, double b, double h, const std::vector<double> &wavelengths,
                    const std::vector<double> &values) {
  if (a >= b) return 0;
  double sum = 0.5 * InterpolateValue(a, wavelengths, values);
  const double width = b - a;
  // Rounded to the nearest whole count; main refuses a width whose count
  // would not fit, the cap only keeps the conversion defined. An interval
  // narrower than half a step still gets one panel.
  const double ratio = width / h + 0.5;
  int panels = ratio >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ratio);
  if (panels < 1) panels = 1;
  const double d = width / panels;
  for (int k = 1; k < panels; ++k) sum = sum + InterpolateValue(a + k * d, wavelengths, values);
  sum = sum + 0.5 * InterpolateValue(b, wavelengths, values);
  const double integral = sum * d;
  if (integral < 0) std::cout << a << '\t' << b << '\t' << d << '\t' << "Negative value!!!" << std::endl;
  return integral / width;
}

// Header lines and the table grow without limit; running out of memory is
// reported, never a crash.
int main(int argc, char *argv[]) try {
  PrepareProcess("TORVEX");
  if (argc != 6) {
    std::cout << "Program TORVEX calculates mean integral values of the spectra in constant "
                 "wavelength intervals suitable for Noctara simulator."
              << std::endl;
    std::cout << "First 3 lines of the source file are taken as comments and are copied to "
                 "the output file without any change."
              << std::endl;
    std::cout << "Data in the source file have to be sorted ascending by the wavelength." << std::endl;
    std::cout << "Run:   TORVEX <wavelength_interval> <min_wavelength> <max_wavelength> "
                 "<source_spectrum_file> <output_spectrum_file>"
              << std::endl;
    std::cout << "Example:  TORVEX 5 350 780 <spc0.spc> <spc0avg.spc>" << std::endl;
    Pause();
    return 1;
  }
  const double interval = atof(argv[1]);
  const double lambdamin = atof(argv[2]);
  const double lambdamax = atof(argv[3]);
  const char *sourcepath = argv[4];
  const char *outputpath = argv[5];

  // A width that is no positive number, or one too small to move the centre,
  // would keep the interval loop going for ever.
  if (!std::isfinite(interval) || !(interval > 0)) {
    std::cout << "Wrong wavelength interval: " << argv[1] << std::endl;
    Pause();
    return 1;
  }
  if (!std::isfinite(lambdamin)) {
    std::cout << "Wrong wavelength: " << argv[2] << std::endl;
    Pause();
    return 1;
  }
  if (!std::isfinite(lambdamax)) {
    std::cout << "Wrong wavelength: " << argv[3] << std::endl;
    Pause();
    return 1;
  }
  const double half = interval * 0.5;
  const double bound = lambdamax + half;
  if (lambdamin <= bound && (lambdamin + interval == lambdamin || bound + interval == bound)) {
    std::cout << "Wrong wavelength interval: " << argv[1] << std::endl;
    Pause();
    return 1;
  }

  // A folder must fail like any source that cannot be opened.
  std::ifstream source;
  if (!IsFolder(sourcepath)) source.open(sourcepath);
  if (!source.is_open()) {
    std::cout << "Can't read the source file " << sourcepath << std::flush;
    return 1;
  }
  // Opening the output empties it, and a source named as its own output would be
  // lost before it is read; other names of one file (./a, links) count as well.
  if (SameFile(sourcepath, outputpath)) {
    std::cout << "Can't write to output file " << outputpath << ": it is the source file" << std::endl;
    source.close();
    return 1;
  }
  std::ofstream output(outputpath);
  if (!output.is_open()) {
    std::cout << "Can't write to output file " << outputpath << std::flush;
    source.close();
    return 1;
  }
  // Every line is flushed as it is written, so a full disk shows at the line it
  // hits. The cut file stays, as cp leaves one; the message and exit code say so.
  auto write_failed = [outputpath]() {
    std::cout << "Can't write to output file " << outputpath << std::endl;
    return 1;
  };

  std::string line;
  for (int i = 0; i < 3; ++i) {
    ReadHeaderLine(source, line);
    if (!(output << line << std::endl)) return write_failed();
    std::cout << line << std::endl;
  }

  // Pairs run across line ends: the numbers are taken two at a time until the
  // first text that is no number.
  std::vector<double> wavelengths, values;
  double wavelength, value;
  while (source >> wavelength >> value) {
    wavelengths.push_back(wavelength);
    values.push_back(value);
    std::cout << wavelength << '\t' << value << std::endl;
  }
  source.close();
  const std::size_t n = wavelengths.size();
  std::cout << "Source file contains " << n << " wavelengths" << std::endl;
  if (n < 2) {
    std::cout << sourcepath << ": at least two wavelengths are needed" << std::endl;
    Pause();
    return 1;
  }

  double minstep = 1e99;
  for (std::size_t i = 1; i < n; ++i) {
    const double d = wavelengths[i] - wavelengths[i - 1];
    if (d < minstep) minstep = d;
  }
  if (minstep < 0.001) {
    std::cout << sourcepath << ": wavelengts: the same value or reversed value found" << std::endl;
    Pause();
    return 1;
  }
  // The panel count of a mean is a 32-bit int.
  if (interval / minstep + 0.5 >= 2147483647.0) {
    std::cout << sourcepath << ": wavelength interval too wide for the smallest wavelength step" << std::endl;
    Pause();
    return 1;
  }

  // The centre is a running sum, not lambdamin + k * interval: the two differ
  // in the last bits, and at the bound that decides whether a centre is written.
  double centre = lambdamin;
  while (centre <= bound) {
    const double mean = MeanIntegral(centre - half, centre + half, minstep, wavelengths, values);
    // Values near the largest double overflow the sum; the simulator reads no inf or nan.
    if (!std::isfinite(mean)) {
      std::cout << sourcepath << ": the mean at " << centre << " is out of range" << std::endl;
      Pause();
      return 1;
    }
    if (!(output << centre << '\t' << mean << std::endl)) return write_failed();
    std::cout << centre << '\t' << mean << std::endl;
    const double next = centre + interval;
    // Rounding of huge wavelengths can stall the centre between the two ends.
    if (next == centre) {
      std::cout << "Wrong wavelength interval: " << argv[1] << std::endl;
      Pause();
      return 1;
    }
    centre = next;
  }
  output.close();
  if (output.fail()) return write_failed();
  Pause();
  return 0;
} catch (const std::bad_alloc &) {
  std::cout << "Not enough memory" << std::endl;
  return 1;
}
