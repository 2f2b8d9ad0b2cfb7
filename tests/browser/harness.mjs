// Runs the page scripts in Debian's chromium the way the main window runs them: at the creation of every
// document, in the window's order (configuration, toast, page, style), with a recording stand-in for the
// page-side shell API in place of the real one.
//
// Fixture pages come from loopback servers that the tests start themselves. Chromium maps a few host names
// onto 127.0.0.1 so that the same server also plays the download-exempt site, the outside-link site and
// "another host".

import {readFileSync} from "node:fs";
import http from "node:http";
import {chromium} from "playwright-core";

const scriptsDir = new URL("../../scripts/", import.meta.url);
const appConfig = JSON.parse(readFileSync(new URL("../../config/app.json", import.meta.url), "utf8"));

export const scripts = {
    toast : readFileSync(new URL("toast.js", scriptsDir), "utf8"),
    page : readFileSync(new URL("page.js", scriptsDir), "utf8"),
    style : readFileSync(new URL("style.js", scriptsDir), "utf8"),
};

// This build configures the Linux member of the user agents.
export const configuredUserAgent = appConfig.user_agent.linux;
export const macUserAgent = appConfig.user_agent.macos;

export const exemptHost = "onedrive.live.com";
export const outsideLinkHost = "news.ycombinator.com";
export const otherHost = "elsewhere.test";

// The first window's configuration with its members in declared order, as the configuration script writes it.
export function windowConfig(overrides = {})
{
    const first = {...appConfig.windows[0], ...overrides };
    const ordered = {};
    for (const key of ["url", "hide_title_bar", "fullscreen", "width", "height", "resizable", "url_type",
             "always_on_top", "disabled_web_shortcuts", "activation_shortcut"]) {
        if (first[key] !== undefined)
            ordered[key] = first[key];
    }
    return ordered;
}

const emptyPage = "<!doctype html><html><head><title>fixture</title></head><body><p>fixture</p></body></html>";

// A loopback server for fixture pages: each path answers with the page registered for it, any other path with
// an empty page, so that navigations always land.
export async function startServer()
{
    const pages = new Map();
    const server = http.createServer((request, response) => {
        const path = new URL(request.url, "http://fixture").pathname;
        response.setHeader("content-type", "text/html; charset=utf-8");
        response.setHeader("cache-control", "no-store");
        response.end(pages.get(path) ?? emptyPage);
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    return {
        port : server.address().port,
        serve(path, html) { pages.set(path, html); },
        close() { return new Promise((resolve) => server.close(resolve)); },
    };
}

export async function launchBrowser()
{
    const rules = [ exemptHost, outsideLinkHost, otherHost ].map((host) => `MAP ${host} 127.0.0.1`).join(", ");
    return await chromium.launch({
        executablePath : "/usr/bin/chromium",
        headless : true,
        // Scrollbars are drawn as in the window, so a test can see the page's own one disappear.
        ignoreDefaultArgs : [ "--hide-scrollbars" ],
        args : [
            "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--disable-quic", "--no-first-run", `--host-resolver-rules=${rules}`
        ],
    });
}

// The stand-in records every call into the test's list and answers the full-screen query with `fullscreen`.
// Bytes given as a typed array are recorded as a plain array of numbers, the form the host reads them in; a
// blob's address handed over for saving is recorded with the bytes behind it.
// With `refuse` every promise it returns is rejected, as the real API does when the shell refuses a call.
function standInScript({ fullscreen, refuse })
{
    return `(() => {
        const record = (entry) => { window.moxvaleRecord(entry); };
        const plain = (args) => {
            const params = args && args.params;
            if (!params || !ArrayBuffer.isView(params.binary))
                return args;
            return { ...args, params: { ...params, binary: Array.from(params.binary) } };
        };
        const answer = (value) => ${refuse ? 'Promise.reject(new Error("refused"))' : "Promise.resolve(value)"};
        window.moxvaleHost = {
            invoke(command, args) {
                // A file made in the page comes as the address of a blob: its bytes are recorded, read
                // from that address as the web view would read them, before the call is answered.
                if (command === "download_file_by_blob") {
                    const url = args.params.url;
                    return fetch(url).then((response) => response.arrayBuffer()).then(
                        (buffer) => Array.from(new Uint8Array(buffer)), () => null).then((bytes) => {
                        record({ op: "invoke", command, args, bytes });
                        return answer(null);
                    });
                }
                record({ op: "invoke", command, args: plain(args) });
                return answer(null);
            },
            openInBrowser(url) { record({ op: "openInBrowser", url }); return answer(undefined); },
            currentWindow() {
                return {
                    startDragging() { record({ op: "startDragging" }); return answer(undefined); },
                    isFullscreen() { record({ op: "isFullscreen" }); return answer(${fullscreen}); },
                    setFullscreen(on) { record({ op: "setFullscreen", on }); return answer(undefined); },
                };
            },
        };
    })();`;
}

// Opens a page with the scripts installed. Options:
//   config: the object for window.vexaConfig, or null for none (default: the configured first window)
//   userAgent, platform: what the page sees as navigator.userAgent and navigator.platform
//   host: false to leave the page-side shell API out
//   fullscreen, refuse: behaviour of the stand-in
//   before: script texts that run before the page scripts (page-side set-up of a test)
//   clock: install playwright's fake clock before the first document
// Returns { page, context, calls, settle }: `calls` collects the stand-in's records across navigations;
// `settle()` returns once every record sent so far has arrived.
export async function openPage(browser, url, options = {})
{
    const context = await browser.newContext({ userAgent : options.userAgent ?? configuredUserAgent });
    const page = await context.newPage();
    const calls = [];
    await page.exposeFunction("moxvaleRecord", (entry) => {
        if (entry.op !== "settle")
            calls.push(entry);
    });
    if (options.clock)
        await page.clock.install({ time : 0 });

    // Added through the protocol rather than page.addInitScript: playwright wraps init scripts in a function,
    // which would hide the page script's top-level names from the page, while the web view runs each script
    // as a script of its own in the page's global scope.
    const session = await context.newCDPSession(page);
    await session.send("Page.enable");
    const initScripts = [];
    if (options.platform !== undefined) {
        initScripts.push(`Object.defineProperty(Navigator.prototype, "platform", {
            get: () => ${JSON.stringify(options.platform)}, configurable: true });`);
    }
    const config = options.config === undefined ? windowConfig() : options.config;
    if (config !== null)
        initScripts.push("window.vexaConfig = " + JSON.stringify(config));
    if (options.host !== false)
        initScripts.push(standInScript({ fullscreen : options.fullscreen ?? false, refuse : options.refuse ?? false }));
    initScripts.push(...(options.before ?? []));
    initScripts.push(scripts.toast, scripts.page, scripts.style);
    for (const source of initScripts)
        await session.send("Page.addScriptToEvaluateOnNewDocument", { source });

    await page.goto(url);
    async function settle()
    {
        // Records travel in order, so once this one has arrived all earlier ones have too.
        await page.evaluate(() => window.moxvaleRecord({ op : "settle" }));
    }
    return { page, context, calls, settle };
}

// Waits until `predicate` holds for the records, for results that arrive after the page has read a file.
export async function waitForCalls(calls, predicate, timeout = 5000)
{
    const deadline = Date.now() + timeout;
    while (!predicate(calls)) {
        if (Date.now() > deadline)
            throw new Error("timed out waiting for host calls; got " + JSON.stringify(calls));
        await new Promise((resolve) => setTimeout(resolve, 10));
    }
}
