"""The desktop entry and the metainfo: both validators pass without a single
remark, and both name the program by the same application id; the licence
the metainfo names is the one LICENSE holds."""
import configparser
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

from wobble_driver import run_tests

RESOURCES = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else None
APP_ID = "org.wobblegon.wobblegon"
DESKTOP = os.path.join(RESOURCES or "", APP_ID + ".desktop")
METAINFO = os.path.join(RESOURCES or "", APP_ID + ".metainfo.xml")


def run(*command):
    res = subprocess.run(command, capture_output=True, text=True, timeout=60)
    return res.returncode, (res.stdout + res.stderr).strip()


def desktop_entry():
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(DESKTOP, encoding="utf-8")
    return parser["Desktop Entry"]


def test_desktop_file_validate_has_nothing_to_say():
    # Errors, warnings and hints alike.
    code, out = run("desktop-file-validate", DESKTOP)
    assert code == 0 and out == "", out


def test_appstream_pedantic_validation_has_nothing_to_say():
    code, out = run("appstreamcli", "validate", "--pedantic", "--no-net", "--no-color", METAINFO)
    issues = [line for line in out.splitlines() if re.match(r"^[EWIP]: ", line)]
    assert code == 0 and not issues, out


def test_entry_and_metainfo_name_the_same_program():
    entry = desktop_entry()
    # The program opens files only from inside, so it claims no file types.
    assert "MimeType" not in entry, entry["MimeType"]
    assert entry["Icon"] == APP_ID, entry["Icon"]
    component = ET.parse(METAINFO).getroot()
    assert component.findtext("id") == APP_ID
    assert component.findtext("launchable") == os.path.basename(DESKTOP)
    assert component.findtext("provides/binary") == entry["Exec"].split()[0] == "wobblegon"
    for needed in ("description/p", "screenshots/screenshot/image", "content_rating"):
        assert component.find(needed) is not None, needed


def test_licence_is_the_whole_gpl_3_or_later():
    with open(os.path.join(RESOURCES, os.pardir, "LICENSE"), encoding="utf-8") as ours, \
         open("/usr/share/common-licenses/GPL-3", encoding="utf-8") as debians:
        assert ours.read() == debians.read(), "LICENSE is not the GPL's version 3 as Debian keeps it"
    assert ET.parse(METAINFO).getroot().findtext("project_license") == "GPL-3.0-or-later"


if __name__ == "__main__":
    run_tests([test_desktop_file_validate_has_nothing_to_say,
               test_appstream_pedantic_validation_has_nothing_to_say,
               test_entry_and_metainfo_name_the_same_program,
               test_licence_is_the_whole_gpl_3_or_later])
