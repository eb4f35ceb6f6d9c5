#!/usr/bin/env python3
"""Writes the demo contacts folder: about 60 cards, one a file.

usage: tools/make_demo_contacts.py [FOLDER]   (default: demo/contacts)

Latin and Cyrillic names, a few German, Polish, Greek and Chinese ones, companies with departments, categories, one to four
phones of several kinds (some preferred), e-mail addresses, birthdays, and for
about a third of them a small photo (initials on a coloured background, JPEG
or PNG, drawn with ImageMagick's convert). Cards come in vCard 2.1, 3.0 and
4.0, the way phones and sync services write them. The output depends only on
the seed, so running it again gives the same cards (photos depend on the
installed ImageMagick and font).
"""
import base64
import os
import quopri
import random
import shutil
import subprocess
import sys
import tempfile

SEED = 2026
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

PEOPLE = [
    ("Adams", "Alice", ""), ("Baker", "Bruno", "J."), ("Clarke", "Chloe", ""),
    ("Dunn", "Daniel", ""), ("Evans", "Emma", "Rose"), ("Fischer", "Felix", ""),
    ("Garcia", "Gabriela", ""), ("Hughes", "Henry", ""), ("Ito", "Hana", ""),
    ("Jensen", "Jonas", ""), ("Kowalski", "Karol", ""), ("Lopez", "Lucia", ""),
    ("Miller", "Mark", "T."), ("Novak", "Nina", ""), ("O'Brien", "Owen", ""),
    ("Petit", "Pauline", ""), ("Quinn", "Quentin", ""), ("Rossi", "Raffaella", ""),
    ("Schmidt", "Stefan", ""), ("Turner", "Tessa", ""), ("Ueda", "Yuki", ""),
    ("Varga", "Viktor", ""), ("Walsh", "Wendy", ""), ("Young", "Yvonne", ""),
    ("Zimmer", "Zoe", ""), ("Ortega", "Olivia", ""), ("Keller", "Klara", ""),
    ("Андреев", "Алексей", "Петрович"), ("Белова", "Вера", "Ивановна"),
    ("Васильев", "Григорий", ""), ("Гусева", "Дарья", "Сергеевна"),
    ("Дмитриев", "Евгений", ""), ("Ёлкина", "Жанна", ""), ("Жуков", "Захар", "Ильич"),
    ("Зайцева", "Ирина", ""), ("Иванов", "Иван", "Иванович"), ("Козлова", "Ксения", ""),
    ("Лебедев", "Леонид", ""), ("Морозова", "Мария", "Александровна"),
    ("Никитин", "Никита", ""), ("Орлова", "Ольга", ""), ("Павлов", "Павел", "Андреевич"),
    ("Романова", "Раиса", ""), ("Соколов", "Святослав", ""), ("Тихонова", "Татьяна", ""),
    ("Ульянов", "Устин", ""), ("Фёдорова", "Фаина", ""), ("Харитонов", "Харлампий", ""),
    ("Цветкова", "Цветана", ""), ("Чернов", "Чеслав", ""), ("Шилова", "Шура", ""),
    ("Щукин", "Щедрослав", ""), ("Эйдельман", "Эдуард", ""), ("Юдина", "Юлия", ""),
    ("Яковлев", "Ярослав", ""), ("", "Mum", ""), ("", "Доктор Айболит", ""),
    ("Garage", "", ""), ("Pizza Roma", "", ""), ("Такси", "", ""),
    # Names beyond Windows-1251, added last so the cards before keep their bytes.
    ("Weiß", "Jürgen", ""), ("Łukasiewicz", "Zoë", ""), ("李", "小龍", ""),
    ("Παπαδόπουλος", "Αλέξης", ""), ("Müller", "Anja", ""), ("王", "芳", ""),
    ("Wójcik", "Łucja", ""), ("Οικονόμου", "Σοφία", ""),
]

