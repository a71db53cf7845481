# bash completion of norvix: its commands and each command's options, then file names.
# tests/cli/manual_test.sh checks that they are those of norvix --help-all.
_norvix() {
  local cur=${COMP_WORDS[COMP_CWORD]} command="" word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    case $word in -*) ;; *) command=$word; break ;; esac
  done
  local options
  case $command in
    "") options="--help --help-all --version" ;;
    info) options="-h --help --json --ifo --no-sequence --title --main-feature" ;;
    index) options="-h --help --json --ifo --no-sequence --title --main-feature -q --quiet --progress" ;;
    units) options="-h --help --json --forced-only --ifo --no-sequence --title --main-feature --lang --stream --substream" ;;
    render) options="-h --help --time --size -o --output --offset --delay --colors --transparent --palette-colors --blend --forced-only --no-forced-only --ifo --no-sequence --title --main-feature --lang --stream --substream" ;;
    burn) options="-h --help --size --fps --offset --delay --colors --transparent --palette-colors --blend --forced-only --no-forced-only --ifo --no-sequence --title --main-feature --lang --stream --substream -q --quiet --progress" ;;
    export) options="-h --help --json -o --output --format --all --forced-only --ocr-lang --ocr-words --jobs --ifo --no-sequence --title --main-feature --lang --stream --substream -q --quiet --progress" ;;
    hardsub) options="-h --help --json -o --output --audio --subs --chapters --start --duration --deinterlace --soft-subs --codec --crf --preset --size --offset --delay --colors --transparent --palette-colors --blend --forced-only --no-forced-only --ifo --no-sequence --title --main-feature --lang --stream --substream -q --quiet --progress" ;;
    remux) options="-h --help --json -o --output --lang --audio --all-substreams --forced-only --default-sub --ifo --no-sequence --title --main-feature -q --quiet --progress" ;;
  esac
  # The values of the options that take a word from a fixed set.
  local values=""
  case ${COMP_WORDS[COMP_CWORD-1]} in
    --progress) values="bar json" ;;
    --format) values="vobsub mkv gif srt vtt ass" ;;
    --codec) values="h264 hevc ffv1" ;;
  esac
  if [ -n "$values" ] && [ -n "$command" ]; then
    mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
  elif [ -z "$command" ] && [[ $cur != -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "info index units render burn export hardsub remux help" -- "$cur")
  elif [ "$command" = help ]; then
    mapfile -t COMPREPLY < <(compgen -W "info index units render burn export hardsub remux" -- "$cur")
  elif [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  else
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -o filenames -o bashdefault -F _norvix norvix
