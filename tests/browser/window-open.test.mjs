import assert from "node:assert/strict";
import {after, before, describe, test} from "node:test";

import {launchBrowser, openPage, otherHost, startServer} from "./harness.mjs";

let browser;
let server;
let origin;

// The page's own window.open, defined before DOMContentLoaded as a site's would be, records its calls among
// the host calls so that their order shows. The base element must play no part in resolving addresses.
const openerPage = (base) => `<!doctype html><html><head><title>opener</title>
    <base href="${base}">
    <script>
    window.open = function (...args) {
        window.moxvaleRecord({ op: "pageOpen", args: args.map((arg) => arg === undefined ? "(undefined)" : arg),
            receiverIsWindow: this === window });
        return "the page's window";
    };
    </script></head><body><p>opener</p></body></html>`;

before(async () => {
    browser = await launchBrowser();
    server = await startServer();
    origin = `http://127.0.0.1:${server.port}`;
    server.serve("/a/b", openerPage(`http://${otherHost}:${server.port}/base/dir/`));
});

after(async () => {
    await browser?.close();
    await server?.close();
});

const pageOpen = (...args) => ({ op : "pageOpen", args, receiverIsWindow : true });
const u = "(undefined)";

describe("window.open from a page at /a/b with a query", () => {
    let opened;
    before(async () => { opened = await openPage(browser, `${origin}/a/b?q=1#h`); });
    after(async () => { await opened.context.close(); });

    // browser: the address the system browser gets, or null when it gets none.
    const cases = [
        { args : [ "/help" ], browser : "/help" },
        { args : [ "c" ], browser : "/a/c" },
        { args : [ "?x=2" ], browser : "/a/b?x=2" },
        { args : [ "#top" ], browser : "/a/b#top" },
        { args : [ `https://${otherHost}/x` ], browser : `https://${otherHost}/x` },
        { args : [ "/s", "name", "popup" ], browser : "/s" },
        // The size test is case-sensitive.
        { args : [ "/s", "name", "Width=400" ], browser : "/s" },
        { args : [ "/s", null, null ], browser : "/s" },
        { args : [ "/s", "AppleAuthentication" ], browser : null },
        { args : [ "/s", "AppleAuthentication", "width=400,height=300" ], browser : null },
        // An empty window that the page fills later reaches the page's own function only.
        { args : [], browser : null },
        { args : [ "" ], browser : null },
        { args : [ "  " ], browser : null },
        { args : [ "about:blank" ], browser : null },
        { args : [ "ABOUT:BLANK#x" ], browser : null },
        { args : [ "about:blank", "_blank", "width=300,height=200" ], browser : null },
    ];
    for (const { args, browser : address } of cases) {
        test(`window.open(${args.map((arg) => JSON.stringify(arg)).join(", ")})`, async () => {
            const { page, calls, settle } = opened;
            calls.length = 0;
            const result = await page.evaluate((args) => window.open(...args), args);
            await settle();
            const resolved = address === null
                ? []
                : [ { op : "openInBrowser", url : address.startsWith("/") ? origin + address : address } ];
            const passed = [ args[0] ?? u, args[1] === undefined ? u : args[1], args[2] === undefined ? u : args[2] ];
            assert.deepEqual(calls, [...resolved, pageOpen(...passed) ]);
            assert.equal(result, "the page's window");
            assert.equal(page.url(), `${origin}/a/b?q=1#h`);
        });
    }

    test("an address that cannot be resolved throws to the caller and reaches nothing", async () => {
        const { page, calls, settle } = opened;
        calls.length = 0;
        const error = await page.evaluate(() => {
            try {
                window.open("http://[broken");
                return null;
            } catch (caught) {
                return caught.name;
            }
        });
        await settle();
        assert.equal(error, "TypeError");
        assert.deepEqual(calls, []);
    });
});

describe("a pop-up that asks for a size runs in the main window", () => {
    const cases = [
        [ "/signin?step=1", "auth", "width=500,height=600" ],
        [ "/signin", "auth", "left=0,height=600" ],
        [ "login", "auth", "width=500" ],
    ];
    for (const args of cases) {
        test(`window.open(${args.map((arg) => JSON.stringify(arg)).join(", ")})`, async () => {
            const { page, context, calls, settle } = await openPage(browser, `${origin}/a/b?q=1`);
            // The main window goes to the address the way the page resolves it, against its base element.
            const target = new URL(args[0], `http://${otherHost}:${server.port}/base/dir/`).href;
            await Promise.all([
                page.waitForURL(target, { timeout : 10000 }), page.evaluate((args) => { window.open(...args); }, args)
            ]);
            await settle();
            assert.deepEqual(calls, [ pageOpen(...args) ]);
            await context.close();
        });
    }
});
