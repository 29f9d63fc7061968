#!/usr/bin/env bash
# Writes speech-CASE.out: what the real PGP 2.6.3 prints on standard output
# for each case of the terminal-lines table, on this directory's messages
# and key files (run it after make-fixtures.sh, which remakes the messages):
#   PGP263="$(../shared/pgp263/build)" tests/data/pgp263/make-speech-fixtures.sh
# Each case runs in a scratch directory of its own holding both key pairs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${PGP263:?PGP263 must name the real PGP 2.6.3}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# case NAME ARGS...: the real program in a fresh directory, its standard output kept.
# PHRASE is offered on descriptor 3; PREPARE, when set, runs first (same directory).
case_() {
  local name=$1; shift
  rm -rf "$work/d" && mkdir "$work/d"
  cp "$here"/{pubring.pgp,secring.pgp,randseed.bin,brief.txt,brief-changed.txt,brief-e.pgp,brief-es.pgp,brief-sa.asc} \
    "$here"/{brief-sta.asc,brief-sta-bad.asc,brief.sig,brief-sba.asc,brief-c.pgp,keys.asc,ka-more.asc,ka-revoked.asc} "$work/d"
  # STRANGER: only austin's public key, added anew, so that it is not certified.
  if [[ -n ${STRANGER:-} ]]; then
    rm "$work/d"/{pubring.pgp,secring.pgp}
    cp "$here/austin-pub.asc" "$work/d"
    (cd "$work/d" && PGPPATH="$work/d" "$PGP263" -ka austin-pub.asc +batchmode </dev/null >/dev/null 2>&1) || true
  fi
  # EMPTY: no rings at all, so that every key of a key file is new.
  if [[ -n ${EMPTY:-} ]]; then
    rm "$work/d"/{pubring.pgp,secring.pgp}
    cp "$here/austin-pub.asc" "$work/d"
  fi
  if [[ -n ${PREPARE:-} ]]; then
    (cd "$work/d" && PGPPATH="$work/d" "$PGP263" $PREPARE </dev/null >/dev/null 2>&1) || true
  fi
  (cd "$work/d" && PGPPATH="$work/d" PGPPASSFD=3 "$PGP263" "$@" 3<<<"${PHRASE:-this is a test}" </dev/null \
    >"$here/speech-$name.out" 2>/dev/null) || true
}

# asked NAME ARGS...: the same on a terminal (script), the pass phrase typed when asked;
# the program's greeting up to its first empty line is left out.
asked() {
  local name=$1; shift
  rm -rf "$work/d" && mkdir "$work/d"
  cp "$here"/{pubring.pgp,secring.pgp,randseed.bin,brief.txt,brief-e.pgp} "$work/d"
  (cd "$work/d" && (sleep 2; printf 'this is a test\n'; sleep 3) |
    PGPPATH="$work/d" script -qc "$PGP263 $*" /dev/null | sed '1,/^\r\{0,1\}$/d' >"$here/speech-$name.out") || true
}

case_ read-e brief-e.pgp -o out
case_ read-es brief-es.pgp -o out
case_ read-sa brief-sa.asc -o out
case_ read-sta brief-sta.asc -o out
case_ read-sta-bad brief-sta-bad.asc -o out
case_ read-sig brief.sig brief.txt
case_ read-sba brief-sba.asc brief.txt
case_ read-sig-bad brief.sig brief-changed.txt
STRANGER=1 case_ read-sa-uncertified brief-sa.asc -o out
STRANGER=1 case_ read-sta-bad-uncertified brief-sta-bad.asc -o out
PHRASE=geheim case_ read-c brief-c.pgp -o out
case_ e -e brief.txt taustin
case_ ea -ea brief.txt taustin austin
case_ es -es brief.txt taustin -u austin
case_ s -s brief.txt -u austin
case_ sa -sa brief.txt -u austin
case_ sta -sta brief.txt -u austin
case_ sb -sb brief.txt -u austin
PHRASE=geheim case_ c -c brief.txt
PREPARE="-ka keys.asc +batchmode" case_ e-uncertified -e brief.txt prz taustin +batchmode
case_ ka-keys -ka keys.asc +batchmode
case_ ka-more -ka ka-more.asc +batchmode
case_ ka-revoked -ka ka-revoked.asc +batchmode
PREPARE="-ka keys.asc +batchmode" case_ ka-nothing -ka keys.asc +batchmode
EMPTY=1 case_ ka-austin -ka austin-pub.asc +batchmode
EMPTY=1 PREPARE="-ka austin-pub.asc +batchmode" case_ ka-austin-again -ka austin-pub.asc +batchmode
asked read-e-asked brief-e.pgp -o out
asked sa-asked -sa brief.txt -u austin
chmod 644 "$here"/speech-*.out
