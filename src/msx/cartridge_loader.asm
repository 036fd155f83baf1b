; The slideshow cartridge's loader: ASCII16 bank 0 at 4000h. The build
; assembles it with pasmo; the cartridge writer appends the picture table
; (at `table`) and puts the pictures in the banks after this one.
;
; Table: one byte, the number of pictures; then 4 bytes a picture: R#25
; (08h YJK, 18h YJK with YAE), the bank and the high address byte (in the
; 8000h window) of its first page, and its lines. An interlaced picture has
; bit 7 of its R#25 byte set and a second entry after it, of the same form,
; for the page shown on the odd lines (VRAM page 1). Bit 6 of the R#25 byte
; says that the picture has a palette of its own, written to the VDP before
; the picture is shown; a picture without one leaves the palette as it is
; (its YJK colours do not depend on it).
;
; A picture is a page of 256 bytes telling how each line is stored, one
; byte a line, then its lines, each on whole pages. The page's last 32
; bytes hold the palette, when the picture has one: the bytes of BASIC's
; table at FA80h, (red << 4) | blue then green an entry, each with bit 7
; set (which no palette byte has) so that none is 32h. The stored bytes never
; include 32h, the opcode of `ld (nn),a`, which openMSX counts to guess a
; cartridge's mapper. A line kind is:
;   0     the line as it is, one page, sent with OTIR;
;   FEh   the line escaped on two pages: 32h as 33h 00h, 33h as 33h 01h,
;         zeros after it (only for a line that holds every byte value);
;   FFh   after the last line;
;   other the line XORed with this key, one page.
; Sending a picture of 212 lines takes 0.23 s as it is, 0.5 s XORed.

ENASLT  equ 0024h
RSLREG  equ 0138h
EXPTBL  equ 0FCC1h
left    equ 0C000h         ; pictures left in this round (RAM in page 3)
page_bits equ 0C001h       ; R#14's bit 2 (VRAM bit 16) of the page being written
kinds   equ 0C100h         ; the picture's line kinds, copied out of the window
VDP_DATA equ 98h
VDP_ADDR equ 99h
VDP_PALETTE equ 9Ah
PALETTE_AT equ kinds + 224  ; the palette in the page of line kinds
PPI_KEYS equ 0A9h
PPI_ROW equ 0AAh
ESCAPE  equ 33h
BANK_4000 equ 6000h
BANK_8000 equ 77FFh         ; ASCII16 alone answers to this address

        org 4000h
        db "AB"
        dw init
        dw 0, 0, 0
        ds 6, 0

init:   di
        ld sp, 0F380h
        call slot_id
        ld h, 80h
        call ENASLT         ; our slot in page 2 as well
        di
        xor a
        ld (BANK_4000), a
first:  ld ix, table + 1
        ld a, (table)
        ld (left), a
show:   call load_picture       ; IX on to the next picture
        ld a, (table)
        dec a
        jr z, stay          ; one picture stays
        call wait_key
        ld hl, left
        dec (hl)
        jr nz, show
        jr first
stay:   jr stay

; A = slot ID of page 1 (F000SSPP), as ENASLT takes it.
slot_id:
        call RSLREG
        rrca
        rrca
        and 3
        ld c, a
        ld b, 0
        ld hl, EXPTBL
        add hl, bc
        ld a, (hl)
        and 80h
        or c
        ld c, a
        inc hl              ; SLTTBL + the primary slot
        inc hl
        inc hl
        inc hl
        ld a, (hl)
        and 0Ch
        or c
        ret

; The picture at IX: mode set with the display off, VRAM filled, display
; on, IX on past its entries.
load_picture:
        ld hl, mode_regs
        ld b, mode_count
regs:   ld a, (hl)
        out (VDP_ADDR), a
        inc hl
        ld a, (hl)
        out (VDP_ADDR), a
        inc hl
        djnz regs
        ld a, (ix + 0)
        and 3Fh             ; less the interlace and palette flags
        ld e, 25
        call set_reg
        xor a
        ld (page_bits), a
        call load_page
        bit 7, (ix + 0)
        jr z, shown
        ld a, 3Fh           ; R#2: page 1, paired with page 0
        ld e, 2
        call set_reg
        ld a, 8Ch           ; R#9: 212 lines, interlaced, pages on alternate fields
        ld e, 9
        call set_reg
        ld de, 4
        add ix, de
        ld a, 4             ; the second entry into VRAM page 1
        ld (page_bits), a
        call load_page
shown:  ld de, 4
        add ix, de
        ld a, 40h           ; display on
        ld e, 1
        jp set_reg

