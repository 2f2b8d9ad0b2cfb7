// The in-page end of the host's command bridge. This script runs in the bridge's own script world,
// where the host's message handler lives: page scripts and frames cannot see that handler, and this
// script forwards only the calls that the top document itself posted from an origin that may call.
// Every other call gets its rejection here and never reaches the host.
//
// A call is a window message {channel, command, args} carrying one message port, on which the
// answer {success, json} goes back. It expects `bridgeOrigins`, the origins that may call, and
// `bridgeTexts`, the texts of the refusals it gives, declared by the host just before it.
(() => {
    "use strict";

    const channel = "moxvale-bridge";
    const origins = bridgeOrigins;
    const texts = bridgeTexts;
    const stringify = JSON.stringify;
    const handler = window.webkit.messageHandlers.moxvaleBridge;

    // The host's answer [success, answer as JSON text]. Anything else means that the call was
    // dropped unanswered, and the page's promise stays pending.
    function forward(reply, answer)
    {
        if (Array.isArray(reply) && reply.length === 2 && typeof reply[1] === "string")
            answer(reply[0] === true, reply[1]);
    }

    const failed = (answer) => (error) => answer(false, stringify(String(error && error.message ? error.message : error)));

    window.addEventListener(
        "message",
        (event) => {
            // Reading a message's data makes a copy of it in this world, so messages that cannot be
            // calls (the page's own, as a rule without a port) are let through without a look.
            if (event.ports.length !== 1)
                return;
            const data = event.data;
            if (data === null || typeof data !== "object" || data.channel !== channel)
                return;
            // The call is the bridge's alone: the page's own message listeners never see it.
            event.stopImmediatePropagation();
            const port = event.ports[0];
            const answer = (success, json) => {
                port.postMessage({ success, json });
                port.close();
            };
            if (event.source !== window) {
                // A frame inside the page: it cannot reach the page-side API, so this is a forged call.
                answer(false, stringify(texts.subFrameDenied + event.origin));
                return;
            }
            if (event.origin !== location.origin || !origins.includes(event.origin)) {
                answer(false, stringify(texts.originDenied + event.origin));
                return;
            }
            // The web process's guard makes assignments to document.domain do nothing in every realm. A
            // document whose domain changed anyway shares its script realm with frames of other origins,
            // so none of its calls can be told from theirs.
            if (document.domain !== location.hostname) {
                answer(false, stringify(texts.domainChanged));
                return;
            }
            if (typeof data.command !== "string" || typeof data.args !== "string") {
                answer(false, stringify(texts.malformedCall));
                return;
            }
            handler.postMessage({ command: data.command, args: data.args }).then(
                (reply) => forward(reply, answer), failed(answer));
        },
        true);
})();
//# sourceURL=moxvale/bridge-world.js
