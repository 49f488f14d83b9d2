; The DOS installer for every PC: the installer core written out by hand
; in 8086 code, for the 8088/8086 and everything after it. No C++
; compiler here makes 8086 code, so this file and the ones it includes
; follow the C++ core (installer/, platform/dos/, codec/, bundle/) step by
; step, one file per part of it, with the same routine names:
;   installer.asm    RunInstaller, CopyPayload          (installer/installer.cpp)
;   console.asm      the console and the three ways of ending
;                                                       (installer/program_end.cpp, platform/dos/console.cpp)
;   files.asm        the numbered files and the direct DOS calls
;                                                       (platform/numbered_files.h, platform/dos/files.cpp)
;   names.asm        the 8.3 name rules                 (bundle/dos_name_rules.cpp)
;   code_tables.asm  InitCodeTables                     (codec/code_tables.cpp)
;   bit_reader.asm   FetchByte and the bit reader       (codec/bit_reader.h)
;   huffman.asm      InitModel, UpdateModel, RebuildTree (codec/huffman_model.*)
;   decoder.asm      DecodeStream, DecodePosition, WriteBlock (codec/stream_decoder.h)
;   extract.asm      ExtractBundle, TrimName, ReadSizeField (installer/extract_bundle.cpp,
;                                                        bundle/bundle_header.cpp)
; The numbers, texts, name rules and failure locations they share with
; the C++ installer come from tables.inc, which the build makes from the
; C++ sources (make_tables.cpp); none is written here.
;
; The image is one tiny-model segment: the MZ header points CS and SS at
; the PSP, so CS = DS = ES = SS and every address is a near one. DOS
; loads the image only (the header's page count stops before the
; Payload) and gives it exactly the memory below MemoryTop.
        cpu 8086
        bits 16
        org 0xE0

StackSize equ 1024
MemoryParagraphs equ (BssEnd - BssStart + StackSize + 15 + 1) / 16

        section .text
; The MZ header (32 bytes), loaded nowhere: the image behind it goes to
; PSP:0100h.
MzHeader:
        db 'MZ'
        dw (ImageEnd - MzHeader) % 512      ; bytes in the last page
        dw (ImageEnd - MzHeader + 511) / 512 ; pages of header and image only
        dw 0                                ; relocations: none
        dw 2                                ; header paragraphs
        dw MemoryParagraphs                 ; paragraphs beyond the image,
        dw MemoryParagraphs                 ; and no more
        dw 0xFFF0                           ; SS = load segment - 10h = PSP
        dw MemoryTop                        ; SP
        dw 0                                ; checksum
        dw Start                            ; IP
        dw 0xFFF0                           ; CS = PSP
        dw 0x1C                             ; relocation table offset
        dw 0                                ; overlay
        dw 0, 0

Start:
        cld
        ; DOS does not clear the memory beyond the image.
        mov di, BssStart
        mov cx, BssEnd - BssStart
        xor al, al
        rep stosb
        call CheckDosVersion
        ; The C++ stub's start-up, in its order: breaks, console, files.
        call IgnoreBreaks
        call InitConsole
        call InitFiles
        call InitCodeTables
        jmp RunInstaller

; Every DOS call below exists in DOS 3.0, and the critical-error handler's
; "fail" answer, which keeps a bad medium from asking the user, came with
; 3.0 too. Older DOS gets one line and exit status 1 before any file is
; touched. (Function 09h and INT 20h work on every DOS.)
CheckDosVersion:
        mov ax, 0x3000
        int 0x21
        cmp al, DosMajorNeeded
        jb .old
        ret
.old:
        push ax
        mov dx, OldDosText
        mov ah, 0x09
        int 0x21
        pop ax
        cmp al, 2
        jb .dos1
        mov ax, 0x4C00 | ExitRefused
        int 0x21
.dos1:
        int 0x20


%include "tables.inc"
%include "console.asm"
%include "names.asm"
%include "files.asm"
%include "installer.asm"
%include "code_tables.asm"
%include "bit_reader.asm"
%include "huffman.asm"
%include "decoder.asm"
%include "extract.asm"

ImageEnd:

; The memory behind the image: each file's variables and arrays, then the
; stack, all below MemoryTop.
        absolute ImageEnd
        alignb 2
BssStart:
        Bss_console
        alignb 2
        Bss_files
        alignb 2
        Bss_installer
        alignb 2
        Bss_code_tables
        alignb 2
        Bss_bit_reader
        alignb 2
        Bss_huffman
        alignb 2
        Bss_decoder
        alignb 2
        Bss_extract
        alignb 2
BssEnd:
        resb StackSize
MemoryTop:
