#!/usr/bin/python3
"""Hostile calls of the two download commands from the wrapped site, in the real program: a thousand
calls at once, a 64 MiB byte list, malformed arguments of every kind, file names that try to leave
the download folder or that the file system cannot take, and names already taken by files, folders
and symbolic links. Each call gets its defined answer, the program keeps running, nothing outside
the download folder changes and no existing file is written to.

    hostile_calls.py PATH_TO_PROGRAM [unittest arguments]"""

import ctypes
import json
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_support  # noqa: E402
import sites  # noqa: E402
from hostile_support import pattern  # noqa: E402

PROGRAM = sys.argv.pop(1)
DF = "download_file"
BB = "download_file_by_binary"


def prefix(command):
    return "invalid args `params` for command `%s`: " % command


# Sends a call the way the page-side API does, but with a message the test makes up; the answer is
# the bridge's {success, json}.
RAW_CALL = r"""
function raw(message) {
    return new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = (event) => resolve({ success: event.data.success, value: JSON.parse(event.data.json) });
        window.postMessage(Object.assign({ channel: "moxvale-bridge" }, message), "/", [channel.port2]);
    });
}
"""



class FolderWatch:
    """What a local process sees happen in a folder, through inotify: for each name, the kinds of
    events in their order ("created", "written", "closed after writing", "moved in")."""

    KINDS = ((0x100, "created"), (0x2, "written"), (0x8, "closed after writing"), (0x80, "moved in"))

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        mask = sum(bit for bit, _ in self.KINDS)
        if self.libc.inotify_add_watch(self.fd, os.fsencode(folder), mask) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")

    def events(self):
        seen = {}
        while True:
            try:
                data = os.read(self.fd, 1 << 16)
            except BlockingIOError:
                return seen
            offset = 0
            while offset < len(data):
                _, mask, _, length = struct.unpack_from("iIII", data, offset)
                name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode()
                offset += 16 + length
                kinds = seen.setdefault(name, [])
                for bit, kind in self.KINDS:
                    # Writes come in many events; one stands for them all.
                    if mask & bit and not (kind == "written" and kinds and kinds[-1] == kind):
                        kinds.append(kind)

    def close(self):
        os.close(self.fd)

