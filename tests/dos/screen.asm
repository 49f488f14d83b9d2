; SCREEN.COM for the DOS cases: the text on the screen (80 x 25 at
; B800:0000) to standard output, one line per row with trailing blanks
; cut, so a batch file can keep what a program showed on the console.
; 8086 code, so it runs at every processor type the cases use.
        cpu     8086
        org     100h

        mov     ax, 0B800h
        mov     es, ax
        xor     si, si                  ; the next character cell
        mov     bp, 25                  ; rows left
row:    mov     di, line
        mov     cx, 80
column: mov     al, [es:si]
        mov     [di], al
        inc     di
        add     si, 2                   ; skip the attribute byte
        loop    column
trim:   cmp     di, line
        je      ended
        cmp     byte [di-1], ' '
        jne     ended
        dec     di
        jmp     trim
ended:  mov     word [di], 0A0Dh        ; CR LF
        add     di, 2
        mov     cx, di
        mov     dx, line
        sub     cx, dx
        mov     bx, 1                   ; standard output
        mov     ah, 40h
        int     21h
        dec     bp
        jnz     row
        mov     ax, 4C00h
        int     21h

        section .bss
line:   resb    82
