"""The Debian package: CMake's packager builds it from the build directory; it
holds the program, the desktop entry, the icons, the metainfo, the manual page
and the Debian copyright and changelog, depends on the libraries the program
links (as dpkg-shlibdeps found them) and on Qt's X11 platform plugin, lintian
finds nothing wrong with it, and the program unpacked from it starts and shows
its window.

Run as: test_package.py path/to/cpack path/to/build-directory"""
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

from wobble_driver import Session, run_tests

APP_ID = "org.wobblegon.wobblegon"
ICONS = "usr/share/icons/hicolor"
DOC = "usr/share/doc/wobblegon"
EXPECTED_FILES = {
    "usr/bin/wobblegon",
    "usr/share/applications/%s.desktop" % APP_ID,
    "usr/share/metainfo/%s.metainfo.xml" % APP_ID,
    *("%s/%dx%d/apps/%s.png" % (ICONS, size, size, APP_ID) for size in (16, 24, 32, 48, 256)),
    "%s/scalable/apps/%s.svg" % (ICONS, APP_ID),
    "usr/share/man/man1/wobblegon.1.gz",
    DOC + "/copyright",
    DOC + "/changelog.Debian.gz",
    DOC + "/README.md.gz",
    "usr/share/lintian/overrides/wobblegon",
}
# Linked by the program: each must come with a version from its shlibs file.
LINKED = ["libc6", "libstdc++6", "libjpeg62-turbo", "libqt6core6", "libqt6gui6", "libqt6widgets6"]


def build_package(workdir):
    cpack, build = sys.argv[1], os.path.abspath(sys.argv[2])
    subprocess.run([cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", workdir],
                   cwd=workdir, check=True, capture_output=True, timeout=600)
    packages = glob.glob(os.path.join(workdir, "*.deb"))
    assert len(packages) == 1, packages
    return packages[0]


def dpkg_deb(*args):
    return subprocess.run(["dpkg-deb", *args], check=True, capture_output=True, text=True, timeout=60).stdout


def depends(package):
    """{package name: version constraint or ''} from the Depends field."""
    field = dpkg_deb("--field", package, "Depends").strip()
    result = {}
    for item in field.split(","):
        m = re.match(r"\s*([a-z0-9.+-]+)\s*(?:\(([^)]*)\))?\s*$", item)
        assert m, "unreadable dependency %r in %r" % (item, field)
        result[m.group(1)] = m.group(2) or ""
    return result


class Built:
    """The package, built once for all the tests, and its unpacked files."""
    workdir = package = root = None


def test_package_contents_dependencies_and_a_start_from_it():
    package = Built.package
    listing = dpkg_deb("--contents", package).splitlines()
    files = {line.split()[-1].lstrip("./") for line in listing if line.startswith("-")}
    assert files == EXPECTED_FILES, sorted(files ^ EXPECTED_FILES)
    assert dpkg_deb("--field", package, "Package").strip() == "wobblegon"
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    assert dpkg_deb("--field", package, "Architecture").strip() == arch

    deps = depends(package)
    for lib in LINKED:
        assert deps.get(lib, "").startswith(">="), (lib, deps)
    assert "qt6-qpa-plugins" in deps, deps
    assert "qt6-wayland" in dpkg_deb("--field", package, "Recommends"), "no Wayland platform recommended"

    with Session(program=os.path.join(Built.root, "usr/bin/wobblegon")) as s:
        s.start()
        assert s.client_geometry()[2:] == (420, 337), s.client_geometry()


def test_lintian_pedantic_finds_no_error_or_warning():
    res = subprocess.run(["lintian", "--pedantic", Built.package],
                         capture_output=True, text=True, timeout=300)
    tags = res.stdout.splitlines()
    assert not [t for t in tags if re.match(r"^[EW]: ", t)], res.stdout
    # Lintian exits non-zero on an error of its own too (an unreadable package).
    assert res.returncode == 0, res.stdout + res.stderr


def gunzip_as_debian_wants(path):
    """The text of a file gzip -9n compressed: no name and no time in its
    header (so that rebuilds give the same bytes), the best compression."""
    with open(path, "rb") as f:
        header = f.read(10)
    flags, mtime, extra = header[3], int.from_bytes(header[4:8], "little"), header[8]
    assert header[:3] == b"\x1f\x8b\x08", (path, header)
    assert not flags & 0x08 and mtime == 0, (path, "has a name or a time", header)
    assert extra == 2, (path, "not compressed at the best level", header)
    with gzip.open(path, "rt", encoding="utf-8") as f:
        return f.read()


def test_copyright_changelog_and_manual_page():
    doc = os.path.join(Built.root, DOC)
    with open(os.path.join(doc, "copyright"), encoding="utf-8") as f:
        copyright_text = f.read()
    # Machine-readable: the format's header, and the whole program under GPL
    # 3 or later, whose text Debian keeps in common-licenses.
    paragraphs = copyright_text.split("\n\n")
    assert paragraphs[0].startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
    assert any(p.startswith("Files: *\n") and "\nLicense: GPL-3+" in p for p in paragraphs), copyright_text
    assert "/usr/share/common-licenses/GPL-3" in copyright_text

    changelog = os.path.join(Built.workdir, "changelog")
    with open(changelog, "w", encoding="utf-8") as f:
        f.write(gunzip_as_debian_wants(os.path.join(doc, "changelog.Debian.gz")))
    parsed = subprocess.run(["dpkg-parsechangelog", "--file", changelog, "--show-field", "Version"],
                            capture_output=True, text=True, timeout=60)
    assert parsed.returncode == 0 and not parsed.stderr, parsed.stderr
    assert parsed.stdout.strip() == dpkg_deb("--field", Built.package, "Version").strip()

    gunzip_as_debian_wants(os.path.join(doc, "README.md.gz"))
    page = os.path.join(Built.root, "usr/share/man/man1/wobblegon.1.gz")
    gunzip_as_debian_wants(page)
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
    shown = subprocess.run(["man", "--warnings", "--local-file", page], capture_output=True, text=True,
                           env=env, timeout=60)
    assert shown.returncode == 0 and not shown.stderr, shown.stderr
    assert re.search(r"^NAME\n\s+wobblegon - \S", shown.stdout, re.M), shown.stdout


if __name__ == "__main__":
    Built.workdir = tempfile.mkdtemp(prefix="wobble-deb-")
    try:
        Built.package = build_package(Built.workdir)
        Built.root = os.path.join(Built.workdir, "root")
        subprocess.run(["dpkg-deb", "--extract", Built.package, Built.root], check=True, timeout=60)
        run_tests([test_package_contents_dependencies_and_a_start_from_it,
                   test_lintian_pedantic_finds_no_error_or_warning,
                   test_copyright_changelog_and_manual_page])
    finally:
        shutil.rmtree(Built.workdir, ignore_errors=True)
