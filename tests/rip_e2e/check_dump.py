#!/usr/bin/env python3
"""Checks a rip's dump log against its JSON twin and against the files.

Usage: check_dump.py <image folder> <base name>

The JSON is read with Python's own parser (not the library that wrote it),
the log is parsed line by line, and every track file the JSON names is hashed
here with hashlib and zlib. Prints one line per disagreement and exits 1 when
there was any; prints "dump ok" and exits 0 otherwise.
"""
import hashlib
import json
import os
import re
import sys
import zlib

problems = []


def expect(what, seen, wanted):
    if seen != wanted:
        problems.append(f"{what}: {seen!r} != {wanted!r}")


def parse_log(text):
    """The log's fields: top-level "Key : value" lines, the drive block, the
    TOC listing text, and one dict per track block (read errors as a list)."""
    lines = text.split("\r\n")
    if lines[-1] != "":
        problems.append("log does not end in CR LF")
    lines = lines[:-1]
    for n, line in enumerate(lines):
        if "\n" in line or "\r" in line:
            problems.append(f"log line {n + 1} has a bare line break")
    log = {"program": lines[0], "fields": {}, "drive": {}, "toc": "", "tracks": []}
    section = "top"
    track = None
    for line in lines[1:]:
        if section == "toc":
            if re.fullmatch(r"Sessions +: .*", line):
                section = "top"
            else:
                log["toc"] += line + "\r\n"
                continue
        if line == "":
            section = "top"
            continue
        if line == "Drive":
            section = "drive"
            continue
        if line == "TOC":
            section = "toc"
            continue
        m = re.fullmatch(r"Track (\d\d)", line)
        if m:
            section = "track"
            track = {"number": int(m.group(1)), "errors": [], "rereads": []}
            log["tracks"].append(track)
            continue
        m = re.fullmatch(r"    LBA (\d{6}) to (\d{6}): sense key ([0-9A-F]{2}), ASC ([0-9A-F]{2}), ASCQ ([0-9A-F]{2})",
                         line)
        if m and section == "track":
            first, last = int(m.group(1)), int(m.group(2))
            track["errors"].append({"lba": first, "sectors": last - first + 1, "sense_key": int(m.group(3), 16),
                                    "asc": int(m.group(4), 16), "ascq": int(m.group(5), 16)})
            continue
        m = re.fullmatch(r"    LBA (\d{6}) to (\d{6}): (recovered|unreadable|suspicious|failed its check)"
                         r"(?: \(([^)]*)\))? after (\d+) re-reads?(?:, (\d+) bytes flagged)?", line)
        if m and section == "track":
            first, last = int(m.group(1)), int(m.group(2))
            end = "failed_check" if m.group(3) == "failed its check" else m.group(3)
            track["rereads"].append({"lba": first, "sectors": last - first + 1, "rereads": int(m.group(5)),
                                     "end": end, "c2_flagged_bytes": int(m.group(6) or 0),
                                     "checks_failed": m.group(4)})
            continue
        m = re.fullmatch(r"( *)([^:]+?) +: (.*)", line)
        if not m:
            problems.append(f"log line not understood: {line!r}")
            continue
        key, value = m.group(2), m.group(3)
        target = {"drive": log["drive"], "track": track}.get(section, log["fields"])
        target[key] = value
    return log


def file_hashes(path, wav):
    data = open(path, "rb").read()
    hashes = {"size": len(data), "crc32": f"{zlib.crc32(data):08x}", "md5": hashlib.md5(data).hexdigest(),
              "sha1": hashlib.sha1(data).hexdigest()}
    hashes["audio_crc32"] = f"{zlib.crc32(data[44:]):08x}" if wav else None
    return hashes


def yes_no(flag):
    return "Yes" if flag else "No"


