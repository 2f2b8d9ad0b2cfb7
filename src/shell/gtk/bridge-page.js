// The page-side shell API: the one page global `moxvaleHost`. A call travels as a window message to
// the bridge script in the host's own script world, which forwards it to the host; the answer comes
// back on a message port of the call's own. Arguments go as JSON text, so the host sees their
// members in the order the page wrote them. Bytes given as `params.binary` in an ArrayBuffer or a
// typed array go in that text as the array of numbers the host reads: the host's script messages
// carry no buffers.
(() => {
    "use strict";

    const channel = "moxvale-bridge";
    // Taken now, before the page's own scripts run, so that a page replacing them later does not
    // change how calls travel.
    const post = window.postMessage.bind(window);
    const Channel = MessageChannel;
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const isView = ArrayBuffer.isView;
    const bufferByteLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get;
    const Bytes = Uint8Array;
    const hasOwn = Object.hasOwn;
    const arrayFrom = Array.from;
    // The ports of unanswered calls, kept reachable until their answer comes.
    const pending = new Set();

    // The bytes of `value` as a plain array of numbers when it is an ArrayBuffer or a view of one,
    // else null.
    function bytesOf(value)
    {
        if (value === null || typeof value !== "object")
            return null;
        if (isView(value))
            return arrayFrom(new Bytes(value.buffer, value.byteOffset, value.byteLength));
        try {
            bufferByteLength.call(value);
        } catch (error) {
            return null;
        }
        return arrayFrom(new Bytes(value));
    }

    // The call's arguments as JSON text, with the bytes of `params.binary`, if it holds bytes, in the
    // place of the member.
    function encode(args)
    {
        const params = args !== null && typeof args === "object" ? args.params : undefined;
        const bytes = params !== null && typeof params === "object" && !Array.isArray(params)
                && hasOwn(params, "binary")
            ? bytesOf(params.binary)
            : null;
        if (!bytes)
            return stringify(args === undefined ? {} : args);
        return stringify({ ...args, params: { ...params, binary: bytes } });
    }

    function invoke(command, args) {
        return new Promise((resolve, reject) => {
            const text = encode(args);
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
