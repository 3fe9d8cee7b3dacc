"""Prints, as JSON, what assistive technology sees of the program: every
accessible object of the application named on the command line, with its
depth below the application, role, name, description, states, relations (each
as its kind and the names of its targets), action names with their key
bindings, and value where it has one. Runs against the AT-SPI bus of the
D-Bus session in its environment (pyatspi connects on import).

Run as: /usr/bin/python3 atspi_probe.py APPLICATION-NAME
   or:  /usr/bin/python3 atspi_probe.py APPLICATION-NAME --do OBJECT-NAME ACTION-NAME
   or:  /usr/bin/python3 atspi_probe.py --listen EVENT-TYPE...
The second form performs the named action of the first object of that name
instead, and prints whether it was done. The third registers for the events
(for example object:property-change:accessible-value), prints "ready" once the
registry knows, then a JSON line for each event as it comes: its type, and
its source's role, name and value where it has one."""
import json
import sys

import pyatspi


def describe(accessible, depth):
    node = {"depth": depth, "role": accessible.getRoleName(), "name": accessible.name or "",
            "description": accessible.description or "",
            "states": [pyatspi.stateToString(s) for s in accessible.getState().getStates()],
            "relations": [[r.getRelationType().value_nick, [r.getTarget(i).name for i in range(r.getNTargets())]]
                          for r in accessible.getRelationSet()],
            "actions": []}
    try:
        actions = accessible.queryAction()
        node["actions"] = [actions.getName(i) for i in range(actions.nActions)]
        node["keys"] = [actions.getKeyBinding(i) for i in range(actions.nActions)]
    except NotImplementedError:
        pass
    try:
        node["value"] = accessible.queryValue().currentValue
    except NotImplementedError:
        pass
    return node


def walk(accessible, depth, visit):
    if accessible is None or depth > 40:
        return
    visit(accessible, depth)
    for child in accessible:
        walk(child, depth + 1, visit)


def applications(name):
    return [app for app in pyatspi.Registry.getDesktop(0) if app is not None and app.name == name]


def listen(event_types):
    def report(event):
        source = event.source
        line = {"type": event.type, "role": source.getRoleName(), "name": source.name or ""}
        try:
            line["value"] = source.queryValue().currentValue
        except NotImplementedError:
            pass
        print(json.dumps(line), flush=True)
    for event_type in event_types:
        pyatspi.Registry.registerEventListener(report, event_type)
    print("ready", flush=True)
    pyatspi.Registry.start()


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--listen":
        listen(sys.argv[2:])
        return
    if len(sys.argv) == 5 and sys.argv[2] == "--do":
        found = []
        for app in applications(sys.argv[1]):
            walk(app, 0, lambda accessible, depth: found.append(accessible) if accessible.name == sys.argv[3] else None)
        done = False
        if found:
            actions = found[0].queryAction()
            names = [actions.getName(i) for i in range(actions.nActions)]
            if sys.argv[4] in names:
                done = bool(actions.doAction(names.index(sys.argv[4])))
        json.dump(done, sys.stdout)
        return
    nodes = []
    for app in applications(sys.argv[1]):
        walk(app, 0, lambda accessible, depth: nodes.append(describe(accessible, depth)))
    json.dump(nodes, sys.stdout)


if __name__ == "__main__":
    main()
