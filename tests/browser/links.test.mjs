import assert from "node:assert/strict";
import {after, before, describe, test} from "node:test";

import {exemptHost, launchBrowser, openPage, otherHost, outsideLinkHost, startServer} from "./harness.mjs";

let browser;
let server;
let secondServer;
let port;

// A page whose own listener, last in line, notes whether the scripts cancelled the click and then cancels it
// itself, so that one page serves a whole table of clicks.
const linksPage = `<!doctype html><html><head><title>links</title><script>
    window.addEventListener("click", (event) => {
        window.lastClickPrevented = event.defaultPrevented;
        event.preventDefault();
    });
    </script></head><body><div id="box"></div></body></html>`;

before(async () => {
    browser = await launchBrowser();
    server = await startServer();
    secondServer = await startServer();
    port = server.port;
    server.serve("/links/page", linksPage);
    server.serve("/links/plain", `<!doctype html><html><body>
        <a id="same" href="/landing" target="_blank">same host, new window</a>
        <a id="other" href="http://${otherHost}:${server.port}/landing">another host</a></body></html>`);
});

after(async () => {
    await browser?.close();
    await server?.close();
    await secondServer?.close();
});

const download = (url, filename) => ({ op : "invoke", command : "download_file", params : { url, filename } });
const browserOpen = (url) => ({ op : "openInBrowser", url });

// Puts the link into the page through markup (so the anchor watch does not see it), clicks it for real and
// returns the host calls, whether the scripts cancelled the click, and the link's target afterwards.
async function clickLink(opened, { html, modifiers = [], click = "#l" })
{
    const { page, calls, settle } = opened;
    calls.length = 0;
    await page.evaluate((html) => { document.getElementById("box").innerHTML = html; }, html);
    await page.click(click, { modifiers });
    await settle();
    const { prevented, target } = await page.evaluate(() => ({
        prevented : window.lastClickPrevented,
        target : document.querySelector("#box a").getAttribute("target"),
    }));
    const seen = calls.map(
        (call) => call.op === "invoke" ? { op : call.op, command : call.command, params : call.args.params } : call);
    return { calls : seen, prevented, target };
}

function linkTable(name, host, cases)
{
    describe(name, () => {
        let opened;
        before(async () => { opened = await openPage(browser, `http://${host}:${port}/links/page`); });
        after(async () => { await opened.context.close(); });
        // Rows read their addresses only when they run: the ports are known once the servers are up.
        for (const row of cases) {
            test(row.label, async () => {
                const result = await clickLink(opened, row);
                assert.deepEqual(result.calls, row.calls);
                // A download or a hand-over to the browser cancels the click; otherwise it takes its course.
                assert.equal(result.prevented, row.calls.length > 0);
                assert.equal(result.target, row.target ?? "_self");
            });
        }
    });
}

const here = () => `http://127.0.0.1:${port}`;
const elsewhere = () => `http://${otherHost}:${port}`;

