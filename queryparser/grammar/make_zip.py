"""Packs the qvr5_parser package into a zip archive with fixed timestamps.

Usage: make_zip.py SOURCE_DIR OUTPUT_ZIP
SOURCE_DIR holds the package folder qvr5_parser; only its .py files are packed.
"""

import os
import sys
import zipfile


def main(source_dir, output):
    package = os.path.join(source_dir, "qvr5_parser")
    names = sorted(name for name in os.listdir(package) if name.endswith(".py"))
    temporary = output + ".tmp"
    with zipfile.ZipFile(temporary, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in names:
            info = zipfile.ZipInfo("qvr5_parser/" + name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(os.path.join(package, name), "rb") as source:
                archive.writestr(info, source.read())
    os.replace(temporary, output)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
