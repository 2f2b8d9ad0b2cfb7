import assert from "node:assert/strict";
import {after, before, describe, test} from "node:test";

import {launchBrowser, macUserAgent, openPage, startServer, windowConfig} from "./harness.mjs";

let browser;
let server;
let origin;

before(async () => {
    browser = await launchBrowser();
    server = await startServer();
    origin = `http://127.0.0.1:${server.port}`;
    server.serve("/tall", `<!doctype html><html><head><title>tall</title></head><body>
        <input id="field"><div style="height: 5000px">tall</div></body></html>`);
    // Records what the page's own listeners see, and the zoom at the page's own DOMContentLoaded listener,
    // which runs after the page script's.
    server.serve("/listeners", `<!doctype html><html><head><title>listeners</title><script>
        window.seen = [];
        document.addEventListener("DOMContentLoaded", () => {
            window.zoomAtLoad = document.documentElement.style.zoom;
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

describe("zoom steps and bounds", () => {
    const cases = [
        { stored : null, steps : Array(10).fill("zoomIn"), zoom : "200%" },
        { stored : null, steps : Array(11).fill("zoomIn"), zoom : "200%" },
        { stored : null, steps : [ "zoomIn" ], zoom : "110%" },
        { stored : null, steps : Array(7).fill("zoomOut"), zoom : "30%" },
        { stored : null, steps : Array(8).fill("zoomOut"), zoom : "30%" },
        { stored : "", steps : [ "zoomOut" ], zoom : "90%" },
        { stored : "250%", steps : [ "zoomIn" ], zoom : "200%" },
        { stored : "20%", steps : [ "zoomOut" ], zoom : "30%" },
        { stored : "20%", steps : [ "zoomIn" ], zoom : "30%" },
        { stored : "105%", steps : [ "zoomIn" ], zoom : "115%" },
        { stored : "150", steps : [ "zoomIn" ], zoom : "160%" },
        { stored : "150%", steps : [ "zoomOut", "zoomOut", "zoomIn" ], zoom : "140%" },
        // A text the site put under the key, without a number to start from, counts as no zoom.
        { stored : "large", steps : [ "zoomIn" ], zoom : "110%" },
        { stored : "150%", steps : [ "setZoom100" ], zoom : "100%" },
    ];
    let opened;
    before(async () => { opened = await openPage(browser, `${origin}/tall`); });
    after(async () => { await opened.context.close(); });
    for (const { stored, steps, zoom } of cases) {
        test(`${stored ?? "nothing"} stored, ${steps.length} x ${steps[0]}`, async () => {
            const { page } = opened;
            await page.evaluate(([ stored, steps ]) => {
                if (stored === null)
                    localStorage.removeItem("htmlZoom");
                else
                    localStorage.setItem("htmlZoom", stored);
                // The zoom functions are page globals, as a site's own scripts see them.
                for (const step of steps)
                    step === "setZoom100" ? setZoom("100%") : window[step]();
            }, [ stored, steps ]);
            assert.deepEqual(await zoomState(page), { style : zoom, stored : zoom });
        });
    }
});

test("a stored zoom is applied to the next page of the site at DOMContentLoaded, and steps go on from it", async () => {
    const { page, context } = await openPage(browser, `${origin}/listeners`);
    assert.equal(await page.evaluate(() => window.zoomAtLoad), "");
    await page.evaluate(() => localStorage.setItem("htmlZoom", "150%"));
    await page.goto(`${origin}/tall`);
    await page.goto(`${origin}/listeners`);
    assert.equal(await page.evaluate(() => window.zoomAtLoad), "150%");
    await page.keyboard.press("Control+Equal");
    assert.deepEqual(await zoomState(page), { style : "160%", stored : "160%" });
    await context.close();
});

test("when local storage is closed to the page, the default zoom is logged and the rest still applies", async () => {
    const messages = [];
    const { page, context } = await openPage(browser, `${origin}/listeners`, {
        before : [ `Object.defineProperty(window, "localStorage", {
            get() { throw new DOMException("storage is closed", "SecurityError"); } });` ],
    });
    page.on("console", (message) => messages.push(message.text()));
    await page.reload();
    assert.ok(messages.some((text) => text.includes("storage is closed")), JSON.stringify(messages));
    // The input-method fix comes after the default zoom in the handler.
    await page.evaluate(() => document.getElementById("field").dispatchEvent(
                            new KeyboardEvent("keydown", { keyCode : 229, bubbles : true })));
    assert.deepEqual(await page.evaluate(() => window.seen), []);
    await context.close();
});

describe("keyboard shortcuts with the configured user agent (Ctrl)", () => {
    let opened;
    before(async () => { opened = await openPage(browser, `${origin}/tall`); });
    after(async () => { await opened.context.close(); });
    const zoomCases = [
        { keys : "Control+Equal", zoom : "110%" },
        { keys : "Control+Shift+Equal", zoom : "110%" },
        { keys : "Control+Minus", zoom : "90%" },
        { keys : "Control+Digit0", zoom : "100%", stored : "150%" },
        { keys : "Control+Shift+Digit0", zoom : null },
        { keys : "Control+Alt+Equal", zoom : "110%" },
        { keys : "Meta+Equal", zoom : null },
        { keys : "Equal", zoom : null },
    ];
    for (const { keys, zoom, stored } of zoomCases) {
        test(`${keys} ${zoom === null ? "does nothing" : `gives ${zoom}`}`, async () => {
            const { page } = opened;
            await page.evaluate((stored) => {
                localStorage.removeItem("htmlZoom");
                if (stored)
                    localStorage.setItem("htmlZoom", stored);
                document.documentElement.style.zoom = "";
            }, stored);
            await page.keyboard.press(keys);
            const state = await zoomState(page);
            assert.equal(state.stored, zoom ?? stored ?? null);
        });
    }

    test("Ctrl+ArrowDown scrolls to the bottom of the body, Ctrl+ArrowUp to the top", async () => {
        const { page } = opened;
        await page.evaluate(() => window.scrollTo(0, 1000));
        await page.keyboard.press("Control+ArrowDown");
        await page.waitForFunction(() => window.scrollY + window.innerHeight >= document.body.scrollHeight - 1);
        await page.keyboard.press("Control+ArrowUp");
        await page.waitForFunction(() => window.scrollY === 0);
    });

    test("the action comes on the release of the key and cancels the release", async () => {
        const { page } = opened;
        await page.evaluate(() => {
            localStorage.removeItem("htmlZoom");
            window.released = [];
            document.addEventListener(
                "keyup", (event) => window.released.push(event.defaultPrevented), { once : true });
        });
        await page.keyboard.down("Control");
        await page.keyboard.down("Equal");
        assert.equal(await page.evaluate(() => localStorage.getItem("htmlZoom")), null);
        await page.keyboard.up("Equal");
        await page.keyboard.up("Control");
        assert.equal(await page.evaluate(() => localStorage.getItem("htmlZoom")), "110%");
        assert.deepEqual(await page.evaluate(() => window.released), [ true ]);
    });
});

test("Ctrl+R reloads, Ctrl+[ goes back and Ctrl+] goes forward", async () => {
    const { page, context } = await openPage(browser, `${origin}/tall?first`);
    await page.goto(`${origin}/tall?second`);
    await page.evaluate(() => { window.marker = "before reload"; });
    await Promise.all([ page.waitForEvent("load"), page.keyboard.press("Control+KeyR") ]);
    assert.equal(await page.evaluate(() => window.marker), undefined);
    await Promise.all([ page.waitForURL(`${origin}/tall?first`), page.keyboard.press("Control+BracketLeft") ]);
    await Promise.all([ page.waitForURL(`${origin}/tall?second`), page.keyboard.press("Control+BracketRight") ]);
    // The key value is compared with its letter case: Shift makes "R", which is no shortcut.
    await page.evaluate(() => { window.marker = "kept"; });
    await page.keyboard.press("Control+Shift+KeyR");
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    assert.equal(await page.evaluate(() => window.marker), "kept");
    await context.close();
});

describe("which pages get shortcuts", () => {
    const cases = [
        {
            name : "disabled_web_shortcuts true",
            config : windowConfig({ disabled_web_shortcuts : true }),
            acts : false
        },
        {
            name : "disabled_web_shortcuts false",
            config : windowConfig({ disabled_web_shortcuts : false }),
            acts : true
        },
        {
            name : "disabled_web_shortcuts missing",
            config : windowConfig({ disabled_web_shortcuts : undefined }),
            acts : true
        },
        {
            name : "disabled_web_shortcuts the text true",
            config : windowConfig({ disabled_web_shortcuts : "true" }),
            acts : true
        },
        { name : "disabled_web_shortcuts 1", config : windowConfig({ disabled_web_shortcuts : 1 }), acts : true },
        { name : "no vexaConfig", config : null, acts : true },
        { name : "a user agent naming neither system", userAgent : "Mozilla/5.0 (PlayStation; Orbis)", acts : false },
        { name : "a Mac user agent with Ctrl", userAgent : macUserAgent, acts : false },
        { name : "a Mac user agent with Meta", userAgent : macUserAgent, keys : "Meta+Equal", acts : true },
        // A user agent that names both systems runs the action once for each modifier held.
        {
            name : "both systems, Ctrl and Meta",
            userAgent : "Mozilla/5.0 (X11; Linux x86_64; Macintosh)",
            keys : "Control+Meta+Equal",
            acts : true,
            zoom : "120%"
        },
        { name : "both systems, Ctrl alone", userAgent : "Mozilla/5.0 (X11; Linux x86_64; Macintosh)", acts : true },
    ];
    for (const { name, config, userAgent, keys, acts, zoom } of cases) {
        test(name, async () => {
            const { page, context } = await openPage(browser, `${origin}/tall`, { config, userAgent });
            await page.keyboard.press(keys ?? "Control+Equal");
            assert.equal((await zoomState(page)).stored, acts ? zoom ?? "110%" : null);
            await context.close();
        });
    }
});