class HostileCalls(hostile_support.ProgramTest):
    PROGRAM = PROGRAM

    def test_a_thousand_calls_at_once_each_save_their_own_file(self):
        result = self.run_job(r"""
            const calls = [];
            for (let i = 0; i < 1000; ++i) {
                if (i % 2)
                    calls.push(settle(host.invoke("download_file", { params: { url: location.origin + "/file?id=" + i, filename: "same.txt" } })));
                else
                    calls.push(settle(host.invoke("download_file_by_binary",
                        { params: { filename: "same.txt", binary: Array.from(new TextEncoder().encode("call-" + i)) } })));
            }
            const outcomes = await Promise.all(calls);
            const resolved = outcomes.filter((o) => "resolved" in o && o.resolved === null).length;
            return { resolved, others: outcomes.filter((o) => !("resolved" in o && o.resolved === null)).slice(0, 5) };
        """, timeout=240)
        self.assertEqual(result, {"resolved": 1000, "others": []})
        saved = sites.folder_files(self.downloads)
        # Names are taken one after the other, never twice: no gap and no file written over.
        self.assertEqual(sorted(saved), sorted(["same.txt"] + ["same-%d.txt" % n for n in range(1, 1000)]))
        expected = {("call-%d" if i % 2 == 0 else "served-%d") % i for i in range(1000)}
        self.assertEqual(sorted(content.decode() for content in saved.values()), sorted(expected))
        self.assert_home_untouched()
        self.assert_still_saving()

    def test_a_64_mib_byte_list_is_saved_whole(self):
        size = 64 * 1024 * 1024
        result = self.run_job(r"""
            const size = %d;
            const binary = [];
            for (let i = 0; i < size; ++i)
                binary.push(((i %% 251) * 31 + 7) & 255);
            return await settle(host.invoke("download_file_by_binary", { params: { filename: "big.bin", binary } }));
        """ % size, timeout=400)
        self.assertEqual(result, {"resolved": None})
        path = os.path.join(self.downloads, "big.bin")
        self.assertEqual(os.path.getsize(path), size)
        with open(path, "rb") as f:
            self.assertTrue(f.read() == pattern(size), "the saved bytes differ from the bytes sent")
        self.assertEqual(os.listdir(self.downloads), ["big.bin"])
        os.unlink(path)
        self.assert_still_saving()

    def test_malformed_arguments_are_rejected_before_anything_is_saved(self):
        deep = 200
        nested_prefix = '{"params":{"url":"u","filename":"f","extra":'
        trailing = '{"params":{"url":"u","filename":"f"}} x'
        control = '{"params":{"url":"a\x01","filename":"f"}}'
        lone = '{"params":{"url":"\\ud800","filename":"f"}}'
        # The reader stops at the quote after the first half of the pair.
        lone_column = lone.index("800") + 4
        # (command, JavaScript expression of the arguments, rejection); the arguments travel as
        # JSON.stringify makes them.
        cases = [
            (DF, "{}", "command download_file missing required key params"),
            (DF, "{ param: {} }", "command download_file missing required key params"),
            (DF, "{ params: null }", "invalid type: null, expected struct DownloadFileParams"),
            (DF, "{ params: true }", "invalid type: boolean `true`, expected struct DownloadFileParams"),
            (DF, "{ params: 5 }", "invalid type: integer `5`, expected struct DownloadFileParams"),
            (DF, "{ params: -5 }", "invalid type: integer `-5`, expected struct DownloadFileParams"),
            (DF, "{ params: 1.5 }", "invalid type: floating point `1.5`, expected struct DownloadFileParams"),
            (DF, "{ params: 'a\"b\\\\' }",
             'invalid type: string "a\\"b\\\\", expected struct DownloadFileParams'),
            (DF, "{ params: {} }", "missing field `url`"),
            (DF, "{ params: { url: 'u' } }", "missing field `filename`"),
            (DF, "{ params: { URL: 'u', Filename: 'f' } }", "missing field `url`"),
            (DF, "{ params: { url: 5, filename: 'f' } }", "invalid type: integer `5`, expected a string"),
            (DF, "{ params: { url: 'u', filename: ['f'] } }", "invalid type: sequence, expected a string"),
            (DF, "{ params: { url: 'u', filename: { name: 'f' } } }", "invalid type: map, expected a string"),
            (DF, "{ params: [] }", "invalid length 0, expected struct DownloadFileParams with 2 elements"),
            (DF, "{ params: ['u'] }", "invalid length 1, expected struct DownloadFileParams with 2 elements"),
            (DF, "{ params: [5] }", "invalid type: integer `5`, expected a string"),
            (DF, "{ params: ['u', 'f', 'x'] }", "invalid length 3, expected fewer elements in array"),
            (DF, "{ params: { url: '\\ud800', filename: 'f' } }",
             "unexpected end of hex escape at line 1 column %d" % lone_column),
            (DF, "{ params: { url: 'u', filename: 'f', extra: JSON.parse('['.repeat(%d) + ']'.repeat(%d)) } }"
             % (deep, deep), "recursion limit exceeded at line 1 column %d" % (len(nested_prefix) + 127)),
            (BB, "{ params: {} }", "missing field `filename`"),
            (BB, "{ params: { filename: 'f' } }", "missing field `binary`"),
            (BB, "{ params: { binary: [1] } }", "missing field `filename`"),
            (BB, "{ params: { filename: 'f', binary: 'AAEC' } }", 'invalid type: string "AAEC", expected a sequence'),
            (BB, "{ params: { filename: 5, binary: new Uint8Array([1, 2]) } }", "invalid type: integer `5`, expected a string"),
            (BB, "{ params: { binary: new Uint8Array([1, 2]) } }", "missing field `filename`"),
            (BB, "{ params: [ 'f', new Uint8Array([1, 2]) ] }", "invalid type: map, expected a sequence"),
            (BB, "{ params: { filename: 'f', binary: null } }", "invalid type: null, expected a sequence"),
            (BB, "{ params: { filename: 'f', binary: [0, 255, 256] } }", "invalid value: integer `256`, expected u8"),
            (BB, "{ params: { filename: 'f', binary: [-1] } }", "invalid value: integer `-1`, expected u8"),
            (BB, "{ params: { filename: 'f', binary: [1.5] } }", "invalid type: floating point `1.5`, expected u8"),
            (BB, "{ params: { filename: 'f', binary: [1e20] } }", "invalid type: floating point `1e20`, expected u8"),
            (BB, "{ params: { filename: 'f', binary: ['1'] } }", 'invalid type: string "1", expected u8'),
            (BB, "{ params: { filename: 'f', binary: [NaN] } }", "invalid type: null, expected u8"),
            (BB, "{ params: { filename: 'f', binary: [true] } }", "invalid type: boolean `true`, expected u8"),
            (BB, "{ params: { filename: 'f', binary: [[1]] } }", "invalid type: sequence, expected u8"),
            (BB, "{ params: { filename: 'f', binary: [{}] } }", "invalid type: map, expected u8"),
            (BB, "{ params: ['f'] }", "invalid length 1, expected struct BinaryDownloadParams with 2 elements"),
            (BB, "{ params: [5, [1]] }", "invalid type: integer `5`, expected a string"),
            (BB, "{ params: ['f', 'AA'] }", 'invalid type: string "AA", expected a sequence'),
            (BB, "{ params: ['f', [1], 3] }", "invalid length 3, expected fewer elements in array"),
        ]
        # Messages of the test's own making: members that are no texts, and argument texts that no
        # page-side call sends (exact number texts, repeated members, no JSON at all).
        # (message members as JavaScript, answer value)
        malformed_messages = [
            ("{ command: 5, args: '{}' }", "malformed command call"),
            ("{ command: 'download_file', args: {} }", "malformed command call"),
            ("{ command: 'download_file' }", "malformed command call"),
        ]
        binary_text = '{"params":{"filename":"f","binary":[%s]}}'
        # (command, arguments text, reader message)
        argument_texts = [
            (DF, "oops", "expected value at line 1 column 1"),
            (DF, "", "EOF while parsing a value at line 1 column 0"),
            (DF, "[]", "command download_file missing required key params"),
            (DF, trailing, "trailing characters at line 1 column %d" % len(trailing)),
            (DF, control, "control character (\\u0000-\\u001F) found while parsing a string at line 1 column %d"
             % (control.index("\x01") + 1)),
            (DF, lone, "unexpected end of hex escape at line 1 column %d" % lone_column),
            (DF, '{"params":{"url":"u","url":"v","filename":"f"}}', "duplicate field `url`"),
            (BB, '{"params":{"filename":"f","binary":[1],"binary":[2]}}', "duplicate field `binary`"),
            (BB, binary_text % "18446744073709551615",
             "invalid value: integer `18446744073709551615`, expected u8"),
            (BB, binary_text % "-9223372036854775808",
             "invalid value: integer `-9223372036854775808`, expected u8"),
            (BB, binary_text % "18446744073709551616",
             "invalid type: floating point `1.8446744073709552e19`, expected u8"),
            (BB, binary_text % "-0", "invalid type: floating point `-0.0`, expected u8"),
            (BB, binary_text % "1e400",
             "number out of range at line 1 column %d" % (binary_text.index("%s]}}") + len("1e400"))),
        ]
        raw_cases = malformed_messages + [
            ("{ command: %s, args: %s }" % (json.dumps(command), json.dumps(text)), prefix(command) + message)
            for command, text, message in argument_texts]
        names = ["Download_File", "download_file ", " download_file", "download", "download_file_by",
                 "DOWNLOAD_FILE_BY_BINARY", "download_file\u0000", "", "plugin-download_file"]
        source = RAW_CALL + "const out = { calls: [], raw: [], names: [] };\n"
        for command, args, _ in cases:
            source += "out.calls.push(await settle(host.invoke(%s, %s)));\n" % (json.dumps(command), args)
        for message, _ in raw_cases:
            source += "out.raw.push(await raw(%s));\n" % message
        for name in names:
            source += "out.names.push(await settle(host.invoke(%s, { params: { filename: 'f', binary: [1] } })));\n" % (
                json.dumps(name))
        source += r"""
            const long = "x".repeat(1 << 20);
            const answer = await settle(host.invoke(long, {}));
            out.long = answer.rejected === "command " + long + " not found";
            return out;
        """
        result = self.run_job(source, timeout=120)

        for (command, args, message), outcome in zip(cases, result["calls"]):
            self.assertEqual(outcome, {"rejected": prefix(command) + message}, args)
        for (message, value), answer in zip(raw_cases, result["raw"]):
            self.assertEqual(answer, {"success": False, "value": value}, message)
        self.assertEqual(result["names"], [{"rejected": "command %s not found" % name} for name in names])
        self.assertTrue(result["long"])
        self.assertEqual(os.listdir(self.downloads), [])
        self.assert_home_untouched()
        self.assert_still_saving()

    def test_file_names_stay_in_the_download_folder(self):
        token = "h%d" % os.getpid()
        # (file name from the page, name saved, or None with the rejection text)
        cases = [
            ("../../%s-up.txt" % token, "%s-up.txt" % token),
            ("..\\..\\%s-back.txt" % token, "%s-back.txt" % token),
            ("/tmp/%s-abs.txt" % token, "%s-abs.txt" % token),
            ("C:\\Windows\\System32\\%s-drive.txt" % token, "%s-drive.txt" % token),
            ("C:%s-c.txt" % token, "%s-c.txt" % token),
            ("sub/dir/%s.png" % token, "%s.png" % token),
            ("~/.%src" % token, ".%src" % token),
            ("%%2e%%2e%%2f%s-enc.txt" % token, "%%2e%%2e%%2f%s-enc.txt" % token),
            ("d/" * 2100 + "%s-deep.txt" % token, "%s-deep.txt" % token),
            ("y" * 251 + ".txt", "y" * 251 + ".txt"),
            # A name longer than the folder takes (255 bytes) is cut before its extension, on a
            # character boundary, and a taken name's counter takes its room from the stem.
            ("y" * 251 + ".txt", "y" * 249 + "-1.txt"),
            ("\u00e9" * 150 + ".txt", "\u00e9" * 125 + ".txt"),
            ("\u00e9" * 150 + ".txt", "\u00e9" * 124 + "-1.txt"),
            ("ctl\x01\x1b[31m\n\t\x7f-%s.txt" % token, "ctl\x01\x1b[31m\n\t\x7f-%s.txt" % token),
            ("%s-\U0001F600 \u202e.txt" % token, "%s-\U0001F600 \u202e.txt" % token),
            ("", "download"),
            (".", "download-1"),
            ("..", "download-2"),
            ("a/", "download-3"),
            ("\\", "download-4"),
            ("nul\x00byte.txt", None, "file name contained an unexpected NUL byte"),
            ("x" * 4096, "x" * 255),
            ("z" * 252 + ".txt", "z" * 251 + ".txt"),
        ]
        for command in (BB, DF):
            with self.subTest(command=command):
                clear_source = "const out = [];\n"
                for i, case in enumerate(cases):
                    if command == BB:
                        params = "{ filename: %s, binary: Array.from(new TextEncoder().encode('case-%d')) }" % (
                            json.dumps(case[0]), i)
                    else:
                        params = "{ url: location.origin + '/file?id=%d', filename: %s }" % (i, json.dumps(case[0]))
                    clear_source += "out.push(await settle(host.invoke(%s, { app: 'forged', params: %s })));\n" % (
                        json.dumps(command), params)
                clear_source += "return out;\n"
                outcomes = self.run_job(clear_source, timeout=120)
                expected_files = {}
                for i, (case, outcome) in enumerate(zip(cases, outcomes)):
                    if case[1] is None:
                        self.assertEqual(outcome, {"rejected": case[2]}, repr(case[0][:40]))
                    else:
                        self.assertEqual(outcome, {"resolved": None}, repr(case[0][:40]))
                        expected_files[case[1]] = (("case-%d" if command == BB else "served-%d") % i).encode()
                self.assertEqual(sites.folder_files(self.downloads), expected_files)
                hostile_support.clear_folder(self.downloads)
        for place in ("/", "/tmp", os.path.dirname(self.desktop.home), self.desktop.home):
            self.assertEqual([name for name in os.listdir(place) if token in name], [], place)
        self.assert_home_untouched()

    def test_taken_names_are_never_written_to(self):
        outside = os.path.join(self.desktop.home, "outside")
        victim = os.path.join(outside, "victim.txt")
        with open(os.path.join(self.downloads, "keep.txt"), "wb") as f:
            f.write(b"original")
        with open(os.path.join(self.downloads, "noext"), "wb") as f:
            f.write(b"mine")
        os.symlink(victim, os.path.join(self.downloads, "victim.txt"))
        os.symlink(os.path.join(outside, "absent.txt"), os.path.join(self.downloads, "dangling.txt"))
        os.mkdir(os.path.join(self.downloads, "folder.txt"))
        before = sites.folder_files(self.downloads)

        names = ["keep.txt", "noext", "victim.txt", "dangling.txt", "folder.txt"]
        outcomes = self.run_job("""
            const out = [];
            for (const name of %s) {
                out.push(await settle(host.invoke("download_file_by_binary",
                    { params: { filename: name, binary: Array.from(new TextEncoder().encode("bytes for " + name)) } })));
                out.push(await settle(host.invoke("download_file", { params: { url: location.origin + "/file?id=" + name, filename: name } })));
            }
            return out;
        """ % json.dumps(names))
        self.assertEqual(outcomes, [{"resolved": None}] * (2 * len(names)))
        expected = dict(before)
        for name in names:
            stem, dot, extension = name.partition(".")
            expected["%s-1%s%s" % (stem, dot, extension)] = ("bytes for " + name).encode()
            expected["%s-2%s%s" % (stem, dot, extension)] = ("served-" + name).encode()
        self.assertEqual(sites.folder_files(self.downloads), expected)
        self.assertFalse(os.path.lexists(os.path.join(outside, "absent.txt")))
        self.assert_home_untouched()

    def test_files_arrive_whole_by_a_rename(self):
        # A local process watching the download folder never sees a file of either command while it
        # is written: each arrives complete, by a rename from the program's private folder.
        watch = FolderWatch(self.downloads)
        self.addCleanup(watch.close)
        size = 1 << 20
        outcomes = self.run_job("""
            const binary = Array.from(new Uint8Array(%d), (_, i) => ((i %% 251) * 31 + 7) & 255);
            return [await settle(host.invoke("download_file_by_binary", { params: { filename: "bytes.bin", binary } })),
                await settle(host.invoke("download_file", { params: { url: location.origin + "/bytes?size=%d", filename: "fetched.bin" } }))];
        """ % (size, size), timeout=120)
        self.assertEqual(outcomes, [{"resolved": None}] * 2)
        self.assertEqual(sites.folder_files(self.downloads), {"bytes.bin": pattern(size), "fetched.bin": pattern(size)})
        self.assertEqual(watch.events(), {"bytes.bin": ["moved in"], "fetched.bin": ["moved in"]})
        self.assert_home_untouched()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        outside = os.path.join(cls.desktop.home, "outside")
        os.mkdir(outside)
        with open(os.path.join(outside, "victim.txt"), "wb") as f:
            f.write(b"precious")


if __name__ == "__main__":
    unittest.main()
