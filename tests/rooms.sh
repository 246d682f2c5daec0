#!/usr/bin/env bash
# The include scan of the rooms: prints each room's arrows to the rooms it includes, one
# "room -> room" a line, and fails, naming the rooms that go round, where the includes of one
# room lead back to it. A room is a folder under backends/ or services/, or one of the layers
# below them (host/, platform/, forms/, ...).
# Usage: tests/rooms.sh [SOURCE_DIR]
set -eu
cd "${1:-$(dirname "$0")/..}"

arrows=$(
  grep -rHo --include='*.cpp' --include='*.h' '^#include "[^"]*/[^"]*"' \
      backends services host platform forms |
    awk -F: '
      function room(path, parts) {
        split(path, parts, "/")
        return parts[1] ~ /^(backends|services)$/ ? parts[1] "/" parts[2] : parts[1]
      }
      {
        included = $2
        sub(/^#include "/, "", included)
        sub(/"$/, "", included)
        from = room($1)
        to = room(included)
        if (from != to) print from, to
      }' |
    sort -u
)
printf '%s\n' "$arrows" | awk 'NF { print $1 " -> " $2 }'

# tsort names the rooms of a cycle on standard error.
if ! printf '%s\n' "$arrows" | tsort >/dev/null; then
  echo "rooms.sh: the includes above go round between rooms" >&2
  exit 1
fi
