// The page-side shell API: the one page global `moxvaleHost`. A call travels as a window message to
// the bridge script in the host's own script world, which forwards it to the host; the answer comes
// back on a message port of the call's own. Arguments go as JSON text, so the host sees their
// members in the order the page wrote them.
(() => {
    "use strict";

    const channel = "moxvale-bridge";
    // Taken now, before the page's own scripts run, so that a page replacing them later does not
    // change how calls travel.
    const post = window.postMessage.bind(window);
    const Channel = MessageChannel;
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    // The ports of unanswered calls, kept reachable until their answer comes.
    const pending = new Set();

    function invoke(command, args) {
        return new Promise((resolve, reject) => {
            const text = stringify(args === undefined ? {} : args);
            if (typeof text !== "string")
                throw new TypeError("command arguments must be a JSON value");
            const { port1, port2 } = new Channel();
            pending.add(port1);
            port1.onmessage = (event) => {
                pending.delete(port1);
                port1.close();
                const data = event.data;
                let value;
                try {
                    value = parse(data.json);
                } catch (error) {
                    reject(error);
                    return;
                }
                if (data.success === true)
                    resolve(value);
                else
                    reject(value);
            };
            post({ channel, command: String(command), args: text }, "/", [port2]);
        });
    }

    const currentWindow = Object.freeze({
        startDragging: () => invoke("shell:window|start_dragging", {}),
        isFullscreen: () => invoke("shell:window|is_fullscreen", {}),
        setFullscreen: (on) => invoke("shell:window|set_fullscreen", { on }),
    });

    const host = Object.freeze({
        invoke: (command, args) => invoke(command, args),
        currentWindow: () => currentWindow,
        openInBrowser: (url) => invoke("shell:open", { url }),
    });

    Object.defineProperty(window, "moxvaleHost", { value: host, writable: false, configurable: false, enumerable: true });
})();
//# sourceURL=moxvale/bridge-page.js
