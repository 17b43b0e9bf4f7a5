# shellcheck shell=bash
# The files the tree's checks read, one rule for all of them (sourced, not
# run). In a checkout: what the developer has before them, committed or not:
# tracked files as they stand in the working tree and untracked ones that git
# does not ignore (so build*/ output is never read), without a file deleted
# from the working tree. Any other tree (a fixture): every file below it, the
# build*/ folders and .git aside.
#
#   . "$root/scripts/tree_files.sh"
#   cd "$root"
#   tree_files          the files, one a line, relative to the current folder
#   tree_sources        of them, the C and C++ sources of every kind the tree holds

# Every kind of C and C++ source: headers, sources, the tables a source
# includes (.inc) and the sources configure_file fills in (.cpp.in).
tree_source_pattern='\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inc|ipp|tpp)(\.in)?$'

tree_files() {
    if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
        local listing file
        # Names whole (-z), and git's failure said rather than read as a tree
        # without files.
        listing="$(
            git ls-files -z --cached --others --exclude-standard | tr '\0' '\n'
            exit "${PIPESTATUS[0]}"
        )" || {
            echo "$(basename "$0"): git cannot list the files of $(pwd -P)" >&2
            return 1
        }
        # Each once (a file in a merge stands once a side); a tracked file
        # deleted from the working tree is no longer there.
        printf '%s\n' "$listing" | awk '!seen[$0]++' | while IFS= read -r file; do
            if [ -f "$file" ]; then printf '%s\n' "$file"; fi
        done
    else
        find . \( -type d -path './build*' -o -name .git \) -prune -o -type f -printf '%P\n'
    fi
}

# The sources among the files; fails when the files cannot be listed.
tree_sources() {
    local files
    files="$(tree_files)" || return 1
    printf '%s\n' "$files" | grep -E "$tree_source_pattern" || true
}
