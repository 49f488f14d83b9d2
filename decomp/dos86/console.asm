; The console and the three ways a run ends (installer/program_end.cpp,
; installer/screen.h, platform/dos/console.cpp, platform/dos/process.cpp).
; Standard output goes through DOS, so it may be redirected; the screen is
; cleared through the BIOS only when it is the console.
;
; Sections: its memory; breaks (IgnoreBreaks, BreakHandler); the console
; (InitConsole, HandleIsConsole, PutBytes, the Print routines,
; ClearScreen, PrintCount); the ends of a run (EndProgram, Exit,
; FailAndEnd, ReportRuntimeError); AwaitKey.

; Its memory, laid out behind the image (veld86.asm).
%macro Bss_console 0
InputConsole:   resb 1          ; standard input is the console
OutputConsole:  resb 1          ; standard output is the console
BreakSaved:     resb 1
BreakState:     resb 1
ShownBuffer:    resb 64
ReportBuffer:   resb 80
CountBuffer:    resb 16
%endmacro

        section .text

; Break checking off and Ctrl-C / Ctrl-Break ignored for the whole run;
; DOS puts back the INT 23h vector at the exit, Exit the checking state.
IgnoreBreaks:
        mov ax, 0x3300
        int 0x21
        mov [BreakState], dl
        mov byte [BreakSaved], 1
        mov ax, 0x3301
        xor dl, dl
        int 0x21
        mov ax, 0x2523
        mov dx, BreakHandler
        int 0x21
        ret

; DOS resumes the interrupted call.
BreakHandler:
        iret

; Asks DOS once whether standard input and output are the console
; (IOCTL get device information: a device, with its console bit).
InitConsole:
        xor bx, bx
        mov cl, 0x01
        call HandleIsConsole
        mov [InputConsole], al
        mov bx, 1
        mov cl, 0x02
        call HandleIsConsole
        mov [OutputConsole], al
        ret

; BX = handle, CL = the console bit -> AL = 1 or 0.
HandleIsConsole:
        mov ax, 0x4400
        int 0x21
        jc .no
        test dl, 0x80
        jz .no
        test dl, cl
        jz .no
        mov al, 1
        ret
.no:
        xor al, al
        ret

; SI = bytes, CX = count: to standard output as they are. Nobody to tell
; when the output itself fails; the run goes on. Keeps every register.
PutBytes:
        push ax
        push bx
        push cx
        push dx
        push si
.more:
        jcxz .done
        mov ah, 0x40
        mov bx, 1
        mov dx, si
        int 0x21
        jc .done
        test ax, ax
        jz .done
        add si, ax
        sub cx, ax
        jmp .more
.done:
        pop si
        pop dx
        pop cx
        pop bx
        pop ax
        ret

; The core's PrintText: SI = text, CX = size, at the cursor. None of the
; run's own texts holds a line end, so nothing needs turning into CR LF.
PrintText:
        jmp PutBytes

; PrintLine's line end: CR LF, as DOS text has it.
PrintLineEnd:
        push si
        push cx
        mov si, CrLf
        mov cx, 2
        call PutBytes
        pop cx
        pop si
        ret

; SI = text, CX = size, then a line end.
PrintLine:
        call PrintText
        jmp PrintLineEnd

; A line of bytes read from a file (a BundleHeader): codes below 32 are
; controls on the DOS console and are shown as '?', so data cannot drive
; the screen; 127 and up are code-page letters and stay.
PrintShownLine:
        push di
.chunk:
        jcxz .end
        mov di, ShownBuffer
        push cx
        cmp cx, 64
        jbe .copy
        mov cx, 64
.copy:
        mov bx, cx              ; bytes in this chunk
.next:
        lodsb
        cmp al, 32
        jae .keep
        mov al, '?'
.keep:
        stosb
        loop .next
        push si
        mov si, ShownBuffer
        mov cx, bx
        call PutBytes
        pop si
        pop cx
        sub cx, bx
        jmp .chunk
.end:
        pop di
        jmp PrintLineEnd

MoveToColumnOne:
        push si
        push cx
        mov si, CrLf
        mov cx, 1
        call PutBytes
        pop cx
        pop si
        ret

