#!/bin/sh
# Installs the Debian packages that are missing, one list for each need:
#     tools/install-deps.sh run    building and running the program (make run)
#     tools/install-deps.sh test   that and the test tools (make test, the default)
# One package a line, so lists grow by a line.
set -e
need=${1:-test}

run_packages="
build-essential
cmake
pkg-config
libsdl2-dev
libsdl2-image-dev
libfreetype-dev
libicu-dev
"
test_packages="
libgtest-dev
libx11-dev
fonts-dejavu-core
xvfb
xauth
xdotool
x11-apps
imagemagick
clang-14
libclang-rt-14-dev
llvm-14
radicale
vdirsyncer
curl
"

case "$need" in
run) packages=$run_packages ;;
test) packages="$run_packages $test_packages" ;;
*)
    echo "usage: tools/install-deps.sh run|test" >&2
    exit 2
    ;;
esac
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "tools/install-deps.sh: these packages are missing:$missing" >&2
    echo "install them as root (apt-get install$missing), or install sudo" >&2
    exit 1
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
