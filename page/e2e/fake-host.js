// Installed into every page before its scripts run: a stand-in for the native host's bridge.
// It records each call in window.__ipc.calls, keeps store files in window.__ipc.files and lists the
// names it answers in window.__ipc.answers. A test sets window.__fakeComputerState to answer
// computer_state; by default the machine tells nothing. It sets window.__fakeAudioDevices to the
// sound endpoints (with their muted and volume), which fix_audio_endpoint changes as the host
// would, or window.__fakeAudioFixRefusal to the text the fix is refused with. network_path
// answers a good wired path. window.__fakeFeeds maps a calendar address to { body } or { error }
// for fetch_calendar (any other address cannot be reached); window.__fakeMeetings is the answer
// of meetings (by default no calendars known and no meetings).
export function installFakeHost(seed) {
  const calls = [];
  const files = JSON.parse(JSON.stringify(seed.files || {}));
  const open = new Map();
  let nextRid = 1;
  const entry = (args) => {
    const e = open.get(Number(args.rid));
    if (!e) throw "store not found";
    return e;
  };
  const handlers = {
    set_tray_state: () => null,
    set_global_shortcut: () => null,
    active_network: () => ({ kind: "wifi", label: "Wi-Fi" }),
    camera_in_use: () => false,
    set_autostart: () => null,
    autostart_enabled: () => false,
    open_privacy_settings: () => null,
    open_external_url: () => null,
    audio_devices: () => JSON.parse(JSON.stringify(window.__fakeAudioDevices || [])),
    computer_state: () =>
      window.__fakeComputerState || {
        onBattery: null,
        batteryPercent: null,
        minutesToEmpty: null,
        powerSaver: null,
        banners: null,
        cpuPressure: null,
        cpuUse: null,
      },
    fix_audio_endpoint: (a) => {
      if (window.__fakeAudioFixRefusal) throw window.__fakeAudioFixRefusal;
      const named = (window.__fakeAudioDevices || []).filter((e) => e.kind === a.kind && e.label === a.label);
      const target = named.find((e) => e.isDefault) || named[0];
      if (!target) throw "No such sound device";
      if (a.fix === "unmute") target.muted = false;
      else if (typeof target.volume === "number" && target.volume < 1) target.volume = 1;
      return null;
    },
    network_path: () => ({
      udp: { server: "stun.cloudflare.com", sent: 50, received: 50, lossPercent: 0, rttMs: 20, jitterMs: 2 },
      wifi: null,
    }),
    fetch_calendar: (a) => {
      const feeds = window.__fakeFeeds || {};
      if (!(a.url in feeds)) throw "The server could not be reached.";
      const answer = feeds[a.url];
      if (answer.error) throw answer.error;
      return { body: answer.body };
    },
    meetings: () => window.__fakeMeetings || { calendars: null, meetings: [] },
    set_meetings: () => null,
    "window.show": () => null,
    "window.hide": () => null,
    "window.set_focus": () => null,
    "window.start_dragging": () => null,
    "store.load": (a) => {
      const rid = nextRid++;
      open.set(rid, { path: String(a.path), data: JSON.parse(JSON.stringify(files[a.path] || {})) });
      return rid;
    },
    "store.get": (a) => {
      const data = entry(a).data;
      return a.key in data ? [data[a.key], true] : [null, false];
    },
    "store.set": (a) => {
      entry(a).data[a.key] = JSON.parse(JSON.stringify(a.value));
      return null;
    },
    "store.save": (a) => {
      const e = entry(a);
      files[e.path] = JSON.parse(JSON.stringify(e.data));
      return null;
    },
  };
  window.__ipc = { calls, files, answers: Object.keys(handlers) };
  window.__onvela_ipc = {
    invoke(cmd, args = {}) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      const handler = handlers[cmd];
      if (!handler) return Promise.reject(`command ${cmd} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (err) {
        return Promise.reject(err);
      }
    },
  };
}
