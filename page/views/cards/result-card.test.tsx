import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { initialState, readinessStore } from "../../store/readiness";
import type { AudioEndpoint, AudioFixAction, CheckId, CheckResult } from "../../store/types";
import { installFakeIpc, settle, type FakeIpc } from "../../testing/fake-ipc";
import { AudioFixButton } from "./result-card";
import { audioEndpoint } from "../../testing/audio-endpoint";

const endpoint = (kind: AudioEndpoint["kind"], label: string, isDefault: boolean): AudioEndpoint =>
  audioEndpoint(kind, label, { isDefault, muted: true, volume: 0.05 });

describe("AudioFixButton", () => {
  let ipc: FakeIpc;
  beforeEach(() => {
    ipc = installFakeIpc();
    // The chosen microphone is not the system's default one; no speaker is chosen.
    readinessStore.setState({
      ...initialState(),
      mics: [{ id: "u", label: "USB Mic", kind: "mic" }],
      settings: { ...initialState().settings, defaultDevices: { mic: "u" } },
      audioEndpoints: [
        endpoint("input", "Laptop Mic", true),
        endpoint("input", "USB Mic", false),
        endpoint("output", "Laptop Speakers", true),
      ],
    });
  });
  afterEach(() => {
    cleanup();
    ipc.uninstall();
    vi.restoreAllMocks();
  });

  function press(id: CheckId, label: string, action: AudioFixAction) {
    const result: CheckResult = { id, title: "T", state: "fail", detail: "Muted.", fix: { label, action } };
    readinessStore.getState().setResult(result);
    const view = render(<AudioFixButton fix={result.fix} />);
    const button = view.getByRole("button", { name: label });
    expect(button.className).toBe("btn accent sm");
    fireEvent.click(button);
    return { result, button };
  }

  it.each<[AudioFixAction, string, Record<string, string>, CheckId[]]>([
    ["unmute-mic", "Unmute", { kind: "input", label: "USB Mic", fix: "unmute" }, ["mic", "noise"]],
    ["raise-mic", "Raise volume", { kind: "input", label: "USB Mic", fix: "raise" }, ["mic"]],
    ["unmute-speaker", "Unmute", { kind: "output", label: "Laptop Speakers", fix: "unmute" }, ["speaker"]],
    ["raise-speaker", "Raise volume", { kind: "output", label: "Laptop Speakers", fix: "raise" }, ["speaker"]],
  ])("%s has the host fix the device in use, then re-runs %j", async (action, label, args, reruns) => {
    const id = reruns[0];
    let done = () => {};
    ipc.on("fix_audio_endpoint", () => new Promise<null>((r) => (done = () => r(null))));
    const before = { ...readinessStore.getState().tokens };
    const { button } = press(id, label, action);
    await act(settle);
    expect(ipc.callsOf("fix_audio_endpoint")).toEqual([args]);
    // Nothing is run again before the host has made the change; the button waits with it.
    expect(readinessStore.getState().tokens).toEqual(before);
    expect((button as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      done();
      await settle();
    });
    const { tokens, results } = readinessStore.getState();
    for (const check of Object.keys(before) as CheckId[]) {
      expect(tokens[check] - before[check], check).toBe(reruns.includes(check) ? 1 : 0);
    }
    expect(results[id].state).toBe("checking");
  });

  it("a refused fix leaves the verdict and the checks alone, and says why in the console", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    ipc.on("fix_audio_endpoint", () => {
      throw "No such sound device";
    });
    const before = readinessStore.getState().tokens;
    const { result, button } = press("mic", "Unmute", "unmute-mic");
    await act(settle);
    expect(readinessStore.getState().results.mic).toEqual(result);
    expect(readinessStore.getState().tokens).toEqual(before);
    expect(warn).toHaveBeenCalledWith("audio fix failed", "No such sound device");
    expect((button as HTMLButtonElement).disabled).toBe(false);
  });

  it("offers nothing for a fix that is no sound setting", () => {
    const { container } = render(<AudioFixButton fix={{ label: "Retry", action: "retry" }} />);
    expect(container.innerHTML).toBe("");
  });
});
