# veld.exe beside the host's programs' Windows twins: a second build of
# the whole project with the toolchain file cmake/mingw-w64-x86_64.cmake
# (bin/ of ${CMAKE_BINARY_DIR}/windows-tool), whenever mingw-w64 is there.
# It takes the host's stubs into its bin/ (VELD_STUBS_FROM), so
# veld.exe pack --target linux|dos|windows works and packs the very bytes
# the host's veld packs. With the tests on, it builds GoogleTest from
# /usr/src/googletest and the platform-neutral tests, which the host's
# CTest runs under wine (tests/windows/CMakeLists.txt).
find_program(VELD_MINGW_CXX NAMES x86_64-w64-mingw32-g++)
if(NOT VELD_MINGW_CXX)
  message(STATUS "veld.exe skipped: needs x86_64-w64-mingw32-g++")
  return()
endif()
# One Windows build serves every host build type: the sanitized build
# leaves it to the plain one.
if(VELD_SANITIZE)
  return()
endif()

set(veld_windows_tests OFF)
if(VELD_TESTS AND PROJECT_IS_TOP_LEVEL)
  if(EXISTS /usr/src/googletest/CMakeLists.txt)
    set(veld_windows_tests ON)
  else()
    message(STATUS "veld.exe tests skipped: needs the GoogleTest sources in /usr/src/googletest")
  endif()
endif()

set(VELD_WINDOWS_TOOL_DIR ${CMAKE_BINARY_DIR}/windows-tool)
# The prefix of the wine cases (tests/windows), which the emulator shares.
set(VELD_WINE_PREFIX ${CMAKE_BINARY_DIR}/tests/windows/wineprefix)
set(veld_stub_targets)
foreach(t decomp decomp_dos decomp_dos86 decomp_windows)
  if(TARGET ${t})
    list(APPEND veld_stub_targets ${t})
  endif()
endforeach()
include(ExternalProject)
ExternalProject_Add(veld_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${VELD_WINDOWS_TOOL_DIR}
  LIST_SEPARATOR |
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DVELD_TESTS=${veld_windows_tests}
    -DVELD_STUBS_FROM=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
    -DCMAKE_CROSSCOMPILING_EMULATOR=bash|${PROJECT_SOURCE_DIR}/tests/windows/wine_run.sh|${VELD_WINE_PREFIX}
  DEPENDS ${veld_stub_targets}
  # The sub-build's own make decides what is out of date.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${VELD_WINDOWS_TOOL_DIR}/bin/veld.exe)
set(VELD_WINDOWS_EXE ${VELD_WINDOWS_TOOL_DIR}/bin/veld.exe)
message(STATUS "veld.exe: ${VELD_WINDOWS_EXE}")
