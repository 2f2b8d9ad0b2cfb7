// Makes the wrapped site behave like a desktop program: keyboard shortcuts for history, zoom, reload and
// scrolling, a zoom remembered per site, a drag strip for moving the window, and a fix for keys typed while an
// input method composes. It also decides for every link click whether the click stays in the window, goes to
// the system browser or becomes a download saved by the host, and captures files that the site builds inside
// the page (blob and data addresses) so the host can save their bytes.
//
// The script runs at the creation of every document, before the site's own scripts. At that moment it only
// declares its top-level names, which stay in the page's global scope, and waits for DOMContentLoaded: the
// page-side shell API and the body exist only by then.

// A var, not a const, so that the table is a property of the page like the functions below, which the site's
// scripts can read and replace.
var shortcuts = {
    "[" : () => window.history.back(),
    "]" : () => window.history.forward(),
    "-" : () => zoomOut(),
    "=" : () => zoomIn(),
    "+" : () => zoomIn(),
    "0" : () => setZoom("100%"),
    r : () => window.location.reload(),
    ArrowUp : () => window.scrollTo(0, 0),
    ArrowDown : () => window.scrollTo(0, document.body.scrollHeight),
};

// The zoom is the CSS zoom of the html element rather than the web view's zoom factor, so that it belongs to
// the site: local storage keeps it per origin, across page loads and program runs.
function setZoom(zoom)
{
    document.getElementsByTagName("html")[0].style.zoom = zoom;
    window.localStorage.setItem("htmlZoom", zoom);
}

function zoomCommon(zoomChange)
{
    // The key lives beside the site's own entries. A stored text that does not start with a number would turn
    // every later step into "NaN%", so such a text counts as missing, like an empty one.
    const storedZoom = window.localStorage.getItem("htmlZoom");
    const currentZoom = /^\s*[-+]?\d/.test(storedZoom ?? "") ? storedZoom : "100%";
    setZoom(zoomChange(currentZoom));
}

// Each step only bounds the direction it moves in, so a stored value out of range comes inside on the next step
// and a value that is no multiple of ten keeps its remainder.
function zoomIn() { zoomCommon((zoom) => Math.min(parseInt(zoom, 10) + 10, 200) + "%"); }

function zoomOut() { zoomCommon((zoom) => Math.max(parseInt(zoom, 10) - 10, 30) + "%"); }

function handleShortcut(event)
{
    if (Object.hasOwn(shortcuts, event.key)) {
        event.preventDefault();
        shortcuts[event.key]();
    }
}

function isDownloadLink(url)
{
    const fileExtensions = [
        "3gp", "7z", "ai", "apk", "avi", "bmp", "csv", "dmg", "doc", "docx", "fla", "flv", "gif", "gz", "gzip", "ico",
        "iso", "indd", "jar", "jpeg", "jpg", "m3u8", "mov", "mp3", "mp4", "mpa", "mpg", "mpeg", "msi", "odt", "ogg",
        "ogv", "pdf", "png", "ppt", "pptx", "psd", "rar", "raw", "rss", "svg", "swf", "tar", "tif", "tiff", "ts", "txt",
        "wav", "webm", "webp", "wma", "wmv", "xls", "xlsx", "xml", "zip", "json", "yaml", "7zip", "mkv"
    ];
    // The end that counts is the end of the whole address: a query or a fragment after the extension means the
    // address names a page rather than a file.
    const downloadLinkPattern = new RegExp("\\.(" + fileExtensions.join("|") + ")$", "i");
    return downloadLinkPattern.test(url);
}

// A site whose links to files open in its own viewer, where a download by the host would get in the way.
function externalDownLoadLink() { return [ "onedrive.live.com" ].includes(window.location.hostname); }

// A site made of links to other sites, which read better in the system browser than in place of the site.
function externalTargetLink() { return [ "news.ycombinator.com" ].includes(window.location.hostname); }

