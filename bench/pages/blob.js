// The blob figure's page: a site that builds a file in the page and hands it out through an anchor it
// makes and clicks, the way sites export data. After the file is saved, the page times its own steps
// on the same blob. The bench puts `const BLOB_SIZE = N;` before this script.
const bytes = new Uint8Array(BLOB_SIZE);
for (let i = 0; i < BLOB_SIZE; i += 65536)
    crypto.getRandomValues(bytes.subarray(i, i + 65536));
const blob = new Blob([bytes], {type: 'application/octet-stream'});

// Times of the road's steps, in milliseconds since the epoch like the host's clock: the click, the
// page script's blob read and byte array (seen through the page's own FileReader and Array.from,
// which the page script uses), and the notices the host shows.
const marks = {};
const epoch = () => performance.timeOrigin + performance.now();
const pageArrayFrom = Array.from;
Array.from = function (...values) {
    marks.array_from_start = epoch();
    const array = pageArrayFrom.apply(this, values);
    marks.array_from_end = epoch();
    return array;
};
const pageReadAsArrayBuffer = FileReader.prototype.readAsArrayBuffer;
FileReader.prototype.readAsArrayBuffer = function (object) {
    marks.read_start = epoch();
    return pageReadAsArrayBuffer.call(this, object);
};

function watchNotices() {
    const show = window.vexaToast;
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

function save() {
    marks.click = epoch();
    const anchor = document.createElement('a');
    anchor.href = URL.createObjectURL(blob);
    anchor.download = 'blob.bin';
    anchor.click();
}

function readBlob() {
    return new Promise((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result);
        reader.readAsArrayBuffer(blob);
    });
}

function cloneThroughPort(text) {
    return new Promise((resolve) => {
        const {port1, port2} = new MessageChannel();
        port2.onmessage = (event) => { port1.close(); port2.close(); resolve(event.data.length); };
        port1.postMessage(text);
    });
}

async function timeSteps() {
    const steps = {};
    let t = performance.now();
    const buffer = await readBlob();
    steps.read_blob = performance.now() - t;
    t = performance.now();
    const fromArray = Array.from(new Uint8Array(buffer));
    steps.array_from = performance.now() - t;
    t = performance.now();
    const text = JSON.stringify({params: {filename: 'blob.bin', binary: fromArray}});
    steps.stringify_array_from = performance.now() - t;
    t = performance.now();
    await cloneThroughPort(text);
    steps.post_message_text = performance.now() - t;
    t = performance.now();
    const view = new Uint8Array(buffer);
    const filled = new Array(view.length);
    for (let i = 0; i < view.length; i++)
        filled[i] = view[i];
    steps.array_loop = performance.now() - t;
    t = performance.now();
    JSON.stringify({params: {filename: 'blob.bin', binary: filled}});
    steps.stringify_array_loop = performance.now() - t;
    t = performance.now();
    let joined = '[';
    for (let start = 0; start < view.length; start += 65536)
        joined += (start ? ',' : '') + view.subarray(start, start + 65536).join(',');
    joined += ']';
    steps.join_text = performance.now() - t;
    steps.text_bytes = text.length;
    report('steps', steps);
}

window.addEventListener('load', () => {
    const button = document.createElement('button');
    button.textContent = 'Save';
    button.style.cssText = 'position:fixed;inset:0;width:100%;height:100%;font-size:48px';
    button.addEventListener('click', save);
    document.body.appendChild(button);
    watchNotices();
    report('ready', 1);
    fetch('/steps', {cache: 'no-store'}).then(r => r.text()).then(go => { if (go === 'go') timeSteps(); });
});
