; The position code's tables (codec/code_tables.cpp). PositionCodeTable
; and PositionLengthTable are the codec's own, made into tables.inc at
; build time; InitCodeTables folds them into the shape DecodePosition
; takes: for the first 8 bits b of a position code, the bits that follow
; (PositionLengthTable[b] - 2) and the position they add to.

; Its memory, laid out behind the image (veld86.asm).
%macro Bss_code_tables 0
                alignb 2
PositionBase:   resw 256        ; PositionCodeTable[b] * 64 + ((b << extra) AND 63)
PositionExtra:  resb 256        ; PositionLengthTable[b] - 2
%endmacro

        section .text

InitCodeTables:
        xor bx, bx
.entry:
        mov cl, [PositionLengthTable + bx]
        sub cl, 2
        mov [PositionExtra + bx], cl
        ; The extra bits land below b's low bits: position = the base
        ; plus their value.
        mov ax, bx
        shl ax, cl
        and ax, 63
        mov dl, [PositionCodeTable + bx]
        xor dh, dh
        mov cl, 6
        shl dx, cl
        add ax, dx
        mov si, bx
        add si, si
        mov [PositionBase + si], ax
        inc bx
        cmp bx, 256
        jb .entry
        ret
