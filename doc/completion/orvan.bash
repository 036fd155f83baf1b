# bash completion for orvan. Plain bash: it needs none of the helpers of the
# bash-completion package, so that it works wherever it is sourced.

# Files (and the folders on the way to them) matching the glob in $1, or
# every file without one; folders alone with -d.
_orvan_files() {
  local IFS=$'\n'
  compopt -o filenames 2>/dev/null
  if [[ $1 == -d ]]; then
    COMPREPLY=($(compgen -d -- "$cur"))
  elif [[ -n $1 ]]; then
    COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X "!$1" -- "$cur"))
  else
    COMPREPLY=($(compgen -f -- "$cur"))
  fi
}

_orvan() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command=convert
  [[ ${COMP_WORDS[1]} == preview ]] && command=preview
  COMPREPLY=()

  case $prev in
    --screen) COMPREPLY=($(compgen -W '12 10' -- "$cur")); return 0 ;;
    --halftone | --bsave) COMPREPLY=($(compgen -W 'on off' -- "$cur")); return 0 ;;
    --encoder) COMPREPLY=($(compgen -W 'fast reference' -- "$cur")); return 0 ;;
    --quality) COMPREPLY=($(compgen -W 'standard best' -- "$cur")); return 0 ;;
    --scale) COMPREPLY=($(compgen -W '1 2 3 4' -- "$cur")); return 0 ;;
    --fit) COMPREPLY=($(compgen -W 'contain cover stretch' -- "$cur")); return 0 ;;
    --pixel-aspect) COMPREPLY=($(compgen -W 'square ntsc pal' -- "$cur")); return 0 ;;
    --lines) COMPREPLY=($(compgen -W '212 192 424 384' -- "$cur")); return 0 ;;
    --threads | --background | --weights | --dither | --memory-budget) return 0 ;;
    --brightness | --contrast | --saturation | --gamma | --sharpen) return 0 ;;
    --files-from) _orvan_files; return 0 ;;
    --rom) _orvan_files '*.[rR][oO][mM]'; return 0 ;;
    --disk) _orvan_files '*.[dD][sS][kK]'; return 0 ;;
    --palette) _orvan_files '*.[pP][aA][lL]'; return 0 ;;
    -o | --output | --output-dir)
      if [[ $command == preview ]]; then _orvan_files '*.[pP][nN][gG]'; else _orvan_files -d; fi
      return 0 ;;
  esac

  if [[ $cur == -* ]]; then
    if [[ $command == preview ]]; then
      COMPREPLY=($(compgen -W '--screen --scale --palette -o --output --help' -- "$cur"))
    else
      COMPREPLY=($(compgen -W '--screen --halftone --bsave --encoder --threads --preview
        --scale --quality --weights --dither --palette-dots --palette-in-image --stats -o --output-dir
        --strict --fit --enlarge --pixel-aspect --lines --background --brightness --contrast
        --saturation --gamma --sharpen -q --quiet -v --verbose --json -n --no-clobber
        --files-from -0 --null --rom --disk --basic --memory-budget --help --version' -- "$cur"))
    fi
    return 0
  fi
  if [[ $command == preview ]]; then
    _orvan_files '*.[sS]1[02]'
  else
    _orvan_files
  fi
  if ((COMP_CWORD == 1)); then
    COMPREPLY+=($(compgen -W 'convert preview' -- "$cur"))
  fi
  return 0
}
complete -F _orvan orvan
