#!/usr/bin/env bash
# Checks the two Debian packages of QVT_N2 as a user's system would meet them. Both: name and
# fields, a Depends that names the packages of the libraries their programs link and nothing
# from the build, the exact file list with owners and modes (dpkg-deb), stripped programs. The
# poller's (qvt-n2-poll) names and loads no Qt Gui or Widgets and no X or GL library, depends on
# procps besides (the service's kill), and `systemd-analyze verify` accepts an instance of its
# service that runs the unpacked program. The window's (qvt-n2) depends on the poller's of the
# same version besides; its desktop entry passes desktop-file-validate, and its command, started
# from the unpacked package on Xvfb, shows a window with the entry's class and icon.
# Usage: check-package.sh POLLER.deb WINDOW.deb
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
poller_deb=$1 window_deb=$2
fail() { echo "check-package: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

field() { dpkg-deb --field "$1" "$2"; }
depends_names() { field "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort; }

# DEB NAME: the package's name, architecture, file name, maintainer and description.
check_fields() {
  local deb=$1 name=$2
  [ "$(field "$deb" Package)" = "$name" ] || fail "$deb: package name $(field "$deb" Package), not $name"
  [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$name: architecture $(field "$deb" Architecture)"
  [ "$(basename "$deb")" = "${name}_$(field "$deb" Version)_$arch.deb" ] || fail "$name: file name $(basename "$deb")"
  [ -n "$(field "$deb" Maintainer)" ] && [ -n "$(field "$deb" Description)" ] || fail "$name: no maintainer or description"
}

# DEB ROOT [NAME...]: Depends names the package of each library the unpacked programs link, the
# NAMEs given, and nothing else (the versions are dpkg-shlibdeps' reading of the symbols used).
check_depends() {
  local deb=$1 root=$2; shift 2
  local soname owners
  if depends_names "$deb" | grep -E -- '-dev$|asan|ubsan|tsan|gtest|gmock|libqt6test'; then
    fail "$(field "$deb" Package): Depends names a build or test package: $(field "$deb" Depends)"
  fi
  for soname in $(for program in "$root"/usr/bin/*; do
                    readelf --dynamic "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
                  done | sort -u); do
    owners=$(dpkg --search "*/$multiarch/$soname" | sed 's/: .*//' | tr ',' '\n' | sed 's/ //g; s/:.*//' | sort -u)
    [ "$(wc -l <<<"$owners")" -eq 1 ] || fail "$soname: not from exactly one package: $owners"
    echo "$owners"
  done >"$work/linked"
  [ $# -eq 0 ] || printf '%s\n' "$@" >>"$work/linked"
  diff -u <(sort -u "$work/linked") <(depends_names "$deb") \
    || fail "$(field "$deb" Package): Depends differs from the linked libraries' packages (- linked, + Depends)"
}

# DEB EXPECTED_FILE ROOT: exactly these files, owned by root; folders and programs rwxr-xr-x, the rest
# rw-r--r--; the package unpacked in ROOT, each program a stripped ELF file.
check_files() {
  local deb=$1 expected=$2 root=$3
  dpkg-deb --contents "$deb" >"$work/contents"
  awk '$1 !~ /^d/ { print $6 }' "$work/contents" | sort >"$work/files"
  diff -u <(sort "$expected") "$work/files" || fail "$(basename "$deb"): file list differs (- expected, + in the package)"
  awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' "$work/contents" || fail "$(basename "$deb"): files not owned by root"
  awk '($1 ~ /^d/ || $6 ~ /^\.\/usr\/bin\//) && $1 !~ /^.rwxr-xr-x$/ { print; bad = 1 }
       $1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" { print; bad = 1 }
       END { exit bad }' "$work/contents" || fail "$(basename "$deb"): unexpected modes"
  dpkg-deb --extract "$deb" "$root"
  for program in "$root"/usr/bin/*; do
    file --brief "$program" | grep -q 'ELF.*, stripped' || fail "$program is not a stripped program"
  done
}

poller=$work/poller window=$work/window
unit=lib/systemd/system/qvt-n2-poll@.service

check_fields "$poller_deb" qvt-n2-poll
cat >"$work/poller-files" <<EOF2
./$unit
./usr/bin/n2-meter-sim
./usr/bin/qvt-n2-poll
./usr/share/doc/qvt-n2-poll/example.conf
EOF2
check_files "$poller_deb" "$work/poller-files" "$poller"
check_depends "$poller_deb" "$poller" procps
# A headless machine takes the poller without a display's libraries, named or loaded.
display_libraries='^(libqt6(gui|widgets|opengl)|libx11|libxcb|libxkbcommon|libgl|libegl|libopengl)'
if depends_names "$poller_deb" | grep -E "$display_libraries"; then
  fail "qvt-n2-poll depends on a display's library: $(field "$poller_deb" Depends)"
fi
for program in "$poller"/usr/bin/*; do
  ldd "$program" >"$work/ldd" || fail "ldd $program failed"
  ! grep 'not found' "$work/ldd" || fail "$program: a library is not found"
  ! grep -E 'lib(Qt6(Gui|Widgets|OpenGL|XcbQpa)|X11|xcb|xkbcommon|GL|EGL|OpenGL)' "$work/ldd" \
    || fail "$program loads a display's library"
done

# The unit as `systemctl start qvt-n2-poll@check` would read it, its program the unpacked one.
# verify exits 0 on a key it ignores, so any word it says fails the check.
program=$(sed -n 's/^ExecStart=\([^ ]*\) .*/\1/p' "$poller/$unit")
[ -n "$program" ] && [ -x "$poller$program" ] || fail "the unit's ExecStart runs '$program', which the package does not hold"
mkdir "$work/units"
sed "s|^ExecStart=$program |ExecStart=$poller$program |" "$poller/$unit" >"$work/units/qvt-n2-poll@check.service"
if ! systemd-analyze verify "$work/units/qvt-n2-poll@check.service" >"$work/verify" 2>&1 || [ -s "$work/verify" ]; then
  cat "$work/verify" >&2
  fail "systemd-analyze verify refused the service qvt-n2-poll@check"
fi

check_fields "$window_deb" qvt-n2
[ "$(field "$window_deb" Version)" = "$(field "$poller_deb" Version)" ] || fail "the two packages' versions differ"
icons=$(for n in 16 22 24 32 48 64 128 256; do echo "./usr/share/icons/hicolor/${n}x$n/apps/qvt-n2.png"; done)
cat >"$work/window-files" <<EOF2
./usr/bin/qvt_n2
./usr/share/applications/qvt-n2.desktop
$icons
EOF2
check_files "$window_deb" "$work/window-files" "$window"
check_depends "$window_deb" "$window" qvt-n2-poll
grep -Eq "(^|, )qvt-n2-poll \(= $(field "$poller_deb" Version)\)(,|$)" <<<"$(field "$window_deb" Depends)" \
  || fail "qvt-n2 does not depend on qvt-n2-poll (= $(field "$poller_deb" Version)): $(field "$window_deb" Depends)"
for n in 16 22 24 32 48 64 128 256; do
  file --brief "$window/usr/share/icons/hicolor/${n}x$n/apps/qvt-n2.png" | grep -q "^PNG image data, $n x $n," \
    || fail "the ${n}x$n icon is not a $n x $n PNG"
done

entry="$window/usr/share/applications/qvt-n2.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate refused the desktop entry"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Icon)" = qvt-n2 ] || fail "Icon=$(key Icon)"
[ "$(key StartupWMClass)" = qvt_n2 ] || fail "StartupWMClass=$(key StartupWMClass)"
[ "$(key Exec)" = qvt_n2 ] || fail "Exec=$(key Exec)"

bash "$here/check-window.sh" "$window/usr/bin/$(key Exec)" "$(key StartupWMClass)" \
  "$window/usr/share/icons/hicolor" "$(key Icon)"
echo "check-package: $(basename "$poller_deb") passes; Depends: $(field "$poller_deb" Depends)"
echo "check-package: $(basename "$window_deb") passes; Depends: $(field "$window_deb" Depends)"
