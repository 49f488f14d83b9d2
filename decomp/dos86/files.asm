; The file access layer (platform/numbered_files.h over
; platform/dos/files.cpp): files opened by DOS name under numbers 1 to 255
; and read and written at byte offsets, every failure ending the run
; through ReportRuntimeError at the caller's location; beside it the
; direct DOS calls of the decoder's output file.
;
; Sections: its memory; the critical-error handler and InitFiles; DOS
; calls and their failures (Call21, DosError, Fail); the slots (FindSlot,
; OpenSlot, NextFreeFileNumber, OpenElsewhere, MoveTo); the numbered files
; (OpenFile, SeekTo, FileSize, FilePosition, ReadBytes, WriteBytes,
; CutFile, DeleteFile, CloseFiles); the direct calls (CreateOutputFile,
; CloseHandle).
;
; Callers put the location of the step in Where before calling. A file
; number goes in AX. The installer never has more than three files open
; at once; any number maps onto one of four slots. A slot keeps the
; file's mapped name, by which a file open under one number is known
; under another (the C++ face asks DOS for the full name, INT 21h/60h, a
; DOS 3 call; within the one folder the run uses, the mapped names
; tell the same).

SlotCount equ 4

struc Slot
        .number:      resw 1    ; 0: free
        .offset:      resd 1
        .handle:      resw 1
        .can_read:    resb 1
        .can_write:   resb 1
        .write_error: resb 1    ; what a write fails with when !can_write
        .pad:         resb 1
        .name:        resb DosPathSize
endstruc

; Its memory, laid out behind the image (veld86.asm).
%macro Bss_files 0
Where:          resw 1          ; the location of the step in progress
CriticalError:  resb 1          ; 0, or the last INT 24h code plus one
                alignb 2
Slots:          resb Slot_size * SlotCount
SlotsEnd:
MappedName:     resb DosPathSize
DirectName:     resb 128
%endmacro

        section .text

; Critical errors (INT 24h) never ask the user: the call fails (AL = 3)
; and the error code, from DI's low byte, is kept plus one for the layer
; to name the failure.
CriticalHandler:
        push ax
        mov ax, di
        inc al
        mov [cs:CriticalError], al
        pop ax
        mov al, 3
        iret

InitFiles:
        mov ax, 0x2524          ; DOS restores the vector at the exit
        mov dx, CriticalHandler
        int 0x21
        ret

; INT 21h after which only a critical error of its own can be seen.
Call21:
        mov byte [CriticalError], 0
        int 0x21
        ret

; AX = a DOS error code of the call just made -> AX = the installer's
; error number.
DosError:
        push bx
        cmp ax, DosFailOnCritical
        jne .code
        mov bl, [CriticalError]
        test bl, bl
        jz .code
        xor bh, bh
        mov al, [CriticalErrorNumbers + bx]
        jmp .done
.code:
        cmp ax, 256
        jb .table
        mov al, DosErrorDefault
        jmp .done
.table:
        mov bx, ax
        mov al, [DosErrorNumbers + bx]
.done:
        xor ah, ah
        pop bx
        ret

; AX = error number: the failure report at Where; does not return.
Fail:
        mov bx, [Where]
        jmp ReportRuntimeError

; AX = a DOS error code: its number's failure report.
FailDos:
        call DosError
        jmp Fail

; AX = file number -> BX = its slot, or 0.
FindSlot:
        mov bx, Slots
.next:
        cmp [bx + Slot.number], ax
        je .found
        add bx, Slot_size
        cmp bx, SlotsEnd
        jb .next
        xor bx, bx
.found:
        ret

; AX = file number -> BX = its slot; "Bad file name or number" when it is
; not open.
OpenSlot:
        test ax, ax
        jz .bad
        cmp ax, MaxFileNumber
        ja .bad
        call FindSlot
        test bx, bx
        jz .bad
        ret
.bad:
        mov ax, ErrBadFileNameOrNumber
        jmp Fail

; -> AX = the lowest number that no open file uses.
NextFreeFileNumber:
        push bx
        mov ax, 1
.try:
        call FindSlot
        test bx, bx
        jz .done
        inc ax
        cmp ax, MaxFileNumber
        jbe .try
