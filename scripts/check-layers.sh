#!/usr/bin/env bash
# Fails when an include of the service runs upward or sideways between
# folders: every "#include" of one of our headers must name a folder on a
# lower floor than the including file's own (or the same folder). So the
# domain and the wire never include http/, http/ never includes the domain,
# and no two folders include each other.
#   scripts/check-layers.sh          check
#   scripts/check-layers.sh --graph  print the counts of includes between folders
set -u
cd "$(dirname "$0")/.."

# Floors, lowest first. A folder missing here fails the check, so a new one
# gets its floor on purpose.
floor_of() {
  case $1 in
    texts) echo 0 ;;
    platform) echo 1 ;;
    net | json | log) echo 2 ;;
    wire) echo 3 ;;
    artnet | sacn) echo 4 ;;
    discovery | rdm | relay | recent | snapshot | liveness | output | monitor | http) echo 5 ;;
    app) echo 6 ;;
    main) echo 7 ;;
    *) echo "" ;;
  esac
}

# "from to" for every include between two of our folders.
edges() {
  find src -name '*.cpp' -o -name '*.hpp' | sort | while read -r file; do
    from=${file#src/}
    from=${from%%/*}
    [ "$file" = src/main.cpp ] && from=main
    sed -n 's/^#include "\([a-z_]*\)\/.*"/\1/p' "$file" | while read -r to; do
      echo "$file $from $to"
    done
  done
}

if [ "${1:-}" = --graph ]; then
  edges | awk '$2 != $3 { print $2 " -> " $3 }' | sort | uniq -c
  exit 0
fi

status=0
while read -r file from to; do
  [ "$from" = "$to" ] && continue
  from_floor=$(floor_of "$from")
  to_floor=$(floor_of "$to")
  if [ -z "$from_floor" ] || [ -z "$to_floor" ]; then
    echo "$file: folder without a floor ($from -> $to); add it to scripts/check-layers.sh"
    status=1
  elif [ "$to_floor" -ge "$from_floor" ]; then
    echo "$file: $from (floor $from_floor) includes $to (floor $to_floor)"
    status=1
  fi
done < <(edges)
[ $status -eq 0 ] && echo "layers: every include runs downward"
exit $status
