// Start-up timeline of the bench host's page on the wall clock, so it lines up with exec:
// navigation start, this first script, the first render, the settings calls, the first view and
// the device listing. Saved to timeline.json in the app's data directory after the first view.
(() => {
  const at = () => performance.timeOrigin + performance.now();
  const marks = { navigation: performance.timeOrigin, firstScript: at(), calls: [] };
  const handler = window.webkit.messageHandlers.onvela;
  const post = handler.postMessage.bind(handler);
  const invoke = (cmd, args) => window.__onvela_ipc.invoke(cmd, args);

  // Every bridge message until the first view: [command, sent, answered].
  handler.postMessage = (message) => {
    const m = typeof message === "string" ? JSON.parse(message) : message; // the bridge sends JSON text
    const path = m && m.args && m.args.path;
    const call = [m && m.cmd + (path ? `:${path}` : ""), at()];
    if (!marks.firstView) marks.calls.push(call);
    const sent = post(message);
    sent.then(() => call.push(at()), () => call.push(at()));
    return sent;
  };
  const md = navigator.mediaDevices;
  if (md && md.enumerateDevices) {
    const list = md.enumerateDevices.bind(md);
    md.enumerateDevices = () => {
      marks.devicesAsked ??= at();
      const listed = list();
      listed.then(() => (marks.devicesListed ??= at()), () => {});
      return listed;
    };
  }

  async function save() {
    await new Promise((r) => setTimeout(r, 500)); // the answers to the first view's calls come in
    const rid = await invoke("store.load", { path: "timeline.json", options: { autoSave: false, defaults: {} } });
    await invoke("store.set", { rid, key: "marks", value: marks });
    await invoke("store.save", { rid });
  }
  const observer = new MutationObserver(() => {
    const view = document.querySelector(".app-shell")?.getAttribute("data-view");
    if (view) marks.firstRender ??= at();
    if (view && view !== "loading") {
      marks.firstView = at();
      observer.disconnect();
      save().catch(() => {});
    }
  });
  observer.observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-view"] });
})();
