"""The Debian package of the Linux saver: what it holds, what lintian says of it, and its life on
the machine: installed for real, the installed saver naming the admin's missing batch file, and
purged. What the installed session entry does in each kind of session is in x11_test.py,
wayland_test.py and gnome_test.py.
Needs VELMOR_BUILD (the Linux build folder, where the package target wrote the package) and
VELMOR_ARTIFACTS. Installing runs as root and changes the machine: the package is purged again
at the end, and the test's /etc/velmor/velmor.bat removed unless it was there before."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import harness  # noqa: E402
import installed  # noqa: E402
from installed import (AUTOSTART, BATCH, BUILD, DEFAULTS, SAVER, SESSION,  # noqa: E402
                       SWAY_ENTRY, apt_get, installed_status, package_file, run, version)

# What the package holds besides its folders: path -> (type, mode, link target).
CONTENTS = {
    SAVER: ("-", "rwxr-xr-x", None),
    "/usr/lib/velmor/modules/velmor-atk.so": ("-", "rw-r--r--", None),
    SESSION: ("-", "rwxr-xr-x", None),
    "/usr/lib/velmor/velmor-wayland-globals": ("-", "rwxr-xr-x", None),
    "/usr/lib/velmor/velmor-logind-session": ("-", "rwxr-xr-x", None),
    "/usr/lib/velmor/velmor-x11-idle": ("-", "rwxr-xr-x", None),
    "/usr/lib/velmor/velmor.bat": ("l", "rwxrwxrwx", BATCH),
    AUTOSTART: ("-", "rw-r--r--", None),
    SWAY_ENTRY: ("-", "rw-r--r--", None),
    DEFAULTS: ("-", "rw-r--r--", None),
    "/usr/share/doc/velmor/copyright": ("-", "rw-r--r--", None),
    "/usr/share/doc/velmor/changelog.gz": ("-", "rw-r--r--", None),
    "/usr/share/doc/velmor/velmor.bat.example": ("-", "rw-r--r--", None),
}
# The GNOME watcher is packaged where the build has it.
if os.environ.get("VELMOR_GNOME_IDLE_BUILT") == "1":
    CONTENTS["/usr/lib/velmor/velmor-gnome-idle"] = ("-", "rwxr-xr-x", None)


class Contents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = package_file()
        cls.unpacked = tempfile.mkdtemp(prefix="velmor-deb-")
        run("dpkg-deb", "-R", cls.deb, cls.unpacked)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.unpacked, ignore_errors=True)

    def test_one_package_holding_exactly_the_saver_link_autostart_and_docs(self):
        self.assertEqual(
            sorted(name for name in os.listdir(BUILD) if name.endswith(".deb")),
            [os.path.basename(self.deb)])
        files, folders = {}, set()
        for line in run("dpkg-deb", "-c", self.deb).splitlines():
            # drwxr-xr-x root/root 0 2026-12-22 04:51 ./usr/lib/velmor/
            mode, owner, _, _, _, rest = line.split(None, 5)
            self.assertEqual(owner, "root/root", line)
            path, _, target = rest.partition(" -> ")
            path = path[1:].rstrip("/")
            if mode[0] == "d":
                folders.add(path)
            else:
                files[path] = (mode[0], mode[1:], target or None)
        self.assertEqual(files, CONTENTS)
        # No folder of its own but those the files need: /etc/velmor is the admin's.
        parents = {"/".join(p.split("/")[:i]) for p in CONTENTS for i in range(2, p.count("/") + 1)}
        self.assertEqual(folders, parents)

    def test_control_autostart_and_changelog(self):
        fields = dict(re.findall(r"^(\S+): (.*)$", run("dpkg-deb", "-f", self.deb), re.M))
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                         ("velmor", version(), "amd64"))
        relations = fields["Depends"].split(", ")
        depends = [d.split()[0] for d in relations]
        # The idle watchers and xset by name; the libraries the programs link found by
        # dpkg-shlibdeps, with the version their symbols need where the library's symbols file
        # names one (FLTK and the C++ runtime, shared, among them; Xft and fontconfig, which the
        # saver calls itself on a screen of few colours). FLTK's other libraries (its cursors,
        # screens) come with FLTK's package.
        for needed in ("xss-lock", "swayidle", "x11-xserver-utils", "libfltk1.3", "libx11-6",
                       "libxrandr2", "libxft2", "libfontconfig1", "libwayland-client0", "libc6",
                       "libstdc++6"):
            self.assertIn(needed, depends)
        for versioned in ("libfltk1.3", "libstdc++6", "libc6"):
            self.assertRegex(fields["Depends"], rf"(^|, ){re.escape(versioned)} \(>= [^)]+\)")
        for linked_by_fltk in ("libxcursor1", "libxinerama1"):
            self.assertNotIn(linked_by_fltk, depends)
        # The screen readers' libraries only where a reader can be: recommended, not needed.
        self.assertEqual([d for d in depends if d.startswith("libatk")], [])
        self.assertEqual(fields["Recommends"], "libatk-bridge2.0-0")
        with open(os.path.join(self.unpacked, "DEBIAN", "conffiles")) as f:
            self.assertEqual(sorted(f.read().split()), sorted([AUTOSTART, DEFAULTS, SWAY_ENTRY]))
        with open(self.unpacked + DEFAULTS) as f:
            self.assertEqual(re.findall(r"^VELMOR_IDLE_SECONDS=(.*)$", f.read(), re.M), ["600"])

        with open(self.unpacked + AUTOSTART) as f:
            entry = dict(re.findall(r"^(\w+)=(.*)$", f.read(), re.M))
        self.assertEqual(entry["Exec"], SESSION)
        self.assertEqual(entry["Type"], "Application")
        # sway's entry runs the same program, once, at sway's start.
        with open(self.unpacked + SWAY_ENTRY) as f:
            commands = [line.strip() for line in f if line.strip() and not line.startswith("#")]
        self.assertEqual(commands, [f"exec {SESSION}"])

        changelog = os.path.join(self.unpacked, "changelog")
        with open(changelog, "wb") as f:
            f.write(run_bytes("gzip", "-dc", self.unpacked + "/usr/share/doc/velmor/changelog.gz"))
        self.assertEqual(run("dpkg-parsechangelog", "-l", changelog, "-S", "Version").strip(),
                         version())

        # The example is a script the saver can run as it is.
        example = self.unpacked + "/usr/share/doc/velmor/velmor.bat.example"
        with open(example) as f:
            self.assertTrue(f.readline().startswith("#!/bin/sh"))

    def test_lintian_reports_no_error(self):
        result = subprocess.run([harness.which("lintian"), "--pedantic", "-I", "-E", self.deb],
                                capture_output=True, text=True, timeout=240)
        with open(os.path.join(harness.ARTIFACTS, "package-Contents-lintian.txt"), "w") as f:
            f.write(result.stdout + result.stderr)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], result.stdout)
        # 1 would be an error found, 2 lintian unable to check the package at all.
        self.assertEqual(result.returncode, 0, result.stderr)


def run_bytes(*args):
    return subprocess.run([harness.which(args[0]), *args[1:]], capture_output=True,
                          check=True).stdout


class Lifecycle(harness.SaverTestCase):
    """Installs the package for real; its saver, started as a session's watcher starts it, names
    the batch file the admin has to write while it is missing; then purges the package, which
    leaves that file alone."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            harness.missing("installing the package needs root")
        harness.which("apt-get")
        if installed_status():
            self.fail("a velmor package is installed already; this test will not touch it")
        if os.path.lexists(BATCH):
            self.fail(f"{BATCH} exists already; this test will not touch it")
        self.made_folder = not os.path.isdir(os.path.dirname(BATCH))
        # Undone last to first: the package goes, then the test's batch file and its folder.
        self.addCleanup(self.remove_batch_file)

    def remove_batch_file(self):
        if os.path.lexists(BATCH):
            os.remove(BATCH)
        if self.made_folder and os.path.isdir(os.path.dirname(BATCH)):
            os.rmdir(os.path.dirname(BATCH))

    def purge(self):
        if installed_status():
            apt_get("purge", "velmor")

    def test_installed_names_the_missing_batch_file_and_purges_all_but_the_admins_file(self):
        apt_get("install", "--no-install-recommends", package_file())
        self.addCleanup(self.purge)
        self.assertTrue(installed_status().endswith("installed"))
        self.assertEqual(os.readlink("/usr/lib/velmor/velmor.bat"), BATCH)
        self.assertFalse(os.path.lexists(BATCH), "the package must not make the admin's file")
        for path, (kind, mode, _) in CONTENTS.items():
            self.assertTrue(os.path.lexists(path), path)

        # The batch file is missing: at the 11th second the message names the file to write.
        self.x = harness.XServer()
        self.addCleanup(self.x.close)
        saver = self.launch([SAVER, "/s"], self.x.env, "/")
        harness.wait_for(self.x.dialog, 10, "the dialog to show")
        shown_at = time.monotonic()
        time.sleep(max(0.0, shown_at + 11.8 - time.monotonic()))
        self.assertRunning(saver)
        shot = self.x.screenshot(self.artifact("batch-file-missing.png"))
        strip = harness.crop(shot, (0, harness.SCREEN[1] - 60, harness.SCREEN[0], 60),
                             shot + ".strip.png")
        self.assertIn("etc/velmor/velmor.bat", harness.ocr(strip, light_on_dark=True))
        harness.wait_for(lambda: "velmor: event" in self.errors_of(saver), 5, "the record")
        self.assertEqual([line for line in self.errors_of(saver).splitlines()
                          if line.startswith("velmor: event")],
                         [f"velmor: event 3: Could not start {BATCH}: No such file or directory"])
        self.wiggle(saver)
        self.assertEnds(saver)

        # Purged: nothing of the package stays, and the admin's batch file is left alone.
        os.makedirs(os.path.dirname(BATCH), exist_ok=True)
        written = "#!/bin/sh\n# the admin's own\n"
        with open(BATCH, "w") as f:
            f.write(written)
        self.purge()
        self.assertEqual(installed_status(), "")
        for path in (*CONTENTS, "/usr/lib/velmor", "/usr/share/doc/velmor"):
            self.assertFalse(os.path.lexists(path), path)
        with open(BATCH) as f:
            self.assertEqual(f.read(), written)


if __name__ == "__main__":
    unittest.main(verbosity=2)
