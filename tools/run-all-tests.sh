#!/usr/bin/env bash
# Runs every test: host unit and integration tests, the same under
# AddressSanitizer + UndefinedBehaviorSanitizer, the archiver's threads under
# ThreadSanitizer, each fuzz target's kept
# corpus and regression inputs once and then a brief search,
# and the end-to-end scripts (Linux module, Windows module under wine64) with
# the Win32 seam check (build/win64/win32_seam_test.exe under wine64).
# The GoogleTest runs and the end-to-end scripts set VOK_REQUIRE_ORACLES=1: a test whose outside
# reference program (python3, openssl, 7zz, sha1sum, osslsigncode, groff) is missing fails here,
# where run by hand it is skipped.
# Ends with "N passed, N failed" over these steps.
#   tools/run-all-tests.sh [unit|asan|tsan|fuzz|e2e]...
# With arguments, runs only the named groups (the make targets test-unit,
# test-asan, test-tsan, test-fuzz and test-e2e run one each); without, runs them all.
# A run in which no step ran fails.
set -u
cd "$(dirname "$0")/.."
source fuzz/target-opts.sh
groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(unit asan tsan fuzz e2e)
for g in "${groups[@]}"; do
    case $g in
        unit|asan|tsan|fuzz|e2e) ;;
        *) echo "usage: $0 [unit|asan|tsan|fuzz|e2e]..." >&2; exit 2 ;;
    esac
done
wanted() { local g; for g in "${groups[@]}"; do [ "$g" = "$1" ] && return 0; done; return 1; }
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
pass=0; fail=0; failed=()
step() {
    local name=$1; shift
    local t0=$(date +%s)
    echo "==== $name"
    if "$@"; then pass=$((pass + 1)); echo "==== ok: $name ($(( $(date +%s) - t0 )) s)"
    else fail=$((fail + 1)); failed+=("$name"); echo "==== FAILED: $name ($(( $(date +%s) - t0 )) s)"; fi
}
run_fuzz() {
    local bin=$1 t corpus rc kept
    t=$(basename "$bin")
    corpus=$(mktemp -d /tmp/vok-fuzz.XXXXXX)
    # The kept corpus and the inputs of past findings, each run once: a fixed
    # finding stays fixed.
    kept=$(find fuzz/corpus/"$t" fuzz/regressions/"$t" -type f 2>/dev/null | wc -l)
    if [ "$kept" -gt 0 ]; then
        find fuzz/corpus/"$t" fuzz/regressions/"$t" -type f -print0 2>/dev/null |
            xargs -0 -r "$bin" -rss_limit_mb=2560 -timeout=20 >"$corpus.log" 2>&1
        rc=$?
        if [ $rc != 0 ]; then tail -40 "$corpus.log"; rm -rf "$corpus" "$corpus.log"; return 1; fi
        echo "replayed $kept kept inputs"
        cp fuzz/corpus/"$t"/* "$corpus"/ 2>/dev/null
    fi
    # Then a short search from the kept corpus, with the target's dictionary
    # and input limit as a campaign runs it.
    local opts=()
    mapfile -t opts < <(fuzz_target_opts "$t")
    "$bin" -max_total_time="$FUZZ_SECONDS" -rss_limit_mb=2560 -timeout=20 -print_final_stats=0 "${opts[@]}" "$corpus" \
        >"$corpus.log" 2>&1
    rc=$?
    [ $rc = 0 ] || tail -40 "$corpus.log"
    rm -rf "$corpus" "$corpus.log"
    return $rc
}

# A module that held the catalog marker or the archive signature in one piece
# would find them in its own image.
modules_clean() {
    local f
    for f in "$@"; do
        [ -f "$f" ] || { echo "$f is missing"; return 1; }
        if grep -qaF '***messages**' "$f" || LC_ALL=C grep -qaP 'Vok!\x1a\x07' "$f"; then
            echo "$f holds the marker or the signature"; return 1
        fi
    done
}

if wanted unit; then
    step "host tests" env VOK_REQUIRE_ORACLES=1 ctest --test-dir build --output-on-failure -j 2
fi
if wanted asan; then
    step "sanitizer tests" env VOK_REQUIRE_ORACLES=1 ctest --test-dir build/asan --output-on-failure -j 2
fi
if wanted tsan; then
    # The archiver's workers: the ordered-work pool and vok a -mt N (the tests
    # run build/tsan/vok, which exits non-zero on a race report).
    step "thread sanitizer tests" sh -c \
        "build/tsan/test_archive --gtest_filter='OrderedWork*' && build/tsan/test_cli --gtest_filter='VokCliThreads*'"
fi
if wanted fuzz; then
    for f in build/fuzz/fuzz_*; do
        [ -x "$f" ] && step "fuzz $(basename "$f") ${FUZZ_SECONDS}s" run_fuzz "$f"
    done
fi
if wanted e2e; then
    for s in tests/e2e/*_sfx.sh; do
        step "e2e $(basename "$s")" env VOK_REQUIRE_ORACLES=1 bash "$s"
    done
    step "win32 seam test (wine64)" bash tests/fsys/win32/run.sh build/win64
    step "win32 dialog hook and HTML view test (wine64)" env WINE_BROWSER_CONTROL=1 bash tests/fsys/win32/run.sh build/win64 ui_win32_test.exe
    step "Windows modules hold neither catalog marker nor archive signature" modules_clean \
        build/win64/vok-sfx.exe $( [ -f build/win32/vok-sfx.exe ] && echo build/win32/vok-sfx.exe)
fi
echo
if [ $((pass + fail)) = 0 ]; then
    echo "no test step ran (groups: ${groups[*]}; is the build there?)"
    exit 1
fi
[ $fail = 0 ] || printf 'failed: %s\n' "${failed[@]}"
echo "$pass passed, $fail failed"
[ $fail = 0 ]
