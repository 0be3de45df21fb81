// A panel page for the update tests. It fetches its plan from the test (a list of steps), runs
// the steps one after the other through the page API, and reports each step's outcome to the
// harness as "step" (with its index), then everything as "done".
//
// Steps:
//   {op: "listen"}                          follow "vimel://update-progress" from here on
//   {op: "begin", filename, total}          vimel_update_begin (total omitted when null)
//   {op: "chunk", file, offset, length}     a piece of the installer at /update-test/file/<file>
//   {op: "chunk_text", data}                vimel_update_chunk with this exact text
//   {op: "install"}                         vimel_update_install
//   {op: "gate", name}                      waits until the test opens /update-test/gate/<name>
//   {op: "events", count}                   answers the progress events seen so far, after
//                                           waiting (a while at most) for `count` of them
(function () {
  const api = window.__VIMEL__;
  const files = {};
  const events = [];

  async function bytesOf(name) {
    if (!files[name]) {
      const response = await fetch('/update-test/file/' + encodeURIComponent(name));
      files[name] = new Uint8Array(await response.arrayBuffer());
    }
    return files[name];
  }

  function base64(bytes) {
    let binary = '';
    for (let at = 0; at < bytes.length; at += 8192) {
      binary += String.fromCharCode.apply(null, bytes.subarray(at, at + 8192));
    }
    return btoa(binary);
  }

  async function call(command, args) {
    try {
      return {ok: true, value: await api.invoke(command, args)};
    } catch (error) {
      return {ok: false, error: error};
    }
  }

  async function run(step) {
    switch (step.op) {
      case 'listen':
        await api.event.listen('vimel://update-progress', function (e) {
          events.push({event: e.event, keys: Object.keys(e.payload), payload: e.payload});
        });
        return {ok: true};
      case 'begin': {
        const args = {filename: step.filename};
        if (step.total !== null && step.total !== undefined) args.total = step.total;
        return call('vimel_update_begin', args);
      }
      case 'chunk': {
        const bytes = await bytesOf(step.file);
        const end = step.length === undefined ? bytes.length : step.offset + step.length;
        return call('vimel_update_chunk', {data: base64(bytes.subarray(step.offset, end))});
      }
      case 'chunk_text':
        return call('vimel_update_chunk', {data: step.data});
      case 'install':
        return call('vimel_update_install', {});
      case 'gate':
        await fetch('/update-test/gate/' + encodeURIComponent(step.name));
        return {ok: true};
      case 'events':
        for (let wait = 0; events.length < (step.count || 0) && wait < 500; wait++) {
          await new Promise(function (resolve) { setTimeout(resolve, 20); });
        }
        return {ok: true, value: events.slice()};
    }
    return {ok: false, error: 'unknown step ' + step.op};
  }

  async function main() {
    const plan = await (await fetch('/update-test/plan')).json();
    const results = [];
    for (let index = 0; index < plan.length; index++) {
      const outcome = await run(plan[index]);
      outcome.index = index;
      outcome.op = plan[index].op;
      results.push(outcome);
      await report('step', outcome);
    }
    await report('done', {results: results, events: events});
  }
  main().catch(function (error) { report('failed', String(error)); });
})();
