import assert from "node:assert/strict";
import {after, before, test} from "node:test";

import {launchBrowser, openPage, startServer} from "./harness.mjs";

const styleText = "max-width:60%;min-width: 80px;padding:0 12px;height: 32px;color: rgb(255, 255, 255);" +
    "line-height: 32px;text-align: center;border-radius: 8px;position: fixed; bottom:24px;right: 28px;" +
    "z-index: 999999;background: rgba(0, 0, 0,.8);font-size: 13px;";

let browser;
let server;
let origin;

before(async () => {
    browser = await launchBrowser();
    server = await startServer();
    origin = `http://127.0.0.1:${server.port}`;
    // The inline script runs before DOMContentLoaded, when the toast function does not exist yet.
    server.serve("/early", `<!doctype html><html><head><script>
        try { vexaToast("too early"); } catch (error) { window.earlyError = error.name; }
        </script></head><body><p>early</p></body></html>`);
});

after(async () => {
    await browser?.close();
    await server?.close();
});

// Opens a page with the fake clock stopped, so that only the test moves time on.
async function pausedPage(path = "/toast")
{
    const opened = await openPage(browser, origin + path, { clock : true });
    // Far enough ahead that the page can never have passed it, however slow the machine.
    await opened.page.clock.pauseAt(3600 * 1000);
    return opened;
}

// The toast boxes in the body, in body order, with what a test looks at.
function toasts(page)
{
    return page.evaluate(() => [...document.body.children]
                                   .filter((element) => element.tagName === "DIV" && element.id !== "vexa-top-dom")
                                   .map((element) => ({
                                       html : element.innerHTML,
                                       opacity : element.style.opacity,
                                       transition : element.style.transition,
                                   })));
}

test("a toast shows 3 s, fades for 0.5 s and is removed; a second one 1 s later lies over it", async () => {
    const { page, context } = await pausedPage();
    await page.evaluate(() => vexaToast("first"));
    await page.clock.runFor(1000);
    await page.evaluate(() => vexaToast("second"));

    const timeline = [
        // time since the first call, then the boxes shown (later ones in front)
        [ 2999, [ [ "first", "" ], [ "second", "" ] ] ],
        [ 3000, [ [ "first", "0" ], [ "second", "" ] ] ],
        [ 3499, [ [ "first", "0" ], [ "second", "" ] ] ],
        [ 3500, [ [ "second", "" ] ] ],
        [ 4000, [ [ "second", "0" ] ] ],
        [ 4499, [ [ "second", "0" ] ] ],
        [ 4500, [] ],
    ];
    let now = 1000;
    for (const [at, expected] of timeline) {
        await page.clock.runFor(at - now);
        now = at;
        const shown = await toasts(page);
        assert.deepEqual(shown.map(({ html, opacity }) => [html, opacity]), expected, `at ${at} ms`);
        for (const toast of shown.filter(({ opacity }) => opacity === "0"))
            assert.equal(toast.transition, "transform 0.5s ease-in, opacity 0.5s ease-in");
    }
    await context.close();
});

test("the box has the fixed style text and holds the message as markup", async () => {
    const { page, context } = await pausedPage();
    const cases = [
        { msg : "<b>Saved</b> to downloads", html : "<b>Saved</b> to downloads", text : "Saved to downloads" },
        { msg : "Tom &amp; Jerry &#x263A;", html : "Tom &amp; Jerry \u263a", text : "Tom & Jerry \u263a" },
        { msg : "", html : "", text : "" },
    ];
    for (const { msg, html, text } of cases) {
        const box = await page.evaluate(([ msg, styleText ]) => {
            vexaToast(msg);
            const toast = document.body.lastElementChild;
            const expected = document.createElement("span");
            expected.style.cssText = styleText;
            const rect = toast.getBoundingClientRect();
            return {
                html : toast.innerHTML,
                text : toast.textContent,
                sameStyle : toast.style.cssText === expected.style.cssText,
                fromRight : document.documentElement.clientWidth - rect.right,
                fromBottom : document.documentElement.clientHeight - rect.bottom,
                height : rect.height,
                width : rect.width,
            };
        }, [ msg, styleText ]);
        assert.deepEqual([ box.html, box.text, box.sameStyle ], [ html, text, true ], `message ${JSON.stringify(msg)}`);
        assert.deepEqual([ box.fromRight, box.fromBottom, box.height ], [ 28, 24, 32 ]);
        if (msg === "")
            assert.equal(box.width, 80 + 2 * 12, "an empty message keeps the minimum width");
    }
    await context.close();
});

test("a long message wraps below the box, which keeps its 32 px height", async () => {
    const { page, context } = await pausedPage();
    const box = await page.evaluate(() => {
        vexaToast("word ".repeat(400));
        const toast = document.body.lastElementChild;
        return {
            height : toast.offsetHeight,
            scrollHeight : toast.scrollHeight,
            width : toast.offsetWidth,
            limit : window.innerWidth * 0.6 + 24
        };
    });
    assert.equal(box.height, 32);
    assert.ok(box.scrollHeight > 32, "the further lines run below the box");
    assert.ok(box.width <= box.limit + 1, `width ${box.width} within 60 % of the viewport`);
    await context.close();
});

test("a call before DOMContentLoaded finds no toast function and leaves nothing behind", async () => {
    const { page, context } = await pausedPage("/early");
    assert.equal(await page.evaluate(() => window.earlyError), "ReferenceError");
    assert.deepEqual(await toasts(page), []);
    // The page's own toast function exists from DOMContentLoaded on.
    assert.equal(await page.evaluate(() => typeof window.vexaToast), "function");
    await context.close();
});
