; The installer's DOS name rules (bundle/dos_name_rules.cpp): a name
; made into a relative, upper-case 8.3 DOS path, or the error number of
; the open. The bytes no part may hold come from ForbiddenNameChars,
; made from the same rules.
;
; Sections: Upper and IsSeparator; MapDosName and its MapPart; the names no
; member may take (IsDeviceName, IsInstallerFileName, SameAsUpper).

        section .text

; AL upper-cased if an ASCII letter: the one case rule of DOS names.
Upper:
        cmp al, 'a'
        jb .done
        cmp al, 'z'
        ja .done
        sub al, 'a' - 'A'
.done:
        ret

; AL = '\' or '/': ZF set.
IsSeparator:
        cmp al, '\'
        je .done
        cmp al, '/'
.done:
        ret

; SI = name, CX = size, DI = out (DosPathSize bytes) -> AX = 0 or the
; error number: 52 an empty name; 68 a drive letter; 64 an absolute path,
; a ".." or empty part, a part with no name before its dot, a second dot
; in one part, a forbidden byte, or a result too long. Parts split at
; '\' or '/', "." parts dropped, each part made 8.3, joined by '\'.
MapDosName:
        push bx
        push cx
        push dx
        push si
        push di
        push bp
        mov byte [di], 0
        mov ax, ErrBadFileNameOrNumber
        test cx, cx
        jz .fail
        mov bp, di              ; out
        mov bx, si
        add bx, cx              ; end of the name
        mov al, [si]
        call Upper
        cmp cx, 2
        jb .no_drive
        cmp byte [si + 1], ':'
        jne .no_drive
        cmp al, 'A'
        jb .no_drive
        cmp al, 'Z'
        ja .no_drive
        mov ax, ErrDeviceUnavailable
        jmp .fail
.no_drive:
        mov al, [si]
        call IsSeparator
        mov ax, ErrBadFileName
        je .fail
        ; SI = the part's start, DI = where the output goes on
.part:
        mov dx, si              ; the part's end: the next separator
.scan:
        cmp dx, bx
        je .scanned
        xchg dx, si
        mov al, [si]
        xchg dx, si
        call IsSeparator
        je .scanned
        inc dx
        jmp .scan
.scanned:
        mov cx, dx
        sub cx, si              ; the part's size
        ; "." names the folder already reached, unless it is the last part.
        cmp cx, 1
        jne .map
        cmp byte [si], '.'
        jne .map
        cmp dx, bx
        jne .next
.map:
        cmp di, bp
        je .first
        mov ax, di
        sub ax, bp
        inc ax
        cmp ax, DosPathSize
        jae .bad_name
        mov byte [di], '\'
        inc di
.first:
        call MapPart
        test ax, ax
        jnz .fail_clear
.next:
        cmp dx, bx
        je .end
        mov si, dx
        inc si
        jmp .part
.end:
        mov byte [di], 0
        xor ax, ax
        jmp .out
.bad_name:
        mov ax, ErrBadFileName
.fail_clear:
        mov byte [bp], 0
.fail:
.out:
        pop bp
        pop di
        pop si
        pop dx
        pop cx
        pop bx
        ret

; One part: SI = its start, CX = its size, DI = where it goes, BP = the
; output's start. -> AX = 0 (DI moved past it) or 64.
MapPart:
        push bx
        push dx
        push si
        test cx, cx
        jz .bad
        cmp cx, 2
        jne .chars
        cmp word [si], '..'
        je .bad
.chars:
        ; Every byte allowed; DX = the first dot's index, or the size.
        mov dx, cx
        xor bx, bx
.char:
        push bx
        mov bl, [si + bx]
        xor bh, bh
        cmp byte [ForbiddenNameChars + bx], 0
        mov al, bl
        pop bx
        jne .bad
        cmp al, '.'
        jne .char_next
        cmp dx, cx
        jne .char_next
        mov dx, bx
