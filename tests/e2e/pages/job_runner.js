// Runs the jobs the test hands out at /job, each once, and posts their results as the report "job".
// Needs report_helpers.js.

// The notices the program shows in the page, as their texts come.
const toasts = [];
document.addEventListener("DOMContentLoaded", () => {
    new MutationObserver((changes) => {
        for (const change of changes) {
            for (const node of change.addedNodes) {
                if (node instanceof HTMLDivElement && node.id !== "vexa-top-dom")
                    toasts.push(node.textContent);
            }
        }
    }).observe(document.body, { childList: true });
});

// Calls a command and gives its outcome with the notices it showed: a download shows two.
async function call(command, args) {
    const before = toasts.length;
    const outcome = await settle(window.moxvaleHost.invoke(command, args));
    for (let waited = 0; toasts.length - before < 2 && waited < 5000; waited += 50)
        await sleep(50);
    return { outcome, toasts: toasts.slice(before) };
}

async function runJobs() {
    let last = Number(sessionStorage.getItem("hostileLastJob") || 0);
    report("ready", { address: location.href, host: typeof window.moxvaleHost });
    for (;;) {
        let job = null;
        try {
            job = await fetch("/job", { cache: "no-store" }).then((answer) => answer.json());
        } catch (error) {
        }
        if (job && job.id > last) {
            last = job.id;
            sessionStorage.setItem("hostileLastJob", String(last));
            let result;
            try {
                result = await new AsyncFunction("host", "settle", "sleep", job.source)(window.moxvaleHost, settle, sleep);
            } catch (error) {
                result = { thrown: String(error) };
            }
            // Not awaited: the report is a keepalive request, and when the job has started a
            // navigation of the page (one that turns into a download leaves the page running) WebKit
            // still delivers the request but may never settle its promise, which would stop the runner.
            report("job", { id: job.id, result: result === undefined ? null : result });
        }
        await sleep(100);
    }
}
document.addEventListener("DOMContentLoaded", () => runJobs());
