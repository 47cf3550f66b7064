#!/usr/bin/env bash
# Checks the names that ctest gives our tests: each `ctest -N` line fits in 120 columns, a name
# is gtest's Suite.Test with optional prefix/ and /case parts of [A-Za-z0-9_] only, no table
# falls back to gtest's case numbers (0, 1, 2, ...: a missing name generator), and every test
# binary lists the same names twice in a row, so nothing in a name comes from a pointer.
#
#   check_test_names.sh CTEST BUILD_DIR
set -euo pipefail

ctest_command="$1"
build_dir="$2"
status=0

listing="$("$ctest_command" --test-dir "$build_dir" -N)"
tests="$(grep -E '^ +Test +#[0-9]+: ' <<<"$listing" || true)"
if [[ -z "$tests" ]]; then
  echo "ctest -N in $build_dir lists no tests" >&2
  exit 1
fi

too_long="$(awk 'length($0) > 120' <<<"$tests")"
if [[ -n "$too_long" ]]; then
  echo "ctest -N lines over 120 columns:" >&2
  echo "$too_long" >&2
  status=1
fi

names="$(sed -E 's/^ +Test +#[0-9]+: //' <<<"$tests")"
word='[A-Za-z0-9_]+'
malformed="$(grep -vE "^($word/)?$word\.$word(/$word)?\$" <<<"$names" || true)"
if [[ -n "$malformed" ]]; then
  echo "test names outside prefix/Suite.Test/case of [A-Za-z0-9_]:" >&2
  echo "$malformed" >&2
  status=1
fi

# A table whose case names are exactly 0..n-1 has no name generator.
numbered="$(awk -F/ 'NF == 3 {
    table = $1 "/" $2
    count[table]++
    if ($3 ~ /^[0-9]+$/ && $3 < 100000) seen[table, $3] = 1
  }
  END {
    for (table in count) {
      all = 1
      for (i = 0; i < count[table]; i++) if (!((table, i) in seen)) { all = 0; break }
      if (all && count[table] > 1) print table
    }
  }' <<<"$names")"
if [[ -n "$numbered" ]]; then
  echo "tables named by case number (give them a name generator):" >&2
  echo "$numbered" >&2
  status=1
fi

# Listing twice runs each binary twice, at other addresses: a name built from a pointer differs.
for binary in "$build_dir"/bin/test_*; do
  [[ -x "$binary" ]] || continue
  first="$("$binary" --gtest_list_tests | sed -E 's/ +#.*//')"
  second="$("$binary" --gtest_list_tests | sed -E 's/ +#.*//')"
  if [[ "$first" != "$second" ]]; then
    echo "$(basename "$binary") lists different test names from one run to the next:" >&2
    diff <(echo "$first") <(echo "$second") >&2 || true
    status=1
  fi
done

exit "$status"
