; The stream decoder (codec/stream_decoder.h): the 4-byte length, then
; literals and matches until that many bytes are made; the output
; written to OutputHandle in blocks of 4096, the count of bytes made
; shown as it grows.
;
; Like the C++ StreamDecoder it keeps one linear buffer that is window
; and output block at once: the 4096 bytes before the span and the span
; itself, so a match is one REP MOVSB that never wraps (byte by byte,
; so a source that reaches the write position repeats what the match
; has just made). The span's 4096 bytes go to DOS after the item that
; completes them, and the span then moves to the front as the window.
; Between items nothing is looked at but the next event: a full block, a
; progress count or the end.
;
; Registers for the whole loop: DX the bit reader, DI the write
; position, BP the symbol of the item in hand.

; Its memory, laid out behind the image (veld86.asm).
%macro Bss_decoder 0
                alignb 2
StreamLength:   resd 1
ProgressMark:   resd 1          ; the count that must be passed for the next count shown
BlockCount:     resd 1          ; bytes made before the span
Event:          resw 1          ; the write position at which something is due
StreamHeader:   resb 4
Window:         resb WindowSize
Span:           resb 4096
                resb 128        ; room for a last item past the span
%endmacro

        section .text

DecodeStream:
        ; The length, least significant byte first; missing bytes are 0.
        mov word [StreamHeader], 0
        mov word [StreamHeader + 2], 0
        mov word [Where], AtDecodeRead
        mov ax, [InputFile]
        mov di, StreamHeader
        mov cx, 4
        call ReadBytes
        mov ax, [StreamHeader]
        mov dx, [StreamHeader + 2]
        mov [StreamLength], ax
        mov [StreamLength + 2], dx
        test dx, dx
        js .bad_length
        jnz .good_length
        test ax, ax
        jnz .good_length
.bad_length:
        jmp FailAndEnd
.good_length:
        call InitModel
        ; The window before the first byte: entries 4036 to 4095 of the
        ; ring (the oldest) are 0, the rest blanks.
        mov di, Window
        mov cx, WindowSize - InitialWindowPos
        xor al, al
        rep stosb
        mov cx, InitialWindowPos
        mov al, WindowFill
        rep stosb
        xor ax, ax
        mov [ProgressMark], ax
        mov [ProgressMark + 2], ax
        mov [BlockCount], ax
        mov [BlockCount + 2], ax
        ; The reader: the block used up, one byte ahead in DH, and no
        ; bits of a current byte, only the marker.
        mov word [InNext], InputBlockEnd
        call FetchByte
        mov dh, [FetchedByte]
        mov dl, 0x80
        mov di, Span
        mov word [Event], Span + 1      ; the first count comes after the first item

DecodeItem:
        DECODE_SYMBOL
        mov bp, si
        cmp si, 0x8000 + 256
        jae DecodeMatch
        ; A literal.
        mov ax, si
        stosb
        UPDATE_MODEL
        cmp di, [Event]
        jb DecodeItem
        jmp DecodeEvent

DecodeMatch:
        call DecodePosition
        ; The match position d: the copy starts d + 1 bytes back.
        mov si, di
        sub si, ax
        dec si
        mov cx, bp
        sub cx, 0x8000 + 256 - MatchThreshold - 1       ; the length, 3 to 60
        rep movsb
        UPDATE_MODEL
        cmp di, [Event]
        jb DecodeItem

DecodeEvent:
        push dx
        ; A full block goes to DOS, and the span becomes the window.
        mov ax, di
        sub ax, Span
        cmp ax, 4096
        jb .count
        push ax
        mov si, Span
        mov cx, 4096
        call WriteBlock
        add word [BlockCount], 4096
        adc word [BlockCount + 2], 0
        pop cx                  ; the span's bytes, the last item's beyond it
        push cx
        mov si, Span
        mov di, Window
        inc cx
        shr cx, 1
        rep movsw
        pop di
        add di, Window
.count:
        ; CX:BX = the bytes made so far.
        mov bx, di
        sub bx, Span
        xor cx, cx
        add bx, [BlockCount]
        adc cx, [BlockCount + 2]
        ; Progress: the first time the count passes each mark.
        cmp cx, [ProgressMark + 2]
        ja .show
        jb .shown
        cmp bx, [ProgressMark]
        jbe .shown
.show:
        push bx
        push cx
        push di
        call MoveToColumnOne
        mov ax, bx
        mov dx, cx
        call PrintCount
        pop di
        pop cx
        pop bx
        add word [ProgressMark], 1024
        adc word [ProgressMark + 2], 0
.shown:
        ; The end: the stream's length reached (the last match may pass it).
        cmp cx, [StreamLength + 2]
        ja .end
        jb .next
        cmp bx, [StreamLength]
        jae .end
.next:
        ; The next event, as bytes into the span: the block's end, the
        ; byte after the mark, or the stream's end, whichever comes first.
        mov ax, 4096
        mov bx, [ProgressMark]
        mov cx, [ProgressMark + 2]
        add bx, 1
        adc cx, 0
        sub bx, [BlockCount]
        sbb cx, [BlockCount + 2]
        jnz .mark_later
        cmp bx, ax
        jae .mark_later
        mov ax, bx
.mark_later:
        mov bx, [StreamLength]
        mov cx, [StreamLength + 2]
        sub bx, [BlockCount]
        sbb cx, [BlockCount + 2]
        jnz .end_later
        cmp bx, ax
        jae .end_later
        mov ax, bx
.end_later:
        add ax, Span
        mov [Event], ax
        pop dx
        jmp DecodeItem
.end:
        pop dx
        ; The last block, if any bytes are left.
        mov cx, di
        sub cx, Span
        jz .done
        mov si, Span
        call WriteBlock
.done:
        ret

; A match's position: the first 8 bits give the upper six bits and how
; many bits follow (the code tables); the last six bits read are the low
; six bits of the position. -> AX = the position, 0 to 4095.
DecodePosition:
        %rep 8
        READ_BIT
        adc al, al
        %endrep
        mov bl, al
        xor bh, bh
        mov cl, [PositionExtra + bx]
        xor ch, ch
        add bx, bx
        mov bx, [PositionBase + bx]
        xor ax, ax
.bit:
        READ_BIT
        adc ax, ax
        loop .bit
        add ax, bx
        ret

; SI = bytes, CX = count (1 to 4096): to OutputHandle by a DOS write; a
; block the medium does not take in full ends the run, so lost data
; never passes for a complete install.
WriteBlock:
        mov word [Where], AtWriteBlock
        mov bx, [OutputHandle]
        jmp WriteHandle
