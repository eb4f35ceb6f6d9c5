#!/bin/sh
# Installs the Debian packages the build and the tests need, only those missing.
set -e
packages="build-essential cmake pkg-config libsdl2-dev libsdl2-image-dev libx11-dev libgtest-dev
          libfreetype-dev fonts-dejavu-core
          xvfb xauth xdotool x11-apps imagemagick
          radicale vdirsyncer curl
          clang-14 libclang-rt-14-dev llvm-14"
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
