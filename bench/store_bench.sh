#!/bin/sh
# Times the start-up load over generated folders of cards: the store benchmark
# (open the store to the first list frame, headless), the whole program started
# headless until its first list frame, and `khard list` over the same folder
# when khard is installed. Everything runs on two cores (taskset -c 0,1).
#
# usage: bench/store_bench.sh            sizes 1000 10000 100000
#        SIZES="1000" bench/store_bench.sh
#        SKIP_KHARD=1 bench/store_bench.sh
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
sizes=${SIZES:-"1000 10000 100000"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -DTALV_BENCH=ON -DTALV_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target store_bench talvenodrick >/dev/null

cores="taskset -c 0,1"
printf 'quit\n' >"$work/quit.txt"
printf '| cards | photos | store load (s) | peak (MB) | program to list (s) | peak (MB) | khard list (s) | peak (MB) | ratio |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for n in $sizes; do
    for photos in 0 0.33; do
        folder="$work/cards-$n-$photos"
        python3 "$root/bench/make_card_folder.py" "$n" "$folder" --photos "$photos" --seed "$n"

        # The store benchmark: best of three loads.
        line=$(TALV_BENCH_FOLDER="$folder" $cores "$build/store_bench" --benchmark_format=csv 2>/dev/null |
               grep load_folder_to_first_frame)
        store_s=$(echo "$line" | awk -F, '{printf "%.2f", $3 / 1000}')
        store_mb=$(echo "$line" | sed 's/.*,//' | awk '{printf "%.0f", $1}')

        # The program: a copy of the demo folder pointed at the cards.
        prog="$work/prog"
        rm -rf "$prog"
        cp -r "$root/demo" "$prog"
        rm -rf "$prog/contacts"
        sed -i "s|^Contacts.folder.*|Contacts.folder = $folder|" "$prog/platform.cfg"
        /usr/bin/time -o "$work/time" -f '%e %M' $cores "$build/talvenodrick" --headless \
            --folder "$prog" --script "$work/quit.txt" >/dev/null 2>&1 || true
        prog_line=$(tail -1 "$work/time")
        prog_s=$(echo "$prog_line" | awk '{print $1}')
        prog_mb=$(echo "$prog_line" | awk '{printf "%.0f", $2 / 1024}')

        khard_s="-"; khard_mb="-"; ratio="-"
        if [ -z "$SKIP_KHARD" ] && command -v khard >/dev/null 2>&1; then
            mkdir -p "$work/khard"
            cat >"$work/khard/khard.conf" <<EOF
[addressbooks]
[[bench]]
path = $folder
[general]
debug = no
default_action = list
editor = true
merge_editor = true
EOF
            /usr/bin/time -o "$work/time" -f '%e %M' $cores khard -c "$work/khard/khard.conf" \
                list >/dev/null 2>&1 || true
            khard_line=$(tail -1 "$work/time")
            khard_s=$(echo "$khard_line" | awk '{print $1}')
            khard_mb=$(echo "$khard_line" | awk '{printf "%.0f", $2 / 1024}')
            ratio=$(awk -v a="$khard_s" -v b="$prog_s" 'BEGIN { if (b > 0) printf "%.0fx", a / b }')
        fi
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$n" "$photos" "$store_s" \
            "$store_mb" "$prog_s" "$prog_mb" "$khard_s" "$khard_mb" "$ratio"
        rm -rf "$folder"
    done
done
