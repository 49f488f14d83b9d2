; Compressed input and the bit reader (codec/bit_reader.h).
;
; FetchByte hands out the bytes of "veld.tmp" after its length header:
; from blocks of 4096 while more than 4096 remain, then one byte per file
; read, 0 past the end (the reader takes the end's -1 as a byte of 0).
;
; The bit reader lives in DX for the whole decode: DL holds the bits of
; the current byte not yet handed out, followed by a marker 1 bit, and DH
; the next byte. The C++ BitReader refills its 16-bit buffer whenever 8
; or fewer bits are left, so it is always exactly one byte ahead of the
; bits it has handed out; DH is that byte, so FetchByte runs exactly when
; it does there and the file's reads are the same. ReadBit is the
; READ_BIT macro: a shift, and when only the marker came out, the next
; byte taken from DH.

; Its memory, laid out behind the image (veld86.asm).
%macro Bss_bit_reader 0
                alignb 2
InNext:         resw 1          ; the next byte of InputBlock; InputBlockEnd: used up
FetchedByte:    resb 1
InputBlock:     resb 4096
InputBlockEnd:
%endmacro

        section .text

; CF = the next bit of the code bits.
%macro READ_BIT 0
        shl dl, 1
        jnz %%have
        call RefillBit
%%have:
%endmacro

; The current byte is used up: DH's byte becomes the current one, the
; next is fetched into DH, and CF = the new byte's first bit. Keeps every
; register but DX.
RefillBit:
        mov dl, dh
        push bx
        mov bx, [InNext]
        cmp bx, InputBlockEnd
        je .fetch
        mov dh, [bx]
        inc bx
        mov [InNext], bx
        pop bx
        stc
        rcl dl, 1
        ret
.fetch:
        call FetchByte
        mov dh, [FetchedByte]
        pop bx
        stc
        rcl dl, 1
        ret

; The block is used up: FetchedByte = the next byte of the file, or 0
; past its end. Keeps every register.
FetchByte:
        push ax
        push bx
        push cx
        push dx
        push si
        push di
        push bp
        mov word [Where], AtDecodeRead
        ; remaining = FileSize - FilePosition (signed 32-bit)
        mov ax, [InputFile]
        call FileSize
        mov bx, ax
        mov cx, dx
        mov ax, [InputFile]
        call FilePosition
        sub bx, ax
        sbb cx, dx
        js .single
        jnz .block
        cmp bx, 4096
        ja .block
.single:
        ; At most one block left: one byte per read, and the block stays
        ; used up, so every later call comes back here.
        mov byte [FetchedByte], 0
        mov ax, [InputFile]
        mov di, FetchedByte
        mov cx, 1
        call ReadBytes
        jmp .done
.block:
        mov ax, [InputFile]
        mov di, InputBlock
        mov cx, 4096
        call ReadBytes
        mov al, [InputBlock]
        mov [FetchedByte], al
        mov word [InNext], InputBlock + 1
.done:
        pop bp
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        pop ax
        ret
