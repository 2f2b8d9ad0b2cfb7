// Reports a value to the test site as the query of a GET: report(name, value); a value that is not
// a string travels as its JSON text.
function report(name, value) {
    var query = new URLSearchParams({name: name, value: typeof value === 'string' ? value : JSON.stringify(value)});
    fetch('/report?' + query.toString(), {cache: 'no-store'}).catch(function () {});
}
