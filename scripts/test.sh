#!/usr/bin/env bash
# Builds what the tests need and runs them, by stage:
#   scripts/test.sh                    every stage (what CI runs)
#   scripts/test.sh web cpp            only the stages named
# Stages:
#   web         the web client's unit and component tests (Vitest), then its
#               journeys in Chromium
#   cpp         the C++ unit tests, the integration tests (the real program
#               under Xvfb), the build's own checks, and short fuzzing runs
#   packaging   the install, the Debian package (lintian, and on a Debian
#               root with Debian's own Node.js) and the native binding from
#               an empty home folder
#   service-pg  the local service's tests and the client's contract check on
#               PostgreSQL (a throwaway cluster)
# Each thing is built once and shared: one web client (dist/) that the
# program embeds, one C++ build with the tests (build/, warnings are errors)
# for the cpp and packaging stages, one sanitizer build (build-fuzz/) for
# fuzzing. The stages' tests then run one after another, each on every core;
# every stage runs even when another fails, and a summary at the end says
# which passed, with their times and CPU. Each step's output is kept in
# .cache/test-logs/; the output of a step that failed is shown in full.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

all=(web cpp packaging service-pg)
stages=("$@")
((${#stages[@]})) || stages=("${all[@]}")
for stage in "${stages[@]}"; do
  case $stage in
    web | cpp | packaging | service-pg) ;;
    *) echo "scripts/test.sh: unknown stage \"$stage\" (the stages: ${all[*]})" >&2; exit 2 ;;
  esac
done
wanted() { [[ " ${stages[*]} " == *" $1 "* ]]; }

# The tests open sign-in windows for this host (a reserved name that never
# resolves), unless the environment names the real one.
export TOLVAR_FIREBASE_AUTH_DOMAIN="${TOLVAR_FIREBASE_AUTH_DOMAIN:-auth.tolvar.test}"

logs=.cache/test-logs
rm -rf "$logs"
mkdir -p "$logs"
results=$logs/results
: > "$results"
start=$(date +%s)

# The CPU time, in whole seconds, the cores this run may use (its affinity:
# all of them, unless it was started with taskset or in a cgroup's cpuset)
# have spent busy since the machine started (/proc/stat's lines of those
# cores: user, nice, system, irq, softirq, steal).
run_cores=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)
machine_cpu() {
  awk -v list="$run_cores" -v tck="$(getconf CLK_TCK)" '
    BEGIN {
      n = split(list, ranges, ",")
      for (i = 1; i <= n; i++) {
        if (split(ranges[i], ends, "-") == 1) ends[2] = ends[1]
        for (c = ends[1]; c <= ends[2]; c++) mine["cpu" c] = 1
      }
    }
    $1 in mine { busy += $2 + $3 + $4 + $7 + $8 + $9 }
    END { printf "%d\n", busy / tck }' /proc/stat
}
machine_start=$(machine_cpu)

duration() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# step NAME COMMAND...: runs COMMAND with its output in the step's log, and
# records whether it passed, how long it took and the CPU time it used: the
# user and system time of the processes it started and waited for, with
# theirs (bash's `times` in the step's own subshell; a server a step leaves
# running on its own, such as PostgreSQL's, is not counted).
step() {
  local name=$1 log="$logs/$1.log" began status
  shift
  began=$(date +%s)
  echo "-- $name: started"
  ("$@" > "$log" 2>&1; status=$?; times > "$log.cpu"; exit $status)
  status=$?
  local took=$(($(date +%s) - began)) used
  used=$({ cpu_seconds < "$log.cpu"; } 2>/dev/null || echo 0)
  rm -f "$log.cpu"
  if ((status == 0)); then
    echo "-- $name: passed ($(duration $took), CPU $(duration $used))"
    echo "passed $took $used $name" >> "$results"
  else
    echo "-- $name: FAILED ($(duration $took), CPU $(duration $used)), its output: $log"
    echo "FAILED $took $used $name" >> "$results"
  fi
  return $status
}

