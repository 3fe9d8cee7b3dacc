#!/usr/bin/env python3
"""Says how many tests a ctest run skipped, and why, from the JUnit file that
`ctest --output-junit FILE` wrote: the tests that ctest did not count as run
(GoogleTest's GTEST_SKIP, with its message), and the cases of the real-window
tests that printed "skip: <why>" and returned."""
import sys
import xml.etree.ElementTree as ET


def gtest_reason(output):
    """GoogleTest's skip message: the lines between "<file>:<line>: Skipped"
    and "[  SKIPPED ]", joined."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            message = []
            for text in lines[i + 1:]:
                if text.startswith("[  SKIPPED ]"):
                    break
                if text.strip():
                    message.append(text.strip())
            return " ".join(message)
    return ""


def script_skips(output):
    """(case, why) for each case of a real-window test that printed
    "skip: <why>": the runner then prints "ok   <case>" (or "FAIL <case>: ...")."""
    skips, why = [], None
    for line in output.splitlines():
        if line.startswith("skip: "):
            why = line[len("skip: "):].strip()
        elif why is not None and (line.startswith("ok ") or line.startswith("FAIL ")):
            skips.append((line.split()[1].rstrip(":"), why))
            why = None
    return skips


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: skipped-tests.py CTEST_JUNIT_FILE")
    try:
        cases = list(ET.parse(sys.argv[1]).getroot().iter("testcase"))
    except (OSError, ET.ParseError) as e:
        print("No test results to count skips in: %s" % e)
        return
    tests, cases_in_scripts = [], []
    for case in cases:
        name = case.get("name", "?")
        output = case.findtext("system-out") or ""
        if case.get("status") in ("notrun", "disabled"):
            marker = case.find("skipped")
            last = ([line.strip() for line in output.splitlines() if line.strip()] or [""])[-1]
            reason = gtest_reason(output) or last or (marker.get("message", "") if marker is not None else "not run")
            tests.append((name, reason))
        cases_in_scripts += [("%s %s" % (name, test), why) for test, why in script_skips(output)]
    summary = "Skipped: %d of %d tests" % (len(tests), len(cases))
    if cases_in_scripts:
        summary += ", and %d case%s of the real-window tests" % (len(cases_in_scripts),
                                                                "" if len(cases_in_scripts) == 1 else "s")
    print(summary)
    for name, reason in tests + cases_in_scripts:
        print("  %s: %s" % (name, reason))


if __name__ == "__main__":
    main()