linkTable("link clicks on an ordinary site", "127.0.0.1", [
    { label : "a plain link stays in the window", html : `<a id="l" href="/about">x</a>`, calls : [] },
    {
        label : "a .pdf link is a download",
        html : `<a id="l" href="/files/report.pdf">x</a>`,
        get calls() { return [ download(`${here()}/files/report.pdf`, "report.pdf") ]; }
    },
    {
        label : "the extension in any letter case",
        html : `<a id="l" href="/files/REPORT.PDF">x</a>`,
        get calls() { return [ download(`${here()}/files/REPORT.PDF`, "REPORT.PDF") ]; }
    },
    {
        label : "a query after the extension makes a page",
        html : `<a id="l" href="/files/report.pdf?page=2">x</a>`,
        calls : []
    },
    {
        label : "a fragment after the extension makes a page",
        html : `<a id="l" href="/files/report.pdf#p2">x</a>`,
        calls : []
    },
    {
        label : ".tar.gz by its last extension",
        html : `<a id="l" href="/files/backup.tar.gz">x</a>`,
        get calls() { return [ download(`${here()}/files/backup.tar.gz`, "backup.tar.gz") ]; }
    },
    { label : "a path ending in /pdf has no extension", html : `<a id="l" href="/files/pdf">x</a>`, calls : [] },
    {
        label : "file names keep percent-escapes",
        html : `<a id="l" href="/files/My%20File.pdf">x</a>`,
        get calls() { return [ download(`${here()}/files/My%20File.pdf`, "My%20File.pdf") ]; }
    },
    {
        label : "a relative address is sent absolute",
        html : `<a id="l" href="files/notes.txt">x</a>`,
        get calls() { return [ download(`${here()}/links/files/notes.txt`, "notes.txt") ]; }
    },
    {
        label : "an empty download attribute counts as absent",
        html : `<a id="l" href="/about" download="">x</a>`,
        calls : []
    },
    {
        label : "a download name makes any link a download under that name",
        html : `<a id="l" href="/about" download="saved.bin">x</a>`,
        get calls() { return [ download(`${here()}/about`, "saved.bin") ]; }
    },
    {
        label : "Ctrl-click on a folder address sends an empty file name",
        html : `<a id="l" href="/dir/">x</a>`,
        modifiers : [ "Control" ],
        get calls() { return [ download(`${here()}/dir/`, "") ]; }
    },
    {
        label : "Meta-click on a plain link is a download",
        html : `<a id="l" href="/about">x</a>`,
        modifiers : [ "Meta" ],
        get calls() { return [ download(`${here()}/about`, "about") ]; }
    },
    {
        label : "a click on an element inside the link",
        html : `<a href="/files/a.zip"><span id="l">x</span></a>`,
        get calls() { return [ download(`${here()}/files/a.zip`, "a.zip") ]; }
    },
    {
        label : "a plain link to another host stays in the window",
        get html() { return `<a id="l" href="${elsewhere()}/page">x</a>`; },
        calls : []
    },
    {
        label : "a file on another host is a download",
        get html() { return `<a id="l" href="${elsewhere()}/files/a.mkv">x</a>`; },
        get calls() { return [ download(`${elsewhere()}/files/a.mkv`, "a.mkv") ]; }
    },
    {
        label : "a link to another host that the page marked _blank goes to the browser",
        get html() { return `<a id="l" href="${elsewhere()}/page" target="_blank">x</a>`; },
        get calls() { return [ browserOpen(`${elsewhere()}/page`) ]; }
    },
    {
        label : "... marked _new",
        get html() { return `<a id="l" href="${elsewhere()}/page" target="_new">x</a>`; },
        get calls() { return [ browserOpen(`${elsewhere()}/page`) ]; }
    },
    {
        label : "... marked _BLANK",
        get html() { return `<a id="l" href="${elsewhere()}/page" target="_BLANK">x</a>`; },
        get calls() { return [ browserOpen(`${elsewhere()}/page`) ]; }
    },
    {
        label : "... marked _blank, with a listed extension and Ctrl",
        get html() { return `<a id="l" href="${elsewhere()}/a.pdf" target="_blank">x</a>`; },
        modifiers : [ "Control" ],
        get calls() { return [ browserOpen(`${elsewhere()}/a.pdf`) ]; }
    },
    {
        label : "a link to another host with a named target stays in the window",
        get html() { return `<a id="l" href="${elsewhere()}/page" target="help">x</a>`; },
        calls : []
    },
    {
        label : "a _blank link to the same host stays in the window",
        html : `<a id="l" href="/about" target="_blank">x</a>`,
        calls : []
    },
    {
        label : "a _blank mail link has no host to leave for",
        html : `<a id="l" href="mailto:a@example.com" target="_blank">x</a>`,
        calls : []
    },
    {
        label : "Ctrl-click on a blob address in markup",
        html : `<a id="l" href="blob:http://127.0.0.1/x">x</a>`,
        modifiers : [ "Control" ],
        calls : []
    },
    {
        label : "Ctrl-click on a data address in markup",
        html : `<a id="l" href="data:text/plain,hi">x</a>`,
        modifiers : [ "Control" ],
        calls : []
    },
    {
        label : "an anchor without an address is left alone",
        html : `<a id="l" target="_blank">x</a>`,
        calls : [],
        target : "_blank"
    },
]);

