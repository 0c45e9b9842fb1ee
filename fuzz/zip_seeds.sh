#!/usr/bin/env bash
# Writes the zip expansion target's seeds into the folder $1: small archives
# made by the real tools (Info-ZIP's zip, bsdtar, 7-Zip, python3's zipfile,
# xz), with folders, links, support files, every compression method the
# reader knows, names that climb out or are absolute, several names for one
# place, names in code page 437 and in an Info-ZIP Unicode Path field,
# encryption and Zip64 records.
set -euo pipefail
out=$(realpath -m "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rm -rf "$out"
mkdir -p "$out"
cd "$work"

mkdir -p tree/docs/deep
for _ in $(seq 20); do printf 'hello\n'; done >tree/a.txt
printf '%%PDF-1.4 a small page\n' >tree/docs/report.pdf
printf '# deep\n' >tree/docs/deep/note.md
ln -s a.txt tree/link
ln -s ../.. tree/docs/up
mkdir -p support/__MACOSX support/photos
printf 'x' >support/.DS_Store
printf 'y' >support/__MACOSX/._a.txt
printf 'z' >support/photos/Thumbs.db
printf '[.ShellClassInfo]\n' >support/photos/desktop.ini
printf 'p' >support/photos/p.png

(cd tree && zip -q -X -r "$out/deflate.zip" a.txt docs/report.pdf docs/deep)
(cd tree && zip -q -X -r -0 "$out/stored.zip" a.txt docs/report.pdf docs/deep)
(cd tree && zip -q -X -y "$out/links.zip" a.txt link docs/up)
(cd tree && zip -q -X -P secret "$out/encrypted.zip" a.txt)
(cd support && zip -q -X -r "$out/support.zip" .)
(cd tree && bsdtar --format zip -cf "$out/bsdtar.zip" a.txt docs/report.pdf link)
(cd tree && bsdtar --format zip --options zip:compression=store -cf "$out/bsdtar_stored.zip" docs)
(cd tree && bsdtar -a -cf "$out/bsdtar_dot.zip" .)
(cd tree && 7z a -tzip -mm=XZ "$out/7z_xz.zip" a.txt docs/report.pdf >/dev/null)
(cd tree && 7z a -tzip -mm=PPMd "$out/7z_ppmd.zip" a.txt docs/report.pdf >/dev/null)

python3 - "$out" <<'PY'
import struct, subprocess, sys, warnings, zipfile, zlib
warnings.simplefilter("ignore")  # the duplicate names are meant
out = sys.argv[1]

def write(name, entries, **kw):
    with zipfile.ZipFile(f"{out}/{name}", "w", **kw) as z:
        for entry, data in entries:
            z.writestr(entry, data)

for method, tag in ((zipfile.ZIP_STORED, "stored"), (zipfile.ZIP_DEFLATED, "deflated"),
                    (zipfile.ZIP_BZIP2, "bzip2"), (zipfile.ZIP_LZMA, "lzma")):
    write(f"python_{tag}.zip", [("a.txt", "hello " * 8), ("docs/b.md", "# b\n")], compression=method)
write("empty.zip", [])
write("names.zip", [("../escape.txt", "x"), ("/absolute.txt", "x"), ("C:drive.txt", "x"),
                    ("a\\b.txt", "x"), ("a/../b.txt", "x"), ("./c.txt", "x"), ("d//e.txt", "x"),
                    ("f/..", "x"), ("dir/", ""), ("caf\u00e9.txt", "x")])
write("duplicates.zip", [("a.txt", "one"), ("a.txt", "two"), ("a.txt/b", "three")])
# Entries at one place under other names: one through a folder it steps back
# out of, one where no file can be made.
write("replaced_through_folder.zip", [("z/../x/y.txt", "back"), ("x/y.txt", "plain")])
write("replaced_dot.zip", [("a.txt/.", "dot"), ("a.txt", "plain")])
with zipfile.ZipFile(f"{out}/zip64.zip", "w") as z:
    with z.open("big.txt", "w", force_zip64=True) as f:
        f.write(b"small after all\n")

# An xz entry of several blocks (xz writes their sizes into their headers
# when it runs on threads), which zipfile cannot write: stored by zipfile,
# then marked as xz (method 95) in both headers.
text = b"".join(b"line %d of the notes\n" % i for i in range(400))
for tag, threads in (("xz_blocks", "-T1"), ("xz_threads", "-T2")):
    xz = ["xz", threads, "--block-size=2KiB", "-c"]
    data = subprocess.run(xz, input=text, capture_output=True, check=True).stdout
    path = f"{out}/{tag}.zip"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("notes.txt", data)
    raw = bytearray(open(path, "rb").read())
    local, central = 0, raw.index(b"PK\x01\x02")
    struct.pack_into("<H", raw, local + 8, 95)
    struct.pack_into("<H", raw, central + 10, 95)
    struct.pack_into("<II", raw, local + 14, zlib.crc32(text), len(data))
    struct.pack_into("<I", raw, local + 22, len(text))
    struct.pack_into("<II", raw, central + 16, zlib.crc32(text), len(data))
    struct.pack_into("<I", raw, central + 24, len(text))
    open(path, "wb").write(raw)

# Names as Windows' compressor writes them (code page 437, no UTF-8 flag)
# and an Info-ZIP Unicode Path field, which zipfile cannot write: written
# with a placeholder, then patched in both headers.
path = f"{out}/legacy_names.zip"
with zipfile.ZipFile(path, "w") as z:
    z.writestr("Ordner/Gr@@e.txt", "groesse")
    info = zipfile.ZipInfo("Grosse.txt")
    name = "Ordner/Gr\u00f6\u00dfe.txt".encode()
    info.extra = struct.pack("<HHBI", 0x7075, 5 + len(name), 1, zlib.crc32(b"Grosse.txt")) + name
    z.writestr(info, "groesse")
raw = open(path, "rb").read().replace(b"Gr@@e", b"Gr\x94\xe1e")
open(path, "wb").write(raw)
PY
