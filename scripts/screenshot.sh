# shellcheck shell=bash
# Where every screenshot script puts its pictures, one rule for all (sourced
# after command_line.sh): a path given for a picture that is a folder, or for
# a folder of pictures that is a file, is refused before anything is built;
# an earlier picture is removed before its new one is taken, so that only a
# picture this run made counts; a picture that was not made ends the script
# with exit 1.
#
#   shot_file "$out"                 the path of one picture: refuses a folder
#   shot_folder "$out"               the folder of the pictures: refuses a file
#   shot_fresh "$picture"            makes its folder and removes an earlier picture
#   shot_taken "$picture" [WHAT]     says where the picture is, or that none was made

# shot_file PATH: refuses PATH as a picture's path when it is a folder (or
# names one, ending in "/").
shot_file() {
    if [ -d "$1" ] || [[ "$1" == */ ]]; then
        cli_bad "'$1' is a folder; give the picture's file name"
    fi
}

# shot_folder PATH: refuses PATH as the pictures' folder when something other
# than a folder is there.
shot_folder() {
    if [ -e "$1" ] && [ ! -d "$1" ]; then
        cli_bad "'$1' is not a folder; give the folder the pictures go into"
    fi
}

# shot_fresh PICTURE: the folder PICTURE goes into, made; an earlier picture
# there, removed.
shot_fresh() {
    mkdir -p "$(dirname "$1")"
    rm -f "$1"
}

# shot_taken PICTURE [WHAT]: prints the picture's path when the run made it;
# otherwise says that no picture (of WHAT) was made and exits 1.
shot_taken() {
    if [ ! -f "$1" ] || [ ! -s "$1" ]; then
        echo "$(basename "$0"): no picture${2:+ of $2} was taken at $1" >&2
        exit 1
    fi
    echo "$(basename "$0"): $1"
}