; The entry at IX into the VRAM page of `page_bits`, black below its lines.
load_page:
        xor a
        call vram_line      ; write from line 0
        ld b, (ix + 1)      ; B: the bank in the 8000h window
        ld a, b
        ld (BANK_8000), a
        ld h, (ix + 2)
        ld l, 0
        ld de, kinds
        ld bc, 256
        ldir                ; HL on to the first line
        bit 6, (ix + 0)     ; only a picture's first entry has the flag
        call nz, set_palette
        ld b, (ix + 1)
        call window_end
        call copy_lines
        ld a, (ix + 3)      ; lines below the picture: black
        call vram_line
        ld a, 212
        sub (ix + 3)
        ret z
        ld d, a
        xor a
        ld c, VDP_DATA
clear:  ld b, 0
clear1: out (c), a
        djnz clear1
        dec d
        jr nz, clear
        ret

; The palette at PALETTE_AT into the VDP: R#16 = 0, then the 32 bytes to
; port 9Ah, the entry counting up after each second byte. Keeps HL.
set_palette:
        push hl
        xor a
        ld e, 16
        call set_reg
        ld hl, PALETTE_AT
        ld b, 32
palette_byte:
        ld a, (hl)
        and 7Fh
        out (VDP_PALETTE), a
        inc hl
        djnz palette_byte
        pop hl
        ret

; Two bytes a register: the value, then 80h | the register.
mode_regs:
        db 00h, 81h         ; R#1: display off while VRAM is written
        db 0Eh, 80h         ; R#0: graphic 7
        db 1Fh, 82h         ; R#2: page 0
        db 00h, 87h         ; R#7: black border
        db 0Ah, 88h         ; R#8: sprites off, 64K VRAM
        db 80h, 89h         ; R#9: 212 lines, 60 Hz
        db 00h, 97h         ; R#23: no vertical scroll
        db 00h, 9Ah         ; R#26, R#27: no horizontal scroll
        db 00h, 9Bh
        db 00h, 92h         ; R#18: no display adjust
mode_count equ ($ - mode_regs) / 2

; A = value, E = register.
set_reg:
        out (VDP_ADDR), a
        ld a, e
        or 80h
        out (VDP_ADDR), a
        ret

; VRAM writes from line A (address A * 256) of the page on.
vram_line:
        ld c, a
        rlca
        rlca
        and 3               ; address bits 15..14 of A * 256
        ld e, a
        ld a, (page_bits)   ; and bit 16, the page's
        or e
        ld e, 14
        call set_reg
        xor a
        out (VDP_ADDR), a
        ld a, c
        and 3Fh
        or 40h
        out (VDP_ADDR), a
        ret

; The lines of `kinds` from HL (page-aligned, in the 8000h window, bank B)
; to VRAM.
copy_lines:
        ld de, kinds
line:   ld a, (de)
        inc de
        or a
        jr nz, not_plain
        push bc
        ld bc, VDP_DATA     ; B = 0: 256 bytes
        otir                ; HL on by a page
        pop bc
        call window_end
        jr line
not_plain:
        cp 0FEh
        jr nc, escaped_or_end
        push bc
        ld c, a
        ld b, 64            ; 4 bytes a turn
xored:  ld a, (hl)
        xor c
        out (VDP_DATA), a
        inc l
        ld a, (hl)
        xor c
        out (VDP_DATA), a
        inc l
        ld a, (hl)
        xor c
        out (VDP_DATA), a
        inc l
        ld a, (hl)
        xor c
        out (VDP_DATA), a
        inc l
        djnz xored
        pop bc
        inc h
        call window_end
        jr line
escaped_or_end:
        inc a
        ret z               ; FFh: the last line is done
        push de
        ld d, 0             ; 256 bytes out
escaped:
        ld a, (hl)
        call next_byte
        cp ESCAPE
        jr nz, put
        ld a, (hl)
        call next_byte
        add a, 32h
put:    out (VDP_DATA), a
        dec d
        jr nz, escaped
        pop de
        ld a, l             ; on to the page after the line's two
        or a
        jr z, line
        ld l, 0
        inc h
        call window_end
        jr line

; HL on by one byte, into the next bank at the window's end. Keeps A.
next_byte:
        inc hl
        bit 6, h
        ret z
        push af
        call next_bank
        pop af
        ret

; At the window's end (C000h), the next bank from its start.
window_end:
        bit 6, h
        ret z
next_bank:
        ld h, 80h
        inc b
        ld a, b
        ld (BANK_8000), a
        ret

; Waits until every key is up, then until one is down.
wait_key:
        call any_key
        jr nz, wait_key
down:   call any_key
        jr z, down
        ret

; NZ while some key of rows 0..10 is down.
any_key:
        in a, (PPI_ROW)
        and 0F0h
        ld d, a
        ld e, 0
        ld b, 11
row:    ld a, d
        or e
        out (PPI_ROW), a
        in a, (PPI_KEYS)
        cp 0FFh
        ret nz
        inc e
        djnz row
        xor a
        ret

; openMSX guesses the mapper of a cartridge it does not know by counting
; `ld (nn),a` to each mapper's bank addresses. These count for ASCII16
; alone, more than the picture table can hold for any other mapper (the
; pictures hold no 32h at all). Never run.
votes:  rept 512
        ld (BANK_8000), a
        endm

table:
