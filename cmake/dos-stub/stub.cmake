# The DOS installer stub beside veld (bin/decomp-dos.exe), built whenever
# clang-14, ld.lld-14, llvm-objcopy-14 and llvm-objdump-14 are there. One build tree has
# one C++ compiler, so the stub is a sub-build with its own toolchain
# file; it compiles the very sources of the freestanding core target.
find_program(VELD_DOS_CLANG NAMES clang++-14)
find_program(VELD_DOS_LLD NAMES ld.lld-14)
find_program(VELD_DOS_OBJCOPY NAMES llvm-objcopy-14)
find_program(VELD_DOS_OBJDUMP NAMES llvm-objdump-14)

if(NOT VELD_DOS_CLANG OR NOT VELD_DOS_LLD OR NOT VELD_DOS_OBJCOPY OR NOT VELD_DOS_OBJDUMP)
  message(STATUS "DOS installer stub skipped: needs clang++-14, ld.lld-14, llvm-objcopy-14 and llvm-objdump-14")
  return()
endif()
if(NOT COMMAND veld_core_source_list)
  message(STATUS "DOS installer stub skipped: no freestanding installer core")
  return()
endif()
veld_core_source_list(veld_core_sources)

set(VELD_DOS_STUB ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/decomp-dos.exe)
# The DOS cases' face probe comes out of the same sub-build.
if(VELD_TESTS)
  set(VELD_DOS_TOOLS_DIR ${CMAKE_BINARY_DIR}/dos-stub)
  set(veld_dos_tools ${VELD_DOS_TOOLS_DIR}/PROBE.EXE)
endif()
include(ExternalProject)
ExternalProject_Add(decomp_dos
  SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/dos-stub
  BINARY_DIR ${CMAKE_BINARY_DIR}/dos-stub
  LIST_SEPARATOR |
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/dos-i386.cmake
    -DCMAKE_BUILD_TYPE=
    -DVELD_ROOT=${PROJECT_SOURCE_DIR}
    -DVELD_CORE_SOURCES=${veld_core_sources}
    -DVELD_DOS_OUTPUT=${VELD_DOS_STUB}
    -DVELD_DOS_TOOLS_DIR=${VELD_DOS_TOOLS_DIR}
  # The sub-build's own make decides what is out of date.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${VELD_DOS_STUB} ${veld_dos_tools})
message(STATUS "DOS installer stub: ${VELD_DOS_STUB}")
