// Runs the steps the test addresses to this document's load at /step and reports each outcome as
// "step-ID"; reports "ready" once the program's own DOMContentLoaded handlers have run.

const testLoad = Math.random().toString(36).slice(2) + Date.now().toString(36);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const settle = (promise) => promise.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));

// Settles within a few seconds even when the load is cancelled and its promise never settles.
function report(name, value) {
    const sent = fetch("/report", { method: "POST", cache: "no-store", keepalive: true,
        body: JSON.stringify({ name, value: value === undefined ? null : value }) }).catch(() => {});
    return Promise.race([sent, sleep(4000)]);
}

async function until(test, timeout) {
    const deadline = performance.now() + timeout;
    for (;;) {
        if (await test())
            return true;
        if (performance.now() > deadline)
            return false;
        await sleep(50);
    }
}

// Every toast box the page is shown, as it looked when it came and when it went. The boxes last a few
// seconds only, so they are recorded as they come rather than looked for later.
const toasts = [];
function watchToasts() {
    new MutationObserver((changes) => {
        for (const change of changes) {
            for (const node of change.addedNodes) {
                if (!(node instanceof HTMLDivElement) || node.id === "vexa-top-dom")
                    continue;
                const look = getComputedStyle(node);
                toasts.push({ node, text: node.textContent, html: node.innerHTML, added: performance.now(),
                    removed: null, look: { position: look.position, bottom: look.bottom, right: look.right,
                        zIndex: look.zIndex, height: look.height, lineHeight: look.lineHeight, color: look.color,
                        background: look.backgroundColor, fontSize: look.fontSize, opacity: look.opacity } });
            }
            for (const node of change.removedNodes) {
                const toast = toasts.find((t) => t.node === node && t.removed === null);
                if (toast)
                    toast.removed = performance.now();
            }
        }
    }).observe(document.body, { childList: true });
}

function toastTexts(from) {
    return toasts.slice(from).map((t) => t.text);
}

// A step is taken once it is acknowledged: the page may lose the answer that carried it (a navigation
// that turns into a download cancels the page's loads, and some of them then never settle), and the
// site then offers it again.
const startedSteps = new Set();
async function runSteps() {
    for (;;) {
        let step = null;
        const abort = new AbortController();
        const timer = setTimeout(() => abort.abort(), 4000);
        try {
            const answer = await fetch("/step?load=" + testLoad, { cache: "no-store", signal: abort.signal });
            step = await answer.json();
            if (step) {
                await fetch("/step-taken?id=" + step.id, { method: "POST", cache: "no-store",
                    signal: abort.signal });
            }
        } catch (error) {
            await sleep(200);
            continue;
        } finally {
            clearTimeout(timer);
        }
        if (!step || startedSteps.has(step.id))
            continue;
        startedSteps.add(step.id);
        let outcome;
        try {
            outcome = { value: await steps[step.name](...step.args) };
        } catch (error) {
            outcome = { error: String(error) };
        }
        await report("step-" + step.id, outcome);
    }
}

// Registered by a script of the page, so it runs after the program's own listeners.
document.addEventListener("DOMContentLoaded", () => {
    watchToasts();
    report("ready", { load: testLoad, address: location.href, host: typeof window.moxvaleHost,
        zoom: document.documentElement.style.zoom, stored: localStorage.getItem("htmlZoom") });
    runSteps();
});
