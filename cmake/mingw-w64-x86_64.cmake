# Toolchain for Windows x86-64 with mingw-w64 (Debian's
# g++-mingw-w64-x86-64). Only the compilers and where to look for the
# target's libraries; what a program links (the C++ runtime or none) is
# its own build's business.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The POSIX-threads variant first: its C++ runtime has std::mutex and
# std::thread, which GoogleTest needs (the stub uses no runtime at all).
find_program(VELD_MINGW_CXX NAMES x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-g++ REQUIRED)
find_program(VELD_MINGW_CC NAMES x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-gcc)
find_program(VELD_MINGW_RC NAMES x86_64-w64-mingw32-windres)
set(CMAKE_CXX_COMPILER ${VELD_MINGW_CXX})
if(VELD_MINGW_CC)
  set(CMAKE_C_COMPILER ${VELD_MINGW_CC})
endif()
if(VELD_MINGW_RC)
  set(CMAKE_RC_COMPILER ${VELD_MINGW_RC})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
