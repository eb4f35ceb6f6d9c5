#!/bin/sh
# Installs a build into a temporary DESTDIR (prefix /usr) and checks that the
# tree holds what a launcher needs, and that the installed program starts from
# it with nothing but a user folder holding platform.cfg with Contacts.folder:
# its list frame must equal the one the demo folder gives.
#
#     tests/install/install_tree.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "install_tree.sh: $*" >&2
    exit 1
}

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log" ||
    fail "cmake --install failed: $(cat "$work/install.log")"
usr="$work/root/usr"
for f in bin/talvenodrick bin/talv-font \
    share/talvenodrick/Talvenodrick.cfg share/talvenodrick/lang.cfg \
    share/talvenodrick/lang-ru.cfg share/talvenodrick/platform.cfg \
    share/talvenodrick/Default/skin.cfg share/talvenodrick/Dark/skin.cfg \
    share/applications/talvenodrick.desktop share/metainfo/talvenodrick.metainfo.xml \
    share/icons/hicolor/scalable/apps/talvenodrick.svg \
    share/icons/hicolor/48x48/apps/talvenodrick.png \
    share/icons/hicolor/256x256/apps/talvenodrick.png \
    share/man/man1/talvenodrick.1 share/man/man1/talv-font.1; do
    [ -s "$usr/$f" ] || fail "the install tree lacks $f"
done
[ -x "$usr/bin/talvenodrick" ] || fail "bin/talvenodrick is not executable"

# What the launcher reads: the command it runs and the icon it shows are installed.
desktop="$usr/share/applications/talvenodrick.desktop"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -x "$usr/bin/$exec_name" ] || fail "Exec=$exec_name is not an installed program"
[ -f "$usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] || fail "no icon named $icon_name"
grep -q '^X-Purism-FormFactor=Workstation;Mobile;$' "$desktop" || fail "no form factor keys"
# The metainfo is configured: no placeholder left.
! grep -q '@' "$usr/share/metainfo/talvenodrick.metainfo.xml" || fail "metainfo keeps a placeholder"

# A user with only a platform.cfg; the system's own data folders are kept out,
# so the defaults can come only from beside the installed executable.
home="$work/home"
mkdir -p "$home/.config/talvenodrick" "$work/frames-installed" "$work/frames-demo"
echo "Contacts.folder = $source/demo/contacts" >"$home/.config/talvenodrick/platform.cfg"
printf 'wait 6000\nshot list\n' >"$work/script"
run_installed() {
    env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" XDG_DATA_DIRS="$work/nowhere" \
        "$usr/bin/talvenodrick" "$@"
}

run_installed --check 2>"$work/check.err" || fail "--check on the installed defaults: $(cat "$work/check.err")"
run_installed --headless --script "$work/script" --frames "$work/frames-installed" \
    2>"$work/run.err" || fail "the installed program failed: $(cat "$work/run.err")"
"$build/talvenodrick" --folder "$source/demo" --headless --script "$work/script" \
    --frames "$work/frames-demo" 2>"$work/demo.err" || fail "the demo run failed: $(cat "$work/demo.err")"
cmp -s "$work/frames-installed/list.png" "$work/frames-demo/list.png" ||
    fail "the installed program's list differs from the demo folder's"

# A user folder of its own wins over the installed default, file by file.
sed 's/^Current_skin *=.*/Current_skin = Dark/' "$usr/share/talvenodrick/Talvenodrick.cfg" \
    >"$home/.config/talvenodrick/Talvenodrick.cfg"
run_installed --headless --size 480x800 --script "$work/script" --frames "$work/frames-installed" \
    2>"$work/dark.err" || fail "the installed Dark skin failed: $(cat "$work/dark.err")"
cmp -s "$work/frames-installed/list.png" "$work/frames-demo/list.png" &&
    fail "the user's Talvenodrick.cfg was not read"

# With no contacts folder set or found the program still starts and says where it looked.
rm "$home/.config/talvenodrick/platform.cfg"
run_installed --headless --script "$work/script" --frames "$work/frames-installed" \
    2>"$work/none.err" || fail "the program without contacts failed: $(cat "$work/none.err")"
for text in "$home/.local/share/contacts" "$home/.contacts" "Contacts.folder" \
    "$home/.config/talvenodrick/platform.cfg"; do
    grep -qF "$text" "$work/none.err" || fail "the missing-folder message lacks '$text': $(cat "$work/none.err")"
done
echo "install tree: ok"
