#!/usr/bin/env bash
# veld's help is told in three places: its --help (tools/commands/main.cpp),
# the manual page and the README's table of commands. This holds them to
# each other:
#   - each command's synopsis that veld help prints is the one in the
#     README's table;
#   - each option a command's --help lists is named in that command's
#     section of the manual page (-h, -q and -v in its section for every
#     command), and each option the manual page gives an entry of its own
#     (.TP) is one the command's --help tells.
#
#   bash help_sources.sh VELD MANUAL README
set -euo pipefail
veld=$1 manual=$2 readme=$3
failed=0
fail() {
  echo "help_sources: $*" >&2
  failed=1
}

# "-x" and "--name" of each option line of a --help: "  -x, --name ..." or
# "  --name ...", the first names on the line only.
help_options() {
  "$veld" "$1" --help | sed -nE 's/^  (-([A-Za-z0-9]), )?(--[a-z][a-z-]*).*/\2 \3/p' |
    tr ' ' '\n' | sed -nE 's/^([A-Za-z0-9])$/-\1/p; /^--/p' | sort -u
}

# The manual page's section for a command (.SS "veld COMMAND ..."), or for
# the options of every command, up to the next .SS or .SH.
manual_section() {
  awk -v head="$1" '
    /^\.S[SH] / { inside = index($0, head) == 1; next }
    inside' "$manual" | sed 's/\\-/-/g'
}
# Every option the text names.
named_options() {
  { grep -oE -- '(^|[^A-Za-z0-9-])--?([a-z][a-z-]*|[A-Za-z])\b' || true; } | sed -nE 's/^[^-]*(-.*)$/\1/p' | sort -u
}
# The options the text gives an entry of its own: the line after each .TP.
entry_options() { awk 'after { print; after = 0 } /^\.TP/ { after = 1 }' | named_options; }

commands=$("$veld" help | sed -nE 's/^  veld ([a-z]+).*/\1/p')
[ -n "$commands" ] || fail "veld help lists no commands"
every=$(manual_section '.SH OPTIONS FOR EVERY COMMAND' | named_options)

for c in $commands; do
  synopsis=$("$veld" help | sed -nE "s/^  (veld $c( .*)?)\$/\1/p")
  row="| \`$(printf '%s' "$synopsis" | sed 's/|/\\|/g')\` |"
  grep -qF -- "$row" "$readme" || fail "README.md: no row \"$row\" for veld $c"

  section=$(manual_section ".SS \"veld $c ")
  [ -n "$section" ] || { fail "$manual: no section for veld $c"; continue; }
  named=$(printf '%s\n' "$section" | named_options)
  entries=$(printf '%s\n' "$section" | entry_options)
  listed=$(help_options "$c")
  told=$("$veld" "$c" --help | named_options)
  for o in $listed; do
    case $o in
      -h | --help | -q | --quiet | -v | --verbose)
        grep -qxF -- "$o" <<<"$every" || fail "$manual: $o is not told for every command" ;;
      *) grep -qxF -- "$o" <<<"$named" || fail "$manual: veld $c's $o is not in its section" ;;
    esac
  done
  for o in $entries; do
    grep -qxF -- "$o" <<<"$told" || fail "$manual: veld $c's section has $o, which veld $c --help does not tell"
  done
done
[ $failed -eq 0 ] && echo "help_sources: veld --help, $manual and the README agree"
exit $failed
