// The closing key wait of korvane and TORVEX: it keeps a console window that was
// opened by a double-click readable until the user has seen the last lines.
#pragma once

// Prints "Press any key to continue . . ." and returns after one key press on a
// console or terminal, or after reading one byte from any other standard input:
// at once for a file or the null device, when a byte comes or the input ends for
// a pipe. When the prompt could not be written, nobody was asked for a key, and
// it returns at once.
void Pause();

// Takes one key press from a Windows console through its two calls: getch
// gives the next code, blocking; kbhit tells whether one is waiting. It stands
// apart from the console so that a stand-in console can try it anywhere.
void TakeConsoleKey(int (*getch)(), int (*kbhit)());
