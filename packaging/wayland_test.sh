#!/usr/bin/env bash
# wayland_test.sh ZIFRAN PGPDIR: starts a headless Weston with XWayland and
# runs ZIFRAN in it as on a Wayland desktop (WAYLAND_DISPLAY and DISPLAY set,
# XDG_SESSION_TYPE=wayland, no QT_QPA_PLATFORM). It must choose XWayland by
# itself: the bar and the decryption window for a file given on the command
# line are X11 windows of that display. With QT_QPA_PLATFORM=wayland it must
# keep the user's choice (no X11 window). Needs weston, xwayland, qt6-wayland
# and xwininfo.
set -euo pipefail
zifran=${1:?usage: wayland_test.sh ZIFRAN PGPDIR}
pgp=${2:?usage: wayland_test.sh ZIFRAN PGPDIR}

fail() { echo "wayland test: $*" >&2; exit 1; }
[ -e /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqwayland-generic.so ] ||
  compgen -G "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so" >/dev/null ||
  fail "Qt's Wayland platform (qt6-wayland) is not installed, so the test would prove nothing"

tmp=$(mktemp -d)
weston_pid=""
zifran_pid=""
cleanup() {
  [ -z "$zifran_pid" ] || kill -9 "$zifran_pid" 2>/dev/null || true
  [ -z "$weston_pid" ] || { kill "$weston_pid" 2>/dev/null; wait "$weston_pid" 2>/dev/null; } || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# XWayland puts its socket where every X server does.
if [ ! -d /tmp/.X11-unix ]; then
  mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
fi
mkdir -m 700 "$tmp/run"
XDG_RUNTIME_DIR=$tmp/run weston --backend=headless-backend.so --xwayland --socket=wayland-zifran \
  --idle-time=0 --log="$tmp/weston.log" >/dev/null 2>&1 &
weston_pid=$!
display=""
for _ in $(seq 100); do
  display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$tmp/weston.log" 2>/dev/null || true) # no log yet
  [ -n "$display" ] && [ -S "$tmp/run/wayland-zifran" ] && break
  kill -0 "$weston_pid" 2>/dev/null || fail "weston ended: $(cat "$tmp/weston.log")"
  sleep 0.1
done
[ -n "$display" ] || fail "weston offers no XWayland display: $(cat "$tmp/weston.log")"

mkdir -p "$tmp/home" "$tmp/data"
printf -- '-----BEGIN PGP MESSAGE-----\n' >"$tmp/brief.asc"
run_env=(env -i HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run" PGPPATH="$pgp"
         PATH=/usr/bin:/bin LC_ALL=C.UTF-8 XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-zifran
         DISPLAY="$display")
x_windows() { DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -o '"[^"]*"' || true; }

# As a user starts it from the menu entry with a file: the bar and the
# decryption window, both on X11.
"${run_env[@]}" "$zifran" "$tmp/brief.asc" >"$tmp/zifran.log" 2>&1 &
zifran_pid=$!
windows=""
for _ in $(seq 150); do
  windows=$(x_windows)
  grep -qx '"Zifran v[0-9.]*"' <<<"$windows" && grep -qx '"Entschl.*sseln"' <<<"$windows" && break
  kill -0 "$zifran_pid" 2>/dev/null || fail "zifran ended: $(cat "$tmp/zifran.log")"
  sleep 0.2
done
grep -qx '"Zifran v[0-9.]*"' <<<"$windows" || fail "the bar is no X11 window of $display: $windows $(cat "$tmp/zifran.log")"
grep -qx '"Entschl.*sseln"' <<<"$windows" || fail "the decryption window is no X11 window of $display: $windows"
kill "$zifran_pid"
wait "$zifran_pid" 2>/dev/null || true
zifran_pid=""

# A platform the user chose is kept: native Wayland, no X11 window.
"${run_env[@]}" QT_QPA_PLATFORM=wayland "$zifran" >"$tmp/zifran.log" 2>&1 &
zifran_pid=$!
sleep 4
kill -0 "$zifran_pid" 2>/dev/null || fail "zifran on native Wayland ended: $(cat "$tmp/zifran.log")"
! grep -q 'Zifran' <<<"$(x_windows)" || fail "QT_QPA_PLATFORM=wayland was overridden: $(x_windows)"
kill "$zifran_pid"
wait "$zifran_pid" 2>/dev/null || true
zifran_pid=""

echo "wayland test: zifran chose XWayland ($display) under weston, bar and decryption window are X11 windows"