; Rows 1 to 24 blanked in grey on black, the cursor home; nothing when
; standard output is redirected. Some BIOSes lose BP in the scroll.
ClearScreen:
        cmp byte [OutputConsole], 0
        je .done
        push bp
        mov ax, 0x0600
        mov bx, 0x0700
        xor cx, cx
        mov dx, 0x174F
        int 0x10
        mov ax, 0x0200
        xor bx, bx
        xor dx, dx
        int 0x10
        pop bp
.done:
        ret

; DX:AX, unsigned: " 1025 ", the sign place, the digits, one blank.
PrintCount:
        mov di, CountBuffer + 15
        mov byte [di], ' '
        mov bx, 10
.digit:
        ; DX:AX / 10 in two steps, the high word first.
        mov cx, ax
        mov ax, dx
        xor dx, dx
        div bx
        xchg ax, cx
        div bx
        dec di
        add dl, '0'
        mov [di], dl
        mov dx, cx
        mov cx, ax
        or cx, dx
        jnz .digit
        dec di
        mov byte [di], ' '
        mov si, di
        mov cx, CountBuffer + 16
        sub cx, di
        jmp PrintText

; AL = exit status. Every file of the layer closed, nothing written.
EndProgram:
        push ax
        xor cx, cx
        call CloseFiles
        pop ax
        jmp Exit

; The break-checking state put back, then the end of the process.
Exit:
        push ax
        cmp byte [BreakSaved], 0
        je .exit
        mov ax, 0x3301
        mov dl, [BreakState]
        int 0x21
.exit:
        pop ax
        mov ah, 0x4C
        int 0x21

; The decoder's bad stream length: an empty line, "Unable to read
; veld.tmp", the compressed input closed; the decoder's output handle is
; outside the layer and the process end closes it, keeping what it holds.
FailAndEnd:
        xor cx, cx
        call PrintLine
        mov si, UnableToReadText
        mov cx, UnableToReadText_size
        call PrintText
        mov si, CompressedName
        mov cx, CompressedName_size
        call PrintLine
        mov si, InputFile
        mov cx, 1
        call CloseFiles
        mov al, ExitOwnFailure
        jmp EndProgram

; AX = error number, BX = its location (segment, offset). The failure
; report, then on an interactive console the key prompt; exit status 255.
ReportRuntimeError:
        mov di, ReportBuffer
        push bx
        mov bx, ax
        xor bh, bh
        add bx, bx
        mov si, [ErrorMessages + bx]
.message:
        lodsb
        test al, al
        jz .module
        stosb
        jmp .message
.module:
        mov si, ReportModuleText
        mov cx, ReportModuleText_size
        rep movsb
        pop bx
        mov ax, [bx]
        call Hex4
        mov al, ':'
        stosb
        mov ax, [bx + 2]
        call Hex4
        call PrintLineEnd
        mov si, ReportBuffer
        mov cx, di
        sub cx, si
        call PrintText
        call PrintLineEnd
        xor cx, cx
        call CloseFiles
        cmp byte [InputConsole], 0
        je .end
        cmp byte [OutputConsole], 0
        je .end
        call PrintLineEnd
        mov si, HitAnyKeyText
        mov cx, HitAnyKeyText_size
        call PrintText
        call AwaitKey
        call PrintLineEnd
.end:
        mov al, ExitFailureReport
        jmp Exit

; AX as four upper-case hexadecimal digits at DI.
Hex4:
        mov cx, 4
.digit:
        push cx
        mov cl, 4
        rol ax, cl
        pop cx
        push ax
        and al, 15
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '9' - 1
.put:
        stosb
        pop ax
        loop .digit
        ret

; The pause (5 ticks of 55 ms) lets keys that were on their way arrive,
; so that they are discarded with the rest; then the typed-ahead keys
; flushed, one key read without echo and without the break check (AH=07h),
; and a second flush, which takes the second byte of an extended key.
AwaitKey:
        xor ah, ah
        int 0x1A
        mov bx, dx
        mov cx, 5
.tick:
        push cx
        xor ah, ah
        int 0x1A
        pop cx
        cmp dx, bx
        je .tick
        mov bx, dx
        loop .tick
        mov ax, 0x0C07
        int 0x21
        mov ax, 0x0C00
        int 0x21
        ret

CrLf:   db 13, 10
