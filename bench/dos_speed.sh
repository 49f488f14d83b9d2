#!/usr/bin/env bash
# The DOS installers' speed as emulated work: DOSBox with a fixed number
# of cycles per millisecond, one Payload of text and machine code, the
# time read from the BIOS tick count inside DOS (so it is the emulated
# machine's time, whatever the host's speed). Prints seconds per MB
# (10^6 bytes of Bundle) for each stub and setting.
#   BUILD=build bench/dos_speed.sh [-s SIZE] [SETTING...]
# A SETTING is STUB:CPUTYPE:CYCLES, STUB one of dos86 (decomp-dos86.exe)
# and dos (decomp-dos.exe); the default runs dos86 and dos at 386 with
# 10000 cycles and dos86 at 8086 with 300 on a fifth of the Payload.
# It runs DOSBox-X (core=normal, the cputype set) through the DOS cases'
# runner, tests/dos/dosbox_x.mjs, when that is set up (npm ci in
# tests/dos); EMULATOR=dosbox takes Debian's DOSBox 0.74 instead, which has
# no processor type and runs every setting as its own 386/486 core.
set -euo pipefail

build=${BUILD:-build}
size=700000
while getopts s: opt; do
  case $opt in
    s) size=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
settings=("$@")
[ ${#settings[@]} -gt 0 ] || settings=(dos86:386:10000 dos:386:10000 dos86:8086:300:5)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v nasm >/dev/null || { echo "needs nasm"; exit 1; }

# TICKS.COM prints the BIOS tick count (18.2 a second) as 8 hex digits.
cat >"$work/ticks.asm" <<'ASM'
        cpu 8086
        org 0x100
        xor ah, ah
        int 0x1A
        mov ax, cx
        call hex4
        mov ax, dx
        call hex4
        mov dl, 13
        mov ah, 2
        int 0x21
        mov dl, 10
        int 0x21
        mov ax, 0x4C00
        int 0x21
hex4:   push dx
        mov cx, 4
.d:     push cx
        mov cl, 4
        rol ax, cl
        pop cx
        push ax
        and al, 15
        add al, '0'
        cmp al, '9'
        jbe .p
        add al, 7
.p:     mov dl, al
        mov ah, 2
        int 0x21
        pop ax
        loop .d
        pop dx
        ret
ASM
nasm -f bin -o "$work/TICKS.COM" "$work/ticks.asm"

# Half text, half machine code, from the benchmark's own generators.
"$build/bin/veld_bench" gen text $((size / 2)) "$work/text"
"$build/bin/veld_bench" gen binary $((size - size / 2)) "$work/code"

runner=${DOSBOX_X_RUNNER:-$(dirname "$0")/../tests/dos/dosbox_x.mjs}
emulator=${EMULATOR:-dosbox-x}
if [ "$emulator" = dosbox-x ] && [ ! -d "$(dirname "$runner")/node_modules" ]; then
  echo "no DOSBox-X (npm ci in tests/dos sets it up): Debian's DOSBox 0.74 instead"
  emulator=dosbox
fi
echo "emulator: $emulator"
run() {  # folder cputype cycles
  if [ "$emulator" = dosbox-x ]; then
    node --max-old-space-size=4096 "$runner" --cputype "$2" --cycles "$3" --timeout 3600 "$1" T.BAT >/dev/null
    return
  fi
  printf '%s\n' '[sdl]' 'output=surface' '[cpu]' "cycles=fixed $3" '[mixer]' 'nosound=true' \
    '[speaker]' 'pcspeaker=false' >"$work/dosbox.conf"
  HOME=$work SDL_VIDEODRIVER=dummy timeout 3600 dosbox -conf "$work/dosbox.conf" \
    -c "mount c $1" -c "c:" -c "call T.BAT" -c exit >/dev/null 2>&1
}

printf '%-8s %-8s %7s %10s %8s %8s\n' stub cputype cycles bundle seconds s/MB
for s in "${settings[@]}"; do
  IFS=: read -r stub cpu cycles part <<<"$s"
  part=${part:-1}
  case $stub in
    dos86) file=decomp-dos86.exe ;;
    dos) file=decomp-dos.exe ;;
    *) echo "unknown stub $stub"; exit 2 ;;
  esac
  d=$work/run
  rm -rf "$d"
  mkdir -p "$d"
  head -c $((size / 2 / part)) "$work/text" >"$work/t"
  head -c $(((size - size / 2) / part)) "$work/code" >"$work/c"
  "$build/bin/veld" pack --no-check --stub "$build/bin/$file" -o "$d/VELD387.EXE" \
    TEXT.TXT="$work/t" CODE.BIN="$work/c" >/dev/null
  cp "$work/TICKS.COM" "$d/"
  printf '%s\r\n' '@echo off' 'TICKS.COM >T0.TXT' 'VELD387.EXE >OUT.TXT' 'TICKS.COM >T1.TXT' >"$d/T.BAT"
  run "$d" "$cpu" "$cycles"
  cmp -s "$d/TEXT.TXT" "$work/t" && cmp -s "$d/CODE.BIN" "$work/c" || { echo "$s: the run did not install"; exit 1; }
  t0=$((16#$(tr -d '\r\n' <"$d/T0.TXT")))
  t1=$((16#$(tr -d '\r\n' <"$d/T1.TXT")))
  bundle=$(( $(stat -c %s "$work/t") + $(stat -c %s "$work/c") + 60 ))
  awk -v s="$stub" -v c="$cpu" -v y="$cycles" -v b="$bundle" -v t=$((t1 - t0)) \
    'BEGIN { sec = t / 18.2065; printf "%-8s %-8s %7d %10d %8.1f %8.2f\n", s, c, y, b, sec, sec / (b / 1e6) }'
done
