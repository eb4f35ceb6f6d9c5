#!/usr/bin/env python3
"""The benchmark suite: builds the benchmarks in Release and prints one Markdown table.

usage: bench/run.py [--quick] [--runs N] [--cores LIST] [--no-khard] [--no-install]
                    [--only cold|window]

Start-up: seeded folders of 0, 1,000, 10,000 and 100,000 cards, without photos and with a
small photo on a third of them; the program headless, timed to its first list frame (the
mark it prints with TALV_FIRST_FRAME set, against the clock read before the spawn), with its
exit time and peak memory beside; in the same rounds the yardsticks: bench/empty_program
(the same libraries, no work), bench/native_reader (one thread reading and splitting every
file), bench/read_floor (two threads opening, reading and closing every file), `cat`, and
`khard list`; medians of --runs runs (khard: once at 100,000, its runs take minutes). At
1,000 cards also in a window on Xvfb (-noreset), GL and software renderer, beside
bench/bare_window's first present.
Frames, scrolling and photos: bench/program_bench on the started program with the
100,000-card folder at 240x320, 480x800 and 720x1440 (medians of three repetitions),
the list beside a reference frame of the same layout and beside a memcpy of the frame.
The photo pass: the program headless on a 10,000-card folder with a 640x480 JPEG on a
third of the cards, run to its end on the virtual clock; its processor time is that run's
minus a run that stops at the first frame.

Cold cache, 100,000 cards: the program headless without and with its parsed snapshot,
beside bench/cold_floor (32 threads opening, reading and closing every file), each run
after `sync` and dropping the page, dentry and inode caches (/proc/sys/vm/drop_caches,
which needs root: without it these rows are left out, with a line saying why); medians of
3 interleaved rounds. --only cold: these rows alone; --only window: the window rows alone.

Everything runs pinned to --cores (default "0,1": the goals are set for two cores).
Installs what it needs when missing (Debian packages: the build's, khard,
libbenchmark-dev), with sudo when not root. --quick: 1,000 and 10,000 cards only.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
sys.path.insert(0, os.path.join(ROOT, "bench"))
import make_card_folder  # noqa: E402  (the store's seeded folder generator)


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- setting up

def installed(package):
    r = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return "ok installed" in r.stdout


def install_missing(with_khard):
    subprocess.run(["sh", os.path.join(ROOT, "tools", "install-deps.sh")], check=True,
                   stdout=sys.stderr)
    # libgl1-mesa-dri: the GL renderer of the window rows under Xvfb.
    wanted = ["libbenchmark-dev", "libgl1-mesa-dri"] + (["khard"] if with_khard else [])
    missing = [p for p in wanted if not installed(p)]
    if not missing:
        return
    log("installing: " + " ".join(missing))
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(sudo + ["apt-get", "update", "-qq"], check=True, env=env, stdout=sys.stderr)
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends"] + missing,
                   check=True, env=env, stdout=sys.stderr)


def build():
    log("building the benchmarks (Release) in " + BUILD)
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DTALV_BENCH=ON", "-DTALV_TESTS=OFF",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 2), "--target",
                    "talvenodrick", "native_reader", "program_bench", "search_bench",
                    "empty_program", "bare_window", "read_floor", "cold_floor"], check=True,
                   stdout=subprocess.DEVNULL)


# ---------------------------------------------------------------- measuring

def run_once(argv, cwd=None, env=None):
    """Wall seconds to exit, peak resident MB, processor seconds and seconds to the
    first-frame mark of one run. The mark is the CLOCK_MONOTONIC reading the program
    (with TALV_FIRST_FRAME set) and the yardsticks print on standard error when their
    first frame is presented or their work is done; it is taken against the clock read
    just before the process is spawned, so loading and linking count. Without a mark
    the exit time stands in."""
    env = dict(os.environ if env is None else env, TALV_FIRST_FRAME="1")
    with open(os.devnull, "wb") as null, tempfile.TemporaryFile() as err:
        mono = time.monotonic()
        start = time.perf_counter()
        proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=null,
                                stderr=err, env=env)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        err.seek(0)
        first = wall
        for line in err.read().decode("utf-8", "replace").splitlines():
            if line.startswith("first list frame:") and "(monotonic " in line:
                first = float(line.split("(monotonic ")[1].rstrip(")")) - mono
                break
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        log("  warning: %s ended with %d" % (os.path.basename(argv[0]), proc.returncode))
    return wall, usage.ru_maxrss / 1024.0, usage.ru_utime + usage.ru_stime, first


def median_run(argv, runs, cwd=None, env=None):
    return median_runs([argv], runs, cwd, env)[0]


def median_runs(commands, runs, cwd=None, env=None, before_each=None):
    """Runs the commands in turn, round after round, so that the machine's noise falls
    on each of them alike; the median wall, peak, processor and first-frame figures of
    each. `before_each` (if given) is called before every run, outside its timing."""
    results = [[] for _ in commands]
    for _ in range(runs):
        for i, argv in enumerate(commands):
            if before_each:
                before_each()
            results[i].append(run_once(argv, cwd, env))
    return [tuple(statistics.median(r[k] for r in rs) for k in range(4)) for rs in results]


DROP_CACHES = "/proc/sys/vm/drop_caches"


def drop_caches():
    """Writes back dirty pages, then empties the page cache and the dentry and inode
    caches, so the next run reads every file and directory from the disk."""
    subprocess.run(["sync"], check=True)
    with open(DROP_CACHES, "w") as f:
        f.write("3\n")


def why_no_cold_cache():
    """None when the caches can be dropped here, else why not."""
    try:
        drop_caches()
    except OSError as e:
        return "cannot write %s (%s)" % (DROP_CACHES, e.strerror or e)
    except subprocess.CalledProcessError as e:
        return "sync failed (%s)" % e
    return None


def warm_snapshot(work, program, folder, quit_script):
    """The headless command line that starts from the parsed snapshot of `folder`, with
    that snapshot written whole by warm runs first."""
    cache = os.path.join(work, "cache")
    snap = make_program_folder(work, "prog-snapshot", folder, snapshot=True)
    with_snapshot = ["env", "XDG_CACHE_HOME=" + cache, program, "--headless", "--folder", snap,
                     "--script", quit_script]
    # Files changed within 2 s of a snapshot's load are read again: the second
    # warm-up run writes the snapshot every later run takes whole.
    run_once(with_snapshot)
    time.sleep(2.1)
    run_once(with_snapshot)
    return with_snapshot


def cold_runs(work, program, folder, quit_script, runs=3):
    """The program without and with its snapshot and bench/cold_floor, each after the
    caches are dropped, in interleaved rounds: (ours, from the snapshot, floor)."""
    with_snapshot = warm_snapshot(work, program, folder, quit_script)
    prog = make_program_folder(work, "prog-cold", folder)
    return median_runs([[program, "--headless", "--folder", prog, "--script", quit_script],
                        with_snapshot, [os.path.join(BUILD, "cold_floor"), folder]], runs,
                       before_each=drop_caches)


def cold_table_rows(cold):
    """The table rows of cold_runs' figures."""
    ours, snap, floor = cold
    rows = []
    for case, t, goal in (("100,000 cards cold, headless", ours, 1.2),
                          ("100,000 cards cold, headless, from the parsed snapshot", snap, 0.5)):
        rows.append(("Start-up to first list frame", case,
                     "%s (exit %s), %s" % (secs(t[3]), secs(t[0]), mb(t[1])),
                     "32 reads in flight %s" % secs(floor[3]),
                     "÷32 in flight %.2f" % (t[3] / floor[3]),
                     "≤ %s× 32 in flight" % goal, verdict(t[3] / floor[3] <= goal)))
    return rows


