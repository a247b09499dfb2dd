#!/usr/bin/env bash
# Runs the Windows programs under Wine and the native programs on the same
# inputs, each build in a fresh folder of its own, and fails on any difference
# in what a user gets: standard output and error, exit code, and the files in
# the folder afterwards. Two differences are the platform's and are allowed:
# Windows text mode ends lines in CR LF (required of everything the Windows
# build prints and writes), and a Windows C runtime may print three exponent
# digits (1e-005 for 1e-05). A few rows run the Windows build alone, on what
# only Windows takes for another name of a file (other letter case, '\').
#
# Wine runs under a UTF-8 locale, so that file names with letters such as š and
# Ž reach the programs as Windows hands them over: in the ANSI code page, 1252
# here. What the Windows programs print is read in that code page.
#
# compare.sh WINE WINEPREFIX EXAMPLES WORKDIR \
#            NATIVE_KORVANE NATIVE_TORVEX NATIVE_MARELOK \
#            WINDOWS_KORVANE WINDOWS_TORVEX WINDOWS_MARELOK
set -u

wine=$1
examples=$3
workdir=$4
declare -A native=([korvane]=$5 [TORVEX]=$6 [marelok]=$7)
declare -A windows=([korvane]=$8 [TORVEX]=$9 [marelok]=${10})

# Wine keeps everything in the prefix under the build tree: no debug chatter, no
# Mono or Gecko installer, no menu entries or file associations in the home
# folder, and no window, since the programs are console programs.
export WINEPREFIX=$2
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
wine_locale=(env LC_ALL=C.UTF-8 LANG=C.UTF-8)

rm -rf "$workdir"
mkdir -p "$workdir"

# A new prefix takes seconds to set up; done once here, so that every program
# run below can have the same short timeout.
if ! timeout 300 "${wine_locale[@]}" "$wine" wineboot --init </dev/null >"$workdir/wineboot.log" 2>&1; then
  echo "Wine could not set up $WINEPREFIX:"
  cat "$workdir/wineboot.log"
  exit 1
fi

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The native form of a text: LF line ends and two-digit exponents.
native_form() {
  LC_ALL=C sed -E 's/\r$//; s/([0-9]e[-+])0([0-9]{2})([^0-9]|$)/\1\2\3/g' "$1"
}

# Every line of a Windows text must end in CR LF.
check_crlf() {
  local lines crlf_lines
  lines=$(tr -cd '\n' <"$2" | wc -c)
  crlf_lines=$(LC_ALL=C grep -c $'\r$' "$2")
  [ "$lines" -eq "$crlf_lines" ] || fail "$1: $((lines - crlf_lines)) line(s) end in LF, not in CR LF"
}

# compare WHAT NATIVE WINDOWS [LABEL]: LABEL names the first text when it is
# not the native build's.
compare() {
  if ! diff -u --label "${4:-native}" --label windows <(native_form "$2") <(native_form "$3") >"$workdir/diff"; then
    fail "$1 differs (after CR LF and exponents were made native):"
    cat "$workdir/diff"
  fi
}

# Every case folder starts as a copy of the examples, a small spectrum a.spc and
# an empty folder named folder, and the same under names with national letters:
# a job šošovka.dat, a spectrum šošovka.spc, a KML file šk.kml and a folder
# Žložka. The cases of one folder run on, in order, each build on its own copy.
lay_out() {
  mkdir -p "$1"
  cp -R "$examples/." "$1"
  printf 'Test lamp\nmeasured 2024\nnm value\n400 1\n410 3\n420 5\n430 7\n' >"$1/a.spc"
  mkdir "$1/folder"
  cp "$1/mix.dat" "$1/šošovka.dat"
  cp "$1/a.spc" "$1/šošovka.spc"
  cp "$1/town.kml" "$1/šk.kml"
  mkdir "$1/Žložka"
}

# Standard input of the rows: the null device, where the closing key wait reads
# its one byte and never blocks; or, with terminal_input=yes, a terminal that
# nobody types into, which script makes (its own input is a FIFO that stays
# open and silent). A hang fails the run after a minute either way.
terminal_input=no