document.addEventListener("DOMContentLoaded", () => {
    const host = window.moxvaleHost;
    if (!host)
        return;
    const appWindow = host.currentWindow();

    // Host calls are sent without waiting: the host shows progress and failure itself, and a refusal stays an
    // unhandled rejection in the page.
    function invoke(command, args) { host.invoke(command, args); }

    let dragStrip = document.getElementById("vexa-top-dom");
    if (!dragStrip) {
        dragStrip = document.createElement("div");
        dragStrip.id = "vexa-top-dom";
        document.body.appendChild(dragStrip);
    }
    dragStrip.addEventListener("touchstart", () => { appWindow.startDragging(); });
    dragStrip.addEventListener("mousedown", (event) => {
        event.preventDefault();
        // The second press of a double click belongs to the full-screen toggle, and a press while another button
        // is held is no drag.
        if (event.buttons === 1 && event.detail !== 2)
            appWindow.startDragging();
    });
    dragStrip.addEventListener(
        "dblclick", () => { appWindow.isFullscreen().then((fullscreen) => appWindow.setFullscreen(!fullscreen)); });

    if (!(window.vexaConfig && window.vexaConfig.disabled_web_shortcuts === true)) {
        document.addEventListener("keyup", (event) => {
            // Both tests are made: a user agent that names both systems runs the action for each modifier held.
            if (/windows|linux/i.test(navigator.userAgent) && event.ctrlKey)
                handleShortcut(event);
            if (/macintosh|mac os x/i.test(navigator.userAgent) && event.metaKey)
                handleShortcut(event);
        });
    }

    // The page's own URL.createObjectURL and URL.revokeObjectURL, for the addresses made for the host.
    let backupCreateObjectURL;
    const revokeObjectURL = URL.revokeObjectURL;

    function collectUrlToBlobs()
    {
        backupCreateObjectURL = URL.createObjectURL;
        // Entries stay when the page revokes an address: sites revoke it right after their click, while the
        // host may still be saving the object.
        window.blobToUrlCaches = new Map();
        URL.createObjectURL = function(object) {
            const url = backupCreateObjectURL.call(URL, object);
            window.blobToUrlCaches.set(url, object);
            return url;
        };
    }

    // Whether the object behind a cached address is a Blob (a File included), whose bytes the web view can
    // read. Checked by the Blob's own size getter, which refuses any other object, a media source included,
    // and which also accepts a Blob made in a frame of the page.
    const blobSize = Object.getOwnPropertyDescriptor(Blob.prototype, "size").get;
    function isReadableBlob(object)
    {
        try {
            blobSize.call(object);
            return true;
        } catch (error) {
            return false;
        }
    }

    // The click on a data address was cancelled so that the web view would not save a second copy; when its
    // bytes cannot be had after all (a payload that is no base64), the click's default action is given back:
    // an anchor that no listener watches, with the same address, download name and target, is clicked.
    function clickWithDefaultAction(element)
    {
        const replay = originalCreateElement.call(document, "a");
        replay.href = element.href;
        if (element.hasAttribute("download"))
            replay.download = element.download;
        replay.target = element.target;
        replay.rel = element.rel;
        replay.click();
    }

    // The web view saves the blob itself, from an address made for this one call: the page's own address may
    // be revoked already, and the bytes never pass through a script or the host's own process. The address is
    // revoked once the host has answered, which it does when the file is saved or the download has failed.
    function downloadFromBlob(blob, filename)
    {
        const url = backupCreateObjectURL.call(URL, blob);
        host.invoke("download_file_by_blob", { params : { url, filename } })
            .finally(() => revokeObjectURL.call(URL, url));
    }

    function downloadFromBlobUrl(blobUrl, filename) { downloadFromBlob(window.blobToUrlCaches.get(blobUrl), filename); }

    // A data address is decoded by the web view as the fetch standard says (base64 or percent-encoded, the
    // payload up to the fragment) into a blob, which then goes the blob's way. An address that does not decode
    // gets the click's default action back.
    const pageFetch = window.fetch;
    async function downloadFromDataUrl(dataUrl, filename, element)
    {
        let blob;
        try {
            const response = await pageFetch.call(window, dataUrl);
            blob = await response.blob();
        } catch (error) {
            clickWithDefaultAction(element);
            return;
        }
        downloadFromBlob(blob, filename);
    }

    // Sites that build a file in the page usually make an anchor for it with document.createElement, click it
    // and drop it, often without ever putting it into the document; only a listener on the anchor itself sees
    // that click.
    const originalCreateElement = document.createElement;

    function detectDownloadByCreateAnchor()
    {
        document.createElement = function(tagName, options) {
            const element = originalCreateElement.call(document, tagName, options);
            if (tagName !== "a")
                return element;
            element.addEventListener("click", (event) => {
                const url = element.href;
                if (!url)
                    return;
                const filename = element.download || getFilenameFromUrl(url);
                // When the host saves the file, the web view's own download of the same address would
                // leave a second copy in the download folder, so the click's default action is cancelled;
                // an object that is no Blob, such as a media source, keeps it.
                if (window.blobToUrlCaches.has(url)) {
                    if (isReadableBlob(window.blobToUrlCaches.get(url))) {
                        event.preventDefault();
                        downloadFromBlobUrl(url, filename);
                    }
                } else if (url.startsWith("data:")) {
                    event.preventDefault();
                    downloadFromDataUrl(url, filename, element);
                } else if (isDownloadLink(url) || element.host !== window.location.host) {
                    handleExternalLink(event, url);
                }
            }, true);
            return element;
        };
    }

    // Addresses without a host (blob, data, mailto, javascript) count as external too.
    function isExternalLink(url) { return url.host !== window.location.host; }

    function isSpecialDownload(url) { return url.startsWith("blob") || url.startsWith("data"); }

    function isDownloadRequired(url, anchor, event)
    {
        return Boolean(anchor.download) || event.metaKey || event.ctrlKey || isDownloadLink(url);
    }

    function handleExternalLink(event, url)
    {
        event.preventDefault();
        host.openInBrowser(url);
    }

    function handleDownloadLink(event, url, filename)
    {
        event.preventDefault();
        invoke("download_file", { params : { url, filename } });
    }

    // The target that the page itself gave each link. Every click sets the target to "_self", so without this
    // record a second click of a link that asked for a new window would act differently from the first.
    const pageTargets = new WeakMap();

    function pageTargetOf(anchor)
    {
        if (anchor.target !== "_self" || !pageTargets.has(anchor))
            pageTargets.set(anchor, anchor.target);
        return pageTargets.get(anchor);
    }

    // A link that the page meant for a new window and that leads to another web host opens in the system
    // browser, as it would in a browser tab. Addresses without a host (blob, data, mailto) have no page there.
    function opensInNewWindow(pageTarget, url)
    {
        const target = pageTarget.toLowerCase();
        return (target === "_blank" || target === "_new") && url.host !== "";
    }

    // Registered on the document for the capture phase, so it decides before the site's own click listeners.
    function detectAnchorElementClick(event)
    {
        const anchor = event.target instanceof Element ? event.target.closest("a") : null;
        if (!anchor || !anchor.href)
            return;
        const pageTarget = pageTargetOf(anchor);
        // Everything the program shows stays in its one window.
        anchor.target = "_self";
        const url = new URL(anchor.href);
        const absoluteUrl = url.href;
        const filename = anchor.download || getFilenameFromUrl(absoluteUrl);
        if (isExternalLink(url) && (externalTargetLink() || opensInNewWindow(pageTarget, url))) {
            handleExternalLink(event, absoluteUrl);
            return;
        }
        if (isDownloadRequired(absoluteUrl, anchor, event) && !externalDownLoadLink()
            && !isSpecialDownload(absoluteUrl))
            handleDownloadLink(event, absoluteUrl, filename);
    }

    document.addEventListener("click", detectAnchorElementClick, true);
    collectUrlToBlobs();
    detectDownloadByCreateAnchor();

    const originalWindowOpen = window.open;
    window.open = function(url, name, features) {
        // Converted the way window.open itself converts it: a missing address is the empty one.
        const address = url === undefined ? "" : String(url).trim();
        // A page that opens an empty window to fill it later: neither the main window nor the system browser has
        // anything to show, so only the page's own function is called.
        const blank = address === "" || /^about:blank([?#]|$)/i.test(address);
        if (name !== "AppleAuthentication" && !blank) {
            const featureText = String(features ?? "");
            if (featureText.includes("height=") || featureText.includes("width=")) {
                // A pop-up that asks for a size is a sign-in window: it runs in the main window itself.
                window.location.href = url;
            } else {
                // Resolved against the page's address without query and fragment; a base element plays no part.
                const base = window.location.origin + window.location.pathname;
                host.openInBrowser(new URL(url, base).href);
            }
        }
        return originalWindowOpen.call(window, url, name, features);
    };

    try {
        setDefaultZoom();
    } catch (error) {
        // Local storage may be closed to the page; the page then keeps its own zoom and the rest still applies.
        console.log(error);
    }

    // While an input method composes, key presses carry keyCode 229. The site must not see them, or the Enter
    // that confirms a candidate would also submit its form; the composition itself goes on.
    document.addEventListener("keydown", (event) => {
        if (event.keyCode === 229)
            event.stopPropagation();
    }, true);
});

function setDefaultZoom()
{
    const zoom = window.localStorage.getItem("htmlZoom");
    if (zoom)
        setZoom(zoom);
}

function getFilenameFromUrl(url)
{
    // Percent-escapes are kept: the host takes the text as the file's name.
    const path = new URL(url).pathname;
    return path.slice(path.lastIndexOf("/") + 1);
}

//# sourceURL=moxvale/page.js
