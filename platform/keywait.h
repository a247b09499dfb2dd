// The closing key wait of korvane and TORVEX: it keeps a console window that was
// opened by a double-click readable until the user has seen the last lines.
#pragma once

// Prints "Press any key to continue . . ." and, when standard output is a
// terminal or console that a person reads, waits: for one key press on a console
// or terminal as standard input, else for one byte of it (at once for a file or
// the null device, when a byte comes or the input ends for a pipe). With the
// output anywhere else, or when the prompt could not be written, nobody was
// asked for a key, and it returns at once without reading standard input.
void Pause();

// Takes one key press from a Windows console through its two calls: getch
// gives the next code, blocking; kbhit tells whether one is waiting. It stands
// apart from the console so that a stand-in console can try it anywhere.
void TakeConsoleKey(int (*getch)(), int (*kbhit)());
