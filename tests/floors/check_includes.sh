#!/usr/bin/env bash
# Fails when a source file includes a header from a higher floor or from a
# neighbour: each directory may include its own headers and those of the
# floors below it, nothing sideways (the picture of docs/architecture.md).
# Usage: check_includes.sh SOURCE_ROOT
set -u
root=${1:?source root}
cd "$root" || exit 2

# The floors, lowest first.
platform_floor="platform"
core_floor="core"
service_floor="pgp launch tooltip"
task_floor="keys encrypt decrypt settings"

# Directory -> the directories its files may include besides their own.
declare -A allowed=(
  [platform]=""
  [core]="$platform_floor"
  [app]="$task_floor $service_floor $core_floor $platform_floor"
  [tools/console]="$platform_floor"
  [tools/pgp]="$platform_floor"
)
for dir in $service_floor; do allowed[$dir]="$core_floor $platform_floor"; done
for dir in $task_floor; do allowed[$dir]="$service_floor $core_floor $platform_floor"; done

status=0
for dir in "${!allowed[@]}"; do
  [ -d "$dir" ] || continue
  while IFS=: read -r file line text; do
    # The included directory: its first component, or the first two under tools/.
    target=$(sed -E 's/^#include +"(tools\/[^/"]+|[^/"]+)\/.*/\1/' <<<"$text")
    [ "$target" = "$dir" ] && continue
    case " ${allowed[$dir]} " in
      *" $target "*) ;;
      *) echo "$file:$line: $dir/ may not include $target/: $text"; status=1 ;;
    esac
  done < <(grep -rnE '^#include +"[^/"]+/' --include='*.h' --include='*.cpp' "$dir")
done
exit $status