.char_next:
        inc bx
        cmp bx, cx
        jb .char
        ; Without a dot in the first nine characters one goes in after the
        ; eighth, and what follows it is the extension. BX = the stem's
        ; size, DX = the extension's start.
        mov bx, dx
        inc dx
        cmp bx, 8
        jbe .stem
        mov bx, 8
        mov dx, 8
.stem:
        test bx, bx
        jz .bad
        ; No dot in the extension.
        push dx
.ext_dot:
        cmp dx, cx
        jae .ext_clean
        push bx
        mov bx, dx
        cmp byte [si + bx], '.'
        pop bx
        je .bad_pop
        inc dx
        jmp .ext_dot
.bad_pop:
        pop dx
        jmp .bad
.ext_clean:
        pop dx
        ; AX = the extension's size, at most 3.
        xor ax, ax
        cmp dx, cx
        jae .sized
        mov ax, cx
        sub ax, dx
        cmp ax, 3
        jbe .sized
        mov ax, 3
.sized:
        ; Room: n + stem + (ext ? 1 + ext : 0) < capacity.
        push ax
        push cx
        mov cx, di
        sub cx, bp
        add cx, bx
        test ax, ax
        jz .room
        inc cx
        add cx, ax
.room:
        cmp cx, DosPathSize
        pop cx
        pop ax
        jae .bad
        ; The stem, then the dot and the extension, upper-cased.
        push ax
        mov cx, bx
        push si
.copy_stem:
        lodsb
        call Upper
        stosb
        loop .copy_stem
        pop si
        pop cx                  ; the extension's size
        jcxz .done
        mov byte [di], '.'
        inc di
        add si, dx
.copy_ext:
        lodsb
        call Upper
        stosb
        loop .copy_ext
.done:
        xor ax, ax
        jmp .out
.bad:
        mov ax, ErrBadFileName
.out:
        pop si
        pop dx
        pop bx
        ret

; SI = name, CX = size -> ZF set when the name's last part, mapped,
; names a DOS device (bundle/device_names.h): its part before any dot is
; one of DeviceNames. A name that does not map is none.
IsDeviceName:
        mov di, MappedName
        call MapDosName
        test ax, ax
        jnz .none
        ; SI = the last part, BX = its stem's size.
        mov si, di
.part:
        mov al, [di]
        inc di
        test al, al
        jz .stem
        cmp al, '\'
        jne .part
        mov si, di
        jmp .part
.stem:
        xor bx, bx
.stem_char:
        mov al, [si + bx]
        test al, al
        jz .compare
        cmp al, '.'
        je .compare
        inc bx
        jmp .stem_char
.compare:
        mov di, DeviceNames
.device:
        mov cl, [di]
        xor ch, ch
        jcxz .none
        inc di
        cmp cx, bx
        jne .next
        push cx
        push si
        push di
        repe cmpsb
        pop di
        pop si
        pop cx
        je .done                ; ZF set
.next:
        add di, cx
        jmp .device
.none:
        or al, 1                ; ZF clear
.done:
        ret

; DI = a mapped name -> ZF set when it is one of the run's own files
; (VELD387.EXE, VELD.TMP, TEMPVELD.TMP), which no member may take.
IsInstallerFileName:
        push si
        push cx
        mov si, ExecutableName
        mov cx, ExecutableName_size
        call SameAsUpper
        je .done
        mov si, CompressedName
        mov cx, CompressedName_size
        call SameAsUpper
        je .done
        mov si, BundleName
        mov cx, BundleName_size
        call SameAsUpper
.done:
        pop cx
        pop si
        ret

; DI = a 0-terminated upper-case name, SI = CX bytes -> ZF set when the
; name is those bytes upper-cased.
SameAsUpper:
        push ax
        push bx
        xor bx, bx
.next:
        lodsb
        call Upper
        cmp [di + bx], al
        jne .done
        inc bx
        loop .next
        cmp byte [di + bx], 0
.done:
        pop bx
        pop ax
        ret
