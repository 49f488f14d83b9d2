# The Windows installer stub beside veld (bin/decomp-windows.exe), built
# whenever x86_64-w64-mingw32-g++ is there. One build tree has one C++
# compiler, so the stub is a sub-build with the toolchain file
# cmake/mingw-w64-x86_64.cmake; it compiles the very sources of the
# freestanding core target.
find_program(VELD_MINGW_CXX NAMES x86_64-w64-mingw32-g++)

if(NOT VELD_MINGW_CXX)
  message(STATUS "Windows installer stub skipped: needs x86_64-w64-mingw32-g++")
  return()
endif()
if(NOT COMMAND veld_core_source_list)
  message(STATUS "Windows installer stub skipped: no freestanding installer core")
  return()
endif()
veld_core_source_list(veld_core_sources)

set(VELD_WINDOWS_STUB ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/decomp-windows.exe)
include(ExternalProject)
ExternalProject_Add(decomp_windows
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/windows-stub
  BINARY_DIR ${CMAKE_BINARY_DIR}/windows-stub
  LIST_SEPARATOR |
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake
    -DVELD_MINGW_CXX=${VELD_MINGW_CXX}
    -DCMAKE_BUILD_TYPE=
    -DVELD_ROOT=${PROJECT_SOURCE_DIR}
    -DVELD_CORE_SOURCES=${veld_core_sources}
    -DVELD_WINDOWS_OUTPUT=${VELD_WINDOWS_STUB}
  # The sub-build's own make decides what is out of date.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${VELD_WINDOWS_STUB})
message(STATUS "Windows installer stub: ${VELD_WINDOWS_STUB}")
