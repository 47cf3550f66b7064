#!/usr/bin/env python3
"""Checks the shipped video catalogue and the advert video list before they are committed.

    tools/validate_catalogue.py [SOURCE_DIR] [--videos DIR]

SOURCE_DIR defaults to the repository root (the parent of this script's folder). With --videos,
DIR is the folder of the generated sample videos (tools/make_server_content.py): every record
must have its video there, H.264 + AAC in MP4 with the index before the media data, whose size
is the record's `size` (mebibytes to one decimal) and whose running time is its `video_time`.
Prints one line per problem and exits with status 1 when there is any, so it can run in a
pre-commit hook.
"""
import json
import pathlib
import re
import struct
import subprocess
import sys

GRADES = [("one", "first", "1"), ("two", "second", "2"), ("three", "third", "3")]
SEMESTERS = [("video_data_one", "semester1", "1"), ("video_data_two", "semester2", "2")]
FIELDS = ["id", "type", "title", "title_sub", "page", "size", "video_time", "info", "url"]
URL_PREFIX = "http://127.0.0.1:8080/appData/quillet_tolvane/video/"
# Page-recognition tables name these ids, so they must stay in these grades.
REQUIRED_IDS = {
    "one": ["snack", "dolls", "light", "video", "snack1", "dolls1", "light1", "video1"],
    "two": ["can", "silver", "earth", "sun", "temp", "gas",
            "can2", "silver2", "earth2", "sun2", "temp2", "gas2"],
}
ID_PATTERN = re.compile(r"[A-Za-z0-9_]+")
TIME_PATTERN = re.compile(r"\d{2}:[0-5]\d")
TAG_PATTERN = re.compile(r"<[^>]*>")


def size_in_megabytes(size):
    try:
        return float(size.replace("MB", "").strip())
    except ValueError:
        return None


def check_catalogue(catalogue, problems):
    for grade, _, grade_number in GRADES:
        seen = set()
        for semester, _, semester_number in SEMESTERS:
            videos = catalogue.get(grade, {}).get(semester, [])
            where = f"{grade}.{semester}"
            if not videos:
                problems.append(f"{where}: no videos")
            for index, video in enumerate(videos):
                at = f"{where}[{index}]"
                for field in FIELDS:
                    if not isinstance(video.get(field), str) or not video[field]:
                        problems.append(f"{at}: '{field}' missing, empty or not text")
                video_id = video.get("id", "")
                if not ID_PATTERN.fullmatch(str(video_id)):
                    problems.append(f"{at}: id '{video_id}' is not letters, digits and underscores")
                if video_id in seen:
                    problems.append(f"{at}: id '{video_id}' repeats within the grade")
                seen.add(video_id)
                if video.get("type") != f"{grade_number}-{semester_number}":
                    problems.append(f"{at}: type '{video.get('type')}' does not match its semester")
                megabytes = size_in_megabytes(str(video.get("size", "")))
                if megabytes is None or megabytes <= 0:
                    problems.append(f"{at}: size '{video.get('size')}' is not a positive number of MB")
                if not TIME_PATTERN.fullmatch(str(video.get("video_time", ""))):
                    problems.append(f"{at}: video_time '{video.get('video_time')}' is not MM:SS")
                if video.get("url") != f"{URL_PREFIX}{video_id}.mp4":
                    problems.append(f"{at}: url '{video.get('url')}' does not point at {video_id}.mp4")
        for required in REQUIRED_IDS.get(grade, []):
            if required not in seen:
                problems.append(f"{grade}: required id '{required}' is missing")


def top_level_boxes(path):
    """The MP4 top-level box types in file order."""
    boxes = []
    with open(path, "rb") as stream:
        while True:
            header = stream.read(8)
            if len(header) < 8:
                return boxes
            size, kind = struct.unpack(">I4s", header)
            if size == 1:
                size = struct.unpack(">Q", stream.read(8))[0]
                stream.seek(size - 16, 1)
            elif size == 0:
                boxes.append(kind.decode("latin-1"))
                return boxes
            else:
                stream.seek(size - 8, 1)
            boxes.append(kind.decode("latin-1"))


