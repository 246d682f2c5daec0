"""Velmor.msi as an admin deploys it: its tables as msiinfo reads them, and a quiet install,
upgrade and uninstall by Wine's own msiexec in a fresh prefix, with the installed saver started
from there; and a signed build. Needs what wine_test.py needs (VELMOR_WINEPREFIX names this
suite's own prefix) and VELMOR_SIGNED_BUILD, a folder for the signed build."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import types
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.dirname(HERE)]  # this group, then the shared helpers
import harness  # noqa: E402
import wine_test  # noqa: E402

SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
MSI = os.path.join(wine_test.BUILD, "Velmor.msi")
ICON = os.path.join(SOURCE, "resources", "velmor.ico")
MAKE_MSI = os.path.join(SOURCE, "packaging", "windows", "make-msi.sh")
UPGRADE_CODE = "{5B0E6D8A-3C1F-4E7A-9D52-8F4A1C0B7E63}"
EVENT_SOURCE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Velmor"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
INSTALLED = r"C:\Program Files\Velmor"
TEST_SWITCH_NAMES = [b"VELMOR_TEST_", "VELMOR_TEST_".encode("utf-16-le")]


def make_prefix():
    """A new prefix every run, so nothing of an earlier install can help the tests along."""
    shutil.rmtree(wine_test.PREFIX, ignore_errors=True)
    wine_test.make_prefix()


def msi_rows(msi, table):
    """The rows of one table of the package, as tuples of its columns' texts."""
    out = subprocess.run([harness.which("msiinfo"), "export", msi, table], capture_output=True,
                         text=True, check=True).stdout
    return [tuple(line.rstrip("\r").split("\t")) for line in out.splitlines()[3:]]


def summary(msi):
    out = subprocess.run([harness.which("msiinfo"), "suminfo", msi], capture_output=True,
                         text=True, check=True).stdout
    return dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)


def message_table(pe):
    """{id: text} of the message table in a Windows binary, the texts Event Viewer shows."""
    with tempfile.TemporaryDirectory() as work:
        res = os.path.join(work, "resources.res")
        subprocess.run([harness.which("x86_64-w64-mingw32-windres"), "-i", pe, "-O", "res", "-o",
                        res], check=True)
        with open(res, "rb") as f:
            data = f.read()

    def ident(at):  # a resource type or name: 0xFFFF and a number, or a string
        if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
            return struct.unpack_from("<H", data, at + 2)[0], at + 4
        end = at
        while struct.unpack_from("<H", data, end)[0]:
            end += 2
        return data[at:end].decode("utf-16-le"), end + 2

    messages, at = {}, 0
    while at < len(data):
        size, header = struct.unpack_from("<II", data, at)
        kind, _ = ident(at + 8)
        body = data[at + header:at + header + size]
        if kind == 11:  # RT_MESSAGETABLE
            for block in range(struct.unpack_from("<I", body, 0)[0]):
                low, high, entry = struct.unpack_from("<III", body, 4 + 12 * block)
                for message in range(low, high + 1):
                    length, unicode = struct.unpack_from("<HH", body, entry)
                    text = body[entry + 4:entry + length]
                    messages[message] = text.decode("utf-16-le" if unicode else "cp1252")
                    messages[message] = messages[message].rstrip("\0")
                    entry += length
        at += (header + size + 3) & ~3
    return messages


def package_version(msi):
    return dict(msi_rows(msi, "Property"))["ProductVersion"]


