#!/usr/bin/env bash
# veld's help is told in four places: its --help (tools/commands/main.cpp),
# the manual page, the README's table of commands and the bash completion.
# This holds them to each other:
#   - each command's synopsis that veld help prints is the one in the
#     README's table;
#   - each option a command's --help lists is named in that command's
#     section of the manual page (-h, -q and -v in its section for every
#     command), and each option the manual page gives an entry of its own
#     (.TP) is one the command's --help tells;
#   - the completion offers the commands veld help lists, and for each
#     command the options its --help lists and no other.
#
#   bash help_sources.sh VELD MANUAL README COMPLETION
set -euo pipefail
veld=$1 manual=$2 readme=$3 completion=$4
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

# The options the completion offers a command: its `COMMAND) options="..."`,
# which may run over lines; the digits of -1 ... -9 left out.
completion_options() {
  awk -v c="$1" '
    !inside && $0 ~ "^ *" c "\\) options=\"" { inside = 1; sub(/^[^"]*"/, "") }
    inside { text = text " " $0; if (index($0, "\"")) inside = 0 }
    END { sub(/".*/, "", text); print text }' "$completion" | tr ' ' '\n' | grep -vE '^(-[0-9])?$' | sort -u || true
}

commands=$("$veld" help | sed -nE 's/^  veld ([a-z]+).*/\1/p')
[ -n "$commands" ] || fail "veld help lists no commands"
offered=$(sed -nE 's/^ *local commands="(.*)"$/\1/p' "$completion")
[ "$offered" = "$(echo $commands) help version" ] ||
  fail "$completion: offers the commands \"$offered\", veld help lists \"$(echo $commands) help version\""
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
  offers=$(completion_options "$c")
  for o in $listed; do
    case $o in -h | --help | -q | --quiet | -v | --verbose) continue ;; esac
    grep -qxF -- "$o" <<<"$offers" || fail "$completion: veld $c's $o is not offered"
  done
  for o in $offers; do
    grep -qxF -- "$o" <<<"$told" || fail "$completion: offers veld $c $o, which veld $c --help does not tell"
  done
  for o in $entries; do
    grep -qxF -- "$o" <<<"$told" || fail "$manual: veld $c's section has $o, which veld $c --help does not tell"
  done
done
[ $failed -eq 0 ] && echo "help_sources: veld --help, $manual, $readme and $completion agree"
exit $failed