COMPANIES = [
    ("Acme Corporation", "Research"), ("Acme Corporation", "Sales"), ("Globex", "Engineering"),
    ("Initech", "Accounts"), ("Umbrella", "Security"), ("Вектор", "Бухгалтерия"),
    ("Вектор", "Отдел продаж"), ("Рога и копыта", "Дирекция"), ("Northwind", "Logistics"),
    ("", ""),
]
CATEGORIES = ["Family", "Friends", "Work", "VIP", "Семья", "Друзья", "Работа", "Golf club"]
KINDS = [("CELL", "cell"), ("WORK,VOICE", "work"), ("HOME,VOICE", "home"),
         ("WORK,FAX", "work,fax"), ("PAGER", "pager"), ("CAR", "car"), ("", "")]
COLOURS = ["#c0392b", "#2980b9", "#27ae60", "#8e44ad", "#d35400", "#16a085", "#2c3e50",
           "#b7950b"]


def fold(line, nl="\r\n"):
    data = line.encode("utf-8")
    out, first = [], True
    while data:
        width = 75 if first else 74
        cut = min(width, len(data))
        while 1 < cut < len(data) and (data[cut] & 0xC0) == 0x80:
            cut -= 1
        out.append((b"" if first else b" ") + data[:cut])
        data, first = data[cut:], False
    return (nl.encode().join(out) + nl.encode()) if out else b""


def esc(text):
    return text.replace("\\", "\\\\").replace(",", "\\,").replace(";", "\\;")


def qp(text):
    return quopri.encodestring(text.encode("utf-8")).decode().replace("=\n", "")


def initials(last, first):
    letters = (first[:1] + last[:1]) or "?"
    return letters.upper()


