#!/usr/bin/env bash
# Fails when a C++ source or header of the project differs from what
# clang-format makes of it with the project's .clang-format; lists the files.
# Usage: check_format.sh SOURCE_DIR
set -euo pipefail
root=${1:?source dir}
cd "$root"
mapfile -d '' files < <(find app browser capture playback thumbnails ui resources tests bench main.cpp \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
bad=()
for f in "${files[@]}"; do
    if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then bad+=("$f"); fi
done
if ((${#bad[@]})); then
    echo "not formatted (run: clang-format -i FILE):"
    printf '  %s\n' "${bad[@]}"
    exit 1
fi
echo "${#files[@]} files formatted"
