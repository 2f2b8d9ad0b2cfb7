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
    server.serve("/style", `<!doctype html><html><head><title>style</title><style id="own">p { color: red; }</style>
        </head><body><div class="adsbygoogle" id="ad">ad</div>
        <div id="inner" style="width: 200px; height: 100px; overflow: scroll"><div style="height: 400px"></div></div>
        <div style="height: 3000px"></div></body></html>`);
});

after(async () => {
    await browser?.close();
    await server?.close();
});

// Reads the added style elements: their place in the head and the rules the engine kept from each sheet, with
// the declarations of each rule and whether it hides, fades or lays out.
async function addedSheets(page)
{
    return await page.evaluate(() => {
        const describe = (rule) => {
            if (rule instanceof CSSMediaRule)
                return { media : rule.conditionText, rules : [...rule.cssRules ].map(describe) };
            const style = rule.style;
            const hides = style.display === "none" || style.visibility === "hidden";
            return {
                selector : rule.selectorText,
                text : style.cssText,
                declarations : Object.fromEntries([...style ].map((name) => [name, style.getPropertyValue(name)])),
                kind : hides               ? "hide"
                    : style.opacity !== "" ? "opacity"
                                           : "layout",
            };
        };
        return {
            headOrder : [...document.head.children ].map((element) => element.id || element.tagName.toLowerCase()),
            sheets : [...document.head.querySelectorAll("style:not(#own)") ].map((element) => ({
                text : element.textContent,
                top : [...element.sheet.cssRules ].map(describe),
                isLast : element === document.head.lastElementChild,
            })),
        };
    });
}

// The declarations of one rule as written in the sheet's text, before the engine merges repeated properties.
function declarationsOf(text, selector)
{
    const start = text.indexOf(`\n${selector} {`);
    assert.notEqual(start, -1, `no rule for ${selector}`);
    const body = text.slice(text.indexOf("{", start) + 1, text.indexOf("}", start));
    return body.split("\n").map((line) => line.trim()).filter((line) => line !== "");
}

