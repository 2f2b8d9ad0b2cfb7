// Hands a sign-in redirect to the page, called by the host with the origins that may use the sign-in
// commands and the redirect's address. The host has checked the window's committed document already;
// this check covers a navigation that committed since. `location` and its members are unforgeable,
// so a page of another origin cannot pass it, and nothing of the page runs before it.
function (grantedOrigins, address) {
    "use strict";
    const origin = location.origin;
    for (let i = 0; i < grantedOrigins.length; i++) {
        if (grantedOrigins[i] === origin) {
            window.dispatchEvent(new CustomEvent("moxvale-sign-in-redirect", { detail: { url: address } }));
            return;
        }
    }
}
//# sourceURL=moxvale/sign-in-redirect.js
