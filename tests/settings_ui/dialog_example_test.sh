#!/usr/bin/env bash
# The screenshot example opens every dialog of its table on a kit folder and
# ends cleanly; an unknown name is refused with a non-zero exit.
#   dialog_example_test.sh <settings_dialog_example> <mastrel-kit>
set -euo pipefail
example="$1"
kit="$2"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
"$kit" "$folder" >/dev/null
names="$("$example" --list)"
for name in qc-setting flash-management copy-compare ignore-volume password; do
    grep -qx "$name" <<<"$names" || { echo "--list lacks $name" >&2; exit 1; }
done
for name in $names; do
    caption="$("$example" --caption "$name")"
    [ -n "$caption" ] || { echo "$name has no caption" >&2; exit 1; }
    QT_QPA_PLATFORM=offscreen "$example" "$folder" "$name" --quit-after 50 \
        || { echo "$name did not open" >&2; exit 1; }
done
QT_QPA_PLATFORM=offscreen "$example" "$folder" copy-compare --config CopyCompare \
    --quit-after 50 2>"$folder/err"
if [ -s "$folder/err" ] && grep -q "not used" "$folder/err"; then
    echo "the kit's copy-compare configuration has values the dialog refuses:" >&2
    cat "$folder/err" >&2
    exit 1
fi
if "$example" "$folder" no-such-dialog --quit-after 50 2>/dev/null; then
    echo "an unknown name was accepted" >&2
    exit 1
fi
echo "every dialog opened"
