// How a run meets its standard descriptors and the signals of a failed write.
// The output file is what a run is for; the console is only a log beside it,
// and whatever becomes of the console must never change the file or the exit code.
#pragma once

// Called first thing in main, with the name the program goes by in its one
// message on standard error. A standard descriptor that is closed is opened on
// the null device, so that no file the run opens can take its number and
// receive the console text. A write past a file-size limit or into a pipe
// whose reader has quit fails as a write instead of ending the program.
// Standard output becomes a log: a line that cannot be written is lost and
// the run goes on. When the run ends, a lost line is reported on standard
// error with the system's reason, unless the reader of a pipe chose to quit.
void PrepareProcess(const char *program);

// False once a console line could not be written: nobody saw it.
bool ConsoleWritten();
