# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler
# (apt-get install g++-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The win32 thread model: the programs start no threads, so they need nothing
# of winpthreads, and the static executables stay smaller.
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime goes inside each executable: a program copied alone to a
# Windows machine, or dropped onto from Explorer, finds no libstdc++ DLL there.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
