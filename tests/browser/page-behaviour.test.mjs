import assert from "node:assert/strict";
import {after, before, describe, test} from "node:test";

import {launchBrowser, openPage, startServer, windowConfig} from "./harness.mjs";

let browser;
let server;
let origin;

before(async () => {
    browser = await launchBrowser();
    server = await startServer();
    origin = `http://127.0.0.1:${server.port}`;
    server.serve("/tall", `<!doctype html><html><head><title>tall</title></head><body>
        <div style="height: 5000px">tall</div></body></html>`);
    server.serve("/own-strip", `<!doctype html><html><head><title>own strip</title></head><body>
        <div id="vexa-top-dom" style="height: 30px">the page's own</div><p>content</p></body></html>`);
    // Records what the page's own key listeners see.
    server.serve("/listeners", `<!doctype html><html><head><title>listeners</title><script>
        window.seen = [];
        document.addEventListener("DOMContentLoaded", () => {
            document.getElementById("field").addEventListener("keydown", (event) => window.seen.push(event.keyCode));
            document.body.addEventListener("keydown", (event) => window.seen.push("body " + event.keyCode));
        });
        </script></head><body><input id="field"></body></html>`);
});

after(async () => {
    await browser?.close();
    await server?.close();
});

const zoomState = (page) => page.evaluate(() => ({
    style : document.documentElement.style.zoom,
    stored : localStorage.getItem("htmlZoom"),
}));

describe("the drag strip", () => {
    // With the title-bar sheet the strip is a 20 px band at the top, so real mouse input can reach it.
    const stripPage = (options = {}) => openPage(browser, `${origin}/tall`,
        { platform : "MacIntel", config : windowConfig({ hide_title_bar : true }), ...options });

    test("a primary press starts a drag and cancels the press; a press with another button held does not", async () => {
        const { page, context, calls, settle } = await stripPage();
        await page.evaluate(() => {
            window.pressPrevented = [];
            document.addEventListener("mousedown", (event) => window.pressPrevented.push(event.defaultPrevented));
        });
        await page.mouse.move(300, 10);
        await page.mouse.down();
        await page.mouse.up();
        await settle();
        assert.deepEqual(calls, [ { op : "startDragging" } ]);

        calls.length = 0;
        await page.mouse.move(400, 10);
        await page.mouse.down({ button : "right" });
        await page.mouse.down({ button : "left" });
        await page.mouse.up({ button : "left" });
        await page.mouse.up({ button : "right" });
        await settle();
        assert.deepEqual(calls, []);
        assert.deepEqual(await page.evaluate(() => window.pressPrevented), [ true, true, true ]);
        await context.close();
    });

    for (const fullscreen of [false, true]) {
        test(`a double click drags once and toggles full screen (was ${fullscreen})`, async () => {
            const { page, context, calls, settle } = await stripPage({ fullscreen });
            await page.mouse.dblclick(300, 10);
            await settle();
            assert.deepEqual(calls,
                [ { op : "startDragging" }, { op : "isFullscreen" }, { op : "setFullscreen", on : !fullscreen } ]);
            await context.close();
        });
    }

    test("a touch on the strip starts a drag", async () => {
        const { page, context, calls, settle } = await stripPage();
        await page.evaluate(() => document.getElementById("vexa-top-dom").dispatchEvent(new Event("touchstart")));
        await settle();
        assert.deepEqual(calls, [ { op : "startDragging" } ]);
        await context.close();
    });

    test("a page that holds the element gets no second one, and the listeners go onto its own", async () => {
        const { page, context, calls, settle } = await openPage(browser, `${origin}/own-strip`);
        assert.equal(await page.evaluate(() => document.querySelectorAll("#vexa-top-dom").length), 1);
        await page.mouse.click(100, 15);
        await settle();
        assert.deepEqual(calls, [ { op : "startDragging" } ]);
        await context.close();
    });

    test("a new strip is appended at the end of the body", async () => {
        const { page, context } = await openPage(browser, `${origin}/tall`);
        assert.equal(await page.evaluate(() => document.body.lastElementChild.id), "vexa-top-dom");
        await context.close();
    });

    test("refused window operations leave the strip working", async () => {
        const { page, context, calls, settle } = await stripPage({ refuse : true });
        await page.mouse.dblclick(300, 10);
        await page.mouse.click(300, 10);
        await settle();
        // The query is refused, so no toggle follows; the next press still drags.
        assert.deepEqual(calls.map((call) => call.op), [ "startDragging", "isFullscreen", "startDragging" ]);
        await context.close();
    });
});

describe("keys during input-method composition", () => {
    const cases = [
        { keyCode : 229, reaches : false },
        { keyCode : 13, reaches : true },
        { keyCode : 65, reaches : true },
    ];
    for (const { keyCode, reaches } of cases) {
        test(`keyCode ${keyCode} ${reaches ? "reaches" : "never reaches"} the site's listeners`, async () => {
            const { page, context } = await openPage(browser, `${origin}/listeners`);
            const prevented = await page.evaluate((keyCode) => {
                const event = new KeyboardEvent("keydown", { keyCode, bubbles : true, cancelable : true });
                document.getElementById("field").dispatchEvent(event);
                return event.defaultPrevented;
            }, keyCode);
            assert.deepEqual(await page.evaluate(() => window.seen), reaches ? [ keyCode, `body ${keyCode}` ] : []);
            // The composition itself goes on.
            assert.equal(prevented, false);
            await context.close();
        });
    }
});

test("without the page-side shell API the page is left as it is", async () => {
    const { page, context, calls, settle } = await openPage(browser, `${origin}/listeners`, { host : false });
    server.serve(
        "/links-absent", `<!doctype html><html><body><a id="file" href="/report.pdf">report</a></body></html>`);
    const state = await page.evaluate(() => ({
        strip : document.getElementById("vexa-top-dom") !== null,
        cache : window.blobToUrlCaches !== undefined,
        toast : typeof window.vexaToast,
    }));
    assert.deepEqual(state, { strip : false, cache : false, toast : "function" });
    await page.keyboard.press("Control+Equal");
    assert.equal((await zoomState(page)).stored, null);
    await page.evaluate(() => {
        window.seen = [];
        document.getElementById("field").dispatchEvent(new KeyboardEvent("keydown", { keyCode : 229, bubbles : true }));
    });
    assert.deepEqual(await page.evaluate(() => window.seen), [ 229, "body 229" ]);
    await page.goto(`${origin}/links-absent`);
    await Promise.all([ page.waitForURL(`${origin}/report.pdf`), page.click("#file") ]);
    await settle();
    assert.deepEqual(calls, []);
    await context.close();
});