describe("which sheets a page gets", () => {
    const cases = [
        {
            name : "Linux with hide_title_bar",
            platform : "Linux x86_64",
            config : { hide_title_bar : true },
            sheets : 1
        },
        { name : "Windows with hide_title_bar", platform : "Win32", config : { hide_title_bar : true }, sheets : 1 },
        { name : "Mac with hide_title_bar", platform : "MacIntel", config : { hide_title_bar : true }, sheets : 2 },
        {
            name : "Mac, lower-case platform text",
            platform : "macintel",
            config : { hide_title_bar : true },
            sheets : 2
        },
        { name : "Mac without hide_title_bar", platform : "MacIntel", config : { hide_title_bar : false }, sheets : 1 },
        {
            name : "Mac, hide_title_bar missing",
            platform : "MacIntel",
            config : { hide_title_bar : undefined },
            sheets : 1
        },
        { name : "Mac, no vexaConfig at all", platform : "MacIntel", config : null, sheets : 1 },
    ];
    for (const { name, platform, config, sheets } of cases) {
        test(name, async () => {
            const { page, context } = await openPage(
                browser, `${origin}/style`, { platform, config : config === null ? null : windowConfig(config) });
            const added = await addedSheets(page);
            assert.equal(added.sheets.length, sheets);
            // Both go behind what the head held, the second after the first.
            assert.deepEqual(added.headOrder, [ "title", "own", ...Array(sheets).fill("style") ]);
            assert.match(added.sheets[0].text, /html::-webkit-scrollbar/);
            if (sheets === 2)
                assert.match(added.sheets[1].text, /#vexa-top-dom/);
            await context.close();
        });
    }
});

test("the content sheet: scrollbar rule fourth, media blocks after the top-level rules but one", async () => {
    const { page, context } = await openPage(browser, `${origin}/style`);
    const [content] = (await addedSheets(page)).sheets;
    const top = content.top;
    assert.equal(top[3].selector, "html::-webkit-scrollbar");
    assert.equal(top[3].text, "display: none !important;");

    // Counting what the engine kept also catches a selector it cannot parse, which silently drops its rule.
    assert.deepEqual(top.slice(24).map((rule) => rule.media ?? "rule"), [
        "only screen and (min-width: 1000px)", "only screen and (min-width: 1265px)", "(min-width: 1280px)", "rule"
    ]);
    assert.equal(top.length, 28);
    assert.deepEqual(top.slice(24, 27).map((block) => block.rules.length), [ 15, 8, 1 ]);

    const siteRules = [
        ...top.filter((rule, index) => index !== 3 && rule.media === undefined),
        ...top.slice(24, 27).flatMap((block) => block.rules)
    ];
    const count = (kind) => siteRules.filter((rule) => rule.kind === kind).length;
    assert.deepEqual([ siteRules.length, count("hide"), count("opacity"), count("layout") ], [ 48, 13, 4, 31 ]);
    const fades = siteRules.filter((rule) => rule.kind === "opacity" && rule.declarations.opacity === "0");
    assert.deepEqual(
        fades.map((rule) => [rule.declarations["transition-property"], rule.declarations["transition-duration"]]),
        [ [ "opacity", "0.3s" ], [ "opacity", "0.5s" ] ]);
    await context.close();
});

test("the title-bar sheet: drag-strip rules as written, near the end, narrow block last", async () => {
    const { page, context } = await openPage(
        browser, `${origin}/style`, { platform : "MacIntel", config : windowConfig({ hide_title_bar : true }) });
    const [, topPadding] = (await addedSheets(page)).sheets;
    assert.equal(topPadding.isLast, true);
    assert.deepEqual(
        declarationsOf(topPadding.text, "#vexa-top-dom:active"), [ "cursor: grabbing;", "cursor: -webkit-grabbing;" ]);
    assert.deepEqual(declarationsOf(topPadding.text, "#vexa-top-dom"), [
        "position:fixed;", "background:transparent;", "top:0;", "width: 100%;", "height: 20px;", "cursor: grab;",
        "-webkit-app-region: drag;", "user-select: none;", "-webkit-user-select: none;", "z-index: 99999;"
    ]);

    const top = topPadding.top;
    const strip = top.findIndex((rule) => rule.selector === "#vexa-top-dom:active");
    assert.equal(top[strip + 1].selector, "#vexa-top-dom");
    // Near the end: three site rules and the narrow block follow the two.
    assert.deepEqual([ top.length, strip ], [ 26, 20 ]);
    assert.equal(top.at(-1).media, "(max-width: 767px)");
    assert.equal(top.at(-1).rules.length, 2);

    const siteRules = [
        ...top.filter((rule, index) => rule.media === undefined && index !== strip && index !== strip + 1),
        ...top.at(-1).rules
    ];
    const kindOf = ({ kind, declarations : d, selector }) => {
        if (kind === "hide")
            return "hide";
        if (d.height !== undefined)
            return "height";
        if (d["margin-left"] !== undefined || d["padding-left"] !== undefined)
            return "right";
        const offset = d["padding-top"] ?? d["margin-top"] ?? d.top;
        if (offset === "0px")
            return "no top padding";
        return parseFloat(offset) >= 10 && parseFloat(offset) <= 30 ? "down" : `unexpected ${selector}`;
    };
    const tally = {};
    for (const rule of siteRules)
        tally[kindOf(rule)] = (tally[kindOf(rule)] ?? 0) + 1;
    assert.deepEqual(tally, { down : 18, right : 2, hide : 2, height : 2, "no top padding" : 1 });
    const hidden = siteRules.filter((rule) => rule.kind === "hide").flatMap((rule) => rule.selector.split(","));
    assert.equal(hidden.length, 4);
    await context.close();
});

test("the drag strip takes no space without the title-bar sheet and is a 20 px band with it", async () => {
    const strip = async (options) => {
        const { page, context } = await openPage(browser, `${origin}/style`, options);
        const box = await page.evaluate(() => {
            const element = document.getElementById("vexa-top-dom");
            const style = getComputedStyle(element);
            return {
                height : element.offsetHeight,
                position : style.position,
                zIndex : style.zIndex,
                top : style.top,
                width : element.offsetWidth === document.documentElement.clientWidth,
                cursor : style.cursor
            };
        });
        await context.close();
        return box;
    };
    const linux = await strip({ config : windowConfig({ hide_title_bar : true }) });
    assert.deepEqual([ linux.height, linux.position ], [ 0, "static" ]);
    const mac = await strip({ platform : "MacIntel", config : windowConfig({ hide_title_bar : true }) });
    assert.deepEqual(
        mac, { height : 20, position : "fixed", zIndex : "99999", top : "0px", width : true, cursor : "grab" });
});

test("the page's scrollbar is gone while the page and inner boxes still scroll", async () => {
    const { page, context } = await openPage(browser, `${origin}/style`);
    const result = await page.evaluate(() => {
        const inner = document.getElementById("inner");
        window.scrollTo(0, 500);
        return {
            pageScrollbar : window.innerWidth - document.documentElement.clientWidth,
            innerScrollbar : inner.offsetWidth - inner.clientWidth,
            scrolled : window.scrollY,
        };
    });
    assert.equal(result.pageScrollbar, 0);
    assert.ok(result.innerScrollbar > 0, "inner boxes keep their scrollbars");
    assert.equal(result.scrolled, 500);
    await page.mouse.move(100, 300);
    await page.mouse.wheel(0, 400);
    await page.waitForFunction(() => window.scrollY > 500);
    await context.close();
});

test("plain class names of the tweaks apply on any site, and every new page gets the sheet once", async () => {
    const { page, context } = await openPage(browser, `${origin}/style`);
    const state = () => page.evaluate(() => ({
        ad : getComputedStyle(document.getElementById("ad")).display,
        sheets : document.head.querySelectorAll("style:not(#own)").length,
    }));
    assert.deepEqual(await state(), { ad : "none", sheets : 1 });
    await page.reload();
    assert.deepEqual(await state(), { ad : "none", sheets : 1 });
    await context.close();
});
