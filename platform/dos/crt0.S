// Start-up of the DOS installer: the MZ header and the entry. The program
// is one tiny-model segment (CS = DS = ES = SS = the PSP) of 386 code
// running in real mode. The header's fields come from dos.ld.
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
