#!/bin/sh
# Rebuilds the sample pictures of this folder (needs g++ and the -dev
# packages of libpng, libtiff, libjpeg and giflib).
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -O2 -I"$root/tests/pixbank3" "$here/make_examples.cpp" "$root/tests/pixbank3/PictureWriters.cpp" \
    -o "$tmp/make_examples" -lpng -ltiff -ljpeg -lgif
"$tmp/make_examples" "$here"
