"""Prints, as JSON, what assistive technology sees of the program: every
accessible object of the application named on the command line, with its
role, name, description, and value where it has one. Runs against the AT-SPI
bus of the D-Bus session in its environment (pyatspi connects on import).

Run as: /usr/bin/python3 atspi_probe.py APPLICATION-NAME"""
import json
import sys

import pyatspi


def walk(accessible, depth, out):
    if accessible is None or depth > 40:
        return
    node = {"role": accessible.getRoleName(), "name": accessible.name or "",
            "description": accessible.description or ""}
    try:
        node["value"] = accessible.queryValue().currentValue
    except NotImplementedError:
        pass
    out.append(node)
    for child in accessible:
        walk(child, depth + 1, out)


def main():
    nodes = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == sys.argv[1]:
            walk(app, 0, nodes)
    json.dump(nodes, sys.stdout)


if __name__ == "__main__":
    main()
