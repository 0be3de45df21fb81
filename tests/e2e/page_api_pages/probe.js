// Calls every command of a list through a page API object and collects each outcome, so that
// one report shows what a page may call. Loaded into the security and page API test pages.
var PROBE_REFUSED = [
  // With arguments that a permitted call would act on: a refused call must not run at all.
  ['tts_available', {}],
  ['tts_speak', {text: 'probe', lang: 'en', rate: 1}],
  ['tts_stop', {}],
  ['vimel_update_begin', {filename: 'probe.deb', total: 4}],
  ['vimel_update_chunk', {data: 'AAAA'}],
  ['vimel_update_install', {}],
  ['app.name', {}],
  ['app.version', {}],
  ['app.identifier', {}],
  ['app.shell_version', {}],
  ['event.listen', {event: 'probe', handler: 1}],
  ['event.unlisten', {event: 'probe', eventId: 1}],
  ['event.emit', {event: 'probe', payload: 1}],
  ['event.emit_to', {target: 'main', event: 'probe', payload: 1}],
  ['window.title', {}],
  ['window.close', {}],
  ['tray.new', {}],
];

// For pages that may call: arguments that stop each program command before it has an effect
// (the decoder refuses them, or there is no download), so the probe speaks and writes nothing.
var PROBE_ADMITTED = [
  ['tts_available', {}],
  ['tts_speak', {}],
  ['vimel_update_begin', {}],
  ['vimel_update_chunk', {}],
  ['vimel_update_install', {}],
  ['app.name', {}],
  ['app.version', {}],
  ['app.identifier', {}],
  ['app.shell_version', {}],
  ['event.emit', {event: 'probe', payload: 1}],
  ['window.title', {}],
];

async function probeCommands(api, list) {
  var out = {};
  if (!api || typeof api.invoke !== 'function') return {missing: true};
  for (var i = 0; i < list.length; i++) {
    var name = list[i][0];
    try {
      var value = await api.invoke(name, list[i][1]);
      out[name] = {ok: value === undefined ? null : value};
    } catch (e) {
      out[name] = {err: typeof e === 'string' ? e : 'non-string rejection: ' + String(e)};
    }
  }
  return out;
}
