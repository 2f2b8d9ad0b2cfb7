import assert from "node:assert/strict";
import {mkdtempSync, rmSync, writeFileSync} from "node:fs";
import {tmpdir} from "node:os";
import {join} from "node:path";
import {after, before, describe, test} from "node:test";

import {exemptHost, launchBrowser, openPage, otherHost, startServer, waitForCalls} from "./harness.mjs";

let browser;
let server;

// The inline script makes a blob address before DOMContentLoaded, when the blob capture is not installed yet.
const anchorsPage = `<!doctype html><html><head><title>anchors</title><script>
    window.earlyBlobUrl = URL.createObjectURL(new Blob(["early"]));
    </script></head><body><p>anchors</p></body></html>`;

before(async () => {
    browser = await launchBrowser();
    server = await startServer();
    server.serve("/anchors", anchorsPage);
});

after(async () => {
    await browser?.close();
    await server?.close();
});

const utf8 = (text) => [...new TextEncoder().encode(text)];
const bytes = [ 0, 1, 127, 128, 255 ];

// Makes an anchor the way sites do it for a file they built (document.createElement, an address, perhaps a
// download name), clicks it and drops it. The anchor's own listener, added after the scripts' one, notes
// whether the click was cancelled and then cancels it, so that the page stays.
function clickMadeAnchor(page, anchor)
{
    return page.evaluate(({ href, download, blob, revoke, early, append, mediaSource }) => {
        let url = href;
        if (mediaSource)
            url = URL.createObjectURL(new MediaSource());
        if (blob) {
            url = URL.createObjectURL(new Blob([ new Uint8Array(blob) ]));
            if (revoke)
                URL.revokeObjectURL(url);
        }
        if (early)
            url = window.earlyBlobUrl;
        const element = document.createElement("a");
        if (url !== undefined)
            element.href = url;
        if (download !== undefined)
            element.download = download;
        let prevented;
        element.addEventListener("click", (event) => {
            prevented = event.defaultPrevented;
            event.preventDefault();
        });
        if (append)
            document.body.appendChild(element);
        // Clicks of anchors that no listener watches, the default action given back, are recorded rather than
        // followed, so the page stays.
        window.replays = [];
        element.setAttribute("data-test", "");
        if (!window.replaysRecorded) {
            window.replaysRecorded = true;
            const click = HTMLAnchorElement.prototype.click;
            HTMLAnchorElement.prototype.click = function() {
                if (this.hasAttribute("data-test"))
                    return click.call(this);
                window.replays.push({ href : this.href, download : this.download });
            };
        }
        element.click();
        element.remove();
        return { url : element.href, prevented };
    }, anchor);
}

// A file made in the page, handed to the host as a blob address for saving; `bytes` are those behind it.
function saved(filename, bytes) { return { op : "invoke", command : "download_file_by_blob", filename, bytes }; }

// The recorded calls, each blob address handed over checked and left out: it is one made for the call, never
// the anchor's own, and it is revoked once the host has answered.
async function normalised(page, calls, anchorUrl)
{
    const out = [];
    for (const call of calls) {
        if (call.command !== "download_file_by_blob") {
            out.push(call);
            continue;
        }
        const { url, filename } = call.args.params;
        assert.ok(url.startsWith("blob:") && url !== anchorUrl, url);
        const revoked = await page.evaluate((url) => fetch(url).then(() => false, () => true), url);
        assert.ok(revoked, "the address " + url + " is still valid");
        out.push(saved(filename, call.bytes));
    }
    return out;
}

