// Runs in every script realm of every frame, before any script of the page can reach that realm: the
// web process's guard evaluates it as the realm's window object is made, the first empty document of
// a frame included. It makes assignments to document.domain do nothing, as a browser that keys its
// agent clusters by origin does. Setting document.domain would otherwise put documents of different
// origins of one host (or one registrable domain) into one script realm, and a frame of another
// origin could then run script as the trusted top document and reach the program's commands. Two
// documents join only when both have set their domain, and with this no realm keeps a setter that can.
(() => {
    "use strict";

    const domain = Object.getOwnPropertyDescriptor(Document.prototype, "domain");
    if (!domain || typeof domain.set !== "function")
        return;
    Object.defineProperty(Document.prototype, "domain", {
        get: domain.get,
        set() {},
        enumerable: domain.enumerable,
        configurable: domain.configurable,
    });
})();
//# sourceURL=moxvale/domain-guard.js