.done:
        pop bx
        ret

; DI = a mapped name -> ZF set when a file open under any number has it.
OpenElsewhere:
        push bx
        push si
        mov bx, Slots
.slot:
        cmp word [bx + Slot.number], 0
        je .skip
        lea si, [bx + Slot.name]
        push di
.cmp:
        lodsb
        cmp al, [di]
        jne .differ
        inc di
        test al, al
        jnz .cmp
        pop di
        jmp .done               ; ZF set
.differ:
        pop di
.skip:
        add bx, Slot_size
        cmp bx, SlotsEnd
        jb .slot
        or bx, bx               ; ZF clear
.done:
        pop si
        pop bx
        ret

; BX = slot: every read and write starts at the layer's own offset, not
; where DOS left the file's pointer. -> CF and AX = the DOS error.
MoveTo:
        push bx
        push cx
        push dx
        mov cx, [bx + Slot.offset + 2]  ; CX:DX = offset
        mov dx, [bx + Slot.offset]
        mov bx, [bx + Slot.handle]
        mov ax, 0x4200
        call Call21
        pop dx
        pop cx
        pop bx
        ret

; DX = a 0-terminated name, AL = access mode -> CF, AX = handle or error.
DosOpen:
        mov ah, 0x3D
        jmp Call21

; BX = handle.
DosClose:
        push ax
        mov ah, 0x3E
        int 0x21
        pop ax
        ret

; A refusal of access: CF clear for "access denied" and the sharing and
; lock violations.
%macro refused 1
        cmp %1, DosAccessDenied
        je %%yes
        cmp %1, DosSharingViolation
        je %%yes
        cmp %1, DosLockViolation
%%yes:
%endmacro