# The whole seconds in the output of `times` (lines of "1m2.345s 0m0.678s").
cpu_seconds() {
  local total=0 field minutes rest
  for field in $(cat); do
    minutes=${field%%m*} rest=${field#*m}
    total=$((total + minutes * 60 + 10#${rest%%.*}))
  done
  echo $total
}

skip() { echo "skipped 0 0 $1 ($2)" >> "$results"; echo "-- $1: skipped ($2)"; }

# What every stage needs first: the packages, the web client (dist/) and the
# configured C++ build with the map's offline tiles (the journeys' local
# service serves them).
prepare() {
  scripts/build.sh --tests --target world_tiles
}

web_unit() { (cd web && npx vitest run); }
web_journeys() { (cd web && npx vitest run -c vitest.journeys.config.ts); }

cpp_build() { cmake --build build; }
# Everything in build/ but the packaging tests: unit, integration, build and
# program tests. Each integration test has a network of its own
# (tests/support/own-network), so they all run side by side. Most of their
# time they wait: for the page, for a repaint to settle, for a packager. Two
# per core keep the cores busy: on two cores the whole C++ and packaging run
# took 350 s with four at a time (its cores 98% busy), 497 s with two.
ctest_jobs=$((2 * jobs))
cpp_tests() { ctest --test-dir build --output-on-failure -j "$ctest_jobs" --timeout 1200 -LE packaging; }
all_build_tests() { ctest --test-dir build --output-on-failure -j "$ctest_jobs" --timeout 1200; }
packaging_tests() { ctest --test-dir build --output-on-failure -j "$ctest_jobs" --timeout 1200 -L packaging; }

# The fuzz targets with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), built apart from the rest; warnings are errors there too.
fuzz_build() {
  cmake -S . -B build-fuzz -G Ninja -DTOLVAR_FUZZ=ON -DTOLVAR_TESTS=OFF -DTOLVAR_SERVICE=OFF -DTOLVAR_WERROR=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    "-DTOLVAR_FIREBASE_AUTH_DOMAIN=${TOLVAR_FIREBASE_AUTH_DOMAIN}" >/dev/null || return
  local targets
  targets=$(cmake --build build-fuzz --target help | sed -n 's/^\(fuzz_[a-z_]*\): .*/\1/p' | tr '\n' ' ')
  # Beside the main build: half the cores.
  cmake --build build-fuzz -j $(((jobs + 1) / 2)) --target $targets
}
fuzz_runs() { ctest --test-dir build-fuzz --output-on-failure -j "$jobs"; }

# The local service's tests and the client's contract check with the state
# on a throwaway PostgreSQL cluster: under it every test service and test
# state keeps its state in a database of its own there (web-unit runs them on
# SQLite). Left out: what only a SQLite file has (the data file, its
# durability, its query plans), and what never reads the state.
PG_LEFT_OUT=(file.test.ts durability.test.ts queries.test.ts event-loop.test.ts tiles.test.ts speech.test.ts scan.corpus.test.ts)
service_pg() {
  local exclude=()
  for file in "${PG_LEFT_OUT[@]}"; do exclude+=(--exclude "service/**/$file"); done
  scripts/with-postgres.sh bash -c 'cd web && npx vitest run service tests/store/localService.test.tsx "$@"' service-pg "${exclude[@]}"
}

if ! step prepare prepare; then
  cat "$logs/prepare.log"
  echo "== Nothing could be tested: building what the tests need failed (above)."
  exit 1
fi

# The builds first (the sanitizer build beside the main one, on half the
# cores); then the tests one stage after another, each using every core
# itself: the integration tests start real programs, and beside another
# stage's tests a small machine makes their waits and the service's timed
# tests fail for want of a core. That holds on eight cores too: beside the
# journeys, the C++ build (two and a half minutes alone) had not ended after
# twelve, and journeys that wait on the service's workers failed.
lanes=()
if wanted cpp; then
  (if step fuzz-build fuzz_build; then step fuzz-runs fuzz_runs; else skip fuzz-runs "the build failed"; fi) &
  lanes+=($!)
fi
built=1
if wanted cpp || wanted packaging; then
  step cpp-build cpp_build || built=0
fi
wait "${lanes[@]}" 2>/dev/null
# The packaging tests spend most of their time waiting on a few processes
# (compiling the SQLite binding from an empty home, making the Debian
# package), so with the C++ tests they run in one CTest run, beside them, the
# longest first (their COST).
if wanted cpp && wanted packaging; then
  if ((built)); then step cpp-and-packaging-tests all_build_tests; else skip cpp-and-packaging-tests "the build failed"; fi
elif wanted cpp; then
  if ((built)); then step cpp-tests cpp_tests; else skip cpp-tests "the build failed"; fi
elif wanted packaging; then
  if ((built)); then step packaging-tests packaging_tests; else skip packaging-tests "the build failed"; fi
fi
if wanted web; then
  step web-unit web_unit
  step web-journeys web_journeys
fi
if wanted service-pg; then
  step service-pg service_pg
fi

echo
failed=0
while read -r state took used name rest; do
  if [ "$state" = FAILED ]; then
    failed=1
    echo "==== $name: output"
    cat "$logs/$name.log"
  fi
done < "$results"
echo
total_cpu=0
while read -r state took used name rest; do total_cpu=$((total_cpu + used)); done < "$results"
echo "== Summary ($(duration $(($(date +%s) - start))) in all on $jobs cores)"
# A step's CPU misses what outlived the processes it waited for (a browser
# its test runner's worker left behind, a database server): the cores'
# figure has everything, and whatever else ran on those cores meanwhile.
echo "   CPU: $(duration $total_cpu) by the steps' processes; the run's $jobs cores were busy $(duration $(($(machine_cpu) - machine_start))) in all"
while read -r state took used name rest; do
  printf '  %-16s %-8s %s  CPU %-8s %s\n' "$name" "$state" "$(duration "$took")" "$(duration "$used")" "$rest"
  # What the step's test runner said last (Vitest's and CTest's counts).
  [ -f "$logs/$name.log" ] && sed 's/\x1b\[[0-9;]*m//g' "$logs/$name.log" | grep -E '^ *Tests +[0-9]|tests passed, [0-9]+ tests? failed out of' | tail -1 | sed 's/^ */      /'
done < "$results"
echo "steps: $(grep -c '^passed' "$results") passed, $(grep -c '^FAILED' "$results") failed"
exit $failed
