# shellcheck shell=bash
# The test legs that scripts/test and scripts/soak build and run (sourced, from the repository root).
# leg_setup <leg> sets leg_dir (the build folder), leg_target (what to build), leg_cmake (configure
# arguments) and leg_ctest (ctest arguments) for plain, sanitizer or tsan.

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Any report fails its test; only third-party libraries are suppressed (tests/tsan.supp says why).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"

leg_setup() {
  leg_ctest=(--timeout 600)
  case $1 in
    plain)
      leg_dir=build leg_target=all
      leg_cmake=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_BENCH=ON)
      ;;
    sanitizer)
      leg_dir=build-asan leg_target=all
      leg_cmake=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_SANITIZE=ON -DOSTREL_BENCH=OFF)
      ;;
    tsan)
      # Only the test programs that start threads. The live sessions decode and encode real H.264 in
      # the test process (minutes under the race detector; their threads are covered by the session and
      # stream tests run here), and the mid-apply close counts on the apply's pace, which the detector
      # changes: those are left out.
      leg_dir=build-tsan leg_target=thread_tests
      leg_cmake=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_TSAN=ON -DOSTREL_BENCH=OFF)
      leg_ctest+=(-L threads
        -E '^(LiveSession\.|DialogRun\.CloseConfirmedMidApply)')
      ;;
    *)
      echo "unknown leg $1 (plain, sanitizer, tsan)" >&2
      return 1
      ;;
  esac
}

# leg_build <leg> <jobs>: configures and builds the leg's folder.
leg_build() {
  leg_setup "$1" &&
    cmake -S . -B "$leg_dir" "${leg_cmake[@]}" >/dev/null &&
    cmake --build "$leg_dir" -j "$2" --target "$leg_target"
}

# leg_failures <ctest log>: the failed tests of one ctest run, one "<name> (<how>)" a line.
leg_failures() {
  sed -n '/^The following tests FAILED:/,$p' "$1" | sed -nE 's/^[[:space:]]*[0-9]+ - (.*)$/\1/p'
}

# leg_skipped <ctest log>: the tests of one ctest run that skipped themselves, one name a line.
leg_skipped() {
  sed -n '/^The following tests did not run:/,/^$/p' "$1" |
    sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\)$/\1/p'
}

# leg_counts <ctest log>: "<passed> <skipped> <failed>" of one ctest run; fails when it ran no tests.
# ctest counts a skipped test as passed; here it is counted apart.
leg_counts() {
  local line total failed skipped
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  [ -n "$line" ] || return 1
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  failed=$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$line")
  skipped=$(leg_skipped "$1" | wc -l)
  echo "$((total - failed - skipped)) $skipped $failed"
}

# leg_build_seconds <leg> <log>: how long the leg's build took, from its "== <leg>: built in <n> s" line.
leg_build_seconds() {
  sed -nE "s/^== $1: built in ([0-9]+) s$/\\1/p" "$2"
}

# leg_failure_output <ctest log>: the last 30 lines that ctest printed of each failed test's output.
leg_failure_output() {
  awk '
    function flush(  i, from) {
      if (!keep) return
      print "  --- " name
      from = n > 30 ? n - 30 : 0
      for (i = from; i < n; i++) print "  " lines[i]
      keep = 0
    }
    /^ *Start +[0-9]+:/ || / Test +#[0-9]+: / || /^[0-9]+% tests passed/ { flush() }
    / Test +#[0-9]+: / && !/ Passed +[0-9.]+ sec/ && !/\*\*\*Skipped / {
      name = $0; sub(/^ +/, "", name); keep = 1; n = 0; next
    }
    keep { lines[n++] = $0 }
    END { flush() }
  ' "$1"
}
