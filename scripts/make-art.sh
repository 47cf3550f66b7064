#!/usr/bin/env bash
# Builds the picture tool (tools/art/, not part of the CMake build) with g++ and redraws the
# shipped pictures into content/images/ (or OUTPUT_DIR). The output is the same byte for
# byte on every run, so only real changes show up in git.
#
#   scripts/make-art.sh [OUTPUT_DIR [CATALOGUE_JSON]]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUTPUT="${1:-$ROOT/content/images}"
CATALOGUE="${2:-$ROOT/content/VideoData.json}"
TOOL="${TMPDIR:-/tmp}/make_art"

# shellcheck disable=SC2046  # pkg-config's flags must split into separate words
g++ -std=c++20 -O2 -Wall -Wextra "$ROOT"/tools/art/*.cpp \
    $(pkg-config --cflags --libs sdl2 SDL2_ttf SDL2_image) -o "$TOOL"

"$TOOL" "$OUTPUT" "$CATALOGUE"
