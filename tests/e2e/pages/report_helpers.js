// What every page of the hostile-input tests has: report(name, value) posts {name, value} to the
// test site; settle() turns a promise into {resolved} or {rejected}; sleep(ms).
const settle = (promise) => promise.then((value) => ({ resolved: value }), (error) => ({ rejected: error }));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;

function report(name, value) {
    return fetch("/report", { method: "POST", cache: "no-store", keepalive: true,
        body: JSON.stringify({ name, value: value === undefined ? null : value }) }).catch(() => {});
}
