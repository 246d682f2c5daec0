"""A python-dbusmock template of GNOME's compositor idle monitor, as the watcher sees it: idle
watches that fire each time the user has been idle long enough, user-active watches that fire
once at the user's return and are gone. The test plays the user through org.velmor.Test.User:
Idle() fires every idle watch, ComeBack() every user-active watch. Parameter first_id: the first
watch id this instance hands out, so that two instances in a row use different ids."""

BUS_NAME = "org.gnome.Mutter.IdleMonitor"
MAIN_OBJ = "/org/gnome/Mutter/IdleMonitor/Core"
MAIN_IFACE = "org.gnome.Mutter.IdleMonitor"
SYSTEM_BUS = False
USER_IFACE = "org.velmor.Test.User"


def load(mock, parameters):
    mock.next_id = int(parameters.get("first_id", 1))
    mock.idle_watches = set()
    mock.active_watches = set()
    mock.AddMethods(MAIN_IFACE, [
        ("AddIdleWatch", "t", "u",
         "ret = self.next_id; self.next_id += 1; self.idle_watches.add(ret)"),
        ("AddUserActiveWatch", "", "u",
         "ret = self.next_id; self.next_id += 1; self.active_watches.add(ret)"),
        ("RemoveWatch", "u", "",
         "self.idle_watches.discard(args[0]); self.active_watches.discard(args[0])"),
    ])
    # Each returns how many watches fired.
    mock.AddMethods(USER_IFACE, [
        ("Idle", "", "u",
         "ret = len(self.idle_watches)\n"
         "for i in sorted(self.idle_watches):\n"
         f"    self.EmitSignal('{MAIN_IFACE}', 'WatchFired', 'u', [i])"),
        ("ComeBack", "", "u",
         "ret = len(self.active_watches)\n"
         "for i in sorted(self.active_watches):\n"
         f"    self.EmitSignal('{MAIN_IFACE}', 'WatchFired', 'u', [i])\n"
         "self.active_watches.clear()"),
    ])
