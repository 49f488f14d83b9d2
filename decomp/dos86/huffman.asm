; The adaptive Huffman model (codec/huffman_model.*): 314 symbols, 627
; nodes sorted by count, the root at 626.
;
; The arrays keep the C++ model's meaning in a form the 8086 addresses
; without shifts:
;   freq[n]            the count of node n (16 bits: a count never passes
;                      8000h); freq[627] the sentinel FFFFh
;   parent[n]          the parent of node n as a byte offset (2 * node);
;                      parent[627 + s] the leaf of symbol s, likewise
;   child[n]           an internal node's first child c as c / 2 (children
;                      sit at an even node and the one after it), or
;                      8000h + symbol for a leaf
; The walk from the root then costs a shift, an add and a load per level:
; from child value v and bit b the next node's offset is 2 * (2v + b).

; Its memory, laid out behind the image (veld86.asm).
%macro Bss_huffman 0
                alignb 2
freq:           resw TableSize + 1
parent:         resw TableSize + SymbolCount
child:          resw TableSize
LeafFreq:       resw SymbolCount        ; the rebuild's leaves, halved
LeafChild:      resw SymbolCount
%endmacro

        section .text

; DecodeSymbol's walk, inlined into DecodeStream's loop: from the root's
; children to a leaf, one bit per level. -> SI = 8000h + the symbol.
; SI = a node's child entry: what it names gets the node %1 as its
; parent. An entry of 0 or more is the first of two sibling nodes, so
; both links change; a negative one names a leaf, which has one link.
%macro HANG_BELOW 1
        test si, si
        js %%leaf
        add si, si
        add si, si
        mov [parent + si], %1
        mov [parent + si + 2], %1
        jmp %%done
%%leaf:
        add si, si
        mov [parent + 2 * TableSize + si], %1
%%done:
%endmacro

%macro DECODE_SYMBOL 0
        mov si, [child + 2 * RootIndex]
%%level:
        READ_BIT
        adc si, si
        add si, si
        mov si, [child + si]
        test si, si
        jns %%level
%endmacro

; UpdateModel, inlined into DecodeStream's loop: BP = 8000h + the
; symbol. Rebuilds first when the root's count has reached MaxFreq, then
; adds 1 along the symbol's path; a node whose count passes the next
; one's trades places with the last of the run of equal counts after it.
%macro UPDATE_MODEL 0
        cmp word [freq + 2 * RootIndex], MaxFreq
        jne %%climb
        call RebuildTree
%%climb:
        mov bx, bp
        add bx, bx
        mov bx, [parent + 2 * TableSize + bx]
%%node:
        inc word [freq + bx]
        mov ax, [freq + bx]
        cmp ax, [freq + bx + 2]
        jbe %%up
        call TradePlaces
%%up:
        mov bx, [parent + bx]
        test bx, bx
        jnz %%node
%endmacro

; BX = node c (offset), AX = its new count k, greater than the next
; node's. c trades places with l, the last of the run of k - 1 after it:
; their counts swap, and so does what hangs below them. -> BX = l.
; Keeps DX, DI and BP.
TradePlaces:
        push di
        ; The run of k - 1 starts at c + 1; the first count after it that
        ; differs ends it (the sentinel at the latest).
        lea di, [freq + bx + 4]
        dec ax
        mov cx, 0xFFFF
        repe scasw
        inc ax
        sub di, freq + 4        ; l
        mov cx, [freq + di]
        mov [freq + bx], cx
        mov [freq + di], ax
        ; What hangs below c goes below l.
        mov si, [child + bx]
        HANG_BELOW di
        ; And what hung below l goes below c.
        mov si, [child + di]
        mov cx, [child + bx]
        mov [child + di], cx
        mov [child + bx], si
        HANG_BELOW bx
        mov bx, di
        pop di
        ret

; The initial tree: leaves 0 to 313 in symbol order, each of count 1,
; then node 314 + k joining nodes 2k and 2k + 1.
InitModel:
        xor bx, bx              ; 2 * s
        mov ax, 0x8000
.leaf:
        mov word [freq + bx], 1
        mov [child + bx], ax
        mov [parent + 2 * TableSize + bx], bx
        inc ax
        add bx, 2
        cmp bx, 2 * SymbolCount
        jb .leaf
        xor si, si              ; 2 * i, the pair joined
        xor ax, ax              ; i / 2
.node:
        mov cx, [freq + si]
        add cx, [freq + si + 2]
        mov [freq + bx], cx
        mov [child + bx], ax
        mov [parent + si], bx
        mov [parent + si + 2], bx
        inc ax
        add si, 4
        add bx, 2
        cmp bx, 2 * TableSize
        jb .node
        mov word [freq + 2 * TableSize], 0xFFFF
        mov word [parent + 2 * RootIndex], 0
        ret

; The counts halved and the tree rebuilt. The leaves go to the front in
; their order, counts halved rounding up; then the internal nodes are
; placed by merging: each joins the pair 2m, 2m + 1 and goes after every
; node whose count is not greater than its own (at a tie the leaf, then
; the older node, comes first), which is the order the insertion of the
; published method gives. Keeps DX, DI and BP.
RebuildTree:
        push dx
        push di
        push bp
        ; The leaves, halved: (f + 1) / 2.
        xor bx, bx              ; 2 * i
        xor di, di              ; 2 * j
.collect:
        mov ax, [child + bx]
        test ax, ax
        jns .inner
        mov [LeafChild + di], ax
        mov ax, [freq + bx]
        inc ax
        shr ax, 1
        mov [LeafFreq + di], ax
        add di, 2
.inner:
        add bx, 2
        cmp bx, 2 * TableSize
        jb .collect
        ; The merge: BX = 2 * p, SI = 2 * li, DI = m (the next pair).
        xor bx, bx
        xor si, si
        xor di, di
.place:
        ; A new node is ready when its pair lies below p: 2m + 1 < p.
        mov ax, di
        add ax, ax
        inc ax
        add ax, ax              ; 2 * (2m + 1)
        cmp ax, bx
        jae .leaf_only
        mov bp, di
        add bp, bp
        add bp, bp              ; 4m: the offset of node 2m
        mov cx, [freq + bp]
        add cx, [freq + bp + 2] ; f
        cmp si, 2 * SymbolCount
        jae .take_node
        cmp [LeafFreq + si], cx
        ja .take_node
.take_leaf:
        mov ax, [LeafFreq + si]
        mov [freq + bx], ax
        mov ax, [LeafChild + si]
        mov [child + bx], ax
        add si, 2
        jmp .placed
.leaf_only:
        cmp si, 2 * SymbolCount
        jb .take_leaf
        xor cx, cx
.take_node:
        mov [freq + bx], cx
        mov [child + bx], di
        inc di
.placed:
        add bx, 2
        cmp bx, 2 * TableSize
        jb .place
        ; The parents from the children.
        xor bx, bx
.relink:
        mov si, [child + bx]
        HANG_BELOW bx
        add bx, 2
        cmp bx, 2 * TableSize
        jb .relink
        pop bp
        pop di
        pop dx
        ret
