#!/bin/bash
# Makes the small videos that the player's tests play, into the folder given: a clip as the
# content server serves them (H.264 + AAC in MP4, the index at the front), the same clip cut off
# half-way, a file that only has a video's name, an HTML page, and a 720p clip for the benchmark.
set -euo pipefail
out=$1
mkdir -p "$out"
encode() {  # name size seconds rate
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=size=$2:rate=$4:duration=$3" \
        -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$3" \
        -c:v libx264 -preset veryfast -pix_fmt yuv420p -g "$4" -bf 0 \
        -c:a aac -b:a 64k -shortest -movflags +faststart "$out/$1.tmp.mp4"
    mv "$out/$1.tmp.mp4" "$out/$1.mp4"
}
encode clip 320x240 4 30
encode hd720 1280x720 20 30
size=$(stat -c %s "$out/clip.mp4")
head -c $((size * 55 / 100)) "$out/clip.mp4" > "$out/cut.mp4"
printf 'This is a note, not a video.\n%.0s' {1..200} > "$out/notvideo.mp4"
printf '<!DOCTYPE html>\n<html><head><title>Not found</title></head><body><h1>Sorry</h1><p>The page moved.</p></body></html>\n' > "$out/page.html"
