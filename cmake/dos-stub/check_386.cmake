# Fails the build when a DOS image holds an instruction that a 386 lacks:
#   cmake -DOBJDUMP=llvm-objdump-14 -DIMAGE=file.elf -P check_386.cmake
# The ELF's code is disassembled as 16-bit code, as it runs. The compiler
# emits such instructions whatever -march says (BSWAP for a byte swap), so
# the image is checked, not the flags. UD2 is left out: a 386 traps on
# 0F 0B as on every undefined opcode, which is all it is used for.
execute_process(
  COMMAND ${OBJDUMP} -d --no-show-raw-insn --triple=i386-unknown-unknown-code16 ${IMAGE}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${IMAGE}: ${OBJDUMP} failed")
endif()
# 486: bswap cmpxchg xadd invd wbinvd invlpg; Pentium and later: the rest;
# x87 (f...): a 386 often has no coprocessor.
set(newer "bswap|cmpxchg|xadd|invd|wbinvd|invlpg|cpuid|rdtsc|rdmsr|wrmsr|rdpmc|rsm|cmov|sysenter|sysexit|syscall|sysret|movbe|popcnt|lzcnt|tzcnt|crc32|[lms]fence|clflush|prefetch|rdrand|rdseed|xgetbv|fxsave|fxrstor|emms|ldmxcsr|stmxcsr|f[a-z]+")
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[0-9a-f]+:[ \t]+(${newer})[a-z0-9]*([ \t]|$)")
    string(STRIP "${line}" line)
    list(APPEND found "${line}")
  endif()
endforeach()
if(found)
  list(LENGTH found n)
  list(JOIN found "\n  " lines)
  message(FATAL_ERROR "${IMAGE}: ${n} instructions a 386 does not have:\n  ${lines}")
endif()
