# Every command and option that the installed vantrel-cli names in its help texts (--help, then each
# command's own --help, batch's included) has its entry in the manual page and is offered by the bash
# completion; so are the names --encoding takes, as the tool itself lists them. The lists are read from the
# tool, so a new command or option without manual and completion entries fails here.
source "$(dirname "$0")/common.sh"

ROOT=$WORK/root
install_tree "$ROOT" cli
CLI=$ROOT/usr/bin/vantrel-cli
MANUAL=$ROOT/usr/share/man/man1/vantrel-cli.1.gz
COMPLETION=$ROOT/usr/share/bash-completion/completions/vantrel-cli
BASH_COMPLETION=/usr/share/bash-completion/bash_completion

options_in() { # TEXT -> the long options it names, one per line
    { grep -oE -- '(^|[^A-Za-z0-9-])--[a-z][a-z0-9-]*' <<<"$1" || true; } | sed 's/^[^-]*//' | sort -u
}

# The global usage: command lines start with two spaces and the command; their continuation lines are more
# deeply indented; the options after "options:" are global.
usage=$("$CLI" --help)
commands=$(awk '/^options:/ {exit} /^  [a-z]/ {print $1}' <<<"$usage" | sort -u)
[ -n "$commands" ] || fail "no command found in vantrel-cli --help"
global_options=$(options_in "$(sed -n '/^options:/,$p' <<<"$usage")"$'\n'"$(head -2 <<<"$usage")")
declare -A command_options
for command in $commands; do
    part=$(awk -v c="$command" '/^options:/ {exit} /^  [a-z]/ {on = ($1 == c)} on' <<<"$usage")
    own=$("$CLI" "$command" --help)
    if [ "$own" = "$usage" ]; then
        command_options[$command]=$(options_in "$part")
    else
        # A help text of its own: every option in it is the command's.
        command_options[$command]=$(options_in "$part"$'\n'"$own")
    fi
done
# The encoding names, as the tool lists them when given another.
refusal=$("$CLI" --encoding '?' ports 2>&1 >/dev/null || true)
encodings=$(sed -n 's/.*--encoding takes one of \(.*\), got .*/\1/p' <<<"$refusal" | head -1 | sed 's/, /\n/g')
[ -n "$encodings" ] || fail "no encoding names in: $refusal"

echo "commands: $(tr '\n' ' ' <<<"$commands")"
echo "global options: $(tr '\n' ' ' <<<"$global_options")"
for command in $commands; do
    echo "$command: $(tr '\n' ' ' <<<"${command_options[$command]}")"
done
echo "encodings: $(tr '\n' ' ' <<<"$encodings")"

checked=0
missing=()

# The manual: each command and each global or batch option starts an entry of its own (a tagged paragraph,
# shown at the entry indent); every option of a command is named in the page; every encoding name is named.
if command -v man >/dev/null; then
    text=$(MANWIDTH=200 man -l "$MANUAL" 2>/dev/null | sed 's/.\x08//g')
    entries=$(grep -E '^       [^ ]' <<<"$text" | sed 's/^ *//')
    has_entry() { grep -qE -- "^$1( |,|\$)" <<<"$entries"; }
    for command in $commands; do
        has_entry "$command" || missing+=("vantrel-cli(1): no entry for the command $command")
        for option in ${command_options[$command]}; do
            grep -qF -- "$option" <<<"$text" || missing+=("vantrel-cli(1): $command's option $option")
            if [ "$command" = batch ] && ! has_entry "$option" && ! has_entry "-h, $option"; then
                missing+=("vantrel-cli(1): no entry for batch's option $option")
            fi
        done
    done
    for option in $global_options; do
        has_entry "$option" || has_entry "-h, $option" || missing+=("vantrel-cli(1): no entry for $option")
    done
    for name in $encodings; do
        grep -qF -- "$name" <<<"$text" || missing+=("vantrel-cli(1): the encoding $name")
    done
    checked=$((checked + 1))
fi

# The completion, driven as bash drives it.
complete_words() { # WORD... (the last one is being completed) -> the completions, one per line
    PATH="$ROOT/usr/bin:$PATH" bash --norc --noprofile -c '
        source "$1"; source "$2"; shift 2
        COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
        _vantrel_cli vantrel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$BASH_COMPLETION" "$COMPLETION" vantrel-cli "$@"
}
# Placeholder arguments that fill a command's positions, so that the next word is an option.
arguments_of() { # COMMAND
    case $1 in
        upload) echo "eeprom x.bin" ;;
        show | verify | batch) echo "x.bin" ;;
        save | get) echo "x.map x.bin" ;;
        *) echo "" ;;
    esac
}
if [ -f "$BASH_COMPLETION" ]; then
    got=$(complete_words "")
    for command in $commands; do
        grep -qxF "$command" <<<"$got" || missing+=("completion: the command $command")
    done
    got=$(complete_words --)
    for option in $global_options; do
        grep -qxF -- "$option" <<<"$got" || missing+=("completion: the option $option")
    done
    for command in $commands; do
        # shellcheck disable=SC2046
        got=$(complete_words "$command" $(arguments_of "$command") --)
        for option in ${command_options[$command]}; do
            grep -qxF -- "$option" <<<"$got" || missing+=("completion: $command's option $option")
        done
    done
    got=$(complete_words --encoding "")
    [ "$(sort <<<"$got")" = "$(sort <<<"$encodings")" ] ||
        missing+=("completion: the names of --encoding are [$(tr '\n' ' ' <<<"$got")]")
    checked=$((checked + 1))
fi

if ((${#missing[@]})); then
    printf 'missing: %s\n' "${missing[@]}" >&2
    fail "${#missing[@]} entries are missing"
fi
[ "$checked" -gt 0 ] || { echo "SKIP: neither man nor bash-completion is installed"; exit $SKIP; }
echo "ok"
