#!/bin/sh
# Builds the Debian package from a clean copy of the tree, checks it with
# lintian, installs it, and runs the installed program headless with a user
# folder holding only platform.cfg; validates the desktop entry and the
# AppStream metainfo. Meant for a Debian 12 machine, as root (CI).
#
#     tools/check-package.sh
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
# A machine that had no package before has none after.
was_installed=$(dpkg-query -W -f='${Status}' talvenodrick 2>/dev/null | grep -c "ok installed" || true)
cleanup() {
    [ "$was_installed" = 1 ] || dpkg -r talvenodrick >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

tools="
debhelper
dpkg-dev
devscripts
fakeroot
lintian
desktop-file-utils
appstream
"
missing=""
for p in $tools; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
fi
sh "$here/tools/install-deps.sh" run

# A copy without build trees, so the package sees only the sources.
mkdir "$work/src"
tar -C "$here" --exclude='./build*' --exclude=./.git --exclude='./obj-*' -cf - . |
    tar -C "$work/src" -xf -
(cd "$work/src" && dpkg-buildpackage -b -us -uc) >"$work/build.log" 2>&1 || {
    tail -50 "$work/build.log" >&2
    echo "check-package.sh: dpkg-buildpackage failed" >&2
    exit 1
}
deb=$(ls "$work"/talvenodrick_*.deb)
changes=$(ls "$work"/talvenodrick_*.changes)
# Errors fail; warnings are shown.
lintian --fail-on error "$changes" >"$work/lintian.log" || {
    cat "$work/lintian.log" >&2
    echo "check-package.sh: lintian found errors" >&2
    exit 1
}
cat "$work/lintian.log"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb"
desktop-file-validate /usr/share/applications/talvenodrick.desktop
# The id is the desktop file's name, which is also the window's class, so the
# shell matches the window to its launcher; AppStream would rather have rDNS.
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
    /usr/share/metainfo/talvenodrick.metainfo.xml

# The installed program with a user folder of one line.
home="$work/home"
mkdir -p "$home/.config/talvenodrick" "$work/frames"
echo "Contacts.folder = $here/demo/contacts" >"$home/.config/talvenodrick/platform.cfg"
printf 'wait 6000\nshot list\n' >"$work/script"
env -u XDG_CONFIG_HOME -u XDG_DATA_DIRS HOME="$home" talvenodrick --check
env -u XDG_CONFIG_HOME -u XDG_DATA_DIRS HOME="$home" SDL_VIDEODRIVER=dummy \
    talvenodrick --headless --script "$work/script" --frames "$work/frames"
[ -s "$work/frames/list.png" ] || { echo "check-package.sh: no frame written" >&2; exit 1; }
man -w talvenodrick >/dev/null
echo "package: ok ($(basename "$deb"))"