linkTable("link clicks on the download-exempt site", exemptHost, [
    { label : "a .pdf link stays in the window", html : `<a id="l" href="/files/report.pdf">x</a>`, calls : [] },
    {
        label : "Ctrl-click is no download",
        html : `<a id="l" href="/about">x</a>`,
        modifiers : [ "Control" ],
        calls : []
    },
    { label : "a download name is no download", html : `<a id="l" href="/about" download="a.bin">x</a>`, calls : [] },
    {
        label : "a _blank link to another host still goes to the browser",
        get html() { return `<a id="l" href="${elsewhere()}/page" target="_blank">x</a>`; },
        get calls() { return [ browserOpen(`${elsewhere()}/page`) ]; }
    },
]);

linkTable("link clicks on the outside-link site", outsideLinkHost, [
    {
        label : "a link to another host goes to the browser",
        get html() { return `<a id="l" href="${elsewhere()}/story">x</a>`; },
        get calls() { return [ browserOpen(`${elsewhere()}/story`) ]; }
    },
    {
        label : "... also when it ends in a listed extension",
        get html() { return `<a id="l" href="${elsewhere()}/paper.pdf">x</a>`; },
        get calls() { return [ browserOpen(`${elsewhere()}/paper.pdf`) ]; }
    },
    {
        label : "the same host name on another port is another host",
        get html() { return `<a id="l" href="http://${outsideLinkHost}:${secondServer.port}/item">x</a>`; },
        get calls() { return [ browserOpen(`http://${outsideLinkHost}:${secondServer.port}/item`) ]; }
    },
    {
        label : "an address without a host counts as another host",
        html : `<a id="l" href="mailto:a@example.com">x</a>`,
        calls : [ browserOpen("mailto:a@example.com") ]
    },
    {
        label : "a link to the same host goes on to the download test",
        html : `<a id="l" href="/files/a.pdf">x</a>`,
        get calls() { return [ download(`http://${outsideLinkHost}:${port}/files/a.pdf`, "a.pdf") ]; }
    },
    {
        label : "a plain link to the same host stays in the window",
        html : `<a id="l" href="/item?id=1">x</a>`,
        calls : []
    },
]);

test("a _blank link to another host acts the same on its second click", async () => {
    const opened = await openPage(browser, `${here()}/links/page`);
    const html = `<a id="l" href="${elsewhere()}/page" target="_blank">x</a>`;
    await opened.page.evaluate((html) => { document.getElementById("box").innerHTML = html; }, html);
    for (let click = 0; click < 2; click++) {
        opened.calls.length = 0;
        await opened.page.click("#l");
        await opened.settle();
        assert.deepEqual(opened.calls, [ browserOpen(`${elsewhere()}/page`) ], `click ${click + 1}`);
        assert.equal(await opened.page.getAttribute("#l", "target"), "_self");
    }
    await opened.context.close();
});

test("refused host calls leave the link handling working", async () => {
    const opened = await openPage(browser, `${here()}/links/page`, { refuse : true });
    for (let click = 0; click < 2; click++) {
        const result = await clickLink(opened, { html : `<a id="l" href="/files/report.pdf">x</a>` });
        assert.deepEqual(result.calls, [ download(`${here()}/files/report.pdf`, "report.pdf") ]);
        assert.equal(result.prevented, true);
    }
    await opened.context.close();
});

