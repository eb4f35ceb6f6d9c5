#!/bin/sh
# Renders the demo's screens headless for both demo skins into docs/screenshots/:
#
#     tools/make_screenshots.sh [BUILD_DIR]      (default: build)
#
# Each skin runs in a scratch program folder that links the demo's files and
# changes only "Current_skin" (and, so the loading screen shows its progress
# for the demo's short load, "Loading.progress_after_ms") in a copy of
# Talvenodrick.cfg, at the panel size
# the skin is laid out for. The screens are reached by finger gestures played
# from scripts, one run a screen from a fresh start, so that no screen has to
# be left again before the next. Rerun it after changing a skin, the painters
# or the demo contacts; it rewrites every picture.
set -e

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build"}
program="$build/talvenodrick"
out="$here/docs/screenshots"
[ -x "$program" ] || { echo "make_screenshots.sh: no program at $program (build it first)" >&2; exit 1; }
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# shoot NAME...: plays the script on standard input and keeps the named shots
# as SKIN-NAME.png.
shoot() {
    cat >"$scratch/script"
    "$program" --headless --folder "$folder" --size "$size" \
        --script "$scratch/script" --frames "$frames"
    for shot in "$@"; do cp "$frames/$shot.png" "$out/$skin-$shot.png"; done
}

# render SKIN WxH, with the places the caller set: abc_x abc_y (the alphabet
# button), grp_x grp_y (the group button), more_x more_y (the card's menu
# button), row_y (a list row), cell_x cell_y (a letter of the alphabet
# selector), item_y (an entry of the group selector and the info menu),
# photo_y (the info menu's "Delete photo" for a contact with a photo),
# slide_from slide_to (x of a slide) and slide_ms (time into a slide).
render() {
    skin=$1 size=$2
    folder="$scratch/$skin" frames="$scratch/$skin-frames"
    mkdir -p "$folder" "$frames"
    for f in "$here"/demo/*; do ln -s "$f" "$folder/"; done
    rm "$folder/Talvenodrick.cfg"
    sed -e "s/^Current_skin *=.*/Current_skin = $skin/" \
        -e "s/^Loading.progress_after_ms *=.*/Loading.progress_after_ms = 0/" \
        "$here/demo/Talvenodrick.cfg" \
        >"$folder/Talvenodrick.cfg"
    mid=$(( (slide_from + slide_to) / 2 ))
    open_card="down $slide_from $row_y
move $mid $row_y
up $slide_to $row_y"

    # the list after start-up, and the loading screen's middle frame
    shoot list <<EOF
wait 6000
shot list
EOF
    cp "$frames/loading-5.png" "$out/$skin-loading.png"

    # a slide to the right over a row opens the card; one shot half way
    shoot slide card <<EOF
wait 6000
$open_card
wait $slide_ms
shot slide
wait 1000
shot card
EOF

    # the card's menu button opens the info menu; the finger rests on an item
    shoot menu <<EOF
wait 6000
$open_card
wait 1000
down $more_x $more_y
move $more_x $item_y
wait 100
shot menu
EOF

    # lifting on "Delete photo" asks first; the end of the run answers no
    shoot question <<EOF
wait 6000
$open_card
wait 1000
down $more_x $more_y
move $more_x $photo_y
wait 100
up $more_x $photo_y
wait 200
shot question
EOF

    # the alphabet selector: press its button, slide onto a letter, lift
    shoot abc jump <<EOF
wait 6000
down $abc_x $abc_y
move $cell_x $cell_y
wait 100
shot abc
up $cell_x $cell_y
wait 1500
shot jump
EOF

    # the group selector: a tap on its button opens it, a press marks an entry
    shoot groups <<EOF
wait 6000
down $grp_x $grp_y
up $grp_x $grp_y
wait 100
down $cell_x $item_y
wait 100
shot groups
EOF
}

# Default: 240 x 320, buttons in the bottom 42 rows.
abc_x=60 abc_y=295 grp_x=180 grp_y=295 more_x=215 more_y=295 row_y=250
cell_x=60 cell_y=60 item_y=100 photo_y=170 slide_from=40 slide_to=200 slide_ms=80
render Default 240x320

# Dark: 480 x 800, buttons in the bottom 60 rows.
abc_x=120 abc_y=770 grp_x=360 grp_y=770 more_x=432 more_y=768 row_y=370
cell_x=120 cell_y=120 item_y=230 photo_y=290 slide_from=60 slide_to=420 slide_ms=80
render Dark 480x800

# Dark again with the Russian language file in place of lang.cfg.
ln -sf "$here/demo/lang-ru.cfg" "$folder/lang.cfg"
skin=Dark-ru
shoot menu <<EOF
wait 6000
$open_card
wait 1000
down $more_x $more_y
move $more_x $item_y
wait 100
shot menu
EOF

echo "make_screenshots.sh: pictures in $out"
