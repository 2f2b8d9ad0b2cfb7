// The download figure's page: asks the bench for the next body to fetch, saves it with download_file
// and reports how long the call took, until the bench answers with no address.
async function run() {
    for (let i = 0; ; i++) {
        const next = await fetch('/next?n=' + i, {cache: 'no-store'}).then(r => r.text());
        if (!next.startsWith('/'))
            return;
        const started = performance.now();
        let outcome = 'ok';
        try {
            await window.moxvaleHost.invoke('download_file', {params: {url: location.origin + next,
                                                                       filename: 'big.bin'}});
        } catch (error) {
            outcome = String(error);
        }
        report('download', {ms: performance.now() - started, outcome: outcome});
    }
}
window.addEventListener('load', () => { report('ready', 1); run(); });
