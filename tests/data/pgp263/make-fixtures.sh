#!/usr/bin/env bash
# Makes this directory's messages and listings with the real PGP 2.6.3, on the
# two key pairs of its own tests (pass phrase "this is a test"):
#   PGP263="$(../shared/pgp263/build)" tests/data/pgp263/make-fixtures.sh
# Each run makes new messages (session keys, signature times); the tests read
# any such set. The command lines are those of README.md.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${PGP263:?PGP263 must name the real PGP 2.6.3}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/{pubring.pgp,secring.pgp,randseed.bin,keys.asc,brief.txt,ohne-ende.txt,blanks.txt,charset.txt,zufall.bin} "$work"

# pgp ARGS...: the real program in the work directory; PHRASE on descriptor 3.
pgp() {
  (cd "$work" && PGPPATH="$work" PGPPASSFD=3 "$PGP263" "$@" 3<<<"${PHRASE:-this is a test}" </dev/null >"$work/out" 2>/dev/null) ||
    { echo "pgp $* failed:" >&2; cat "$work/out" >&2; exit 1; }
}
# listing NAME ARGS...: the listing the real program writes to standard output.
listing() {
  local name=$1; shift
  pgp "$@"
  cp "$work/out" "$here/$name"
}

pgp -e brief.txt taustin -o brief-e.pgp
pgp -es brief.txt taustin -u austin -o brief-es.pgp
pgp -sa brief.txt -u austin -o brief-sa.asc
PHRASE=geheim pgp -c brief.txt -o brief-c.pgp
pgp -em brief.txt taustin -o brief-em.pgp
pgp -sb brief.txt -u austin -o brief.sig
pgp -sba brief.txt -u austin -o brief-sba.asc
pgp -sta brief.txt -u austin -o brief-sta.asc
pgp -sta ohne-ende.txt -u austin -o ohne-ende-sta.asc
pgp -sta blanks.txt -u austin -o blanks-sta.asc
pgp blanks-sta.asc -o blanks-read.txt
pgp -sa zufall.bin -u austin +armorlines=10 -o zufall
pgp -at +compress=off +charset=cp850 charset.txt -o charset-cp850.asc
pgp -at +compress=off +charset=noconv charset.txt -o charset-noconv.asc
pgp charset-noconv.asc +charset=cp850 -o charset-out-cp850.txt
pgp charset-noconv.asc +charset=ascii -o charset-out-ascii.txt
listing pubring.kv -kv "" pubring.pgp
listing pubring.kvv -kvv "" pubring.pgp
listing pubring.kvc -kvc "" pubring.pgp
listing pubring.kc -kc "" pubring.pgp
listing secring.kv -kv "" secring.pgp
pgp -ka keys.asc keys.pgp +batchmode
listing keys.kv -kv "" keys.pgp
listing keys.kc -kc "" keys.pgp

for f in brief-e.pgp brief-es.pgp brief-sa.asc brief-c.pgp brief-em.pgp brief.sig brief-sba.asc brief-sta.asc \
  ohne-ende-sta.asc blanks-sta.asc blanks-read.txt keys.pgp zufall.as1 zufall.as2 zufall.as3 \
  charset-cp850.asc charset-noconv.asc charset-out-cp850.txt charset-out-ascii.txt; do
  cp "$work/$f" "$here/$f"
done
chmod 644 "$here"/*
chmod 755 "$here/make-fixtures.sh"
