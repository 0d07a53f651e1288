// Drives the store facility the way the page's settings code does, for the crash and bad-file
// tests. What to do comes from saver.json in the data dir (the host reads no options):
//   {"mode": "loop"}  save two settings objects in turn, forever, until the host is killed;
//   {"mode": "once"}  load the settings, save a changed object, record what was read.
// Both objects are built by settingsObject(), which the test drivers share through saver.json.
(async () => {
  const ipc = window.__onvela_ipc;
  const control = await ipc.invoke("store.load", { path: "saver.json", options: { autoSave: false, defaults: {} } });
  const [mode] = await ipc.invoke("store.get", { rid: control, key: "mode" });
  const [size] = await ipc.invoke("store.get", { rid: control, key: "blobSize" });
  const settingsObject = (tag) => ({ tag, onboarded: true, theme: "dark", blob: tag[0].repeat(size || 0) });
  const record = async (result) => {
    await ipc.invoke("store.set", { rid: control, key: "result", value: result });
    await ipc.invoke("store.save", { rid: control });
  };
  let rid;
  try {
    rid = await ipc.invoke("store.load", { path: "settings.json", options: { autoSave: true, defaults: {} } });
  } catch (err) {
    await record({ loadError: String(err) });
    return;
  }
  if (mode === "loop") {
    for (let i = 0; ; i++) {
      await ipc.invoke("store.set", { rid, key: "settings", value: settingsObject(i % 2 ? "b" : "a") });
      await ipc.invoke("store.save", { rid });
    }
  }
  const [stored, existed] = await ipc.invoke("store.get", { rid, key: "settings" });
  // Like the page: a stored object is laid over the defaults, anything else is replaced whole.
  const base = stored && typeof stored === "object" && !Array.isArray(stored) ? stored : {};
  const changed = { ...base, onboarded: true, theme: "light" };
  let saveError = null;
  try {
    await ipc.invoke("store.set", { rid, key: "settings", value: changed });
    await ipc.invoke("store.save", { rid });
  } catch (err) {
    saveError = String(err);
  }
  const kind = Array.isArray(stored) ? "array" : stored === null ? "null" : typeof stored;
  await record({ existed, kind, saveError });
})();
