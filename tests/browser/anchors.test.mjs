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
        element.click();
        element.remove();
        return { url : element.href, prevented };
    }, anchor);
}

function binary(filename, content)
{
    return { op : "invoke", command : "download_file_by_binary", args : { params : { filename, binary : content } } };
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
            calls : () => [binary("report.csv", bytes)]
        },
        {
            label : "a cached blob without a download name is named by its identifier",
            anchor : { blob : bytes },
            calls : (url) => [binary(url.slice(url.lastIndexOf("/") + 1), bytes)]
        },
        {
            label : "a revoked blob address is still found and saved",
            anchor : { blob : [ 7, 8 ], revoke : true, download : "r" },
            calls : () => [binary("r", [ 7, 8 ])]
        },
        {
            label : "an empty blob gives an empty file",
            anchor : { blob : [], download : "empty.bin" },
            calls : () => [binary("empty.bin", [])]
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
            calls : () => [binary("d.bin", bytes)]
        },
        {
            label : "base64 marked in capitals",
            anchor : { href : "data:;BASE64,AAF/gP8=", download : "d.bin" },
            calls : () => [binary("d.bin", bytes)]
        },
        {
            label : "base64 with percent-escapes and a line break",
            anchor : { href : "data:;base64,%2B%2F8A%0AAA==", download : "d.bin" },
            calls : () => [binary("d.bin", [ 0xfb, 0xff, 0x00, 0x00 ])]
        },
        {
            label : "percent-encoded text keeps the commas of its payload",
            anchor : { href : "data:text/csv,a%2Cb,c%0A1,2", download : "t.csv" },
            calls : () => [binary("t.csv", utf8("a,b,c\n1,2"))]
        },
        {
            label : "text outside ASCII gives its UTF-8 bytes",
            anchor : { href : "data:text/plain;charset=utf-8,\u00e9 \u20ac", download : "u.txt" },
            calls : () => [binary("u.txt", utf8("\u00e9 \u20ac"))]
        },
        {
            label : "escapes of bytes that are no UTF-8",
            anchor : { href : "data:,%FF%00%fe", download : "b" },
            calls : () => [binary("b", [ 0xff, 0x00, 0xfe ])]
        },
        {
            label : "a percent sign that starts no escape stays",
            anchor : { href : "data:,100%zz%4", download : "p" },
            calls : () => [binary("p", utf8("100%zz%4"))]
        },
        {
            label : "the fragment is not part of the payload",
            anchor : { href : "data:text/plain,abc#part", download : "f" },
            calls : () => [binary("f", utf8("abc"))]
        },
        {
            label : "a data address without a download name",
            anchor : { href : "data:,hello" },
            calls : () => [binary(",hello", utf8("hello"))]
        },
        {
            label : "an empty payload gives an empty file",
            anchor : { href : "data:text/plain,", download : "e" },
            calls : () => [binary("e", [])]
        },
        {
            label : "spaces after base64 are set aside",
            anchor : { href : "data:;base64 ,WA", download : "s" },
            calls : () => [binary("s", [ 0x58 ])]
        },
        {
            label : "spaces after base64 in capitals, with a media type",
            anchor : { href : "data:text/plain;BASE64   ,WA==", download : "s" },
            calls : () => [binary("s", [ 0x58 ])]
        },
        {
            label : "a space between the semicolon and base64 makes the payload text",
            anchor : { href : "data:; base64,WA", download : "s" },
            calls : () => [binary("s", [ 0x57, 0x41 ])]
        },
        {
            label : "a media source has no bytes to send and keeps the click's default action",
            anchor : { mediaSource : true, download : "m" },
            calls : () => [],
            prevented : false
        },
        {
            label : "a payload marked base64 that is none sends nothing",
            anchor : { href : "data:;base64,@@@", download : "x" },
            calls : () => []
        },
        {
            label : "a data address without a comma sends nothing",
            anchor : { href : "data:text/plain", download : "x" },
            calls : () => []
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
    for (const { label, anchor, calls, prevented } of cases) {
        test(label, async () => {
            opened.calls.length = 0;
            const clicked = await clickMadeAnchor(opened.page, anchor);
            const expected = calls(clicked.url);
            // Blob reads finish on their own events, after the click.
            if (expected.length > 0)
                await waitForCalls(opened.calls, (seen) => seen.length >= expected.length);
            await opened.settle();
            assert.deepEqual(opened.calls, expected);
            // When the host saves the bytes, the web view must not save a second copy; otherwise the
            // click keeps its default action.
            const savedByHost = expected.some((call) => call.command === "download_file_by_binary");
            assert.equal(clicked.prevented, prevented ?? savedByHost);
        });
    }

    test("a cached file that is gone sends nothing and gets the click's default action back", async () => {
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
        await opened.settle();
        assert.deepEqual(opened.calls, []);
        // Cancelled while the bytes were expected, then given back once the read failed.
        assert.equal(clicked.prevented, true);
        assert.deepEqual(clicked.replays, [ { href : clicked.url, download : "gone.txt" } ]);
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
            element.download = "large.bin";
            element.addEventListener("click", (event) => event.preventDefault());
            element.click();
        }, size);
        await waitForCalls(opened.calls, (seen) => seen.length === 1);
        const sent = opened.calls[0].args.params.binary;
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
    assert.deepEqual(calls, [ binary("a.bin", [ 1, 2, 3 ]) ]);
    await context.close();
});
