#!/usr/bin/env bash
# scripts/run on a fresh build folder configures the program alone: no test,
# fuzz or benchmark target exists, the build asked for makes only the
# program, and the arguments reach the program. The compiler never runs:
# a stand-in cmake turns the build step into ninja's dry run and puts a
# stand-in program where the real one would be.
# Usage: RunScriptTest.sh <source folder>
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/bin"
REAL_CMAKE=$(command -v cmake)
export REAL_CMAKE
cat > "$work/bin/cmake" <<'STANDIN'
#!/usr/bin/env bash
set -euo pipefail
if [[ "${1:-}" == --build ]]; then
    dir=$2
    "$REAL_CMAKE" "$@" -- -n > "$dir/dry-run.txt"
    mkdir -p "$dir/src/app"
    printf '#!/bin/sh\nprintf "stand-in:"\nprintf " [%%s]" "$@"\necho\n' > "$dir/src/app/kelvara"
    chmod +x "$dir/src/app/kelvara"
    exit 0
fi
exec "$REAL_CMAKE" "$@"
STANDIN
chmod +x "$work/bin/cmake"

dir="$work/build"
output=$(PATH="$work/bin:$PATH" KELVARA_RUN_BUILD_DIR="$dir" KELVARA_JOBS=1 \
    "$source_dir/scripts/run" --version "two words" 2> "$work/errors.txt") \
    || { cat "$work/errors.txt" >&2; fail "scripts/run ended with $?"; }

# Standard output is the program's alone; the arguments arrive unchanged.
[[ "$output" == "stand-in: [--version] [two words]" ]] || fail "the program printed: $output"

grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$dir/CMakeCache.txt" || fail "not a Release build"
grep -qx 'KELVARA_BUILD_TESTS:BOOL=OFF' "$dir/CMakeCache.txt" || fail "tests are configured"
grep -qx 'KELVARA_BUILD_BENCHMARKS:BOOL=OFF' "$dir/CMakeCache.txt" || fail "benchmarks are configured"

targets=$(ninja -C "$dir" -t targets all)
if grep -E '^(kelvara_(test|fuzz|bench)[^:]*|tests/[^:]*|bench/[^:]*):' <<< "$targets"; then
    fail "the build folder has test, fuzz or benchmark targets"
fi
grep -q 'Linking CXX executable src/app/kelvara$' "$dir/dry-run.txt" || fail "the program is not built"
if grep -E 'tests/|bench/|gtest|benchmark' "$dir/dry-run.txt"; then
    fail "the build makes more than the program"
fi
echo "scripts/run builds the program alone"
