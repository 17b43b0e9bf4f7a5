# shellcheck shell=bash
# The command line of every script, one rule for all (sourced, not run):
# --help or -h prints the usage and the script's head comment on standard
# output and exits 0; a bad command line prints what is wrong and the usage on
# standard error and exits 2. Both before anything is installed or built.
#
#   . "$root/scripts/command_line.sh"
#   cli_start "scripts/NAME [out.png]" "$@"   the usage; answers --help
#   cli_words out:picture -- "$@"             the plain words, in order, into variables
#   cli_bad "text"                            refuses the command line
#   cli_build "target;target" program...      builds them in build/, quiet unless it fails

cli_usage_line=""

# cli_start USAGE ARGS...: keeps the usage; prints the help and exits 0 when
# any argument asks for it.
cli_start() {
    cli_usage_line="usage: $1"
    shift
    local arg
    for arg in "$@"; do
        case "$arg" in
            -h | --help)
                echo "$cli_usage_line"
                echo
                # The head comment, up to its first line that is not a comment.
                awk 'NR == 1 && /^#!/ { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$0"
                exit 0
                ;;
        esac
    done
}

# cli_bad TEXT: the refusal of a bad command line.
cli_bad() {
    echo "$(basename "$0"): $1" >&2
    echo "$cli_usage_line" >&2
    echo "(--help says more)" >&2
    exit 2
}

# cli_word WHAT WORD: refuses a WORD that cannot be a path or value: an empty
# one, or one that looks like an option.
cli_word() {
    if [ -z "$2" ]; then
        cli_bad "the $1 is empty"
    fi
    case "$2" in
        -*) cli_bad "unknown option '$2' (where the $1 belongs)" ;;
    esac
}

# cli_words NAME:WHAT... -- ARGS...: gives the plain words of ARGS, in order,
# to the variables NAME... (each optional; WHAT names it in a refusal);
# refuses options, empty words and a word nobody takes.
cli_words() {
    local names=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        names+=("$1")
        shift
    done
    shift
    local index=0 arg
    for arg in "$@"; do
        if [ "$index" -ge "${#names[@]}" ]; then
            cli_word "argument" "$arg"
            cli_bad "unexpected argument '$arg'"
        fi
        cli_word "${names[$index]#*:}" "$arg"
        printf -v "${names[$index]%%:*}" '%s' "$arg"
        index=$((index + 1))
    done
}

# cli_jobs: the number of build and test jobs MASTREL_JOBS asks for, or
# nothing when it is unset (the tools' own choice). Refuses any other value
# than a whole number from 1 to 1024.
cli_jobs() {
    local jobs="${MASTREL_JOBS:-}"
    [ -n "$jobs" ] || return 0
    if ! [[ "$jobs" =~ ^[1-9][0-9]{0,3}$ ]] || [ "$jobs" -gt 1024 ]; then
        echo "$(basename "$0"): MASTREL_JOBS='$jobs': a whole number of jobs from 1 to 1024" >&2
        exit 2
    fi
    echo "$jobs"
}

# cli_build TARGETS PROGRAM...: builds the targets (names separated by ";")
# and what they need in build/ by scripts/build, and checks that each PROGRAM
# is there. Quiet when the build succeeds; when it fails, its messages
# (without the build's progress lines) go to standard error and the script
# ends with exit 1, saying so.
cli_build() {
    local scripts output status=0
    scripts="$(cd "${BASH_SOURCE[0]%/*}" && pwd)"
    echo "$(basename "$0"): building ${1//;/, } ..." >&2
    output="$(MASTREL_BUILD_TARGETS="$1" "$scripts/build" "${scripts%/*}/build" 2>&1)" || status=$?
    if [ "$status" -ne 0 ]; then
        grep -Ev '^\[[0-9]+/[0-9]+\] ' <<<"$output" >&2 || true
        echo "$(basename "$0"): the build failed (exit $status); its messages are above" >&2
        exit 1
    fi
    shift
    local program
    for program in "$@"; do
        [ -x "$program" ] || { echo "$(basename "$0"): $program was not built" >&2; exit 1; }
    done
}
