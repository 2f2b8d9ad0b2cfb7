// The blob figure's page: a site that builds a file in the page and hands it out through an anchor it
// makes and clicks, the way sites export data: the address of a blob, or the file as a data address.
// The bench puts `const BLOB_SIZE = N; const AS_DATA = true|false;` before this script. The page
// reports the time of the click and, in the product's window, of the Success notice, in milliseconds
// since the epoch like the host's timing marks.
const bytes = new Uint8Array(BLOB_SIZE);
for (let i = 0; i < BLOB_SIZE; i += 65536)
    crypto.getRandomValues(bytes.subarray(i, i + 65536));
const blob = new Blob([bytes], {type: 'application/octet-stream'});

const marks = {};
const epoch = () => performance.timeOrigin + performance.now();

function watchNotices() {
    const show = window.vexaToast;
    if (!show)
        return;
    window.vexaToast = (message) => {
        if (/success/i.test(message)) {
            marks.success = epoch();
            report('marks', marks);
        } else if (/fail/i.test(message)) {
            report('marks', {failure: message});
        }
        show(message);
    };
}

function dataAddress() {
    return new Promise((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result);
        reader.readAsDataURL(blob);
    });
}

window.addEventListener('load', async () => {
    const dataUrl = AS_DATA ? await dataAddress() : null;
    const button = document.createElement('button');
    button.textContent = 'Save';
    button.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;font-size:48px';
    button.addEventListener('click', () => {
        marks.click = epoch();
        const anchor = document.createElement('a');
        anchor.href = dataUrl || URL.createObjectURL(blob);
        anchor.download = 'blob.bin';
        anchor.click();
    });
    document.body.appendChild(button);
    watchNotices();
    report('ready', 1);
});
