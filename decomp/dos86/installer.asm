; The installer's one fixed sequence (installer/installer.cpp): copy the
; Payload out of its own file, decode it into the Bundle, extract the
; members, remove the temporaries.

; Its memory, laid out behind the image (veld86.asm).
%macro Bss_installer 0
                alignb 2
InputFile:      resw 1          ; the number of "veld.tmp" while it decodes
OutputHandle:   resw 1          ; "TempVeld.tmp", outside the layer
ExeNumber:      resw 1
CopyNumber:     resw 1
CopyPiece:      resb CopyChunk  ; the one piece of the Payload and member copies
%endmacro

        section .text

; The Payload of "veld387.exe" into "veld.tmp", in pieces of CopyChunk.
CopyPayload:
        call NextFreeFileNumber
        mov [ExeNumber], ax
        mov word [Where], AtOpenExecutable
        mov si, ExecutableName
        mov cx, ExecutableName_size
        mov dl, KindExecutable
        call OpenFile
        mov ax, [ExeNumber]
        mov cx, PayloadOffset & 0xFFFF
        mov dx, PayloadOffset >> 16
        call SeekTo
        call NextFreeFileNumber
        mov [CopyNumber], ax
        mov word [Where], AtOpenCopy
        mov si, CompressedName
        mov cx, CompressedName_size
        mov dl, KindTemporary
        call OpenFile
        mov ax, [CopyNumber]
        xor cx, cx
        xor dx, dx
        call SeekTo
        mov bp, CopyChunk       ; the piece size, never raised again
.piece:
        mov word [Where], AtCopyRead
        mov ax, [ExeNumber]
        call FileSize
        mov bx, ax
        mov cx, dx
        mov ax, [ExeNumber]
        call FilePosition
        sub bx, ax
        sbb cx, dx              ; CX:BX = remaining
        js .done
        jnz .read
        test bx, bx
        jz .done
        cmp bx, bp
        jae .read
        mov bp, bx
.read:
        mov ax, [ExeNumber]
        mov di, CopyPiece
        mov cx, bp
        call ReadBytes
        mov cx, ax
        mov word [Where], AtCopyWrite
        mov ax, [CopyNumber]
        mov si, CopyPiece
        call WriteBytes
        jmp .piece
.done:
        xor cx, cx
        jmp CloseFiles

RunInstaller:
        call ClearScreen
        call CopyPayload
        mov si, DecompressingText
        mov cx, DecompressingText_size
        call PrintLine
        call NextFreeFileNumber
        mov [InputFile], ax
        mov word [Where], AtOpenInput
        mov si, CompressedName
        mov cx, CompressedName_size
        mov dl, KindTemporary
        call OpenFile
        mov si, BundleName
        mov cx, BundleName_size
        call CreateOutputFile
        mov [OutputHandle], ax
        test ax, ax
        jnz .decode
        mov si, CouldntOpenText
        mov cx, CouldntOpenText_size
        call PrintText
        mov si, BundleName
        mov cx, BundleName_size
        call PrintLine
        mov al, ExitOwnFailure
        jmp EndProgram
.decode:
        call DecodeStream
        mov bx, [OutputHandle]
        call CloseHandle
        xor cx, cx
        call CloseFiles
        mov word [Where], AtDeleteInput
        mov si, CompressedName
        mov cx, CompressedName_size
        call DeleteFile
        mov si, GoingIntoExtractText
        mov cx, GoingIntoExtractText_size
        call PrintLine
        call ExtractBundle
        mov word [Where], AtDeleteBundle
        mov si, BundleName
        mov cx, BundleName_size
        call DeleteFile
        xor cx, cx
        call CloseFiles
        mov al, ExitComplete
        jmp EndProgram