describe("script-made anchors", () => {
    let opened;
    let origin;
    before(async () => {
        origin = `http://127.0.0.1:${server.port}`;
        opened = await openPage(browser, `${origin}/anchors`);
    });
    after(async () => { await opened.context.close(); });

    // calls(url) gives the expected host calls for the anchor's resolved address.
    const cases = [
        {
            label : "a cached blob with a download name",
            anchor : { blob : bytes, download : "report.csv" },
            calls : () => [saved("report.csv", bytes)]
        },
        {
            label : "a cached blob without a download name is named by its identifier",
            anchor : { blob : bytes },
            calls : (url) => [saved(url.slice(url.lastIndexOf("/") + 1), bytes)]
        },
        {
            label : "a revoked blob address is still found and saved",
            anchor : { blob : [ 7, 8 ], revoke : true, download : "r" },
            calls : () => [saved("r", [ 7, 8 ])]
        },
        {
            label : "an empty blob gives an empty file",
            anchor : { blob : [], download : "empty.bin" },
            calls : () => [saved("empty.bin", [])]
        },
        {
            label : "a blob made before the capture is not cached and goes to the browser",
            anchor : { early : true },
            calls : (url) => [{ op : "openInBrowser", url }],
            prevented : true
        },
        {
            label : "base64 data",
            anchor : { href : "data:application/octet-stream;base64,AAF/gP8=", download : "d.bin" },
            calls : () => [saved("d.bin", bytes)]
        },
        {
            label : "base64 marked in capitals",
            anchor : { href : "data:;BASE64,AAF/gP8=", download : "d.bin" },
            calls : () => [saved("d.bin", bytes)]
        },
        {
            label : "base64 with percent-escapes and a line break",
            anchor : { href : "data:;base64,%2B%2F8A%0AAA==", download : "d.bin" },
            calls : () => [saved("d.bin", [ 0xfb, 0xff, 0x00, 0x00 ])]
        },
        {
            label : "percent-encoded text keeps the commas of its payload",
            anchor : { href : "data:text/csv,a%2Cb,c%0A1,2", download : "t.csv" },
            calls : () => [saved("t.csv", utf8("a,b,c\n1,2"))]
        },
        {
            label : "text outside ASCII gives its UTF-8 bytes",
            anchor : { href : "data:text/plain;charset=utf-8,\u00e9 \u20ac", download : "u.txt" },
            calls : () => [saved("u.txt", utf8("\u00e9 \u20ac"))]
        },
        {
            label : "escapes of bytes that are no UTF-8",
            anchor : { href : "data:,%FF%00%fe", download : "b" },
            calls : () => [saved("b", [ 0xff, 0x00, 0xfe ])]
        },
        {
            label : "a percent sign that starts no escape stays",
            anchor : { href : "data:,100%zz%4", download : "p" },
            calls : () => [saved("p", utf8("100%zz%4"))]
        },
        {
            label : "the fragment is not part of the payload",
            anchor : { href : "data:text/plain,abc#part", download : "f" },
            calls : () => [saved("f", utf8("abc"))]
        },
        {
            label : "a data address without a download name",
            anchor : { href : "data:,hello" },
            calls : () => [saved(",hello", utf8("hello"))]
        },
        {
            label : "an empty payload gives an empty file",
            anchor : { href : "data:text/plain,", download : "e" },
            calls : () => [saved("e", [])]
        },
        {
            label : "spaces after base64 are set aside",
            anchor : { href : "data:;base64 ,WA", download : "s" },
            calls : () => [saved("s", [ 0x58 ])]
        },
        {
            label : "spaces after base64 in capitals, with a media type",
            anchor : { href : "data:text/plain;BASE64   ,WA==", download : "s" },
            calls : () => [saved("s", [ 0x58 ])]
        },
        {
            label : "a space between the semicolon and base64 still marks base64, as the fetch standard reads it",
            anchor : { href : "data:; base64,WA", download : "s" },
            calls : () => [saved("s", [ 0x58 ])]
        },
        {
            label : "a media source has no bytes to send and keeps the click's default action",
            anchor : { mediaSource : true, download : "m" },
            calls : () => [],
            prevented : false
        },
        {
            label : "a payload marked base64 that is none sends nothing and gets the click's default action back",
            anchor : { href : "data:;base64,@@@", download : "x" },
            calls : () => [],
            prevented : true,
            replayed : true
        },
        {
            label : "a data address without a comma sends nothing and gets the click's default action back",
            anchor : { href : "data:text/plain", download : "x" },
            calls : () => [],
            prevented : true,
            replayed : true
        },
        {
            label : "a file address on the same host goes to the browser",
            anchor : { href : "/files/a.zip" },
            calls : (url) => [{ op : "openInBrowser", url }],
            prevented : true
        },
        {
            label : "another host goes to the browser",
            anchor : { href : `http://${otherHost}/page` },
            calls : (url) => [{ op : "openInBrowser", url }],
            prevented : true
        },
        { label : "a plain address on the same host is left alone", anchor : { href : "/page" }, calls : () => [] },
        { label : "an anchor without an address is left alone", anchor : { download : "name.txt" }, calls : () => [] },
    ];
    for (const { label, anchor, calls, prevented, replayed } of cases) {
        test(label, async () => {
            opened.calls.length = 0;
            const clicked = await clickMadeAnchor(opened.page, anchor);
            const expected = calls(clicked.url);
            // Data addresses are decoded on their own events, after the click.
            if (expected.length > 0)
                await waitForCalls(opened.calls, (seen) => seen.length >= expected.length);
            else
                await new Promise((resolve) => setTimeout(resolve, 200));
            await opened.settle();
            assert.deepEqual(await normalised(opened.page, opened.calls, clicked.url), expected);
            // When the host saves the file, the web view must not save a second copy; otherwise the
            // click keeps its default action.
            const savedByHost = expected.some((call) => call.command === "download_file_by_blob");
            assert.equal(clicked.prevented, prevented ?? savedByHost);
            const replays = await opened.page.evaluate(() => window.replays);
            assert.deepEqual(replays, replayed ? [ { href : clicked.url, download : anchor.download } ] : []);
        });
    }

    test("a cached file that is gone is still handed to the host, which reports the failure", async () => {
        const folder = mkdtempSync(join(tmpdir(), "anchors-"));
        const path = join(folder, "gone.txt");
        writeFileSync(path, "soon gone");
        await opened.page.evaluate(() => {
            const picker = document.createElement("input");
            picker.type = "file";
            picker.id = "picker";
            document.body.appendChild(picker);
        });
        await opened.page.setInputFiles("#picker", path);
        rmSync(folder, { recursive : true });
        opened.calls.length = 0;
        const clicked = await opened.page.evaluate(async () => {
            const url = URL.createObjectURL(document.getElementById("picker").files[0]);
            // Clicks made by script are recorded rather than followed, so the page stays.
            const replays = [];
            const click = HTMLAnchorElement.prototype.click;
            HTMLAnchorElement.prototype.click = function() { replays.push({ href : this.href, download : this.download }); };
            const element = document.createElement("a");
            element.href = url;
            element.download = "gone.txt";
            let prevented;
            element.addEventListener("click", (event) => {
                prevented = event.defaultPrevented;
                event.preventDefault();
            });
            element.dispatchEvent(new MouseEvent("click", { bubbles : true, cancelable : true }));
            await new Promise((resolve) => setTimeout(resolve, 1000));
            HTMLAnchorElement.prototype.click = click;
            return { url, prevented, replays };
        });
        await waitForCalls(opened.calls, (seen) => seen.length === 1);
        await opened.settle();
        // The stand-in could read nothing behind the address; the web view's own download would fail alike.
        assert.deepEqual(await normalised(opened.page, opened.calls, clicked.url), [ saved("gone.txt", null) ]);
        assert.equal(clicked.prevented, true);
        assert.deepEqual(clicked.replays, []);
    });

    test("a large data address arrives whole", async () => {
        opened.calls.length = 0;
        const size = 300000;
        await opened.page.evaluate((size) => {
            const content = new Uint8Array(size).map((_, index) => (index * 7) % 256);
            let text = "";
            for (const byte of content)
                text += String.fromCharCode(byte);
            const element = document.createElement("a");
            element.href = "data:application/octet-stream;base64," + btoa(text);
            element.setAttribute("data-test", "");
            element.download = "large.bin";
            element.addEventListener("click", (event) => event.preventDefault());
            element.click();
        }, size);
        await waitForCalls(opened.calls, (seen) => seen.length === 1, 60000);
        const sent = opened.calls[0].bytes;
        assert.equal(sent.length, size);
        assert.ok(sent.every((byte, index) => byte === (index * 7) % 256));
    });

    test("an anchor in the document meets the link handler first and its own listener second", async () => {
        opened.calls.length = 0;
        const clicked = await clickMadeAnchor(
            opened.page, { href : `http://${otherHost}/files/paper.pdf`, download : "paper.pdf", append : true });
        await opened.settle();
        assert.deepEqual(opened.calls, [
            {
                op : "invoke",
                command : "download_file",
                args : { params : { url : clicked.url, filename : "paper.pdf" } }
            },
            { op : "openInBrowser", url : clicked.url },
        ]);
        assert.equal(clicked.prevented, true);
    });

    test("other elements are made as before", async () => {
        const made = await opened.page.evaluate(() => {
            const div = document.createElement("div");
            const image = document.createElement("img");
            return [ div instanceof HTMLDivElement, image instanceof HTMLImageElement, div.ownerDocument === document ];
        });
        assert.deepEqual(made, [ true, true, true ]);
    });
});

test("on the download-exempt site script-made blob anchors are still saved", async () => {
    const { page, context, calls, settle } = await openPage(browser, `http://${exemptHost}:${server.port}/anchors`);
    await clickMadeAnchor(page, { blob : [ 1, 2, 3 ], download : "a.bin" });
    await waitForCalls(calls, (seen) => seen.length === 1);
    await settle();
    assert.deepEqual(await normalised(page, calls), [ saved("a.bin", [ 1, 2, 3 ]) ]);
    await context.close();
});
