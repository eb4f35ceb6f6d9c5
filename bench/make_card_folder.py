#!/usr/bin/env python3
"""Writes a seeded folder of vCard files for the store benchmarks.

usage: make_card_folder.py COUNT FOLDER [--photos FRACTION] [--seed N]

One card a file, like the folders CardDAV sync tools keep: mixed versions,
Latin and Cyrillic names, companies, one to four phones, e-mail addresses,
birthdays, and (for FRACTION of the cards) a small inline JPEG.
"""
import argparse
import base64
import os
import random

FIRST = ["Anna", "Boris", "Clara", "Dmitri", "Elena", "Fyodor", "Galina", "Hugo", "Irina",
         "Jonas", "Ксения", "Леонид", "Мария", "Никита", "Ольга", "Павел", "Роман", "Светлана"]
LAST = ["Adams", "Baker", "Clarke", "Dunn", "Evans", "Fischer", "Горбунов", "Дмитриев",
        "Егорова", "Жукова", "Зайцев", "Иванов", "Кузнецова", "Lopez", "Miller", "Novak"]
COMPANIES = ["Acme", "Globex", "Initech", "Umbrella", "Рога и копыта", "Вектор", ""]
KINDS = ["CELL", "WORK", "HOME", "WORK,FAX", "PAGER", "CAR", ""]

# A tiny valid JPEG (1x1 grey), padded with a comment segment to about 3 KB.
JPEG = base64.b64decode(
    "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////"
    "////////////////////////////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAA"
    "AAAAAAAAAP/aAAgBAQABPxA=")
JPEG = JPEG[:2] + b"\xff\xfe" + (3000).to_bytes(2, "big") + bytes(2998) + JPEG[2:]


def fold(line):
    data = line.encode("utf-8")
    out, first = [], True
    while data:
        width = 75 if first else 74
        cut = min(width, len(data))
        while cut < len(data) and cut > 1 and (data[cut] & 0xC0) == 0x80:
            cut -= 1
        out.append((b"" if first else b" ") + data[:cut])
        data, first = data[cut:], False
    return b"\r\n".join(out) + b"\r\n"


def card(rng, i, photo):
    version = rng.choice(["3.0", "3.0", "4.0", "2.1"])
    first, last = rng.choice(FIRST), rng.choice(LAST)
    lines = ["BEGIN:VCARD", "VERSION:" + version, "UID:bench-%08d" % i,
             "N:%s;%s;;;" % (last, first), "FN:%s %s" % (first, last)]
    company = rng.choice(COMPANIES)
    if company:
        lines.append("ORG:%s;Dept %d" % (company, rng.randrange(5)))
    for n in range(rng.randrange(1, 5)):
        kind = rng.choice(KINDS)
        params = (";TYPE=" + kind) if kind else ""
        lines.append("TEL%s:+7 9%02d %07d" % (params, rng.randrange(100), rng.randrange(10**7)))
    if rng.random() < 0.6:
        lines.append("EMAIL:%s.%d@example.com" % ("user", i))
    if rng.random() < 0.3:
        lines.append("BDAY:19%02d-%02d-%02d" % (rng.randrange(100), rng.randrange(1, 13),
                                                rng.randrange(1, 29)))
    if photo:
        b64 = base64.b64encode(JPEG).decode()
        lines.append(("PHOTO:data:image/jpeg;base64," if version == "4.0"
                      else "PHOTO;ENCODING=b;TYPE=JPEG:") + b64)
    lines.append("END:VCARD")
    return b"".join(fold(line) for line in lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("count", type=int)
    parser.add_argument("folder")
    parser.add_argument("--photos", type=float, default=0.0)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    os.makedirs(args.folder, exist_ok=True)
    for i in range(args.count):
        photo = rng.random() < args.photos
        with open(os.path.join(args.folder, "bench-%08d.vcf" % i), "wb") as f:
            f.write(card(rng, i, photo))


if __name__ == "__main__":
    main()
