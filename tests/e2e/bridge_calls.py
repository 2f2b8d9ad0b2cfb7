"""End-to-end tests of the command bridge in a real window: page calls reach the program's handler
with their arguments in page order and get its answers; the window operations and the open-in-browser
call work and refuse what they must; calls from frames inside the page and from foreign origins are
refused and run nothing.

Usage: bridge_calls.py BRIDGE_PROBE"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import sites  # noqa: E402

PORT = 47831
OTHER_PORT = 47832
ORIGIN = "http://127.0.0.1:%d" % PORT
OTHER_ORIGIN = "http://127.0.0.1:%d" % OTHER_PORT
LOCALHOST_ORIGIN = "http://localhost:%d" % PORT
ONLY_FOUR = ": only http, https, mailto and tel addresses are opened"

MAIN_SCRIPT = r"""
(() => {
window.addEventListener("error", (event) => report("page-error", String(event.message)));
const host = window.moxvaleHost;
const settle = (promise) => promise.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function ownGlobals() {
    const blank = document.createElement("iframe");
    document.body.appendChild(blank);
    const plain = new Set(Object.getOwnPropertyNames(blank.contentWindow));
    blank.remove();
    return Object.getOwnPropertyNames(window).filter((name) => !plain.has(name)).sort();
}

async function fullscreenBecomes(wanted) {
    for (let i = 0; i < 50; ++i) {
        if ((await host.currentWindow().isFullscreen()) === wanted)
            return wanted;
        await sleep(100);
    }
    return !wanted;
}

// 32-bit FNV-1a over the UTF-16 code units, which equal the bytes for an ASCII text.
function fnv1a(text) {
    let hash = 2166136261;
    for (let i = 0; i < text.length; ++i)
        hash = Math.imul(hash ^ text.charCodeAt(i), 16777619) >>> 0;
    return hash;
}

async function run() {
    report("globals", await ownGlobals());
    const frozen = [Object.isFrozen(host), Object.isFrozen(host.currentWindow())];
    try { window.moxvaleHost = null; } catch (error) {}
    try { host.invoke = null; } catch (error) {}
    frozen.push(window.moxvaleHost === host, typeof host.invoke);
    report("frozen", frozen);
    report("handler-visible", typeof (window.webkit && window.webkit.messageHandlers
        && window.webkit.messageHandlers.moxvaleBridge));

    const echoed = await host.invoke("echo", { b: 1, a: 2, nested: { z: [1, "x"], y: null } });
    report("echo", [Object.keys(echoed), echoed]);
    const text = "h\u00e9llo \ud83d\ude00 \"q\" \\ <\/script> \u2028";
    report("unicode", (await host.invoke("echo", { text })).text === text);
    report("fail", await settle(host.invoke("fail", { why: "no" })));
    report("later", await settle(host.invoke("later", { after: "a while" })));
    report("drop", await Promise.race([settle(host.invoke("drop", {})), sleep(1500).then(() => "pending")]));
    report("no-args", await settle(host.invoke("echo")));
    report("unknown-interface", await settle(host.invoke("shell:window|close", {})));
    report("missing-plugin", await settle(host.invoke("plugin:missing|run", {})));
    report("unlisted-plugin", await settle(host.invoke("plugin:other|run", {})));
    const signIn = await settle(host.invoke("plugin:sign-in|start", {}));
    report("sign-in", typeof signIn.resolved);
    if (typeof signIn.resolved === "number")
        await settle(host.invoke("plugin:sign-in|cancel", { port: signIn.resolved }));

    const win = host.currentWindow();
    const before = await win.isFullscreen();
    const set = await settle(win.setFullscreen(true));
    const during = await fullscreenBecomes(true);
    report("fullscreen-on", [before, set, during]);
    await win.setFullscreen(false);
    report("fullscreen-off", await fullscreenBecomes(false));
    report("fullscreen-bad", await settle(win.setFullscreen("yes")));

    report("open-http", await settle(host.openInBrowser("%(origin)s/opened?x=1&y=%%20")));
    report("open-mailto", await settle(host.openInBrowser("mailto:someone@example.com")));
    const refused = [];
    for (const address of ["file:///etc/passwd", "javascript:alert(1)", "x-moxvale-test:hello", "data:text/html,hi", "opened"])
        refused.push(await settle(host.openInBrowser(address)));
    report("open-refused", refused);

    // As large as the arguments of a 16 MiB download sent as bytes.
    const binary = new Array(16 * 1024 * 1024);
    for (let i = 0; i < binary.length; ++i)
        binary[i] = (i * 7) & 255;
    const big = { params: { filename: "big.bin", binary } };
    const bigText = JSON.stringify(big);
    const size = await host.invoke("size", big);
    report("big", [size.bytes === bigText.length, size.fnv === fnv1a(bigText), bigText.length]);

    document.addEventListener("mousedown", () => {
        host.currentWindow().startDragging().then(() => report("drag", "started"), (error) => report("drag", String(error)));
    });
    report("main-done", "yes");
    for (;;) {
        const control = await fetch("/control", { cache: "no-store" }).then((r) => r.text(), () => "");
        if (control === "navigate") {
            location.href = "%(other_origin)s/foreign.html";
            return;
        }
        await sleep(200);
    }
}
document.addEventListener("DOMContentLoaded", () => run().catch((error) => report("main-error", String(error))));
})();
""" % {"origin": ORIGIN, "other_origin": OTHER_ORIGIN}

MAIN_BODY_FRAMES = """
<iframe id="cross" src="%s/frame.html"></iframe>
<iframe id="same" src="%s/frame.html"></iframe>
""" % (OTHER_ORIGIN, ORIGIN)

# A frame inside the page forges a call in the bridge's own message form.
FRAME_SCRIPT = r"""
document.addEventListener("DOMContentLoaded", () => {
    report("frame-sees", [typeof window.moxvaleHost, typeof (window.webkit && window.webkit.messageHandlers
        && window.webkit.messageHandlers.moxvaleBridge)]);
    let parentApi;
    try {
        parentApi = typeof window.parent.moxvaleHost.invoke;
    } catch (error) {
        parentApi = "blocked";
    }
    report("frame-parent-api", parentApi);
    const channel = new MessageChannel();
    channel.port1.onmessage = (event) => report("frame-forged", event.data);
    window.top.postMessage({ channel: "moxvale-bridge", command: "echo", args: '{"from":"frame"}' }, "*",
        [channel.port2]);
});
"""

# A page of another origin in the main window: the API is there, every call is refused.
FOREIGN_SCRIPT = r"""
document.addEventListener("DOMContentLoaded", async () => {
    const host = window.moxvaleHost;
    const settle = (promise) => promise.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));
    report("foreign", [location.origin, typeof host, await settle(host.invoke("echo", { from: "foreign" })),
        await settle(host.currentWindow().isFullscreen()), await settle(host.openInBrowser(location.origin + "/foreign-open"))]);
    const channel = new MessageChannel();
    channel.port1.onmessage = (event) => {
        report("foreign-forged", event.data);
        // Leaving at once could cancel the report on its way.
        if (location.port === "%(other_port)d")
            setTimeout(() => { location.href = "%(localhost_origin)s/foreign.html"; }, 500);
    };
    window.postMessage({ channel: "moxvale-bridge", command: "echo", args: '{"from":"foreign"}' }, "/", [channel.port2]);
});
""" % {"other_port": OTHER_PORT, "localhost_origin": LOCALHOST_ORIGIN}


def main_page():
    page = harness.page(MAIN_SCRIPT)
    return page.replace("<body></body>", "<body style=\"margin:0\">%s</body>" % MAIN_BODY_FRAMES)


failures = []


def check(what, actual, expected):
    if actual != expected:
        failures.append("%s:\n    expected %r\n    got      %r" % (what, expected, actual))


def reported(site, name, timeout=harness.DEFAULT_TIMEOUT):
    return json.loads(site.latest_report(name, timeout=timeout))


def drag_window(desktop, window):
    """Presses the primary button inside the page, moves the pointer and releases it; returns how
    far the window moved."""
    x, y, _, _ = desktop.geometry(window)
    desktop.tool("xdotool", "mousemove", "--sync", str(x + 300), str(y + 300))
    desktop.tool("xdotool", "mousedown", "1")
    time.sleep(0.7)
    for step in range(1, 11):
        desktop.tool("xdotool", "mousemove", str(x + 300 + 15 * step), str(y + 300 + 8 * step))
        time.sleep(0.05)
    desktop.tool("xdotool", "mouseup", "1")
    time.sleep(0.5)
    moved_x, moved_y, _, _ = desktop.geometry(window)
    return moved_x - x, moved_y - y


def main():
    probe = sys.argv[1]
    site = sites.OpenSite(PORT, {"/main.html": main_page(), "/frame.html": harness.page(FRAME_SCRIPT),
                               "/foreign.html": harness.page(FOREIGN_SCRIPT), "/control": "wait"}).start()
    other = sites.OpenSite(OTHER_PORT, {"/frame.html": harness.page(FRAME_SCRIPT),
                                      "/foreign.html": harness.page(FOREIGN_SCRIPT)}).start()
    desktop = harness.Desktop().start()
    program = None
    try:
        record = harness.register_recording_opener(desktop)
        program = harness.Program(desktop, [probe, "--url", ORIGIN + "/main.html", "--domain", "127.0.0.1:%d" % PORT])
        window = desktop.wait_for_window()

        # The frames of the page count as window members "0" and "1".
        check("page globals", reported(site, "globals"), ["0", "1", "moxvaleHost", "report"])
        check("frozen API", reported(site, "frozen"), [True, True, True, "function"])
        check("handler in the page's world", site.latest_report("handler-visible"), "undefined")
        check("echo: members in page order", reported(site, "echo"),
              [["b", "a", "nested"], {"b": 1, "a": 2, "nested": {"z": [1, "x"], "y": None}}])
        program.wait_for_line(lambda line: line.startswith("call echo {\"b\""))
        check("arguments as the handler got them",
              [line for line in program.output() if line.startswith("call echo {\"b\"")],
              ['call echo {"b":1,"a":2,"nested":{"z":[1,"x"],"y":null}}'])
        check("unicode round trip", reported(site, "unicode"), True)
        check("rejection with the handler's value", reported(site, "fail"), {"rejected": {"why": "no"}})
        check("answer from a worker", reported(site, "later"), {"resolved": {"after": "a while"}})
        check("dropped call stays pending", site.latest_report("drop"), "pending")
        check("no arguments travel as an empty object", reported(site, "no-args"), {"resolved": {}})
        check("unknown page interface", reported(site, "unknown-interface"),
              {"rejected": "page interface shell:window|close not found"})
        check("listed but absent extension", reported(site, "missing-plugin"), {"rejected": "plugin not found"})
        check("extension not listed for the origin", reported(site, "unlisted-plugin"),
              {"rejected": "plugin other is not allowed for origin " + ORIGIN})
        check("sign-in extension through the bridge", site.latest_report("sign-in"), "number")

        check("full screen on", reported(site, "fullscreen-on"), [False, {"resolved": None}, True])
        check("full screen off", reported(site, "fullscreen-off"), False)
        check("full screen with a bad argument", reported(site, "fullscreen-bad"),
              {"rejected": "invalid args `on` for command `shell:window|set_fullscreen`: "
                           "invalid type: string \"yes\", expected a boolean"})

        check("open http", reported(site, "open-http"), {"resolved": None})
        check("open mailto", reported(site, "open-mailto"), {"resolved": None})
        check("refused addresses", reported(site, "open-refused"), [
            {"rejected": "refused to open an address of scheme file" + ONLY_FOUR},
            {"rejected": "refused to open an address of scheme javascript" + ONLY_FOUR},
            {"rejected": "refused to open an address of scheme x-moxvale-test" + ONLY_FOUR},
            {"rejected": "refused to open an address of scheme data" + ONLY_FOUR},
            {"rejected": "refused to open an address without a scheme" + ONLY_FOUR},
        ])
        expected_opened = [ORIGIN + "/opened?x=1&y=%20", "mailto:someone@example.com"]
        harness.wait_until(lambda: len(harness.read_lines(record)) >= 2, what="the opened addresses")

        check("large arguments arrive whole", reported(site, "big", timeout=60)[:2], [True, True])
        site.latest_report("main-done", timeout=60)

        check("frame of another origin", other.latest_report("frame-sees"), '["undefined","undefined"]')
        check("frame of another origin cannot reach the API", other.latest_report("frame-parent-api"), "blocked")
        check("forged call of a frame of another origin", reported(other, "frame-forged"), {
            "success": False, "json": '"command access denied for a sub-frame of origin %s"' % OTHER_ORIGIN})
        check("forged call of a frame of the same origin", reported(site, "frame-forged"), {
            "success": False, "json": '"command access denied for a sub-frame of origin %s"' % ORIGIN})

        dx, dy = drag_window(desktop, window)
        check("drag answered", site.latest_report("drag"), "started")
        if not (100 <= dx <= 200 and 50 <= dy <= 110):
            failures.append("the window did not follow the drag: moved by (%d, %d)" % (dx, dy))

        site.pages["/control"] = "navigate"
        for server, origin in ((other, OTHER_ORIGIN), (site, LOCALHOST_ORIGIN)):
            denied = {"rejected": "command access denied for origin " + origin}
            check("calls from " + origin, reported(server, "foreign"), [origin, "object", denied, denied, denied])
            check("forged call from " + origin, reported(server, "foreign-forged"),
                  {"success": False, "json": '"command access denied for origin %s"' % origin})

        # Nothing refused ever ran: the handler saw only the program's own calls from the site,
        # and nothing was launched but the two accepted addresses.
        time.sleep(1)
        calls = [line.split(" ", 2)[1] for line in program.output() if line.startswith("call ")]
        check("calls that reached the handler", calls, ["echo", "echo", "fail", "later", "drop", "echo", "size"])
        check("addresses handed to the desktop", sorted(harness.read_lines(record)), sorted(expected_opened))
    except AssertionError as error:
        failures.append("stopped: %s" % error)
        failures.append("requests seen by the site: %s" % [r["path"][:120] for r in site.requests])
    finally:
        if program:
            program.stop()
        desktop.stop()
        site.stop()
        other.stop()

    if failures:
        print("\n".join(failures))
        if program:
            print("program output:\n" + "\n".join(program.output()[-40:]))
            print("program errors:\n" + program.stderr_text[-4000:])
        return 1
    print("bridge calls: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
