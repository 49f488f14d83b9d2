# Toolchain of the DOS installer: clang-14 for 386 code in real mode
# (-m16), freestanding, linked by ld.lld-14 with platform/dos/dos.ld into
# one tiny-model segment. -march=i386 keeps out cmov and the like, which a
# 386 lacks.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

find_program(VELD_DOS_CLANG NAMES clang++-14 REQUIRED)
find_program(VELD_DOS_LLD NAMES ld.lld-14 REQUIRED)
find_program(VELD_DOS_OBJCOPY NAMES llvm-objcopy-14 REQUIRED)
find_program(VELD_DOS_OBJDUMP NAMES llvm-objdump-14 REQUIRED)

set(CMAKE_CXX_COMPILER ${VELD_DOS_CLANG})
set(CMAKE_ASM_COMPILER ${VELD_DOS_CLANG})
set(CMAKE_CXX_COMPILER_TARGET i386-unknown-none)
set(CMAKE_ASM_COMPILER_TARGET i386-unknown-none)

set(veld_dos_flags "-m16 -march=i386 -ffreestanding -fno-pic -mno-sse -mno-mmx -mno-80387")
set(CMAKE_CXX_FLAGS_INIT "${veld_dos_flags} -fno-exceptions -fno-rtti -fno-threadsafe-statics \
-fno-asynchronous-unwind-tables -fno-unwind-tables -nostdinc++")
set(CMAKE_ASM_FLAGS_INIT "${veld_dos_flags}")

# The linker directly: the compiler driver knows no start files or
# libraries for this target, and none are wanted.
set(CMAKE_CXX_LINK_EXECUTABLE
  "${VELD_DOS_LLD} -nostdlib <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
