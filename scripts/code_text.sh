# shellcheck shell=bash
# The code of a C or C++ source line, for the checks that read sources with
# awk (sourced, not run): character and string literals emptied, comments
# dropped in the order they open, a block comment followed across lines. A
# check puts "$code_text_awk" before its own program and reads code_text($0).
#
#   awk "$code_text_awk"'{ line = code_text($0); ... }' FILE...

# shellcheck disable=SC2016
code_text_awk='
    FNR == 1 { inBlock = 0 }
    # The code of LINE; "" for a line a block comment covers whole.
    function code_text(line,    end, slash, start, rest) {
        # What a block comment left open on an earlier line.
        if (inBlock) {
            end = index(line, "*/")
            if (end == 0) return ""
            line = substr(line, end + 2)
            inBlock = 0
        }
        # Character and string literals, then comments, say nothing.
        gsub(/\x27([^\x27\\]|\\.)\x27/, "\x27\x27", line)
        gsub(/"([^"\\]|\\.)*"/, "\"\"", line)
        # Comments in the order they open: a "//" before any "/*" ends the
        # line, and a "/*" inside it (a path pattern such as pages/*) opens
        # no block that would hide the lines after it.
        while (1) {
            slash = index(line, "//")
            start = index(line, "/*")
            if (slash > 0 && (start == 0 || slash < start)) return substr(line, 1, slash - 1)
            if (start == 0) return line
            rest = substr(line, start + 2)
            end = index(rest, "*/")
            if (end == 0) { inBlock = 1; return substr(line, 1, start - 1) }
            line = substr(line, 1, start - 1) " " substr(rest, end + 2)
        }
    }
'