def make_photo(text, colour, kind, workdir, index, rotate):
    path = os.path.join(workdir, "p%d.%s" % (index, kind))
    args = ["convert", "-size", "96x96", "xc:" + colour, "-fill", "white",
            "-gravity", "center", "-pointsize", "40"]
    if os.path.exists(FONT):
        args += ["-font", FONT]
    args += ["-annotate", "+0+0", text, "-strip"]
    if rotate:
        # Stored turned on its side, as phone cameras do, with an EXIF
        # orientation (6: turn clockwise to show) that turns it back.
        args += ["-rotate", "-90"]
    if kind == "jpg":
        args += ["-quality", "80"]
    subprocess.run(args + [path], check=True)
    with open(path, "rb") as f:
        data = f.read()
    if rotate and kind == "jpg":
        tiff = b"MM\x00\x2a" + (8).to_bytes(4, "big") + (1).to_bytes(2, "big")
        tiff += (0x0112).to_bytes(2, "big") + (3).to_bytes(2, "big") + (1).to_bytes(4, "big")
        tiff += (6).to_bytes(2, "big") + b"\x00\x00" + (0).to_bytes(4, "big")
        app1 = b"Exif\x00\x00" + tiff
        data = data[:2] + b"\xff\xe1" + (len(app1) + 2).to_bytes(2, "big") + app1 + data[2:]
    return data


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "demo", "contacts")
    if not shutil.which("convert"):
        sys.exit("make_demo_contacts: ImageMagick's convert is needed for the photos")
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.endswith(".vcf"):
            os.remove(os.path.join(folder, name))
    rng = random.Random(SEED)
    workdir = tempfile.mkdtemp()
    try:
        for i, (last, first, middle) in enumerate(PEOPLE):
            version = "2.1" if i % 7 == 3 else ("4.0" if i % 5 == 4 else "3.0")
            uid = "demo-%03d-%08x" % (i, rng.getrandbits(32))
            company, department = rng.choice(COMPANIES)
            fn = " ".join(p for p in (first, middle, last) if p) or company
            lines = ["BEGIN:VCARD", "VERSION:" + version]
            if version == "2.1":
                enc = ";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE"
                lines.append("N%s:%s;%s;%s;;" % (enc, qp(last), qp(first), qp(middle)))
                lines.append("FN%s:%s" % (enc, qp(fn)))
            else:
                lines.append("UID:" + uid)
                lines.append("N:%s;%s;%s;;" % (esc(last), esc(first), esc(middle)))
                lines.append("FN:" + esc(fn))
            if company:
                lines.append("ORG:%s;%s" % (esc(company), esc(department)))
                if rng.random() < 0.5:
                    lines.append("TITLE:" + rng.choice(["Manager", "Engineer", "Директор",
                                                        "Accountant", "Инженер"]))
            cats = rng.sample(CATEGORIES, rng.choice([0, 0, 1, 1, 2]))
            if cats and version != "2.1":
                lines.append("CATEGORIES:" + ",".join(esc(c) for c in cats))
            phones = rng.randint(1, 4)
            preferred = rng.randrange(phones) if phones > 1 and rng.random() < 0.5 else -1
            for p in range(phones):
                kind30, kind40 = rng.choice(KINDS)
                number = "+%d %03d %03d-%02d-%02d" % (rng.choice([7, 44, 49, 1]),
                                                     rng.randrange(900) + 100,
                                                     rng.randrange(1000), rng.randrange(100),
                                                     rng.randrange(100))
                if version == "2.1":
                    params = "".join(";" + k for k in kind30.split(",") if k)
                    if p == preferred:
                        params += ";PREF"
                elif version == "4.0":
                    params = (";TYPE=\"%s\"" % kind40) if kind40 else ""
                    if p == preferred:
                        params += ";PREF=1"
                    number = "tel:" + number.replace(" ", "-")
                    params += ";VALUE=uri"
                else:
                    types = [k for k in kind30.split(",") if k]
                    if p == preferred:
                        types.append("pref")
                    params = (";TYPE=" + ",".join(types)) if types else ""
                lines.append("TEL%s:%s" % (params, number))
            for e in range(rng.choice([0, 1, 1, 2, 3])):
                base = (first or last or "info").lower()
                ascii_base = base if base.isascii() else "user%d" % i
                lines.append("EMAIL;TYPE=INTERNET:%s%s@example.%s" % (
                    ascii_base.replace(" ", "."), "" if e == 0 else str(e + 1),
                    rng.choice(["com", "org", "ru"])))
            if rng.random() < 0.4:
                year = rng.randrange(1950, 2010)
                month, day = rng.randint(1, 12), rng.randint(1, 28)
                if version == "4.0" and rng.random() < 0.5:
                    lines.append("BDAY:--%02d%02d" % (month, day))
                else:
                    lines.append("BDAY:%04d-%02d-%02d" % (year, month, day))
            if rng.random() < 0.15 and version != "2.1":
                lines.append("X-ANNIVERSARY:%04d%02d%02d" % (rng.randrange(1980, 2020),
                                                              rng.randint(1, 12),
                                                              rng.randint(1, 28)))
            if i % 3 == 0:
                kind = "png" if i % 2 else "jpg"
                photo = make_photo(initials(last, first or last), COLOURS[i % len(COLOURS)],
                                   kind, workdir, i, rotate=(i == 6))
                b64 = base64.b64encode(photo).decode()
                mime = "PNG" if kind == "png" else "JPEG"
                if version == "4.0":
                    lines.append("PHOTO:data:image/%s;base64,%s" % (mime.lower(), b64))
                elif version == "2.1":
                    lines.append("PHOTO;ENCODING=BASE64;TYPE=%s:%s" % (mime, b64))
                    lines.append("")  # 2.1 closes inline base64 with an empty line
                else:
                    lines.append("PHOTO;ENCODING=b;TYPE=%s:%s" % (mime, b64))
            lines.append("END:VCARD")
            data = b"".join(fold(l) if l else b"\r\n" for l in lines)
            with open(os.path.join(folder, uid + ".vcf"), "wb") as f:
                f.write(data)
    finally:
        shutil.rmtree(workdir)


if __name__ == "__main__":
    main()
