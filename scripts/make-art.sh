#!/usr/bin/env bash
# Redraws the shipped pictures with the build's own rule (target quillet_art: tools/art/ drawn
# into BUILD_DIR/art/images) and puts them in place of content/images/. The drawing is the same
# byte for byte on every run, so only real changes show up in git; until they are committed,
# the ShippedPictures test fails and names the pictures that differ.
#
#   scripts/make-art.sh [BUILD_DIR]    (default build/, configured as Release when new)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"

if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$BUILD" --target quillet_art

# A clean copy: a picture that is no longer drawn leaves content/images too.
rm -rf "$ROOT/content/images"
cp -R "$BUILD/art/images" "$ROOT/content/images"
echo "make-art: content/images now holds the pictures drawn in $BUILD/art/images"
