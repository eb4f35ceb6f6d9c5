#!/bin/sh
# Peak memory and time of each hostile input: every hostile test case runs on
# its own in a fresh process under GNU time, so the figure is that case's own
# (the inputs themselves are sparse or streamed files in /tmp).
#   bench/hostile.sh [BUILD_DIR]      (default: build; a normal, unsanitized build)
set -eu
build=${1:-build}
cd "$(dirname "$0")/.."
if [ ! -x /usr/bin/time ]; then
    if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
    $sudo apt-get install -y -qq --no-install-recommends time ||
        { echo "bench/hostile.sh needs GNU time (Debian package time)"; exit 1; }
fi
cmake --build "$build" --target platform_tests config_tests graphics_tests contacts_tests \
    >/dev/null

export SDL_VIDEODRIVER=dummy LC_ALL=C.UTF-8
printf '%-84s %9s %12s\n' "case" "seconds" "peak RSS MB"
for binary in config_tests contacts_tests graphics_tests platform_tests; do
    for case in $("$build/$binary" --gtest_list_tests --gtest_filter='Hostile*' |
        awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }'); do
        stats=$(/usr/bin/time -f '%e %M' "$build/$binary" --gtest_filter="$case" 2>&1 >/dev/null |
            tail -n 1)
        seconds=${stats% *}
        kilobytes=${stats#* }
        printf '%-84s %9s %12s\n' "$binary $case" "$seconds" "$((kilobytes / 1024))"
    done
done
