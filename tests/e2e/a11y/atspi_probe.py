"""Reads the saver's accessible objects through AT-SPI as a screen reader does, from a desktop's
environment: `tree` prints the application "Velmor" as JSON, `press` runs its push button's
first action."""

import json
import sys
import time

import pyatspi


def application(timeout=10):
    """The saver, once it shows its windows (it registers a moment before)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == "Velmor" and next(buttons(app), None):
                return app
        time.sleep(0.1)
    raise SystemExit("no application named Velmor with a push button on the accessibility bus")


def dump(obj):
    node = {"role": obj.getRoleName(), "name": obj.name, "description": obj.description,
            "states": sorted(pyatspi.stateToString(s) for s in obj.getState().getStates()),
            "children": [dump(child) for child in obj]}
    try:
        node["extents"] = list(obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS))
    except NotImplementedError:
        pass
    try:
        action = obj.queryAction()
        node["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    return node


def buttons(obj):
    if obj.getRole() == pyatspi.ROLE_PUSH_BUTTON:
        yield obj
    for child in obj:
        yield from buttons(child)


def main():
    app = application()
    if sys.argv[1] == "tree":
        print(json.dumps(dump(app)))
    elif sys.argv[1] == "press":
        button = next(buttons(app))
        print(json.dumps(button.queryAction().doAction(0)))


if __name__ == "__main__":
    main()
