// File names as the command line hands them over, tested as the stream opens
// will name them.
#pragma once

// True when `name` is an existing folder. A stream opens a folder without
// complaint and then reads nothing, so the programs refuse one up front.
bool IsFolder(const char *name);

// True when `a` and `b` name one existing file: the same text, or another
// name of it (./a, a link, on Windows another letter case).
bool SameFile(const char *a, const char *b);
