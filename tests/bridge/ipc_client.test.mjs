// The page's wire client (src/bridge/ipc_client.js), run in node with stand-in transports: calls
// carry ids, replies find their callers in any order, stray replies are ignored.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

const source = readFileSync(new URL("../../src/bridge/ipc_client.js", import.meta.url), "utf8");
const installIpc = (0, eval)(source);

/** A transport that keeps what was posted and answers nothing by itself (as WebView2's does). */
function postOnly() {
  const page = {};
  const posted = [];
  const deliver = installIpc(page, (text) => {
    posted.push(JSON.parse(text));
  });
  return { ipc: page.__onvela_ipc, posted, deliver };
}

test("calls carry distinct ids and the command's own name and arguments", () => {
  const { ipc, posted } = postOnly();
  ipc.invoke("set_tray_state", { state: "ready" });
  ipc.invoke("camera_in_use");
  assert.equal(posted.length, 2);
  assert.notEqual(posted[0].id, posted[1].id);
  assert.deepEqual(
    posted.map(({ cmd, args }) => ({ cmd, args })),
    [
      { cmd: "set_tray_state", args: { state: "ready" } },
      { cmd: "camera_in_use", args: {} },
    ],
  );
});

test("replies reach their own callers in whatever order they arrive", async () => {
  const { ipc, posted, deliver } = postOnly();
  const calls = ["active_network", "camera_in_use", "store.get"].map((c) => ipc.invoke(c, {}));
  const [a, b, c] = posted.map((p) => p.id);
  deliver(JSON.stringify({ id: c, ok: false, error: "command store.get failed" }));
  deliver({ id: a, ok: true, value: { kind: "wifi", label: "Home" } });
  deliver(JSON.stringify({ id: b, ok: true, value: false }));
  const settled = await Promise.allSettled(calls);
  assert.deepEqual(settled, [
    { status: "fulfilled", value: { kind: "wifi", label: "Home" } },
    { status: "fulfilled", value: false },
    { status: "rejected", reason: "command store.get failed" },
  ]);
});

test("a reply for no waiting call, a second reply and garbage change nothing", async () => {
  const { ipc, posted, deliver } = postOnly();
  const call = ipc.invoke("autostart_enabled");
  for (const stray of ["not json", null, 42, { id: 999, ok: true, value: 1 }, { ok: true, value: 2 }]) {
    deliver(stray);
  }
  const { id } = posted[0];
  deliver({ id, ok: true, value: true });
  deliver({ id, ok: true, value: "late twin" });
  assert.equal(await call, true);
});

test("a transport whose post answers with the reply (WebKitGTK) resolves each call", async () => {
  const page = {};
  const held = [];
  installIpc(page, (text) => new Promise((resolve, reject) => held.push({ call: JSON.parse(text), resolve, reject })));
  const first = page.__onvela_ipc.invoke("window.show");
  const second = page.__onvela_ipc.invoke("window.hide");
  // The second answers first; a failed post rejects only its own call, with the error's text.
  held[1].resolve(JSON.stringify({ id: held[1].call.id, ok: true, value: null }));
  assert.equal(await second, null);
  held[0].reject(new Error("the page is closing"));
  await assert.rejects(first, (e) => e === "the page is closing");
});

test("a post that throws or arguments that cannot be sent reject that call with text", async () => {
  const page = {};
  installIpc(page, () => {
    throw new Error("no handler");
  });
  await assert.rejects(page.__onvela_ipc.invoke("window.show"), (e) => e === "no handler");
  const { ipc } = postOnly();
  await assert.rejects(ipc.invoke("store.set", { value: 1n }), (e) => typeof e === "string" && e.length > 0);
});

test("the client cannot be replaced by page script", () => {
  const { ipc } = postOnly();
  assert.ok(Object.isFrozen(ipc));
  const page = {};
  installIpc(page, () => {});
  assert.throws(() => {
    "use strict";
    page.__onvela_ipc = {};
  });
});