def main():
    folder, base = sys.argv[1], sys.argv[2]
    log_text = open(os.path.join(folder, base + ".log"), "rb").read().decode("latin-1")
    with open(os.path.join(folder, base + ".json"), "rb") as f:
        dump = json.loads(f.read().decode("utf-8"))
    log = parse_log(log_text)
    top, drive = log["fields"], log["drive"]

    expect("program", log["program"], dump["program"])
    expect("started", top.get("Rip started"), dump["started"])
    if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", dump["started"]):
        problems.append(f"started is not ISO 8601 UTC: {dump['started']!r}")
    expect("command line", top.get("Command line"), dump["command_line"])
    d = dump["drive"]
    expect("vendor", drive.get("Vendor"), d["vendor"])
    expect("product", drive.get("Product"), d["product"])
    expect("revision", drive.get("Revision"), d["revision"])
    expect("address", drive.get("Address"), f"{d['adapter']}:{d['target']}:{d['lun']}")
    expect("layer", drive.get("Layer"), d["layer"])
    expect("image", drive.get("Image"), d["image"])
    expect("cdda", drive.get("CD-DA commands"), yes_no(d["cdda"]))
    expect("accurate stream", drive.get("Accurate stream"), yes_no(d["accurate_stream"]))
    expect("rw subcode", drive.get("R-W subcode"), yes_no(d["rw_subcode"]))
    c2 = "used on audio" if d["c2_pointers"] else "not supported by the drive"
    forms = d["read_forms"]
    c2_form_failed = any(forms[k] not in (None, "holds") for k in ("c2", "c2_subchannel"))
    if d["c2_supported"] and not d["c2_pointers"]:
        offset_corrected = d["read_offset"] is not None
        c2 = ("not used (offset-corrected reads)" if offset_corrected
              else "not used (the drive's reads with them do not hold)" if c2_form_failed
              else "not supported by the drive")
    expect("c2", drive.get("C2"), c2)
    refused = ", ".join(d["refused_commands"]) or None
    expect("refused commands", drive.get("Refused commands"), refused)
    expect("short transfers", drive.get("Short transfers"),
           str(d["short_transfers"]) if d["short_transfers"] else None)
    for key, label in (("c2", "C2 reads"), ("c2_subchannel", "C2 and P-W reads"), ("subchannel", "P-W reads")):
        seen = drive.get(label)
        if (seen is None) != (forms[key] is None) or (seen == "hold") != (forms[key] == "holds"):
            problems.append(f"read form {key}: log {seen!r}, json {forms[key]!r}")
    expect("full toc", top.get("Full TOC") is not None, dump["full_toc"] == "not_usable")
    expect("cd-text reply", top.get("CD-TEXT") is not None, dump["cd_text"]["reply"] == "not_usable")
    expect("cd-text crcs", top.get("CD-TEXT CRCs") is not None,
           dump["cd_text"]["reply"] == "used" and dump["cd_text"]["bad_crc_packs"] > 0)
    speeds = " ".join(f"{s}x" for s in d["read_speeds"]) or "not reported"
    expect("read speeds", drive.get("Read speeds"), speeds)
    selected = f"{d['selected_speed']}x" if d["selected_speed"] is not None else "none"
    expect("selected speed", drive.get("Speed selected"), selected)
    expect("retry count", drive.get("Read retry count"), str(d["retry_count"]))
    offset = d["read_offset"]
    expect("read offset", drive.get("Read offset"),
           "uncorrected" if offset is None else f"{'+' if offset > 0 else ''}{offset} samples, corrected")
    expect("dat", top.get("DAT"), dump["dat"])
    expect("toc", log["toc"], dump["toc"] if dump["toc"].endswith("\r\n") else dump["toc"] + "\r\n")
    expect("sessions", top.get("Sessions"), str(dump["sessions"]))
    identification = f"{dump['title']} ({dump['platform']})" if dump["identified"] else "not identified"
    expect("identification", top.get("Identification"), identification)
    expect("cd-text title", top.get("CD-TEXT album title"), dump["cd_text_title"])
    expect("result", top.get("Result"), dump["result"])
    expect("exit status", top.get("Exit status"), str(dump["exit_status"]))

    expect("track count", len(log["tracks"]), len(dump["tracks"]))
    types = {"audio": "Audio", "mode1": "Mode 1", "mode2": "Mode 2"}
    for lt, jt in zip(log["tracks"], dump["tracks"]):
        n = jt["number"]
        expect(f"track {n} number", lt["number"], n)
        expect(f"track {n} type", lt.get("Type"), types[jt["type"]])
        expect(f"track {n} LBA", lt.get("LBA"), f"{jt['first_lba']:06d} to {jt['last_lba']:06d}")
        expect(f"track {n} sectors", lt.get("Sectors"), str(jt["sectors"]))
        expect(f"track {n} pregap", lt.get("Pregap"), str(jt["pregap"]))
        expect(f"track {n} file", lt.get("File"), jt["file"])
        expect(f"track {n} size", lt.get("Size"), None if jt["size"] is None else str(jt["size"]))
        for key, label in (("crc32", "CRC32"), ("md5", "MD5"), ("sha1", "SHA-1"), ("audio_crc32", "Audio data CRC32")):
            expect(f"track {n} {key}", lt.get(label), jt[key])
        expect(f"track {n} read errors", lt.get("Read errors"), str(jt["read_error_count"]))
        expect(f"track {n} listed errors", lt["errors"], jt["read_errors"])
        expect(f"track {n} re-read", lt.get("Sectors re-read"), str(jt["sectors_reread"]))
        expect(f"track {n} zeroed", lt.get("Sectors zeroed"), str(jt["sectors_zeroed"]))
        expect(f"track {n} failed checks", lt.get("Failed checks"),
               str(jt["failed_check_sectors"]) if jt["failed_check_sectors"] else None)
        expect(f"track {n} re-read stretches", lt["rereads"], jt["rereads"])
        if jt["reread_count"] < len(jt["rereads"]):
            problems.append(f"track {n} lists more re-read stretches than it counts")
        expect(f"track {n} complete", lt.get("Complete"), yes_no(jt["complete"]))
        expect(f"track {n} test crc32", lt.get("Test CRC32"), jt["test_crc32"])
        expect(f"track {n} copy crc32", lt.get("Copy CRC32"), jt["copy_crc32"])
        verdict = None if jt["test_crc32"] is None else "OK" if jt["test_crc32"] == jt["copy_crc32"] else "MISMATCH"
        expect(f"track {n} test and copy", lt.get("Test and copy"), verdict)
        zeros = jt["offset_zero_samples"]
        expect(f"track {n} offset zeros", lt.get("Offset zero samples"), None if zeros is None else str(zeros))
        expect(f"track {n} dat", lt.get("DAT"), jt["dat"])
        if jt["size"] is None:
            continue
        for key in ("crc32", "md5", "sha1", "audio_crc32"):
            if jt[key] is not None and not re.fullmatch(r"[0-9a-f]+", jt[key]):
                problems.append(f"track {n} {key} is not lower-case hex: {jt[key]!r}")
        wav = jt["file"].lower().endswith(".wav")
        actual = file_hashes(os.path.join(folder, jt["file"]), wav)
        for key in ("size", "crc32", "md5", "sha1", "audio_crc32"):
            expect(f"track {n} {key} of the file", jt[key], actual[key])
        # The copy pass hashed the audio as read: a WAV's samples are those bytes.
        if wav and jt["copy_crc32"] is not None:
            expect(f"track {n} copy crc32 of the file's audio", jt["copy_crc32"], actual["audio_crc32"])

    for p in problems:
        print(p)
    if problems:
        return 1
    print("dump ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
