// Gives every page of the main window the function vexaToast, through which the host shows its download
// notices: a small dark box at the bottom right that stays three seconds and then fades out.
//
// It is defined from DOMContentLoaded on, when the body exists to hold the boxes; the script adds no other
// global to the page.

document.addEventListener("DOMContentLoaded", () => {
    function vexaToast(msg)
    {
        const toast = document.createElement("div");
        // The message is markup: the host's notices and the page's own callers may format it.
        toast.innerHTML = msg;
        toast.style.cssText = "max-width:60%;min-width: 80px;padding:0 12px;height: 32px;color: rgb(255, 255, 255);" +
            "line-height: 32px;text-align: center;border-radius: 8px;position: fixed; bottom:24px;right: 28px;" +
            "z-index: 999999;background: rgba(0, 0, 0,.8);font-size: 13px;";
        document.body.appendChild(toast);

        // Each box lives by its own two timers, so toasts neither queue nor wait for one another.
        setTimeout(() => {
            const duration = 0.5;
            toast.style.transition = "transform " + duration + "s ease-in, opacity " + duration + "s ease-in";
            toast.style.opacity = "0";
            setTimeout(() => { document.body.removeChild(toast); }, duration * 1000);
        }, 3000);
    }

    window.vexaToast = vexaToast;
});

//# sourceURL=moxvale/toast.js
