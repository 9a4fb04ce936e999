# Cross-compiling for 64-bit Windows with mingw-w64's GCC, in its POSIX-threads flavour (the
# one whose C++ library has std::thread and std::mutex). `make windows` uses it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Test programs built here run under wine, where it is installed.
find_program(TMG_WINE wine)
if(TMG_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TMG_WINE})
endif()
