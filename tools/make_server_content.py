#!/usr/bin/env python3
"""Builds the folder the content server serves: the documents of content/server and one sample
video for every catalogue record.

    tools/make_server_content.py SOURCE_DIR OUT_DIR [--stamp FILE]
    tools/make_server_content.py SOURCE_DIR OUT_DIR --update-catalogue

Each video is made with ffmpeg: a moving test picture with the video's title (Korean, in a Nanum
font) drawn over it and a sine tone, H.264 + AAC in MP4 with the index at the front
(+faststart), as long as the record's `video_time`. The output is the same bytes on every run
(bit-exact flags, a fixed thread count, no metadata), so the catalogue's `size` can name it.
A video is made again only when what it is made from changed (recorded in .made.json beside
the videos).

--update-catalogue writes the generated files' sizes ("12.3MB", mebibytes to one decimal)
into content/VideoData.json, keeping its layout; tools/validate_catalogue.py checks them.
"""
import hashlib
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

VIDEO_FOLDER = pathlib.Path("appData") / "quillet_tolvane" / "video"
FONT = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf"
GRADES = ["one", "two", "three"]
SEMESTERS = ["video_data_one", "video_data_two"]
# Bump when the recipe below changes, so every video is made again.
RECIPE = 1


def records(catalogue):
    for grade in GRADES:
        for semester in SEMESTERS:
            yield from catalogue.get(grade, {}).get(semester, [])


def seconds_of(video_time):
    minutes, seconds = video_time.split(":")
    return int(minutes) * 60 + int(seconds)


def size_text(byte_count):
    return f"{byte_count / (1024 * 1024):.1f}MB"


def recipe_key(video):
    text = json.dumps([RECIPE, video["id"], video["title"], video["video_time"]], ensure_ascii=False)
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def make_video(video, target):
    duration = seconds_of(video["video_time"])
    # A tone per video, so that two videos do not sound the same.
    tone = 300 + int(hashlib.sha256(video["id"].encode()).hexdigest()[:4], 16) % 600
    with tempfile.TemporaryDirectory() as scratch:
        title_file = pathlib.Path(scratch) / "title.txt"
        title_file.write_text(video["title"], encoding="utf-8")
        partial = target.with_suffix(".mp4.part")
        command = [
            "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
            "-f", "lavfi", "-i", f"testsrc2=size=480x270:rate=24:duration={duration}",
            "-f", "lavfi", "-i", f"sine=frequency={tone}:sample_rate=44100:duration={duration}",
            "-vf", (f"drawtext=fontfile={FONT}:textfile={title_file}:fontsize=30:fontcolor=white:"
                    "box=1:boxcolor=black@0.6:boxborderw=8:x=(w-text_w)/2+60*sin(t):y=h-70"),
            "-c:v", "libx264", "-preset", "veryfast", "-crf", "26", "-pix_fmt", "yuv420p", "-threads", "2",
            "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart",
            "-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact", "-map_metadata", "-1",
            "-f", "mp4", str(partial),
        ]
        subprocess.run(command, check=True)
        os.replace(partial, target)


def copy_documents(source, out):
    documents = source / "content" / "server"
    for path in documents.rglob("*"):
        relative = path.relative_to(documents)
        destination = out / relative
        if path.is_dir():
            destination.mkdir(parents=True, exist_ok=True)
        elif not destination.exists() or destination.read_bytes() != path.read_bytes():
            destination.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(path, destination)


def main():
    arguments = sys.argv[1:]
    update = "--update-catalogue" in arguments
    stamp = None
    if "--stamp" in arguments:
        stamp = pathlib.Path(arguments[arguments.index("--stamp") + 1])
        del arguments[arguments.index("--stamp"):arguments.index("--stamp") + 2]
    arguments = [a for a in arguments if a != "--update-catalogue"]
    if len(arguments) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    source, out = pathlib.Path(arguments[0]), pathlib.Path(arguments[1])
    catalogue_path = source / "content" / "VideoData.json"
    catalogue = json.loads(catalogue_path.read_text(encoding="utf-8"))

    copy_documents(source, out)
    videos = out / VIDEO_FOLDER
    videos.mkdir(parents=True, exist_ok=True)
    made_path = videos / ".made.json"
    made = json.loads(made_path.read_text()) if made_path.exists() else {}
    wanted = set()
    for video in records(catalogue):
        target = videos / f"{video['id']}.mp4"
        wanted.add(target.name)
        key = recipe_key(video)
        if made.get(video["id"]) == key and target.exists():
            continue
        print(f"making {target.name} ({video['video_time']})", flush=True)
        make_video(video, target)
        made[video["id"]] = key
        made_path.write_text(json.dumps(made, indent=1, sort_keys=True))
    for stale in videos.glob("*.mp4"):
        if stale.name not in wanted:
            stale.unlink()

    if update:
        for video in records(catalogue):
            video["size"] = size_text((videos / f"{video['id']}.mp4").stat().st_size)
        catalogue_path.write_text(json.dumps(catalogue, indent=4, ensure_ascii=False) + "\n", encoding="utf-8")
    if stamp:
        stamp.touch()
    return 0


if __name__ == "__main__":
    sys.exit(main())