test("links that stay in the window load there, whatever target the page gave them", async () => {
    const { page, context, calls, settle } = await openPage(browser, `${here()}/links/plain`);
    await Promise.all([ page.waitForURL(`${here()}/landing`), page.click("#same") ]);
    assert.equal(context.pages().length, 1);
    await page.goBack();
    await Promise.all([ page.waitForURL(`${elsewhere()}/landing`), page.click("#other") ]);
    await settle();
    assert.deepEqual(calls, []);
    await context.close();
});

describe("page functions for addresses", () => {
    let opened;
    before(async () => { opened = await openPage(browser, `${here()}/links/page`); });
    after(async () => { await opened.context.close(); });

    test("every listed extension makes a download link, in any letter case", async () => {
        const extensions = [
            "3gp", "7z", "ai", "apk", "avi", "bmp", "csv", "dmg", "doc", "docx", "fla", "flv", "gif", "gz", "gzip",
            "ico", "iso", "indd", "jar", "jpeg", "jpg", "m3u8", "mov", "mp3", "mp4", "mpa", "mpg", "mpeg", "msi", "odt",
            "ogg", "ogv", "pdf", "png", "ppt", "pptx", "psd", "rar", "raw", "rss", "svg", "swf", "tar", "tif", "tiff",
            "ts", "txt", "wav", "webm", "webp", "wma", "wmv", "xls", "xlsx", "xml", "zip", "json", "yaml", "7zip", "mkv"
        ];
        assert.equal(extensions.length, 60);
        const missed = await opened.page.evaluate(
            (extensions) => extensions.filter((extension) => !isDownloadLink(`https://example.com/file.${extension}`)
                    || !isDownloadLink(`https://example.com/FILE.${extension.toUpperCase()}`)),
            extensions);
        assert.deepEqual(missed, []);
    });

    const downloadCases = [
        [ "https://example.com/a.pdf", true ],
        [ "https://example.com/a.pdf?x=1", false ],
        [ "https://example.com/a.pdf#top", false ],
        [ "https://example.com/?file=a.pdf", true ],
        [ "https://example.com/a.tar.gz", true ],
        [ "https://example.com/a.7zip", true ],
        [ "https://example.com/pdf", false ],
        [ "https://example.com/a.pdfx", false ],
        [ "https://example.com/a.yml", false ],
        [ "https://example.com/a.pdf/", false ],
        [ "https://example.com/a..zip", true ],
        [ "a.zip", true ],
        [ "", false ],
    ];
    test("isDownloadLink looks at the end of the whole address text", async () => {
        const results
            = await opened.page.evaluate((cases) => cases.map(([ url ]) => isDownloadLink(url)), downloadCases);
        assert.deepEqual(results, downloadCases.map(([, expected ]) => expected));
    });

    const filenameCases = [
        [ "https://example.com/a/b/My%20File.pdf", "My%20File.pdf" ],
        [ "https://example.com/dir/", "" ],
        [ "https://example.com", "" ],
        [ "https://example.com/a.pdf?name=b.pdf#c", "a.pdf" ],
        [ "https://example.com/a/b/../c.txt", "c.txt" ],
        [ "mailto:someone@example.com", "someone@example.com" ],
        [ "blob:https://example.com/3f2a-11", "3f2a-11" ],
        [ "data:text/plain,abc", "plain,abc" ],
    ];
    test("getFilenameFromUrl gives the last path segment as it stands", async () => {
        const results
            = await opened.page.evaluate((cases) => cases.map(([ url ]) => getFilenameFromUrl(url)), filenameCases);
        assert.deepEqual(results, filenameCases.map(([, expected ]) => expected));
    });

    test("getFilenameFromUrl throws for a text that is no absolute address", async () => {
        const errors = await opened.page.evaluate(() => ["/relative/a.pdf", "not an address"].map((url) => {
            try {
                return getFilenameFromUrl(url);
            } catch (error) {
                return error.name;
            }
        }));
        assert.deepEqual(errors, [ "TypeError", "TypeError" ]);
    });
});
