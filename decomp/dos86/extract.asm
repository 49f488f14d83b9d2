; The Bundle's extraction (installer/extract_bundle.cpp) and its header
; fields as the installer reads them (bundle/bundle_header.cpp).
;
; Sections: its memory; ExtractBundle, the member loop; TrimName; the
; size field (ReadSizeField with IsIgnored, DigitValue, AccMulAdd).

; Its memory, laid out behind the image (veld86.asm).
%macro Bss_extract 0
                alignb 2
BundleNumber:   resw 1
MemberNumber:   resw 1
MemberSize:     resd 1
MemberName:     resw 1          ; within Header
MemberNameSize: resw 1
Acc:            resw 3          ; the size field's value, 48 bits
SizeDigits:     resb 16         ; its significant digits
SizeNegative:   resb 1
SeenSign:       resb 1
SeenPoint:      resb 1
SeenDigit:      resb 1
ExpNegative:    resb 1
ExpSign:        resb 1
ExpDigit:       resb 1
Header:         resb BundleHeaderSize
%endmacro

        section .text

; Clears the screen, then for each entry shows its header as a line and
; copies the member into a file of its name in pieces of at most
; CopyChunk bytes. A longer existing member file is cut to the member.
; Returns with every file of the layer closed.
ExtractBundle:
        call ClearScreen
        call NextFreeFileNumber
        mov [BundleNumber], ax
        mov word [Where], AtOpenBundle
        mov si, BundleName
        mov cx, BundleName_size
        mov dl, KindTemporary
        call OpenFile
        mov ax, [BundleNumber]
        xor cx, cx
        xor dx, dx
        call SeekTo
.entry:
        mov word [Where], AtBundleRead
        mov ax, [BundleNumber]
        call FileSize
        mov bx, ax
        mov cx, dx
        mov ax, [BundleNumber]
        call FilePosition
        sub bx, ax
        sbb cx, dx
        js .end
        jnz .header
        test bx, bx
        jz .end
.header:
        ; 30 bytes, blanks for what the Bundle no longer holds.
        mov ax, [BundleNumber]
        mov di, Header
        mov cx, BundleHeaderSize
        call ReadBytes
        mov di, Header
        add di, ax
        mov cx, BundleHeaderSize
        sub cx, ax
        mov al, ' '
        rep stosb
        call TrimName
        mov si, Header + SizeField
        mov cx, SizeWidth
        call ReadSizeField
        jnc .size_ok
        mov word [Where], AtSizeOverflow
        mov ax, ErrOverflow
        jmp Fail
.size_ok:
        mov [MemberSize], ax
        mov [MemberSize + 2], dx
        mov si, Header
        mov cx, BundleHeaderSize
        call PrintShownLine

        ; A device's name would send the member to the device: refused at
        ; the member's open, before DOS sees the name.
        mov word [Where], AtOpenMember
        mov si, [MemberName]
        mov cx, [MemberNameSize]
        call IsDeviceName
        jne .not_device
        mov ax, DeviceNameError
        jmp Fail
.not_device:
        call NextFreeFileNumber
        mov [MemberNumber], ax
        mov si, [MemberName]
        mov cx, [MemberNameSize]
        mov dl, KindMember
        call OpenFile
        mov bp, CopyChunk
        ; Old bytes past the member would pass for part of it: a member
        ; with bytes cuts its file behind them.
        mov ax, [MemberSize + 2]
        test ax, ax
        js .close
        or ax, [MemberSize]
        jz .close
.piece:
        mov ax, [MemberSize]
        mov dx, [MemberSize + 2]
        test dx, dx
        js .copied
        jnz .sized
        test ax, ax
        jz .copied
        cmp ax, bp
        jae .sized
        mov bp, ax
.sized:
        sub [MemberSize], bp
        sbb word [MemberSize + 2], 0
        mov word [Where], AtMemberRead
        mov ax, [BundleNumber]
        mov di, CopyPiece
        mov cx, bp
        call ReadBytes
        mov cx, ax
        mov word [Where], AtMemberWrite
        mov ax, [MemberNumber]
        mov si, CopyPiece
        call WriteBytes
        jmp .piece
.copied:
        mov word [Where], AtCutMember
        mov ax, [MemberNumber]
        call CutFile
.close:
        mov si, MemberNumber
        mov cx, 1
        call CloseFiles
        jmp .entry
.end:
        xor cx, cx
        jmp CloseFiles

