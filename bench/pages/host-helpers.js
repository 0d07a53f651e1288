// The real host's side of the bridge timing: calls go through the injected bridge, the report is
// written to bench.json in the app's data directory through the store facility.
(() => {
  const invoke = (cmd, args) => window.__onvela_ipc.invoke(cmd, args);
  const opened = invoke("store.load", { path: "bench.json", options: { autoSave: false, defaults: {} } });
  window.benchCall = invoke;
  window.benchReady = opened.then((rid) => {
    window.benchCommands = [
      ["store.get", { rid, key: "absent" }],
      ["autostart_enabled", {}],
    ];
  });
  window.benchReport = async (report) => {
    const rid = await opened;
    await invoke("store.set", { rid, key: "report", value: report });
    await invoke("store.save", { rid });
  };
})();
