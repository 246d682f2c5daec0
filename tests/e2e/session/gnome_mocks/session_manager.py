"""A python-dbusmock template of GNOME's session manager, only what idle inhibition needs:
IsInhibited(flags) is true while an inhibitor holds any of those flags, and InhibitorRemoved is
sent when one goes. The test sets the flags held with org.velmor.Test.Inhibitors.Set(u).
Parameter flags: the flags held from the start."""

BUS_NAME = "org.gnome.SessionManager"
MAIN_OBJ = "/org/gnome/SessionManager"
MAIN_IFACE = "org.gnome.SessionManager"
SYSTEM_BUS = False
TEST_IFACE = "org.velmor.Test.Inhibitors"
INHIBITOR = "/org/gnome/SessionManager/Inhibitor42"


def load(mock, parameters):
    mock.flags = int(parameters.get("flags", 0))
    mock.AddMethods(MAIN_IFACE, [
        ("IsInhibited", "u", "b", "ret = bool(self.flags & args[0])"),
    ])
    mock.AddMethods(TEST_IFACE, [
        ("Set", "u", "",
         "removed = self.flags and not args[0]\n"
         "self.flags = args[0]\n"
         "if removed:\n"
         f"    self.EmitSignal('{MAIN_IFACE}', 'InhibitorRemoved', 'o', ['{INHIBITOR}'])"),
    ])
