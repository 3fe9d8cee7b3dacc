"""The Debian package: CMake's packager builds it from the build directory; it
holds the program, the desktop entry, the icons and the metainfo, depends on
the libraries the program links (as dpkg-shlibdeps found them) and on Qt's X11
platform plugin, and the program unpacked from it starts and shows its window.

Run as: test_package.py path/to/cpack path/to/build-directory"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

from wobble_driver import Session, run_tests

APP_ID = "org.wobblegon.wobblegon"
EXPECTED_FILES = {
    "usr/bin/wobblegon",
    "usr/share/applications/%s.desktop" % APP_ID,
    "usr/share/metainfo/%s.metainfo.xml" % APP_ID,
    "usr/share/icons/hicolor/32x32/apps/%s.png" % APP_ID,
    "usr/share/icons/hicolor/256x256/apps/%s.png" % APP_ID,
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


def test_package_contents_dependencies_and_a_start_from_it():
    workdir = tempfile.mkdtemp(prefix="wobble-deb-")
    try:
        package = build_package(workdir)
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

        root = os.path.join(workdir, "root")
        subprocess.run(["dpkg-deb", "--extract", package, root], check=True, timeout=60)
        with Session(program=os.path.join(root, "usr/bin/wobblegon")) as s:
            s.start()
            assert s.client_geometry()[2:] == (420, 337), s.client_geometry()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    run_tests([test_package_contents_dependencies_and_a_start_from_it])
