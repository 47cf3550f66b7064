#!/usr/bin/env bash
# Checks who includes whom: platform/ includes neither engine/ nor app/, engine/ does not include
# app/, and the folders of app/ include each other without a cycle (a cycle means neither folder
# can be understood, or moved, without the other).
#
#   check_include_layers.sh SOURCE_DIR
set -euo pipefail

cd "$1"
status=0

upward="$(grep -rlE '#include "(engine|app)/' platform || true; grep -rlE '#include "app/' engine || true)"
if [[ -n "$upward" ]]; then
  echo "files that include a layer above their own:" >&2
  echo "$upward" >&2
  status=1
fi

# One "from to" line per include of another app/ folder, named after the file that makes it.
edges=""
while IFS= read -r file; do
  from="$(basename "$(dirname "$file")")"
  while IFS= read -r to; do
    [[ -n "$to" && "$to" != "$from" ]] && edges+="$from $to $file"$'\n'
  done < <(sed -nE 's|^#include "app/([a-z_]+)/.*|\1|p' "$file" | sort -u)
done < <(find app -mindepth 2 \( -name '*.h' -o -name '*.cpp' \) | sort)

if ! loop="$(cut -d' ' -f1,2 <<<"$edges" | sort -u | tsort 2>&1 >/dev/null)"; then
  echo "the folders of app/ include each other in a cycle:" >&2
  echo "$loop" >&2
  # The includes between the folders that tsort named, to show where to cut.
  folders="$(sed -nE 's/^tsort: ([a-z_]+)$/\1/p' <<<"$loop")"
  while read -r from to file; do
    grep -qx "$from" <<<"$folders" && grep -qx "$to" <<<"$folders" && echo "  $file includes app/$to/" >&2
  done <<<"$edges"
  status=1
fi

exit "$status"
