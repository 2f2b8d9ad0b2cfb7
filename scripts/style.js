// Adds two fixed style sheets to every page once its document is ready. The first hides the page's own
// scrollbar, which has no place in an app window, and tidies a number of popular sites: advertisement slots,
// footers and promotional elements hidden, text columns and side bars given a calmer layout. A tweak whose
// selectors match nothing on the wrapped site changes nothing there. The second sheet is for a Mac window
// without a title bar: it moves the sites' headers clear of the window buttons and turns the drag strip made
// by the page script into the band by which the window is moved.
//
// The listener is on window rather than document, so it runs after the document's DOMContentLoaded listeners
// of the other page scripts, the one that appends the drag strip included. The script adds no global.

window.addEventListener("DOMContentLoaded", () => {
    const contentCSS = `
/* Advertisement slots, by the class names that ad networks give them on any site. */
.adsbygoogle,
.ad-slot {
    display: none !important;
}

/* Footer notices that stay pinned to the bottom of the page. */
.footer-notice {
    display: none !important;
}

/* Wikipedia: the sticky header stays readable over the article text. */
.vector-sticky-header {
    background-color: rgba(255, 255, 255, 0.86) !important;
    backdrop-filter: blur(12px) !important;
    -webkit-backdrop-filter: blur(12px) !important;
}

html::-webkit-scrollbar {
    display: none !important;
}

/* Wikipedia: fundraising and event banners above the article. */
#centralNotice,
.cn-banner {
    display: none !important;
}

/* YouTube: advertisement slots in the feed, in search results and above the page. */
ytd-ad-slot-renderer,
ytd-in-feed-ad-layout-renderer,
#masthead-ad,
#player-ads {
    display: none !important;
}

/* YouTube: app, premium and sign-up prompts. */
ytd-mealbar-promo-renderer,
ytd-banner-promo-renderer,
ytd-statement-banner-renderer {
    display: none !important;
}

/* YouTube: the signed-in user's avatar shows only under the pointer. */
ytd-masthead #avatar-btn {
    opacity: 0 !important;
    transition: opacity 0.3s ease !important;
}

ytd-masthead #avatar-btn:hover {
    opacity: 1 !important;
}

/* YouTube: the labels of the narrow guide bar show only under the pointer. */
ytd-mini-guide-entry-renderer .title {
    opacity: 0 !important;
    transition: opacity 0.5s ease !important;
}

ytd-mini-guide-entry-renderer:hover .title {
    opacity: 1 !important;
}

/* GitHub: the site footer. */
footer.footer {
    display: none !important;
}

/* Reddit: promoted posts. */
shreddit-ad-post,
.promotedlink {
    display: none !important;
}

/* YouTube: the bar of topic chips keeps the page background while the feed scrolls under it. */
ytd-feed-filter-chip-bar-renderer #chips-wrapper {
    background-color: var(--yt-spec-base-background, #ffffff) !important;
}

/* Stack Overflow: the promotional links of the network's other sites. */
#hot-network-questions,
.s-sidebarwidget--yellow {
    display: none !important;
}

/* Stack Overflow: the site footer. */
#footer.site-footer {
    display: none !important;
}

/* X: the follow suggestions beside the timeline. */
aside[aria-label="Who to follow"] {
    display: none !important;
}

/* Google Search: the language switcher under the search box. */
#SIvCob {
    display: none !important;
}

/* Hacker News: the page keeps a readable width instead of the whole window. */
#hnmain {
    width: 100% !important;
    max-width: 1000px !important;
    margin: 0 auto !important;
}

/* Stack Overflow: long words and addresses in posts break instead of widening the page. */
.s-prose,
.comment-copy {
    word-break: break-word !important;
    overflow-wrap: anywhere !important;
}

/* Reddit: the text of a post keeps to a readable column. */
shreddit-post [slot="text-body"] {
    max-width: 48rem !important;
}

/* MDN: a quiet frame around the article, which now sits on a plain background. */
.main-page-content {
    background-color: #ffffff !important;
    border: 1px solid #e2e2e2 !important;
    border-radius: 8px !important;
    padding: 24px 32px !important;
}

/* YouTube: less room taken by the search box and its margins. */
ytd-searchbox#search {
    margin: 0 24px !important;
}

/* GitHub: the repository header keeps its tabs on one line. */
.UnderlineNav-body {
    flex-wrap: nowrap !important;
}

@media only screen and (min-width: 1000px) {
    /* Wikipedia: the article text keeps to a readable column. */
    .mw-body .mw-content-container {
        max-width: 1000px !important;
    }

    .vector-header-container .vector-search-box {
        max-width: 480px !important;
    }

    /* YouTube: the watch page keeps its video column and a narrower list of suggestions. */
    ytd-watch-flexy #secondary {
        width: 380px !important;
        min-width: 380px !important;
    }

    /* YouTube: surplus entries at the foot of the guide. */
    ytd-guide-section-renderer:nth-last-child(-n+2),
    #footer.ytd-guide-renderer {
        display: none !important;
    }

    ytd-rich-grid-renderer #contents {
        padding: 0 24px !important;
    }

    /* GitHub: side bar and main column. */
    .Layout.Layout--sidebarPosition-end {
        --Layout-sidebar-width: 280px !important;
        --Layout-gutter: 32px !important;
    }

    .markdown-body {
        max-width: 1000px !important;
    }

    /* Reddit: the right-hand column of communities and rules. */
    #right-sidebar-container {
        display: none !important;
    }

    /* Reddit: with the column gone, the feed is centred. */
    shreddit-feed {
        margin: 0 auto !important;
        max-width: 760px !important;
    }

    /* Stack Overflow: a narrower navigation column. */
    #left-sidebar.js-pinned-left-sidebar {
        width: 180px !important;
    }

    #content.snippet-hidden {
        max-width: 1100px !important;
        padding: 24px !important;
    }

    /* X: the timeline as a main column centred at 700 px. */
    main[role="main"] [data-testid="primaryColumn"] {
        width: 700px !important;
        max-width: 700px !important;
        margin: 0 auto !important;
    }

    /* X: the search box stays in view at the top of the side column. */
    [data-testid="sidebarColumn"] form[role="search"] {
        position: fixed !important;
        top: 8px !important;
        width: 320px !important;
    }

    /* Hacker News: the orange header stays at the top while the list scrolls. */
    #hnmain > tbody > tr:first-child {
        position: fixed !important;
        top: 0 !important;
        width: inherit !important;
        max-width: 1000px !important;
    }

    /* DuckDuckGo: a wider search box. */
    .search--header {
        max-width: 640px !important;
    }
}

@media only screen and (min-width: 1265px) {
    /* YouTube: four videos to a row. */
    ytd-rich-grid-renderer {
        --ytd-rich-grid-items-per-row: 4 !important;
    }

    ytd-watch-flexy #primary {
        padding-right: 24px !important;
    }

    /* GitHub: the wide layout keeps a readable page width. */
    .container-xl {
        max-width: 1200px !important;
    }

    /* Stack Overflow: the question and its answers get the space of the side bar. */
    #mainbar {
        width: calc(100% - 320px) !important;
    }

    #content.snippet-hidden #sidebar {
        width: 300px !important;
    }

    /* Wikipedia: a little more air between the table of contents and the text. */
    .vector-column-start {
        padding-right: 16px !important;
    }

    /* MDN: the article beside the side bar. */
    .main-wrapper {
        column-gap: 48px !important;
    }

    /* Medium: the story text keeps to a readable column. */
    article.meteredContent section {
        max-width: 48rem !important;
        margin: 0 auto !important;
    }
}

@media (min-width:1280px) {
    /* X: the navigation column keeps its labels at one width. */
    #react-root header[role="banner"] {
        width: 275px !important;
    }
}

/* Long unbroken texts in code blocks of the sites above wrap instead of widening the page. */
.markdown-body pre,
.s-prose pre {
    white-space: pre-wrap !important;
    word-break: break-all !important;
}
`;

    const topPaddingCSS = `
/* YouTube: the header below the window buttons. */
#masthead-container {
    padding-top: 12px !important;
}

ytd-app #page-manager {
    padding-top: 12px !important;
}

#guide-inner-content {
    top: 12px !important;
}

/* YouTube: the guide button and the logo clear of the window buttons. */
ytd-masthead #start {
    margin-left: 60px !important;
    margin-right: -10px !important;
}

/* Wikipedia: the header and its sticky twin. */
.vector-header-container {
    padding-top: 20px !important;
}

.vector-sticky-header {
    top: 20px !important;
}

.vector-main-menu-landmark,
.vector-sticky-pinned-container {
    margin-top: 10px !important;
}

/* GitHub: the application header. */
.AppHeader {
    padding-top: 24px !important;
}

/* Reddit: the header and the left navigation. */
reddit-header-large {
    padding-top: 20px !important;
}

#left-sidebar-container {
    top: 20px !important;
}

/* Stack Overflow: the top bar and what it would cover. */
.s-topbar {
    margin-top: 20px !important;
}

body.unified-theme .container {
    margin-top: 20px !important;
}

/* X: the navigation column and the buttons above the timeline. */
#react-root header[role="banner"] > div {
    padding-top: 30px !important;
}

[data-testid="primaryColumn"] > div > div:first-child {
    top: 20px !important;
}

/* Hacker News: the orange bar. */
#hnmain {
    margin-top: 24px !important;
}

/* Google Search: the search form. */
#searchform {
    top: 20px !important;
}

/* DuckDuckGo: the header. */
#header_wrapper {
    padding-top: 20px !important;
}

/* MDN: the top navigation. */
.top-navigation {
    padding-top: 20px !important;
}

/* Medium: the bar that floats over stories. */
.metabar {
    top: 20px !important;
}

/* Notion: the top bar of a page, clear of the window buttons. */
.notion-topbar {
    padding-left: 84px !important;
    padding-top: 10px !important;
}

#vexa-top-dom:active {
    cursor: grabbing;
    cursor: -webkit-grabbing;
}

#vexa-top-dom {
    position:fixed;
    background:transparent;
    top:0;
    width: 100%;
    height: 20px;
    cursor: grab;
    -webkit-app-region: drag;
    user-select: none;
    -webkit-user-select: none;
    z-index: 99999;
}

/* YouTube: the country code and the voice search button, which no longer fit the lower header. */
ytd-masthead #country-code,
ytd-masthead #voice-search-button {
    display: none !important;
}

/* GitHub and Stack Overflow: the compact page titles that would sit under the drag strip. */
.AppHeader .AppHeader-context-compact,
.s-topbar .s-topbar--skip-link {
    display: none !important;
}

/* YouTube: the header background grows with the room above it. */
ytd-masthead #background {
    height: 68px !important;
}

@media (max-width:767px) {
    /* Narrow windows keep no spacer and no extra room above the header. */
    ytd-app #masthead-spacer {
        height: 0px !important;
    }

    #masthead-container {
        padding-top: 0px !important;
    }
}
`;

    const contentStyleElement = document.createElement("style");
    contentStyleElement.innerHTML = contentCSS;
    document.head.appendChild(contentStyleElement);

    const isMac = navigator.platform.toUpperCase().includes("MAC");
    if (window.vexaConfig?.hide_title_bar === true && isMac) {
        const topPaddingStyleElement = document.createElement("style");
        topPaddingStyleElement.innerHTML = topPaddingCSS;
        document.head.appendChild(topPaddingStyleElement);
    }
});

//# sourceURL=moxvale/style.js