class Tables(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(MSI):
            harness.missing(f"no package at {MSI}")

    def test_a_64_bit_us_english_per_machine_package_of_velmor_1_0_0(self):
        info = summary(MSI)
        self.assertEqual(info["Template"], "x64;1033")
        self.assertEqual(info["Author"], "Velmor")
        self.assertEqual(info["Source"].split()[0], "2")  # compressed, cabinet inside
        properties = dict(msi_rows(MSI, "Property"))
        for name, value in (("ProductName", "Velmor"), ("Manufacturer", "Velmor"),
                            ("ProductVersion", "1.0.0"), ("ProductLanguage", "1033"),
                            ("UpgradeCode", UPGRADE_CODE), ("ALLUSERS", "1"),
                            ("ARPPRODUCTICON", "velmor.ico")):
            self.assertEqual(properties.get(name), value, name)
        self.assertEqual([row[0] for row in msi_rows(MSI, "Icon")], ["velmor.ico"])

    def test_it_installs_the_saver_alone_into_program_files_and_registers_the_event_source(self):
        self.assertEqual([row[2:4] for row in msi_rows(MSI, "File")],
                         [("Velmor.scr", str(os.path.getsize(wine_test.SAVER)))])
        directories = {row[0]: row[1:] for row in msi_rows(MSI, "Directory")}
        self.assertEqual(directories["INSTALLDIR"], ("ProgramFiles64Folder", "Velmor"))
        for component, directory, attributes in (row[1:4] for row in msi_rows(MSI, "Component")):
            self.assertEqual(directory, "INSTALLDIR")
            self.assertTrue(int(attributes) & 256, "64-bit component")
        key = EVENT_SOURCE_KEY.split("\\", 1)[1]
        self.assertEqual(sorted((row[1], row[2].rstrip("\\"), row[3], row[4])
                                for row in msi_rows(MSI, "Registry")),
                         [("2", key, "-", ""), ("2", key, "EventMessageFile", "[#VelmorScr]"),
                          ("2", key, "TypesSupported", "#7")])

    def test_the_packed_saver_is_the_shipped_one_without_test_switches(self):
        extracted = tempfile.mkdtemp(prefix="velmor-msi-extract-")
        self.addCleanup(shutil.rmtree, extracted, True)
        subprocess.run([harness.which("msiextract"), "-C", extracted, MSI], check=True,
                       capture_output=True)
        [packed] = [os.path.join(d, f) for d, _, fs in os.walk(extracted) for f in fs
                    if f == "Velmor.scr"]
        # The test build carries the switches' names (as the system reads them, UTF-16), so
        # their absence elsewhere means what it says.
        for path, switches in ((wine_test.TEST_SAVER, True), (wine_test.SAVER, False),
                               (packed, False)):
            with self.subTest(path=path), open(path, "rb") as f:
                data = f.read()
                self.assertEqual(any(name in data for name in TEST_SWITCH_NAMES), switches)
        with open(packed, "rb") as a, open(wine_test.SAVER, "rb") as b:
            self.assertEqual(a.read(), b.read(), "the package holds another Velmor.scr")

    def test_it_replaces_any_older_or_same_version_and_refuses_to_downgrade(self):
        self.assertEqual(sorted(msi_rows(MSI, "Upgrade")), sorted([
            # 256 + 512: from 0.0.0 up to and with 1.0.0
            (UPGRADE_CODE, "0.0.0", "1.0.0", "", "768", "", "OLDERVERSIONFOUND"),
            # 2: only detected, above 1.0.0
            (UPGRADE_CODE, "1.0.0", "", "", "2", "", "NEWERVERSIONFOUND")]))
        sequence = {row[0]: int(row[2]) for row in msi_rows(MSI, "InstallExecuteSequence")}
        self.assertLess(sequence["FindRelatedProducts"], sequence["RemoveExistingProducts"])
        self.assertLess(sequence["RemoveExistingProducts"], sequence["InstallFiles"])
        self.assertIn(("NOT NEWERVERSIONFOUND", "A newer version of Velmor is already installed."),
                      msi_rows(MSI, "LaunchCondition"))


class Lifecycle(wine_test.WineCase):
    """One prefix's story: install, install again, run, upgrade, refuse a downgrade, uninstall."""

    def msiexec(self, *args):
        result = subprocess.run([harness.which("wine"), "msiexec", *args], env=self.env,
                                capture_output=True, text=True, timeout=180)
        return result.returncode

    def reg_values(self, key):
        """{name: (type, data)} of one key, or None when the key does not exist."""
        result = subprocess.run([harness.which("wine"), "reg", "query", key], env=self.env,
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            return None
        return {m[1]: (m[2], m[3]) for m in re.finditer(r"^    (\S+)    (REG_\w+)    (.*?)\r?$",
                                                          result.stdout, re.MULTILINE)}

    def velmor_entries(self):
        """Programs and Features' entries for Velmor: {subkey: {name: data}}."""
        out = subprocess.run([harness.which("wine"), "reg", "query", UNINSTALL_KEY, "/s"],
                             env=self.env, capture_output=True, text=True, timeout=60).stdout
        entries, key = {}, None
        for line in out.splitlines():
            if line.startswith("HKEY_"):
                key = line.strip()
                entries[key] = {}
            elif key and (m := re.match(r"^    (\S+)    REG_\w+    (.*?)\r?$", line)):
                entries[key][m[1]] = m[2]
        return {k: v for k, v in entries.items() if v.get("DisplayName") == "Velmor"}

    def folder_path(self):
        return os.path.join(wine_test.PREFIX, "drive_c", "Program Files", "Velmor")

    def assertOneEntry(self, version):
        entries = self.velmor_entries()
        self.assertEqual(len(entries), 1, entries)
        [entry] = entries.values()
        self.assertEqual((entry["DisplayVersion"], entry["Publisher"]), (version, "Velmor"))
        return entry

    def run_installed_saver(self):
        """Starts the installed saver with the admin's fake velmor.bat: launched at 11 s."""
        folder = types.SimpleNamespace(path=self.folder_path(), binary=INSTALLED + r"\Velmor.scr",
                                       marker=os.path.join(self.folder_path(), "marker.txt"))
        marker = self.watch_marker(folder)
        process = self.start(folder, "/s")
        shown_at, _ = self.wait_dialog()
        harness.wait_for(lambda: marker.first_seen, 20, "the launch")
        self.assertGreater(marker.first_seen - shown_at, 11.0 - harness.TOLERANCE)
        self.assertLess(marker.first_seen - shown_at, 11.0 + 2.0)
        time.sleep(0.5)
        self.assertEqual(self.events(process),
                         [(1, "information", "Started " + INSTALLED + r"\velmor.bat")])
        self.wiggle(process)
        self.assertEnds(process)
        os.remove(folder.marker)

    def test_install_run_upgrade_and_uninstall_quietly(self):
        if not os.path.exists(MSI):
            harness.missing(f"no package at {MSI}")
        self.assertFalse(os.path.exists(self.folder_path()), "the prefix is not fresh")
        self.assertEqual(self.msiexec("/i", wine_test.windows_path(MSI), "/qn"), 0)

        installed = os.path.join(self.folder_path(), "Velmor.scr")
        with open(installed, "rb") as a, open(wine_test.SAVER, "rb") as b:
            self.assertEqual(a.read(), b.read(), "the installed Velmor.scr differs from the build")
        self.assertEqual(self.reg_values(EVENT_SOURCE_KEY), {
            "EventMessageFile": ("REG_SZ", INSTALLED + r"\Velmor.scr"),
            "TypesSupported": ("REG_DWORD", "0x7")})
        # Event Viewer finds the text of events 1 to 4 in the file the source names: the whole
        # sentence, the event's one string.
        self.assertEqual(message_table(installed), {1: "%1\n", 2: "%1\n", 3: "%1\n", 4: "%1\n"})
        entry = self.assertOneEntry("1.0.0")
        product = re.search(r"\{[0-9A-F-]{36}\}$", next(iter(self.velmor_entries())))[0]
        self.assertEqual(entry["UninstallString"], f"MsiExec.exe /X{product}")
        icon = os.path.join(wine_test.PREFIX, "drive_c", "windows", "Installer", product,
                            "velmor.ico")
        with open(icon, "rb") as a, open(ICON, "rb") as b:
            self.assertEqual(a.read(), b.read(), "the icon Programs and Features shows")

        # The same package again changes nothing; another build of the same version (a product
        # code of its own) takes the first one's place.
        self.assertEqual(self.msiexec("/i", wine_test.windows_path(MSI), "/qn"), 0)
        self.assertOneEntry("1.0.0")
        work = tempfile.mkdtemp(prefix="velmor-msi-")
        self.addCleanup(shutil.rmtree, work, True)
        rebuilt = os.path.join(work, "Velmor-rebuilt.msi")
        subprocess.run(["sh", MAKE_MSI, package_version(MSI), wine_test.SAVER, ICON, rebuilt],
                       check=True)
        self.assertEqual(self.msiexec("/i", wine_test.windows_path(rebuilt), "/qn"), 0)
        self.assertOneEntry("1.0.0")
        self.assertNotEqual(next(iter(self.velmor_entries())).rsplit("\\", 1)[1], product)

        # The admin's velmor.bat, next to the installed saver.
        batch = os.path.join(self.folder_path(), "velmor.bat")
        with open(batch, "w", newline="") as f:
            f.write(wine_test.FAKE_BATCH)
        self.run_installed_saver()

        # A higher version, with a saver that differs by a few bytes at its end, replaces it.
        major, minor, build = package_version(MSI).split(".")
        higher_version = f"{major}.{minor}.{int(build) + 1}"
        newer_saver = os.path.join(work, "Velmor.scr")
        with open(wine_test.SAVER, "rb") as f:
            newer_bytes = f.read() + b"\0a later build"
        with open(newer_saver, "wb") as f:
            f.write(newer_bytes)
        higher = os.path.join(work, "Velmor-higher.msi")
        subprocess.run(["sh", MAKE_MSI, higher_version, newer_saver, ICON, higher], check=True)
        self.assertEqual(self.msiexec("/i", wine_test.windows_path(higher), "/qn"), 0)
        self.assertOneEntry(higher_version)
        with open(installed, "rb") as f:
            self.assertEqual(f.read(), newer_bytes)
        with open(batch, newline="") as f:
            self.assertEqual(f.read(), wine_test.FAKE_BATCH)

        # The older package now refuses, and leaves the newer one as it is.
        self.assertNotEqual(self.msiexec("/i", wine_test.windows_path(rebuilt), "/qn"), 0)
        self.assertOneEntry(higher_version)

        # Uninstall takes away what the package put there and nothing of the admin's.
        self.assertEqual(self.msiexec("/x", wine_test.windows_path(higher), "/qn"), 0)
        self.assertEqual(os.listdir(self.folder_path()), ["velmor.bat"])
        with open(batch, newline="") as f:
            self.assertEqual(f.read(), wine_test.FAKE_BATCH)
        self.assertIsNone(self.reg_values(EVENT_SOURCE_KEY))
        self.assertEqual(self.velmor_entries(), {})


class Signed(unittest.TestCase):
    """The signing option, with a throwaway self-signed certificate."""

    def test_a_signed_build_signs_the_saver_and_then_the_package(self):
        build = os.environ.get("VELMOR_SIGNED_BUILD")
        if not build:
            harness.missing("VELMOR_SIGNED_BUILD is not set")
        shutil.rmtree(build, ignore_errors=True)
        keys = os.path.join(build, "keys")
        os.makedirs(keys)
        cert, key = os.path.join(keys, "cert.pem"), os.path.join(keys, "key.pem")
        pfx, password = os.path.join(keys, "velmor.pfx"), os.path.join(keys, "password.txt")
        with open(password, "w") as f:
            f.write("throwaway password\n")
        openssl = harness.which("openssl")
        subprocess.run([openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                        "-out", cert, "-days", "2", "-subj", "/CN=Velmor test signing",
                        "-addext", "extendedKeyUsage=codeSigning",
                        "-addext", "keyUsage=digitalSignature"], check=True, capture_output=True)
        subprocess.run([openssl, "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pfx,
                        "-passout", f"file:{password}"], check=True, capture_output=True)

        cmake = os.environ.get("VELMOR_CMAKE") or harness.which("cmake")
        for step in (["--preset", "windows", "-B", build, f"-DVELMOR_SIGN_PFX={pfx}",
                      f"-DVELMOR_SIGN_PASSWORD_FILE={password}"], ["--build", build]):
            result = subprocess.run([cmake, *step], cwd=SOURCE, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout[-3000:] + result.stderr[-3000:])

        def verify(path, *trust):
            return subprocess.run([harness.which("osslsigncode"), "verify", *trust, "-in", path],
                                  capture_output=True, text=True)

        saver, msi = os.path.join(build, "Velmor.scr"), os.path.join(build, "Velmor.msi")
        for path in (saver, msi):
            with self.subTest(path=path):
                # A self-signed certificate is trusted only when named as its own authority.
                result = verify(path, "-CAfile", cert)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn("Velmor test signing", result.stdout)
                self.assertNotEqual(verify(path).returncode, 0, "trusted without the CA file")
        # The package carries the signed saver, so the installed file is signed too.
        extracted = os.path.join(build, "extracted")
        subprocess.run([harness.which("msiextract"), "-C", extracted, msi], check=True,
                       capture_output=True)
        [inside] = [os.path.join(d, f) for d, _, fs in os.walk(extracted) for f in fs
                    if f == "Velmor.scr"]
        with open(inside, "rb") as a, open(saver, "rb") as b:
            self.assertEqual(a.read(), b.read())
        # The default build stays unsigned.
        self.assertIn("No signature found", verify(wine_test.SAVER).stdout +
                      verify(wine_test.SAVER).stderr)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--make-prefix":
        make_prefix()
        sys.exit(0)
    unittest.main(verbosity=2)