def window_table_rows(windowed):
    """The table rows of window_runs' figures."""
    rows = []
    for driver, (ours, bare) in windowed.items():
        extra = ours[3] - bare[3]
        rows.append(("Start-up to first list frame",
                     "1,000 cards in a window, Xvfb, %s renderer" % driver,
                     "%s (exit %s), %s" % (secs(ours[3]), secs(ours[0]), mb(ours[1])),
                     "bare SDL window's first present %s" % secs(bare[3]), "+%s" % secs(extra),
                     "≤ + 20 ms", verdict(extra <= 0.020)))
    return rows


def make_program_folder(work, name, cards, photos_during_load=None, snapshot=False):
    """A copy of the demo program folder reading its contacts from `cards`; without
    `snapshot` it keeps no parsed snapshot of them."""
    prog = os.path.join(work, name)
    shutil.rmtree(prog, ignore_errors=True)
    shutil.copytree(os.path.join(ROOT, "demo"), prog)
    shutil.rmtree(os.path.join(prog, "contacts"), ignore_errors=True)
    path = os.path.join(prog, "platform.cfg")
    with open(path, encoding="utf-8") as f:
        lines = [("Contacts.folder = %s\n" % cards) if l.startswith("Contacts.folder") else l
                 for l in f if not l.startswith("Contacts.cache")]
    lines.append("Contacts.cache = %d\n" % (1 if snapshot else 0))
    with open(path, "w", encoding="utf-8") as f:
        f.writelines(lines)
    if photos_during_load is not None:
        path = os.path.join(prog, "Talvenodrick.cfg")
        with open(path, "rb") as f:
            text = f.read().replace(b"Show_after_load_photos = 0",
                                    b"Show_after_load_photos = %d" % photos_during_load)
        with open(path, "wb") as f:
            f.write(text)
    return prog


