# bash completion for orvan
_orvan() {
  local cur prev words cword
  _init_completion || return

  case $prev in
    --screen) COMPREPLY=($(compgen -W '12 10' -- "$cur")); return ;;
    --halftone | --bsave) COMPREPLY=($(compgen -W 'on off' -- "$cur")); return ;;
    --encoder) COMPREPLY=($(compgen -W 'fast reference' -- "$cur")); return ;;
    --scale) COMPREPLY=($(compgen -W '1 2 3 4' -- "$cur")); return ;;
    --fit) COMPREPLY=($(compgen -W 'contain cover stretch' -- "$cur")); return ;;
    --pixel-aspect) COMPREPLY=($(compgen -W 'square ntsc pal' -- "$cur")); return ;;
    --lines) COMPREPLY=($(compgen -W '212 192' -- "$cur")); return ;;
    --threads | --background) return ;;
    --files-from) _filedir; return ;;
    --rom) _filedir rom; return ;;
    --disk) _filedir dsk; return ;;
    -o | --output | --output-dir)
      if [[ ${words[1]} == preview ]]; then _filedir png; else _filedir -d; fi
      return ;;
  esac

  local command=convert
  [[ ${words[1]} == preview ]] && command=preview
  if [[ $cur == -* ]]; then
    if [[ $command == preview ]]; then
      COMPREPLY=($(compgen -W '--screen --scale -o --output --help' -- "$cur"))
    else
      COMPREPLY=($(compgen -W '--screen --halftone --bsave --encoder --threads --preview
        --scale --stats -o --output-dir --strict --fit --enlarge --pixel-aspect --lines
        --background -q --quiet -v --verbose --json -n --no-clobber --files-from -0 --null
        --rom --disk --basic --help --version' -- "$cur"))
    fi
    return
  fi
  if [[ $cword -eq 1 ]]; then
    COMPREPLY=($(compgen -W 'convert preview' -- "$cur"))
  fi
  if [[ $command == preview ]]; then
    _filedir '@(s12|s10|S12|S10)'
  else
    _filedir
  fi
}
complete -F _orvan orvan
