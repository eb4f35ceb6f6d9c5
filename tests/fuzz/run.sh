#!/bin/sh
# Runs every fuzz target of a TALV_FUZZ build for a bounded time from its seed
# corpus, `jobs` targets at a time. Fails when any target reports a crash,
# a sanitizer finding, a leak or a timeout; the input is kept in the log folder.
#   tests/fuzz/run.sh BUILD_DIR [SECONDS] [JOBS]
set -u
build=$1
seconds=${2:-60}
jobs=${3:-2}
here=$(cd "$(dirname "$0")" && pwd)
out="$build/fuzz-runs"
rm -rf "$out"
mkdir -p "$out/tmp"
# Temporary folders of the targets (the import's output) stay in the run folder.
export TMPDIR="$out/tmp"

export LSAN_OPTIONS="suppressions=$here/lsan.supp"
export ASAN_OPTIONS="detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

run_one() {
    name=$1
    mkdir -p "$out/$name.work"
    # New inputs go to a scratch folder: the committed seeds stay as they are.
    "$build/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 \
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$out/$name-" \
        "$out/$name.work" "$here/corpus/$name" >"$out/$name.log" 2>&1
    echo $? >"$out/$name.rc"
}

names=""
for f in "$here"/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    names="$names $n"
done

running=0
for n in $names; do
    run_one "$n" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait
        running=0
    fi
done
wait

failed=0
passed=0
for n in $names; do
    rc=$(cat "$out/$n.rc" 2>/dev/null || echo 1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$n.log")
    if [ "$rc" -eq 0 ]; then
        echo "fuzz $n: ok, ${runs:-?} inputs in ${seconds}s"
        passed=$((passed + 1))
    else
        echo "fuzz $n: FAILED (exit $rc), log $out/$n.log"
        grep -E "ERROR|SUMMARY|runtime error|Test unit written" "$out/$n.log" | head -5
        failed=$((failed + 1))
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