# with_input OUT ERR COMMAND...: runs COMMAND with that standard input, its
# standard output and error into the files OUT and ERR; returns its exit code.
with_input() {
  local out=$1 err=$2
  shift 2
  if [ "$terminal_input" = yes ]; then
    [ -p "$workdir/silent" ] || mkfifo "$workdir/silent"
    SHELL=/bin/bash script -qec "$(printf '%q ' "$@") >$(printf '%q' "$out") 2>$(printf '%q' "$err")" /dev/null \
      <>"$workdir/silent" >/dev/null
  else
    "$@" </dev/null >"$out" 2>"$err"
  fi
}

# Runs the Windows build of PROGRAM with the arguments that follow in folder
# DIR, into DIR.out and DIR.err beside it, console text turned from the ANSI
# code page into UTF-8; returns its exit code.
run_windows() {
  local dir=$1 program=$2
  shift 2
  (cd "$dir" && with_input "$dir.out.raw" "$dir.err.raw" timeout 60 "${wine_locale[@]}" "$wine" "${windows[$program]}" "$@")
  local result=$?
  iconv -f CP1252 -t UTF-8 "$dir.out.raw" >"$dir.out"
  iconv -f CP1252 -t UTF-8 "$dir.err.raw" >"$dir.err"
  return $result
}

# One row of the table below: in folder CASE, runs PROGRAM with the arguments
# that follow, in both builds, and compares the two.
kit_case() {
  local case=$1 program=$2
  shift 2
  local what="$case: $program $*"
  echo "-- $what"
  local base=$workdir/$case side
  for side in native windows; do
    [ -d "$base/$side" ] || lay_out "$base/$side"
  done
  rm -rf "$base/before"
  cp -R "$base/windows" "$base/before"

  (cd "$base/native" && with_input ../native.out ../native.err timeout 60 "${native[$program]}" "$@")
  local native_result=$?
  run_windows "$base/windows" "$program" "$@"
  local windows_result=$?

  [ "$native_result" -eq "$windows_result" ] ||
    fail "$what: exit code $native_result native, $windows_result under Wine"
  compare "$what: standard output" "$base/native.out" "$base/windows.out"
  compare "$what: standard error" "$base/native.err" "$base/windows.err"
  check_crlf "$what: Windows standard output" "$base/windows.out"

  local native_files windows_files name
  native_files=$(cd "$base/native" && find . -mindepth 1 | LC_ALL=C sort)
  windows_files=$(cd "$base/windows" && find . -mindepth 1 | LC_ALL=C sort)
  if [ "$native_files" != "$windows_files" ]; then
    fail "$what: the folders differ after the run"
    diff -u --label native --label windows <(echo "$native_files") <(echo "$windows_files")
    return
  fi
  while IFS= read -r name; do
    [ -f "$base/native/$name" ] || continue
    compare "$what: $name" "$base/native/$name" "$base/windows/$name"
    cmp -s "$base/before/$name" "$base/windows/$name" ||
      check_crlf "$what: $name as Windows wrote it" "$base/windows/$name"
  done <<<"$native_files"
}

# One Windows-only row: in folder CASE, runs the Windows build of PROGRAM with
# the arguments that follow; it must end with exit code CODE after printing
# TEXT (one line) and leave every file in the folder as it was.
windows_case() {
  local case=$1 code=$2 text=$3 program=$4
  shift 4
  local what="$case: $program $* (Windows alone)"
  echo "-- $what"
  local base=$workdir/$case
  [ -d "$base/windows" ] || lay_out "$base/windows"
  rm -rf "$base/before"
  cp -R "$base/windows" "$base/before"
  run_windows "$base/windows" "$program" "$@"
  local result=$?
  [ "$result" -eq "$code" ] || fail "$what: exit code $result, not $code"
  printf '%s\n' "$text" >"$base/expected.out"
  compare "$what: standard output" "$base/expected.out" "$base/windows.out" expected
  diff -r "$base/before" "$base/windows" >/dev/null || fail "$what: a file in the folder changed"
}