def make_cards(folder, count, photos, seed, jpeg=None):
    shutil.rmtree(folder, ignore_errors=True)
    saved = make_card_folder.JPEG
    if jpeg is not None:
        make_card_folder.JPEG = jpeg
    argv = sys.argv
    sys.argv = ["make_card_folder.py", str(count), folder, "--photos", str(photos),
                "--seed", str(seed)]
    try:
        make_card_folder.main()
    finally:
        sys.argv = argv
        make_card_folder.JPEG = saved


def window_runs(work, program, prog, quit_script, runs):
    """The program's first list frame in a window on Xvfb (started with -noreset, so
    the server stays the same between clients) beside a bare SDL window's first
    present, for the GL and the software renderer; {driver: (ours, bare)} or {}."""
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        log("  no Xvfb: the window rows are left out")
        return {}
    display = 97
    while os.path.exists("/tmp/.X11-unix/X%d" % display) or os.path.exists(
            "/tmp/.X%d-lock" % display):
        display += 1
    server = subprocess.Popen([xvfb, ":%d" % display, "-noreset", "-nolisten", "tcp",
                               "-screen", "0", "1280x1024x24"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % display):
                break
            time.sleep(0.05)
        # The program at zoom 1, so both windows are 240 x 320 on the screen.
        windowed = os.path.join(work, "prog-window")
        shutil.rmtree(windowed, ignore_errors=True)
        shutil.copytree(prog, windowed)
        path = os.path.join(windowed, "platform.cfg")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write("Window.zoom = 1\n" + text)
        found = {}
        for driver in ("opengl", "software"):
            log("start-up in a window: 1000 cards, %s renderer" % driver)
            env = dict(os.environ, DISPLAY=":%d" % display, SDL_RENDER_DRIVER=driver,
                       SDL_VIDEODRIVER="x11")
            # SDL falls back to another renderer when the one asked for is missing.
            said = subprocess.run([os.path.join(BUILD, "bare_window"), "240x320"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  text=True).stderr
            if "renderer: %s" % driver not in said:
                log("  warning: asked for the %s renderer, got %s" % (
                    driver, said.strip().splitlines()[-1] if said.strip() else "none"))
            found[driver] = median_runs(
                [[program, "--folder", windowed, "--size", "240x320", "--script", quit_script],
                 [os.path.join(BUILD, "bare_window"), "240x320"]], runs, env=env)
        return found
    finally:
        server.terminate()
        server.wait()


def write_script(work, name, text):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def khard_config(work, folder):
    path = os.path.join(work, "khard.conf")
    with open(path, "w") as f:
        f.write("[addressbooks]\n[[bench]]\npath = %s\n[general]\ndebug = no\n"
                "default_action = list\neditor = true\nmerge_editor = true\n" % folder)
    return path


def program_bench(prog, size, photos):
    argv = [os.path.join(BUILD, "program_bench"), "--program", prog, "--size", size,
            "--benchmark_format=json", "--benchmark_repetitions=3",
            "--benchmark_report_aggregates_only=true"]
    if photos:
        argv.append("--photos")
    out = subprocess.run(argv, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         text=True).stdout
    found = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"].split("/")[0]
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        b["seconds"] = b["real_time"] * scale
        found[name] = b
    return found


# ---------------------------------------------------------------- formatting

def secs(s):
    if s >= 1:
        return "%.2f s" % s
    if s >= 1e-3:
        return "%.1f ms" % (s * 1e3)
    return "%.0f µs" % (s * 1e6) if s >= 1e-5 else "%.1f µs" % (s * 1e6)


def mb(m):
    return "%.0f MB" % m if m >= 10 else "%.1f MB" % m


def verdict(ok):
    return "yes" if ok else "**no**"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--no-khard", action="store_true")
    parser.add_argument("--no-install", action="store_true")
    parser.add_argument("--only", choices=["cold", "window"],
                        help="cold: only the cold-cache rows at 100,000 cards; "
                        "window: only the 1,000-card rows in a window")
    args = parser.parse_args()

    if not args.no_install:
        install_missing(not args.no_khard)
    build()
    cores = {int(c) for c in args.cores.split(",")} & os.sched_getaffinity(0)
    if cores:
        os.sched_setaffinity(0, cores)  # every child inherits the two cores
    work = tempfile.mkdtemp(prefix="talv-bench-")
    program = os.path.join(BUILD, "talvenodrick")
    reader = os.path.join(BUILD, "native_reader")
    empty_program = os.path.join(BUILD, "empty_program")
    read_floor = os.path.join(BUILD, "read_floor")
    quit_script = write_script(work, "quit.txt", "quit\n")
    rows = []
    notes = []
    started = time.time()
    cold = None
    if args.only == "window":
        try:
            folder = os.path.join(work, "cards-1000-0")
            make_cards(folder, 1000, 0, 1000)
            prog = make_program_folder(work, "prog", folder)
            windowed = window_runs(work, program, prog, quit_script, args.runs)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        print_table(window_table_rows(windowed), notes, started)
        return
    no_cold = "--quick leaves out 100,000 cards" if args.quick else why_no_cold_cache()
    if no_cold:
        notes.append("The cold-cache rows are left out: %s." % no_cold)
        log("  cold-cache rows left out: " + no_cold)
    if args.only == "cold":
        try:
            if not no_cold:
                folder = os.path.join(work, "cards-100000-0")
                log("start-up, cold cache: 100000 cards")
                make_cards(folder, 100000, 0, 100000)
                cold = cold_runs(work, program, folder, quit_script)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        print_table(cold_table_rows(cold) if cold else [], notes, started)
        return
    try:
        # ------------------------------------------------------ start-up
        sizes = [0, 1000, 10000] if args.quick else [0, 1000, 10000, 100000]
        startup = {}
        windowed = {}
        snapshot_runs = None
        for n in sizes:
            for photos in ((0,) if n == 0 else (0, 1)):
                folder = os.path.join(work, "cards-%d-%d" % (n, photos))
                log("start-up: %d cards%s" % (n, ", a third with photos" if photos else ""))
                make_cards(folder, n, 1 / 3 if photos else 0, n)
                prog = make_program_folder(work, "prog", folder)
                ours, floor, cat, empty, two = median_runs(
                    [[program, "--headless", "--folder", prog, "--script", quit_script],
                     [reader, folder],
                     ["find", folder, "-maxdepth", "1", "-name", "*.vcf", "-exec", "cat", "{}",
                      "+"], [empty_program], [read_floor, folder, "2"]], args.runs)
                khard = None
                if not args.no_khard and shutil.which("khard") and n > 0:
                    conf = khard_config(work, folder)
                    khard = median_run(["khard", "-c", conf, "list"], 1 if n >= 100000 else 3)
                card_bytes = sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))
                startup[(n, photos)] = (ours, khard, floor, cat, empty, two, card_bytes)
                if n == 1000 and photos == 0:
                    windowed = window_runs(work, program, prog, quit_script, args.runs)
                if n == 100000 and photos == 0:
                    log("start-up: %d cards from the parsed snapshot" % n)
                    with_snapshot = warm_snapshot(work, program, folder, quit_script)
                    snapshot_runs = median_runs([with_snapshot, [read_floor, folder, "2"]],
                                                args.runs)
                    if not no_cold:
                        log("start-up, cold cache: %d cards" % n)
                        cold = cold_runs(work, program, folder, quit_script)
                if n == sizes[-1] and photos == 0:
                    frames = {}
                    for size in ("240x320", "480x800", "720x1440"):
                        log("frames and scrolling at %s over %d cards" % (size, n))
                        frames[size] = program_bench(prog, size, size == "480x800")
                shutil.rmtree(folder, ignore_errors=True)

        # ------------------------------------------------------ the photo pass
        log("photo pass: 10,000 cards, a 640x480 JPEG on a third")
        jpeg_path = os.path.join(work, "photo.jpg")
        subprocess.run([os.path.join(BUILD, "program_bench"), "--write-jpeg", jpeg_path],
                       check=True, stdout=subprocess.DEVNULL)
        with open(jpeg_path, "rb") as f:
            jpeg = f.read()
        folder = os.path.join(work, "cards-pass")
        make_cards(folder, 10000, 1 / 3, 10000, jpeg)
        prog = make_program_folder(work, "prog", folder, photos_during_load=0)
        pass_script = write_script(work, "pass.txt", "wait 1000000\nquit\n")
        before, after = median_runs(
            [[program, "--headless", "--folder", prog, "--script", quit_script],
             [program, "--headless", "--folder", prog, "--script", pass_script]], 3)
        shutil.rmtree(folder, ignore_errors=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    # ---------------------------------------------------------- the table
    def add(area, case, ours, beside, ratio, goal="", met=""):
        rows.append((area, case, ours, beside, ratio, goal, met))

    big = sizes[-1]
    # Start-up figures are at the first list frame ([3]); the exit time ([0]) beside it.
    for (n, photos), (ours, khard, floor, cat, empty, two, _) in sorted(startup.items()):
        case = "%s cards%s, headless" % (format(n, ","), ", ⅓ with photos" if photos else "")
        beside = "empty program %s; native reader %s, %s; two-thread read %s; cat %s" % (
            secs(empty[3]), secs(floor[3]), mb(floor[1]), secs(two[3]), secs(cat[0]))
        ratio = "÷empty %.2f; ÷reader %.2f; ÷two-thread %.2f; ÷cat %.2f" % (
            ours[3] / empty[3], ours[3] / floor[3], ours[3] / two[3], ours[3] / cat[0])
        if khard:
            beside = "khard %s, %s; " % (secs(khard[0]), mb(khard[1])) + beside
            ratio = "÷khard %.3f (%.0f× faster); " % (ours[3] / khard[0],
                                                     khard[0] / ours[3]) + ratio
        goal = met = ""
        if n == 0:
            goal = "≤ 1.5× empty"
            met = verdict(ours[3] / empty[3] <= 1.5)
        elif n == 1000 and not photos:
            goal = "≤ 2.5× empty; ≤ 3× reader"
            met = "%s; %s" % (verdict(ours[3] / empty[3] <= 2.5), verdict(ours[3] / floor[3] <= 3))
        elif n == 100000 and not photos:
            goal = "≤ 2× two-thread read; < 1.5 s; ≥ 50× khard; ≤ 1.5× reader; < 300 MB"
            met = "%s; %s; %s; %s; %s" % (
                verdict(ours[3] / two[3] <= 2), verdict(ours[3] < 1.5),
                verdict(khard[0] / ours[3] >= 50) if khard else "-",
                verdict(ours[3] / floor[3] <= 1.5), verdict(ours[1] < 300))
        add("Start-up to first list frame", case, "%s (exit %s), %s" % (
            secs(ours[3]), secs(ours[0]), mb(ours[1])), beside, ratio, goal, met)
        if n == 100000 and not photos and snapshot_runs:
            snap, two2 = snapshot_runs
            add("Start-up to first list frame", case + ", from the parsed snapshot",
                "%s (exit %s), %s" % (secs(snap[3]), secs(snap[0]), mb(snap[1])),
                "two-thread read %s; no snapshot %s" % (secs(two2[3]), secs(ours[3])),
                "÷two-thread %.2f; ÷no snapshot %.2f" % (snap[3] / two2[3], snap[3] / ours[3]),
                "≤ 0.6× two-thread read", verdict(snap[3] / two2[3] <= 0.6))
        if n == 100000 and not photos and cold:
            rows.extend(cold_table_rows(cold))
    rows.extend(window_table_rows(windowed))

    goals = {"240x320": 10, "720x1440": 5}
    screens = [("paint_list", "list, scrolled to the middle"), ("paint_list_top", "list at its top"),
               ("paint_list_photos", "list, middle, photos on ⅓ of the rows"),
               ("paint_card", "card with photo"), ("paint_alphabet_selector", "alphabet selector"),
               ("paint_group_selector", "group selector"), ("paint_info_menu", "info menu"),
               ("paint_slide_frame", "slide frame")]
    for size, found in frames.items():
        copy = found["memcpy_frame"]["seconds"]
        for key, label in screens:
            t = found[key]["seconds"]
            goal = met = ""
            if key in ("paint_list", "paint_list_top") and size in goals:
                goal = "≤ %d× memcpy" % goals[size]
                met = verdict(t / copy <= goals[size])
            add("Frames (paint_screen, %s cards)" % format(big, ","), "%s %s" % (label, size.replace("x", "×")), secs(t),
                "memcpy %s" % secs(copy), "%.1f× memcpy" % (t / copy), goal, met)
    for size, found in frames.items():
        if size not in ("240x320", "720x1440") or "reference_list" not in found:
            continue
        t = found["paint_list"]["seconds"]
        ref = found["reference_list"]
        add("Frames (paint_screen, %s cards)" % format(big, ","),
            "list, middle, beside the reference frame %s" % size.replace("x", "×"), secs(t),
            "reference %s (%.1f%% of its pixels the same)" % (
                secs(ref["seconds"]), 100 * ref.get("same_pixels", 0)),
            "%.2f× reference" % (t / ref["seconds"]), "≤ 1.3×",
            verdict(t / ref["seconds"] <= 1.3))
        if size == "720x1440":
            copy = found["memcpy_frame"]["seconds"]
            add("Frames (paint_screen, %s cards)" % format(big, ","),
                "list, middle 720×1440", secs(t), "memcpy %s" % secs(copy),
                "%.2f× memcpy" % (t / copy), "≤ 2.5× memcpy", verdict(t / copy <= 2.5))
    for size, found in frames.items():
        tick = found["scroll_tick"]
        present = found["present"]["seconds"]
        goal = met = ""
        if size == "720x1440":
            goal = "< 1 ms"
            met = verdict(tick["seconds"] < 1e-3)
        add("Scrolling (fling over %s cards)" % format(big, ","),
            "tick %s: paint + present" % size.replace("x", "×"),
            "%s (present %s; slowest %s)" % (secs(tick["seconds"]), secs(present),
                                             secs(tick["slowest_us"] * 1e-6)),
            "Timer.resolution %d ms" % tick["timer_ms"],
            "%.1f%% of a period" % (100 * tick["seconds"] / (tick["timer_ms"] * 1e-3)), goal, met)

    photo = frames["480x800"]
    for key, label in (("decode_list_photo", "list photo"), ("decode_card_photo", "card photo")):
        b = photo[key]
        add("Photos (480×800 skin)", "decode and fit a 640×480 JPEG: %s %d×%d" % (
            label, b["width"], b["height"]), secs(b["seconds"]), "", "")
    cpu = after[2] - before[2]
    add("Photos", "background pass, 10,000 cards, 3,333 photos (virtual clock)",
        "%s processor" % secs(cpu), "start-up alone %s" % secs(before[2]),
        "%.2f ms a card" % (cpu / 10000 * 1e3))

    if big == 100000:
        m100 = startup[(100000, 0)][0][1]
        m0 = startup[(0, 0)][0][1]
        card_bytes = startup[(100000, 0)][6] / 1e6
        add("Memory", "contact memory at 100,000 cards (peak less the 0-card peak)",
            mb(m100 - m0), "card files %s" % mb(card_bytes),
            "%.2f× the card files" % ((m100 - m0) / card_bytes), "≤ 2×",
            verdict((m100 - m0) / card_bytes <= 2))
        m10 = startup[(10000, 0)][0][1]
        add("Memory", "peak per 1,000 contacts, no list photos",
            "%s" % mb(m100 / 100), "100,000 cards: %s" % mb(m100),
            "%.2f MB per 1,000 more (10,000 → 100,000)" % ((m100 - m10) / 90),
            "< 300 MB at 100,000", verdict(m100 < 300))
    add("Memory", "peak per 1,000 contacts, with list photos (⅓ of 10,000, after the pass)",
        mb(after[1] / 10), "10,000 cards: %s; %s before the pass" % (mb(after[1]), mb(before[1])),
        "+%s for 3,333 list photos" % mb(after[1] - before[1]))

    # Search as you type: one key press over 100,000 contacts (bench/search_bench.cpp).
    found = json.loads(subprocess.run(
        [os.path.join(BUILD, "search_bench"), "--benchmark_format=json"], check=True,
        capture_output=True, text=True).stdout)["benchmarks"]
    for b in found:
        if not b["name"].startswith("BM_Search"):
            continue
        t = b["real_time"] * {"ms": 1e-3, "us": 1e-6, "ns": 1e-9}[b["time_unit"]]
        goal, met = ("< 5 ms", verdict(t < 5e-3)) if "AfterAChange" not in b["name"] else ("", "")
        add("Search (100,000 contacts)", b["name"][len("BM_Search"):], secs(t),
            "%d rows shown" % b["rows"] if "rows" in b else "", "", goal, met)

    print_table(rows, notes, started)


def print_table(rows, notes, started):
    print("| Area | Case | Ours | Beside it | Ratio | Goal | Met |")
    print("|---|---|---|---|---|---|---|")
    for r in rows:
        print("| " + " | ".join(r) + " |")
    print()
    for note in notes:
        print(note)
    print("%s, %d cores (runs pinned to cores %s), %.0f s for the whole run." % (
        time.strftime("%Y-%m-%d"), os.cpu_count() or 0,
        ",".join(str(c) for c in sorted(os.sched_getaffinity(0))), time.time() - started))


if __name__ == "__main__":
    main()
