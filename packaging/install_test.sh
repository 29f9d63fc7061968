#!/usr/bin/env bash
# install_test.sh BUILD_DIR: builds the Debian package, unpacks it into a
# throw-away root (nothing on this machine changes) and starts the unpacked
# zifran offscreen against a demo PGP directory. It must make its program
# directory under XDG_DATA_HOME, write nothing into the root, and its console
# and stand-in must work from the root. Lintian must find no error and no
# warning that is not overridden, every shipped program must carry Debian's
# hardening, and on a Wayland display with XWayland zifran must choose X11
# (wayland_test.sh).
set -euo pipefail
build=$(cd "${1:?usage: install_test.sh BUILD_DIR}" && pwd)

fail() { echo "install test: $*" >&2; exit 1; }

(cd "$build" && cpack >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$build"/zifran_*_*.deb)
tmp=$(mktemp -d)
zifran_pid=""
cleanup() {
  [ -z "$zifran_pid" ] || kill -9 "$zifran_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# The package's own metadata.
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 qt6-qpa-plugins libqt6svg6 "xterm | x-terminal-emulator" gnupg1; do
  [[ ", $depends," == *", $d"[\ ,]* ]] || fail "Depends lacks $d: $depends"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
for r in "gpg (>= 2.2)" "gpg-agent (>= 2.2)" qt6-translations-l10n; do
  [[ ", $recommends," == *", $r,"* ]] || fail "Recommends lacks $r: $recommends"
done
description=$(dpkg-deb -f "$deb" Description)
[[ $description == *"GnuPG 1.4"* && $description == *"GnuPG 2"* ]] || fail "the description does not name both engines"

# Lintian: infos are shown, errors and warnings fail (overrides give their
# reasons in the package). Its note about running as root is left out.
lintian_out=$(lintian --fail-on error,warning --display-info "$deb" 2>"$tmp/lintian.err") ||
  fail "lintian: $lintian_out $(cat "$tmp/lintian.err")"
[ -z "$lintian_out" ] || echo "$lintian_out"

root=$tmp/root
dpkg -x "$deb" "$root"
# Hints (such as another category that could go with Security) are no errors.
out=$(desktop-file-validate "$root"/usr/share/applications/org.zifran.Zifran.desktop 2>&1) ||
  fail "the desktop file does not validate: $out"
grep -v ': hint: ' <<<"$out" || true
out=$(appstreamcli validate --no-net "$root"/usr/share/metainfo/org.zifran.Zifran.metainfo.xml 2>&1) ||
  fail "the metainfo file does not validate: $out"
metainfo=$(cat "$root"/usr/share/metainfo/org.zifran.Zifran.metainfo.xml)
for want in "GnuPG 1.4" "GnuPG 2" '<url type="homepage">' "<screenshot " "<project_license>"; do
  [[ $metainfo == *"$want"* ]] || fail "the metainfo file lacks $want"
done
# The README goes to users of the package: its first command is one they have.
first_command=$(zcat -f "$root"/usr/share/doc/zifran/README.md* | grep -m1 '^    [^ ]' || true)
[[ $first_command != "    ./"* ]] || fail "the installed README begins with a source-tree command: $first_command"
for page in zifran setup-pgp-dir zifran-console zifran-pgp; do
  [ -s "$root/usr/share/man/man1/$page.1.gz" ] || fail "no man page for $page"
done

# Every shipped program with Debian's hardening: PIE, stack protector, RELRO
# with BIND_NOW (control-flow protection is not among Debian 12's flags).
# _FORTIFY_SOURCE shows only where a call could be checked: the stand-in's
# fixed buffers give checked calls (zifran's key listing one); in the console
# every fortifiable call has a size the compiler proves or cannot know.
programs=()
while IFS= read -r f; do
  file -b "$f" | grep -q '^ELF' && programs+=("$f")
done < <(find "$root/usr/bin" "$root/usr/libexec" -type f)
((${#programs[@]} >= 3)) || fail "only ${#programs[@]} programs found: ${programs[*]}"
out=$(hardening-check --nofortify --nocfprotection "${programs[@]}" 2>&1) || fail "not hardened: $out"
out=$(hardening-check --nopie --nostackprotector --norelro --nobindnow --nocfprotection \
      "$root/usr/libexec/zifran/zifran-pgp" 2>&1) || fail "the stand-in has no fortified calls: $out"

snapshot() { (cd "$root" && find . -printf '%p %s %T@ %m\n' | sort); }
before=$(snapshot)

# The unpacked set-up script installs the unpacked stand-in.
"$root"/usr/bin/setup-pgp-dir "$tmp/pgp" --demo >/dev/null 2>&1 || fail "setup-pgp-dir failed"
cmp -s "$tmp/pgp/pgp.exe" "$root/usr/libexec/zifran/zifran-pgp" || fail "pgp.exe is not the packaged stand-in"

mkdir -p "$tmp/home" "$tmp/data" "$tmp/run"
chmod 700 "$tmp/run"
run_env=(env -i HOME="$tmp/home" XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run" PGPPATH="$tmp/pgp"
         PATH=/usr/bin:/bin LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen)
"${run_env[@]}" "$root/usr/bin/zifran" >"$tmp/zifran.log" 2>&1 &
zifran_pid=$!

progdir=$tmp/data/zifran
for _ in $(seq 100); do
  [ -s "$progdir/zifran.ini" ] && [ -s "$progdir/dospgp.bat" ] && [ -s "$progdir/keyliste.bat" ] && break
  kill -0 "$zifran_pid" 2>/dev/null || { cat "$tmp/zifran.log" >&2; fail "zifran ended at start"; }
  sleep 0.2
done
sleep 1 # the bar is up; anything written beside the executable is written by now
kill -0 "$zifran_pid" 2>/dev/null || { cat "$tmp/zifran.log" >&2; fail "zifran ended at start"; }
kill "$zifran_pid"
wait "$zifran_pid" 2>/dev/null || true
zifran_pid=""

[ -s "$progdir/zifran.ini" ] || fail "no zifran.ini in $progdir"
grep -q "^Verzeichnis=$tmp/pgp/"$'\r'"$" "$progdir/zifran.ini" || fail "zifran.ini does not name the PGP directory"
grep -q "PGP.EXE %1" "$progdir/dospgp.bat" || fail "dospgp.bat is not the batch file"
grep -qF ">$progdir/%1.key" "$progdir/keyliste.bat" || fail "keyliste.bat does not write into $progdir"
[ "$(snapshot)" = "$before" ] || { diff <(echo "$before") <(snapshot) >&2; fail "files were written into the installed root"; }

# The packaged console runs the written key listing batch file with the stand-in.
(cd "$tmp" && "${run_env[@]}" "$root/usr/libexec/zifran/zifran-console" "$progdir/keyliste.bat" PUBRING \
  </dev/null >"$tmp/console.log" 2>&1) || fail "the console failed: $(cat "$tmp/console.log")"
grep -q "Zifran Demo <demo@zifran.example>" "$progdir/PUBRING.key" 2>/dev/null ||
  fail "no key listing from the packaged console and stand-in: $(cat "$tmp/console.log")"
[ "$(snapshot)" = "$before" ] || fail "the console or stand-in wrote into the installed root"

"$(dirname "$0")/wayland_test.sh" "$root/usr/bin/zifran" "$tmp/pgp"
[ "$(snapshot)" = "$before" ] || fail "zifran on Wayland wrote into the installed root"

echo "install test: $(basename "$deb") unpacked, started, program directory $progdir; nothing written beside the executable"