# One Windows-only row: in folder CASE, runs the Windows build of PROGRAM with
# the arguments that follow twice, once with its console read whole and once
# piped into a reader that quits after the first line. The second run must
# return the same exit code and write the same files, and print nothing on
# standard error. The source prints far more than a pipe holds, so the program
# is still printing when the reader quits.
reader_quits_case() {
  local case=$1 program=$2
  shift 2
  local what="$case: $program $* | head -n 1 (Windows alone)"
  echo "-- $what"
  local base=$workdir/$case side w
  for side in whole cut; do
    lay_out "$base/$side"
    {
      printf 'Long lamp\nmeasured 2024\nnm value\n'
      for ((w = 10000; w < 30000; w++)); do echo "$w $((w % 7))"; done
    } >"$base/$side/long.spc"
  done
  (cd "$base/whole" && timeout 60 "${wine_locale[@]}" "$wine" "${windows[$program]}" "$@" </dev/null >../whole.out 2>../whole.err)
  local whole_result=$?
  (cd "$base/cut" && timeout 60 "${wine_locale[@]}" "$wine" "${windows[$program]}" "$@" </dev/null 2>../cut.err | head -n 1 >../cut.out)
  local cut_result=${PIPESTATUS[0]}
  [ "$whole_result" -eq "$cut_result" ] || fail "$what: exit code $cut_result, not $whole_result as with the whole console"
  diff -r "$base/whole" "$base/cut" >/dev/null || fail "$what: the files differ from those of the run with the whole console"
  [ ! -s "$base/cut.err" ] || fail "$what: printed on standard error: $(cat "$base/cut.err")"
}

#        folder     program  arguments
kit_case examples   korvane  mix.dat
kit_case examples   TORVEX   5 380 780 mixed.spc mixed_avg.spc
kit_case examples   marelok  town.kml
kit_case usage      korvane
kit_case usage      TORVEX
kit_case usage      marelok
kit_case missing    korvane  missing.dat
kit_case missing    TORVEX   5 380 780 missing.spc out.spc
kit_case missing    marelok  missing.kml
kit_case folder     korvane  folder
kit_case folder     TORVEX   5 380 780 folder out.spc
kit_case folder     marelok  folder
kit_case same-file  TORVEX   5 350 780 a.spc a.spc
kit_case no-points  marelok  a.spc
kit_case national   korvane  šošovka.dat
kit_case national   TORVEX   5 380 780 šošovka.spc Žiarovka.spc
kit_case national   marelok  šk.kml
kit_case national   korvane  Žložka
kit_case national   TORVEX   5 380 780 Žložka out.spc
kit_case national   marelok  Žložka
kit_case national   TORVEX   5 380 780 šošovka.spc ./šošovka.spc
# The console in a file, where nobody reads the key wait's prompt: with a
# terminal as input, the programs end without a key all the same.
terminal_input=yes
kit_case terminal   korvane  mix.dat
kit_case terminal   TORVEX   5 380 780 mixed.spc mixed_avg.spc
kit_case terminal   korvane
terminal_input=no

#            folder      code  console text                                                       program  arguments
windows_case same-name   1     "Can't write to output file .\šošovka.spc: it is the source file"  TORVEX   5 380 780 šošovka.spc '.\šošovka.spc'
windows_case same-name   1     "Can't write to output file Šošovka.spc: it is the source file"    TORVEX   5 380 780 šošovka.spc Šošovka.spc
#                 folder        program  arguments
reader_quits_case reader-quits  TORVEX   1000 10500 29500 long.spc long_avg.spc

lay_out "$workdir/city-file/windows"
cp "$workdir/city-file/windows/town.kml" "$workdir/city-file/windows/šk.CTY"
windows_case city-file   2     "Vystupny subor je ten isty ako vstupny subor šk.cty"              marelok  šk.CTY

if [ "$failures" -gt 0 ]; then
  echo "The Windows build differs from the native build in $failures check(s); the runs are in $workdir"
  exit 1
fi
echo "The Windows build printed, returned and wrote what the native build did."
