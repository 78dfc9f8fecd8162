#!/usr/bin/env bash
# What the test command's summary reads from a leg's ctest log (scripts/legs.sh): passed, skipped and
# failed tests counted apart (ctest counts a skipped test as passed), the skipped and failed tests by
# name, the output of failed tests only, and the build's time. The log is one that ctest 3.25 wrote
# for two passing, two skipping and one failing test.
set -uo pipefail
here=$1
# shellcheck source=scripts/legs.sh
. scripts/legs.sh
status=0
expect() {
  local what=$1 got=$2 want=$3
  if [ "$got" != "$want" ]; then
    printf 'FAILED %s:\n  got:  %s\n  want: %s\n' "$what" "$got" "$want"
    status=1
  fi
}

log=$here/ctest-skipped-and-failed.log
expect "counts (passed skipped failed)" "$(leg_counts "$log")" "2 2 1"
expect "skipped tests" "$(leg_skipped "$log" | paste -sd ,)" "Lookup.ResolvesNames,Lookup.TimesOut"
expect "failed tests" "$(leg_failures "$log" | paste -sd ,)" "Stream.Fails (Failed)"
expect "output shown of" "$(leg_failure_output "$log" | grep -- '  --- ' | sed 's/^ *--- //')" \
  "4/5 Test #4: Stream.Fails .....................***Failed    0.20 sec"

# A leg whose build failed ran no tests: no counts.
none=$(mktemp)
trap 'rm -f "$none"' EXIT
printf '== tsan (build folder build-tsan)\nninja: build stopped: subcommand failed.\n' >"$none"
if counts=$(leg_counts "$none"); then
  expect "counts of a log without tests" "$counts" "(none)"
fi
expect "skipped tests of a log without tests" "$(leg_skipped "$none")" ""

# The build's time, from the line each leg (the fuzz leg's script too) writes after its build.
printf '== fuzz: built in 75 s\n100%% tests passed, 0 tests failed out of 28\n' >"$none"
expect "fuzz build seconds" "$(leg_build_seconds fuzz "$none")" "75"
expect "another leg's build seconds" "$(leg_build_seconds plain "$none")" ""
expect "counts of a fuzz log" "$(leg_counts "$none")" "28 0 0"

[ "$status" -eq 0 ] && echo "all summary checks passed"
exit "$status"