; The name field (Header's first 12 bytes) without blanks (code 32 only)
; at either end: MemberName, MemberNameSize.
TrimName:
        mov si, Header + NameField
        mov di, Header + NameField + NameWidth
.front:
        cmp si, di
        je .done
        cmp byte [si], ' '
        jne .back
        inc si
        jmp .front
.back:
        cmp byte [di - 1], ' '
        jne .done
        dec di
        jmp .back
.done:
        mov [MemberName], si
        sub di, si
        mov [MemberNameSize], di
        ret

; SI = the size field, CX = its width -> DX:AX = its value, rounded to
; the nearest integer, halves to even; CF set when that does not fit a
; signed 32-bit integer (DX:AX then 0).
;   - blanks, tabs and line feeds at the start are skipped;
;   - "&H" hex, "&O" octal, or "&" octal: digits right after, no blanks;
;   - otherwise decimal: sign, digits with at most one point, exponent
;     E or D with sign and digits; blanks, tabs, CR and LF inside are
;     ignored; reading stops at the first character that cannot continue;
;   - letters in any case; no digits gives 0.
; The value is kept as its digits and a power of ten, so no rounding
; creeps in; the field is 12 bytes, so every digit is kept.
ReadSizeField:
        push bp
        push di
        mov bx, si
        add bx, cx              ; the field's end
        xor ax, ax
        mov [Acc], ax
        mov [Acc + 2], ax
        mov [Acc + 4], ax
        mov [SizeNegative], al
        mov [SeenSign], al
        mov [SeenPoint], al
        mov [SeenDigit], al
.skip:
        cmp si, bx
        jae .decimal
        mov al, [si]
        cmp al, ' '
        je .skipped
        cmp al, 9
        je .skipped
        cmp al, 10
        jne .radix
.skipped:
        inc si
        jmp .skip
.radix:
        cmp al, '&'
        jne .decimal
        inc si
        mov cx, 8
        cmp si, bx
        jae .radix_digits
        mov al, [si]
        call Upper
        cmp al, 'O'
        je .radix_named
        cmp al, 'H'
        jne .radix_digits
        mov cx, 16
.radix_named:
        inc si
.radix_digits:
        cmp si, bx
        jae .fits
        mov al, [si]
        call DigitValue
        jc .fits
        xor ah, ah
        call AccMulAdd
        cmp word [Acc + 4], 0
        jne .overflow
        cmp word [Acc + 2], 0x8000
        jae .overflow
        inc si
        jmp .radix_digits

.decimal:
        mov di, SizeDigits      ; the next kept digit
        xor bp, bp              ; the power of ten
.char:
        cmp si, bx
        jae .exponent
        mov al, [si]
        call Upper
        call IsIgnored
        je .next_char
        cmp al, '0'
        jb .not_digit
        cmp al, '9'
        ja .not_digit
        mov byte [SeenDigit], 1
        cmp al, '0'
        jne .keep
        cmp di, SizeDigits
        je .counted
.keep:
        stosb
.counted:
        cmp byte [SeenPoint], 0
        je .next_char
        dec bp
        jmp .next_char
.not_digit:
        cmp al, '+'
        je .sign
        cmp al, '-'
        jne .not_sign
.sign:
        mov ah, [SeenSign]
        or ah, [SeenDigit]
        or ah, [SeenPoint]
        jnz .exponent
        mov byte [SeenSign], 1
        cmp al, '-'
        jne .next_char
        mov byte [SizeNegative], 1
        jmp .next_char
.not_sign:
        cmp al, '.'
        jne .exponent
        cmp byte [SeenPoint], 0
        jne .exponent
        mov byte [SeenPoint], 1
.next_char:
        inc si
        jmp .char

.exponent:
        cmp si, bx
        jae .trim
        mov al, [si]
        call Upper
        cmp al, 'E'
        je .has_exponent
        cmp al, 'D'
        jne .trim
.has_exponent:
        inc si
        xor cx, cx              ; the exponent
        mov [ExpNegative], cl
        mov [ExpSign], cl
        mov [ExpDigit], cl
.exp_char:
        cmp si, bx
        jae .exp_end
        mov al, [si]
        call IsIgnored
        je .exp_next
        cmp al, '0'
        jb .exp_not_digit
        cmp al, '9'
        ja .exp_not_digit
        mov byte [ExpDigit], 1
        ; Past 1000 the value is 0 or an overflow either way: at most 12
        ; digits stand before or after the point.
        cmp cx, 1000
        jae .exp_next
        push ax
        mov ax, 10
        mul cx
        mov cx, ax
        pop ax
        sub al, '0'
        xor ah, ah
        add cx, ax
        jmp .exp_next
.exp_not_digit:
        cmp al, '+'
        je .exp_sign
        cmp al, '-'
        jne .exp_end
.exp_sign:
        mov ah, [ExpSign]
        or ah, [ExpDigit]
        jnz .exp_end
        mov byte [ExpSign], 1
        cmp al, '-'
        jne .exp_next
        mov byte [ExpNegative], 1
.exp_next:
        inc si
        jmp .exp_char
.exp_end:
        cmp byte [ExpNegative], 0
        je .exp_add
        neg cx
.exp_add:
        add bp, cx

.trim:
        ; Zeros at the end move into the power of ten.
        mov cx, di
        sub cx, SizeDigits      ; kept
.trim_zero:
        test cx, cx
        jz .zero
        cmp byte [SizeDigits - 1 + di - SizeDigits], '0'
        jne .whole
        dec di
        dec cx
        inc bp
        jmp .trim_zero
.whole:
        ; BP = the digits before the point: kept + scale.
        add bp, cx
        cmp bp, 10
        jg .overflow
        test bp, bp
        js .zero
        ; The whole part, then the rounding on the first digit after it.
        mov si, SizeDigits
        push cx
        mov dx, bp
.whole_digit:
        test dx, dx
        jz .whole_done
        xor ax, ax
        cmp si, di
        jae .digit_ready
        mov al, [si]
        sub al, '0'
        inc si
.digit_ready:
        push cx
        mov cx, 10
        call AccMulAdd
        pop cx
        dec dx
        jmp .whole_digit
.whole_done:
        pop cx
        cmp bp, cx
        jge .fits
        ; SI = the first digit after the point; more digits follow it when
        ; SI + 1 < DI. The fraction has no trailing zeros, so it is a half
        ; exactly when it is the single digit 5.
        mov al, [si]
        cmp al, '5'
        jb .fits
        ja .round_up
        inc si
        cmp si, di
        jb .round_up
        test byte [Acc], 1
        jz .fits
.round_up:
        add word [Acc], 1
        adc word [Acc + 2], 0
        adc word [Acc + 4], 0
.fits:
        ; At most 2^31 - 1, or 2^31 below 0.
        cmp word [Acc + 4], 0
        jne .overflow
        mov ax, [Acc]
        mov dx, [Acc + 2]
        cmp dx, 0x8000
        jb .sign_value
        ja .overflow
        test ax, ax
        jnz .overflow
        cmp byte [SizeNegative], 0
        je .overflow
.sign_value:
        cmp byte [SizeNegative], 0
        je .value
        neg dx
        neg ax
        sbb dx, 0
.value:
        clc
        jmp .out
.zero:
        xor ax, ax
        xor dx, dx
        clc
        jmp .out
.overflow:
        xor ax, ax
        xor dx, dx
        stc
.out:
        pop di
        pop bp
        ret

; AL: ZF set for a blank, tab, CR or LF, which a decimal size may hold
; anywhere.
IsIgnored:
        cmp al, ' '
        je .done
        cmp al, 9
        je .done
        cmp al, 13
        je .done
        cmp al, 10
.done:
        ret

; AL = a character, CX = the base -> AL = its digit value, CF clear; CF
; set when it is no digit of the base.
DigitValue:
        call Upper
        cmp al, '0'
        jb .no
        cmp al, '9'
        ja .letter
        sub al, '0'
        jmp .base
.letter:
        cmp al, 'A'
        jb .no
        cmp al, 'F'
        ja .no
        sub al, 'A' - 10
.base:
        cmp al, cl
        jae .no
        clc
        ret
.no:
        stc
        ret

; Acc = Acc * CX + AX (AX, CX small).
AccMulAdd:
        push bx
        push dx
        push si
        mov si, ax
        mov bx, cx
        mov ax, [Acc]
        mul bx
        add ax, si
        adc dx, 0
        mov [Acc], ax
        mov si, dx
        mov ax, [Acc + 2]
        mul bx
        add ax, si
        adc dx, 0
        mov [Acc + 2], ax
        mov si, dx
        mov ax, [Acc + 4]
        mul bx
        add ax, si
        mov [Acc + 4], ax
        pop si
        pop dx
        pop bx
        ret
