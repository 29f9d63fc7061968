#!/usr/bin/env bash
# Fails when a source file includes a header from a higher floor or from a
# neighbour it may not use (the floors and the allowed edges are those of
# docs/architecture.md). Usage: check_includes.sh SOURCE_ROOT
set -u
root=${1:?source root}
cd "$root" || exit 2

# Directory -> the top-level directories its files may include besides their own.
declare -A allowed=(
  [platform]=""
  [core]="platform"
  [pgp]="core platform"
  [launch]="core platform"
  [tooltip]="core platform"
  [keys]="pgp core platform"
  [encrypt]="keys launch pgp core platform"
  [decrypt]="encrypt launch pgp core platform"
  [settings]="pgp tooltip core platform"
  [app]="encrypt decrypt keys settings launch tooltip pgp core platform"
  [tools]="platform"
)

status=0
for dir in "${!allowed[@]}"; do
  [ -d "$dir" ] || continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^#include +"([^/"]+)\/.*/\1/' <<<"$text")
    [ "$target" = "$dir" ] && continue
    case " ${allowed[$dir]} " in
      *" $target "*) ;;
      *) echo "$file:$line: $dir/ may not include $target/: $text"; status=1 ;;
    esac
  done < <(grep -rnE '^#include +"[^/"]+/' --include='*.h' --include='*.cpp' "$dir")
done
exit $status
