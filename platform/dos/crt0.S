// Start-up of the DOS installer: the MZ header and the entry. The program
// is one tiny-model segment (CS = DS = ES = SS = the PSP) of 386 code
// running in real mode. The header's fields come from dos.ld.
#include "platform/dos/start_checks.h"
        .code16

        .section .mzheader, "a"
        .ascii  "MZ"
        .word   _mz_last_page   // bytes in the last 512-byte page, 0 = full
        .word   _mz_pages       // pages of header + image only: DOS must
                                // not load the Payload behind the image
        .word   0               // relocations: none
        .word   2               // header size in paragraphs (32 bytes)
        .word   _mz_min_alloc   // paragraphs beyond the image, up to 64 KB
        .word   _mz_min_alloc   // and no more: the rest stays free
        .word   0xFFF0          // SS = load segment - 10h = PSP
        .word   0xFFFE          // SP
        .word   0               // checksum
        .word   0x100           // IP
        .word   0xFFF0          // CS = PSP
        .word   0x1C            // relocation table offset
        .word   0               // overlay
        .word   0, 0

        .section .text.start, "ax"
        .globl  _start
_start:
        cld
        // Before any 386 instruction, in code every 8086 runs: the
        // processor (FLAGS bits 12-15 cannot be cleared on an 8086 or
        // 8088 and cannot be set in real mode on an 80286), then the DOS
        // version. Each refusal is one line and exit status 1, before any
        // file is touched.
        pushfw
        popw    %bx
        movw    %bx, %ax
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      old_processor
        movw    %bx, %ax
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        pushw   %bx
        popfw
        testw   $0xF000, %ax
        jz      old_processor
        // DOS 3.0 or later: truename (INT 21h 60h) and the critical-error
        // handler's "fail" answer came with it; every other call is 2.0.
        movw    $0x3000, %ax
        int     $0x21
        cmpb    $VELD_DOS_MAJOR, %al
        jb      old_dos
        // Compiled code addresses the stack through ESP and EBP.
        movzwl  %sp, %esp
        xorl    %ebp, %ebp
        cld
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep stosb
        calll   dos_main
        movb    $0x4c, %ah
        int     $0x21

old_processor:
        movw    $old_processor_text, %dx
        jmp     refuse
old_dos:
        movw    $old_dos_text, %dx
refuse:
        movb    $0x09, %ah
        int     $0x21
        movw    $0x3000, %ax
        int     $0x21
        cmpb    $2, %al
        jb      dos1
        movw    $0x4C00 + VELD_EXIT_REFUSED, %ax
        int     $0x21
dos1:   // DOS 1 knows no exit status; CS is the PSP, as INT 20h needs.
        int     $0x20

        .section .rodata
old_processor_text:
        .ascii  VELD_OLD_PROCESSOR_TEXT
        .ascii  "\r\n$"
old_dos_text:
        .ascii  VELD_OLD_DOS_TEXT
        .ascii  "\r\n$"

// Ctrl-C and Ctrl-Break: DOS resumes the interrupted call.
        .text
        .globl  dos_break_handler
dos_break_handler:
        iret

// Critical errors (INT 24h) never ask the user: the call fails (AL = 3)
// and the error code, from DI's low byte, is kept plus one for the file
// layer to name the failure. CS addresses the program's data here.
        .globl  dos_critical_handler
dos_critical_handler:
        pushw   %ax
        movw    %di, %ax
        incb    %al
        movb    %al, %cs:dos_critical_error
        popw    %ax
        movb    $3, %al
        iret

// The one cell an interrupt handler writes: 0, or the last critical
// error code plus one.
        .bss
        .globl  dos_critical_error
dos_critical_error:
        .byte   0
