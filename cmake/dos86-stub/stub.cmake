# The 8086 DOS installer stub (bin/decomp-dos86.exe), hand-written in
# nasm (decomp/dos86/), built whenever nasm is found. Its tables come from
# the C++ sources through make_tables, run on the host at build time.
find_program(VELD_NASM NAMES nasm)
if(NOT VELD_NASM)
  message(STATUS "8086 DOS installer stub skipped: needs nasm")
  return()
endif()

set(dos86 ${PROJECT_SOURCE_DIR}/decomp/dos86)
add_executable(dos86_make_tables ${dos86}/make_tables.cpp
  ${PROJECT_SOURCE_DIR}/platform/dos/error_map.cpp
  ${PROJECT_SOURCE_DIR}/codec/code_tables.cpp)
target_link_libraries(dos86_make_tables PRIVATE platform)
target_include_directories(dos86_make_tables PRIVATE ${PROJECT_SOURCE_DIR})

set(VELD_DOS86_STUB ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/decomp-dos86.exe)
set(dos86_tables ${CMAKE_CURRENT_BINARY_DIR}/dos86/tables.inc)
file(GLOB dos86_sources CONFIGURE_DEPENDS ${dos86}/*.asm)
add_custom_command(OUTPUT ${dos86_tables}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/dos86
  COMMAND dos86_make_tables ${dos86_tables}
  DEPENDS dos86_make_tables VERBATIM)
add_custom_command(OUTPUT ${VELD_DOS86_STUB}
  COMMAND ${VELD_NASM} -f bin -w+error -I ${CMAKE_CURRENT_BINARY_DIR}/dos86/ -I ${dos86}/
          -o ${VELD_DOS86_STUB} ${dos86}/veld86.asm
  DEPENDS ${dos86_sources} ${dos86_tables}
  WORKING_DIRECTORY ${dos86} VERBATIM)
add_custom_target(decomp_dos86 ALL DEPENDS ${VELD_DOS86_STUB})
message(STATUS "8086 DOS installer stub: ${VELD_DOS86_STUB}")