def probe(path):
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "format=duration:stream=codec_type,codec_name",
         "-of", "json", str(path)], capture_output=True, text=True)
    if result.returncode != 0:
        return None
    return json.loads(result.stdout)


def check_videos(catalogue, videos, problems):
    for grade, _, _ in GRADES:
        for semester, _, _ in SEMESTERS:
            for index, video in enumerate(catalogue.get(grade, {}).get(semester, [])):
                at = f"{grade}.{semester}[{index}]"
                path = videos / f"{video.get('id')}.mp4"
                if not path.is_file():
                    problems.append(f"{at}: no sample video {path}")
                    continue
                size = f"{path.stat().st_size / (1024 * 1024):.1f}MB"
                if video.get("size") != size:
                    problems.append(f"{at}: size '{video.get('size')}' but {path.name} is {size}")
                boxes = top_level_boxes(path)
                if "moov" not in boxes or "mdat" not in boxes or boxes.index("moov") > boxes.index("mdat"):
                    problems.append(f"{at}: {path.name} does not have its index (moov) before its media data")
                info = probe(path)
                if info is None:
                    problems.append(f"{at}: ffprobe cannot read {path.name}")
                    continue
                codecs = sorted(f"{s.get('codec_type')}:{s.get('codec_name')}" for s in info.get("streams", []))
                if codecs != ["audio:aac", "video:h264"]:
                    problems.append(f"{at}: {path.name} holds {codecs}, not H.264 video and AAC audio")
                seconds = round(float(info.get("format", {}).get("duration", 0)))
                running = f"{seconds // 60:02d}:{seconds % 60:02d}"
                if video.get("video_time") != running:
                    problems.append(f"{at}: video_time '{video.get('video_time')}' but {path.name} runs {running}")


def check_video_list(video_list, catalogue, problems):
    for grade, list_grade, _ in GRADES:
        for semester, list_semester, _ in SEMESTERS:
            lines = video_list.get(list_grade, {}).get(list_semester, [])
            videos = catalogue.get(grade, {}).get(semester, [])
            where = f"videolist {list_grade}.{list_semester}"
            if len(lines) != len(videos):
                problems.append(f"{where}: {len(lines)} lines for {len(videos)} videos")
            for index, (line, video) in enumerate(zip(lines, videos)):
                if video.get("title", "") not in TAG_PATTERN.sub("", line):
                    problems.append(f"{where}[{index}]: line does not name '{video.get('title')}'")


def main():
    arguments = sys.argv[1:]
    videos = None
    if "--videos" in arguments:
        at = arguments.index("--videos")
        if at + 1 >= len(arguments):
            print("--videos wants a folder")
            return 2
        videos = pathlib.Path(arguments[at + 1])
        del arguments[at:at + 2]
    root = pathlib.Path(arguments[0]) if arguments else pathlib.Path(__file__).resolve().parent.parent
    catalogue_path = root / "content" / "VideoData.json"
    list_path = root / "content" / "server" / "appData" / "quillet_tolvane" / "videolist" / "videolist.json"
    problems = []
    try:
        catalogue = json.loads(catalogue_path.read_text(encoding="utf-8"))
        video_list = json.loads(list_path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as error:
        print(f"cannot read the catalogue files: {error}")
        return 1
    check_catalogue(catalogue, problems)
    check_video_list(video_list, catalogue, problems)
    if videos is not None:
        check_videos(catalogue, videos, problems)
    for problem in problems:
        print(problem)
    if not problems:
        count = sum(len(catalogue[g][s]) for g, _, _ in GRADES for s, _, _ in SEMESTERS)
        print(f"catalogue ok: {count} videos")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
