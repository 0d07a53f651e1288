import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeIpc, settle, type FakeIpc } from "../testing/fake-ipc";
import { createReadinessStore } from "./readiness";
import { resetSettingsHandle } from "./settings";
import type { CheckId, CheckState, DeviceInfo } from "./types";

let ipc: FakeIpc;
let store: ReturnType<typeof createReadinessStore>;

beforeEach(() => {
  resetSettingsHandle();
  ipc = installFakeIpc();
  store = createReadinessStore();
});
afterEach(() => ipc.uninstall());

const act = () => store.getState();
const write = (id: CheckId, state: CheckState) => act().setResult({ id, title: act().results[id].title, state });
const traySends = () => ipc.callsOf("set_tray_state").map((a) => a.state);

describe("results and the tray", () => {
  it("sends the verdict on every setResult, even when unchanged", async () => {
    write("network", "pass");
    write("network", "pass");
    await settle();
    expect(traySends()).toEqual(["ready", "ready"]);
    expect(act().overall).toBe("ready");
  });

  it("replaces the whole record on a write", () => {
    act().setResult({ id: "noise", title: "Background noise", state: "pass", detail: "Quiet", metric: -60 });
    act().setResult({ id: "noise", title: "Background noise", state: "warn" });
    expect(act().results.noise).toEqual({ id: "noise", title: "Background noise", state: "warn" });
  });

  it("ignores a failing set_tray_state", async () => {
    ipc.on("set_tray_state", () => {
      throw "tray not found";
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(() => write("camera", "fail")).not.toThrow();
    await settle();
    expect(warn).not.toHaveBeenCalled();
    warn.mockRestore();
  });
});

describe("runPreflight and recheck", () => {
  it("runPreflight resets every check, raises every counter and clears permissions", async () => {
    act().setPerms({ cam: "granted", mic: "denied" });
    write("camera", "pass");
    act().clearCelebrate();
    const before = act();
    act().runPreflight();
    const s = act();
    expect(Object.values(s.results).map((r) => r.state)).toEqual(Array(5).fill("checking"));
    expect(s.results.camera).toEqual({ id: "camera", title: "Camera", state: "checking" });
    for (const id of Object.keys(s.tokens) as CheckId[]) expect(s.tokens[id]).toBe(before.tokens[id] + 1);
    expect(s.gateToken).toBe(before.gateToken + 1);
    expect(s.camPerm).toBeUndefined();
    expect(s.micPerm).toBeUndefined();
    expect([s.overall, s.pendingCelebrate]).toEqual(["checking", true]);
    await settle();
    expect(traySends().at(-1)).toBe("checking");
  });

  it("recheck touches one check only and leaves the celebration flag alone", async () => {
    for (const id of ["camera", "mic", "noise", "speaker", "network"] as CheckId[]) write(id, "pass");
    act().clearCelebrate();
    act().setPerms({ cam: "granted" });
    const before = act();
    act().recheck("network");
    const s = act();
    expect(s.results.network.state).toBe("checking");
    expect(s.results.camera.state).toBe("pass");
    expect(s.tokens.network).toBe(before.tokens.network + 1);
    expect(s.tokens.camera).toBe(before.tokens.camera);
    expect(s.gateToken).toBe(before.gateToken);
    expect([s.overall, s.pendingCelebrate, s.camPerm]).toEqual(["checking", false, "granted"]);
    await settle();
    expect(traySends().at(-1)).toBe("checking");
  });

  it("setPerms keeps a field that is absent or null", () => {
    act().setPerms({ cam: "granted", mic: "granted" });
    act().setPerms({ cam: "denied" });
    act().setPerms({ cam: null, mic: "unknown" });
    expect([act().camPerm, act().micPerm]).toEqual(["denied", "unknown"]);
  });
});

describe("devices", () => {
  const dev = (kind: DeviceInfo["kind"], id: string): DeviceInfo => ({ id, label: id, kind });

  it("setDevices keeps a present choice, falls back to the first, drops others", () => {
    act().patchSettings({ defaultDevices: { camera: "c2", mic: "gone", speaker: "s1" }, extra: 1 } as never);
    act().setDevices({
      cameras: [dev("camera", "c1"), dev("camera", "c2")],
      mics: [dev("mic", ""), dev("mic", "m2")],
      speakers: [],
    });
    expect(act().settings.defaultDevices).toEqual({ camera: "c2", mic: "", speaker: undefined });
    expect(act().cameras).toHaveLength(2);
  });

  it("a list with every id hidden keeps the stored choice until real ids come", () => {
    act().patchSettings({ defaultDevices: { camera: "c2", mic: "m2" } });
    act().setDevices({ cameras: [dev("camera", "")], mics: [dev("mic", ""), dev("mic", "")], speakers: [] });
    expect(act().settings.defaultDevices).toEqual({ camera: "c2", mic: "m2", speaker: undefined });
    act().setDevices({ cameras: [dev("camera", "c1")], mics: [dev("mic", "m1"), dev("mic", "m2")], speakers: [] });
    expect(act().settings.defaultDevices).toEqual({ camera: "c1", mic: "m2", speaker: undefined });
  });

  it("selectDevice persists and rechecks that kind", async () => {
    const before = act().tokens.mic;
    act().selectDevice("mic", "m9");
    await settle();
    expect(act().tokens.mic).toBe(before + 1);
    expect(act().results.mic.state).toBe("checking");
    const saved = ipc.files.get("settings.json")?.settings as { defaultDevices: object };
    expect(saved.defaultDevices).toEqual({ mic: "m9" });
  });
});