; SI = name, CX = size, AX = number, DL = kind (0 a member named by the
; data, 1 a work file, 2 the program's own file). Opens the file at
; offset 0, creating it empty when it is missing, for reading and
; writing, falling back to writing only and then reading only when
; access is refused. Never shortens an existing file.
KindMember equ 0
KindTemporary equ 1
KindExecutable equ 2
OpenFile:
        push bp
        mov bp, ax
        test ax, ax
        jz .bad_number
        cmp ax, MaxFileNumber
        ja .bad_number
        test cx, cx
        jz .bad_number
        mov di, MappedName
        call MapDosName
        test ax, ax
        jnz .fail
        mov ax, bp
        call FindSlot
        test bx, bx
        mov ax, ErrFileAlreadyOpen
        jnz .fail
        xor ax, ax
        call FindSlot           ; a free slot
        test bx, bx
        mov ax, ErrTooManyFiles
        jz .fail
        cmp dl, KindMember
        jne .own_ok
        call IsInstallerFileName
        mov ax, ErrFileAlreadyOpen
        je .fail
.own_ok:
        call OpenElsewhere
        mov ax, ErrFileAlreadyOpen
        je .fail
        ; BX = the slot. The open and its fallbacks.
        mov dx, MappedName
        mov al, 2
        call DosOpen
        jnc .read_write
        cmp ax, DosFileNotFound
        jne .refusal
        ; Missing: create it (no attribute bits), close, open again.
        push cx
        xor cx, cx
        mov ah, 0x3C
        call Call21
        pop cx
        jnc .created
        ; The name is free, so a refusal means the folder has no room.
        cmp ax, DosAccessDenied
        jne .fail_dos
        mov ax, DosTooManyOpen
        jmp .fail_dos
.created:
        push bx
        mov bx, ax
        call DosClose
        pop bx
        mov al, 2
        call DosOpen
        jnc .read_write
.refusal:
        refused ax
        jne .fail_dos
        push ax                 ; the refusal
        mov al, 1
        call DosOpen
        jc .no_write
        mov byte [bx + Slot.can_write], 1
        jmp .write_error
.no_write:
        refused ax
        jne .keep_refusal
        add sp, 2
        push ax
.keep_refusal:
        mov al, 0
        call DosOpen
        jc .no_read
        mov byte [bx + Slot.can_read], 1
        jmp .write_error
.no_read:
.write_error:
        ; A file another program holds says "Permission denied", a
        ; read-only file "Path/File access error".
        pop cx
        push ax
        mov al, ErrPathFileAccessError
        cmp cx, DosAccessDenied
        je .set_error
        mov al, ErrPermissionDenied
.set_error:
        mov [bx + Slot.write_error], al
        pop ax
        cmp byte [bx + Slot.can_read], 0
        jne .opened
        cmp byte [bx + Slot.can_write], 0
        jne .opened
        mov byte [bx + Slot.write_error], 0
        jmp .fail_dos
.read_write:
        mov byte [bx + Slot.can_read], 1
        mov byte [bx + Slot.can_write], 1
.opened:
        mov [bx + Slot.handle], ax
        mov [bx + Slot.number], bp
        xor ax, ax
        mov [bx + Slot.offset], ax
        mov [bx + Slot.offset + 2], ax
        ; The mapped name, by which the file is known while it is open.
        lea di, [bx + Slot.name]
        mov si, MappedName
        mov cx, DosPathSize
        rep movsb
        pop bp
        ret
.bad_number:
        mov ax, ErrBadFileNameOrNumber
.fail:
        jmp Fail
.fail_dos:
        jmp FailDos

; AX = number, DX:CX = offset (signed): the next read or write happens
; there; a negative offset fails with "Bad record number".
SeekTo:
        call OpenSlot
        test dx, dx
        jns .set
        mov ax, ErrBadRecordNumber
        jmp Fail
.set:
        mov [bx + Slot.offset], cx
        mov [bx + Slot.offset + 2], dx
        ret

; AX = number -> DX:AX = the file's length (at most 7FFFFFFFh); the offset
; stays.
FileSize:
        push bx
        push cx
        call OpenSlot
        mov bx, [bx + Slot.handle]
        mov ax, 0x4202          ; to the end: DX:AX is the length
        xor cx, cx
        xor dx, dx
        call Call21
        jc .fail
        test dx, dx
        jns .done
        mov dx, 0x7FFF
        mov ax, 0xFFFF
.done:
        pop cx
        pop bx
        ret
.fail:
        jmp FailDos

; AX = number -> DX:AX = the current offset.
FilePosition:
        push bx
        call OpenSlot
        mov ax, [bx + Slot.offset]
        mov dx, [bx + Slot.offset + 2]
        pop bx
        ret

; AX = number, DI = buffer, CX = count (0 to 32767) -> AX = bytes read:
; up to count at the current offset, fewer at the end, never a failure
; there.
ReadBytes:
        push bx
        push cx
        push dx
        push si
        call OpenSlot
        test cx, cx
        js .bad_count
        cmp byte [bx + Slot.can_read], 0
        je .no_read
        xor si, si              ; bytes read
        jcxz .done
        call MoveTo
        jc .fail_dos
.more:
        push bx
        push cx
        mov bx, [bx + Slot.handle]
        sub cx, si
        mov dx, di
        add dx, si
        mov ah, 0x3F
        call Call21
        pop cx
        pop bx
        jc .fail_dos
        test ax, ax
        jz .end
        add si, ax
        cmp si, cx
        jb .more
.end:
        add [bx + Slot.offset], si
        adc word [bx + Slot.offset + 2], 0
.done:
        mov ax, si
        pop si
        pop dx
        pop cx
        pop bx
        ret
.bad_count:
        mov ax, ErrBadRecordNumber
        jmp Fail
.no_read:
        mov ax, ErrPathFileAccessError
        jmp Fail
.fail_dos:
        jmp FailDos

; AX = number, SI = bytes, CX = count: all of them at the current offset,
; or "Disk full" (or the medium's error). Nothing to write, nothing to
; refuse (and a DOS write of 0 bytes would cut the file).
WriteBytes:
        push bx
        push cx
        push dx
        call OpenSlot
        test cx, cx
        jle .done
        cmp byte [bx + Slot.can_write], 0
        je .no_write
        ; Offsets are 32-bit: a file cannot grow past 2 GiB.
        mov ax, [bx + Slot.offset]
        mov dx, [bx + Slot.offset + 2]
        add ax, cx
        adc dx, 0
        js .full
        call MoveTo
        jc .fail_dos
        push bx
        mov bx, [bx + Slot.handle]
        mov dx, si
        mov ah, 0x40
        call Call21
        pop bx
        jc .fail_dos
        add [bx + Slot.offset], ax
        adc word [bx + Slot.offset + 2], 0
        cmp ax, cx
        jb .full
.done:
        pop dx
        pop cx
        pop bx
        ret
.no_write:
        mov al, [bx + Slot.write_error]
        xor ah, ah
        jmp Fail
.full:
        mov ax, ErrDiskFull
        jmp Fail
.fail_dos:
        jmp FailDos

; AX = number: the file cut at the current offset when it is longer; a
; file opened for reading only is left as it is.
CutFile:
        push ax
        call OpenSlot
        pop ax
        cmp byte [bx + Slot.can_write], 0
        je .done
        push bx
        call FileSize
        pop bx
        cmp dx, [bx + Slot.offset + 2]
        jl .done
        jg .cut
        cmp ax, [bx + Slot.offset]
        jbe .done
.cut:
        call MoveTo
        jc .fail_dos
        mov bx, [bx + Slot.handle]
        xor cx, cx              ; a write of 0 bytes ends the file here
        mov ah, 0x40
        call Call21
        jc .fail_dos
.done:
        ret
.fail_dos:
        jmp FailDos

; SI = name, CX = size: deletes an ordinary file. Find first with no
; attribute bits passes over hidden and system files and folders.
DeleteFile:
        mov di, MappedName
        call MapDosName
        test ax, ax
        jnz .fail
        mov dx, MappedName
        xor cx, cx
        mov ax, 0x4E00
        call Call21
        jnc .found
        cmp ax, DosNoMoreFiles
        jne .fail_dos
        mov ax, DosFileNotFound
        jmp .fail_dos
.found:
        call OpenElsewhere
        mov ax, ErrFileAlreadyOpen
        je .fail
        mov dx, MappedName
        mov ax, 0x4100
        call Call21
        jc .fail_dos
        ret
.fail:
        jmp Fail
.fail_dos:
        jmp FailDos

; SI = list of file numbers (words), CX = their count; 0 closes every
; open file. Numbers that are not open are passed over.
CloseFiles:
        push ax
        push bx
        push cx
        push di
        mov bx, Slots
.slot:
        mov ax, [bx + Slot.number]
        test ax, ax
        jz .next
        jcxz .close
        push cx
        push si
.listed:
        cmp [si], ax
        je .found
        add si, 2
        loop .listed
        pop si
        pop cx
        jmp .next
.found:
        pop si
        pop cx
.close:
        push bx
        mov bx, [bx + Slot.handle]
        call DosClose
        pop bx
        push cx
        mov di, bx
        mov cx, Slot_size
        xor al, al
        rep stosb
        pop cx
.next:
        add bx, Slot_size
        cmp bx, SlotsEnd
        jb .slot
        pop di
        pop cx
        pop bx
        pop ax
        ret

; SI = name, CX = size -> AX = a new handle, or 0. DOS Create File on the
; name as it is, outside the layer: it makes or empties the file.
CreateOutputFile:
        cmp cx, 128
        jae .none
        mov di, DirectName
        rep movsb
        mov byte [di], 0
        xor cx, cx
        mov dx, DirectName
        mov ax, 0x3C00
        call Call21
        jc .none
        test ax, ax
        jnz .done
        ; 0 means failure to the caller: with standard input closed, DOS
        ; may give handle 0, so keep a duplicate instead.
        xor bx, bx
        mov ah, 0x45
        int 0x21
        pushf
        call DosClose
        popf
        jnc .done
.none:
        xor ax, ax
.done:
        ret

; BX = handle -> AX = 0, or the DOS error code.
CloseHandle:
        mov ah, 0x3E
        call Call21
        jc .done
        xor ax, ax
.done:
        ret

; BX = a handle of CreateOutputFile, SI = bytes, CX = count: all of
; them, or the failure ("Disk full" when the medium takes fewer).
WriteHandle:
        test cx, cx
        jle .done
        mov dx, si
        mov ah, 0x40
        call Call21
        jc .fail_dos
        cmp ax, cx
        jb .full
.done:
        ret
.full:
        mov ax, ErrDiskFull
        jmp Fail
.fail_dos:
        jmp FailDos
