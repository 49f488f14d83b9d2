# bash completion for veld: commands, options, option values (targets,
# levels, folders, files) and, after extract's installer, its member names.
_veld() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  local commands="pack list test extract compress decompress help version"
  local common="-h --help -q --quiet -v --verbose"
  COMPREPLY=()

  if ((COMP_CWORD == 1)); then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  local command=${COMP_WORDS[1]}
  if [[ $command == help ]]; then
    ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    return
  fi

  # A value: after its option, or after "--opt=".
  # bash splits "--opt=value" at the '=' unless COMP_WORDBREAKS lacks it.
  local option=$prev value=$cur
  if [[ $cur == --*=* ]]; then
    option=${cur%%=*}
    value=${cur#*=}
  elif [[ $cur == = ]]; then
    value=
  elif [[ $prev == = ]] && ((COMP_CWORD > 2)); then
    option=${COMP_WORDS[COMP_CWORD-2]}
  fi
  case $option in
    -t | --target)
      COMPREPLY=($(compgen -W "linux dos dos386 windows" -- "$value"))
      return ;;
    -l | --level)
      COMPREPLY=($(compgen -W "1 2 3 4 5 6 7 8 9" -- "$value"))
      return ;;
    -T | --threads)
      COMPREPLY=($(compgen -W "0 1 2 4 8 $(nproc 2>/dev/null)" -- "$value"))
      return ;;
    -C | --directory)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$value"))
      return ;;
    -o | --output | --stub)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$value"))
      return ;;
  esac

  # Where the options end, and the operands before the word completed.
  local i word ended=0 operands=()
  for ((i = 2; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((ended)) || [[ $word == - || $word != -* ]]; then
      case ${COMP_WORDS[i-1]} in
        -o | --output | --stub | -t | --target | -l | --level | -T | --threads | -C | --directory | --sign | \
          --password-file | --key)
          ((ended)) || continue ;;
      esac
      operands+=("$word")
    elif [[ $word == -- ]]; then
      ended=1
    fi
  done

  if ((!ended)) && [[ $cur == -* ]]; then
    local options
    case $command in
      pack) options="-o --output -f --force -t --target --stub -l --level -1 -2 -3 -4 -5 -6 -7 -8 -9 --best
                     -T --threads --no-check --rename --sign --password-file" ;;
      extract) options="-C --directory -f --force -n --skip-existing --salvage --raw-names --key" ;;
      compress) options="-f --force -l --level -1 -2 -3 -4 -5 -6 -7 -8 -9 --best -T --threads" ;;
      decompress) options="-f --force" ;;
      test) options="--key" ;;
      list) options="" ;;
      *) return ;;
    esac
    COMPREPLY=($(compgen -W "$options $common --" -- "$cur"))
    return
  fi

  # After extract's installer: the members it holds.
  if [[ $command == extract && ${#operands[@]} -ge 1 && -f ${operands[0]} ]]; then
    local members
    members=$(veld list -q -- "${operands[0]}" 2>/dev/null | awk 'NR > 1 && NF == 2 { print $2 }')
    COMPREPLY=($(compgen -W "$members" -- "$cur"))
    return
  fi
  case $command in
    list | test | extract | compress | decompress | pack)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -f -- "$cur")) ;;
  esac
}
complete -F _veld veld
