import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { CALL_MODE_MIC_TEXT } from "../../checks/lib/endpoints";
import { initialState, readinessStore } from "../../store/readiness";
import { installFakeIpc, type FakeIpc } from "../../testing/fake-ipc";
import { MicCard } from "./mic-card";
import { audioEndpoint } from "../../testing/audio-endpoint";

describe("MicCard", () => {
  let ipc: FakeIpc;
  let stopped: number;
  beforeEach(() => {
    vi.useFakeTimers();
    ipc = installFakeIpc();
    readinessStore.setState(initialState());
    stopped = 0;
    const track = { stop: () => stopped++ };
    Object.defineProperty(navigator, "mediaDevices", {
      configurable: true,
      value: Object.assign(new EventTarget(), {
        getUserMedia: async () => ({ getTracks: () => [track] }),
        enumerateDevices: async () => [],
      }),
    });
    vi.stubGlobal(
      "AudioContext",
      class {
        state = "running";
        resume = async () => {};
        createAnalyser = () => ({
          frequencyBinCount: 512,
          getByteFrequencyData: (b: Uint8Array) => b.fill(255, 0, 32),
          getFloatTimeDomainData: (b: Float32Array) => b.fill(0.2),
        });
        createMediaStreamSource = () => ({ connect() {}, disconnect() {} });
      },
    );
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    ipc.uninstall();
    vi.useRealTimers();
  });

  const tick = (ms: number) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });

  it("runs the voice test: disabled countdown button, live meter, then the verdict", async () => {
    const { container, getByText } = render(<MicCard index={1} expanded={true} toggle={() => {}} />);
    act(() => readinessStore.getState().setPerms({ mic: "granted" }));
    await tick(0);
    expect(container.querySelector(".c-value")?.textContent).toBe("Tap “Say something” to test your mic.");
    expect(container.querySelector(".meter")).toBeNull();
    fireEvent.click(getByText("Say something"));
    await tick(100);
    const button = container.querySelector<HTMLButtonElement>(".drawer button")!;
    expect(button.textContent).toBe("Listening… 3s");
    expect(button.disabled).toBe(true);
    const bars = container.querySelectorAll(".meter[aria-hidden='true'] > .bar");
    expect(bars).toHaveLength(16);
    expect((bars[0].firstElementChild as HTMLElement).style.height).toBe("100%");
    expect((bars[1].firstElementChild as HTMLElement).style.height).toBe("6%");
    await tick(1000);
    expect(button.textContent).toBe("Listening… 2s");
    await tick(2000); // no MediaRecorder here, so the verdict comes at once
    expect(container.querySelector(".c-value")?.textContent).toBe("Heard you, loud and clear.");
    expect(container.querySelector(".meter")).toBeNull();
    expect(container.querySelector(".drawer button")?.textContent).toBe("Say something");
    expect(stopped).toBe(1);
  });

  it("when access is denied offers the microphone privacy pane", async () => {
    const { container, getByText } = render(<MicCard index={1} expanded={true} toggle={() => {}} />);
    act(() => readinessStore.getState().setPerms({ mic: "denied" }));
    await tick(0);
    expect(container.querySelector(".c-value")?.textContent).toBe("Mic's blocked. Switch it on so we can hear you.");
    expect(container.querySelector(".drawer .foot-note")?.textContent).toBe(
      "Turn on mic access so we can test your voice.",
    );
    fireEvent.click(getByText("Open Settings"));
    expect(ipc.callsOf("open_privacy_settings")).toEqual([{ pane: "microphone" }]);
  });

  it("a muted mic offers Unmute instead of the voice test; once unmuted the test is back", async () => {
    ipc.endpoints.push(audioEndpoint("input", "Laptop Mic", { muted: true, volume: 0.7 }));
    const { container, getByText, queryByText } = render(<MicCard index={1} expanded={true} toggle={() => {}} />);
    act(() => readinessStore.getState().setPerms({ mic: "granted" }));
    await tick(0);
    expect(container.querySelector(".c-value")?.textContent).toBe("Your mic is muted in your sound settings.");
    expect(queryByText("Say something")).toBeNull();
    fireEvent.click(getByText("Unmute"));
    await tick(0);
    expect(ipc.callsOf("fix_audio_endpoint")).toEqual([{ kind: "input", label: "Laptop Mic", fix: "unmute" }]);
    expect(container.querySelector(".c-value")?.textContent).toBe("Tap “Say something” to test your mic.");
    expect(queryByText("Unmute")).toBeNull();
    getByText("Say something");
  });

  it("a Bluetooth headset's mic in call mode is told while waiting and after a heard take", async () => {
    ipc.on("audio_devices", () => [
      { kind: "input", label: "Laptop Mic", isDefault: false, bluetooth: false, handsFree: false, sampleRate: 48000 },
      { kind: "input", label: "Buds", isDefault: true, bluetooth: true, handsFree: true, sampleRate: 16000 },
    ]);
    const { container, getByText } = render(<MicCard index={1} expanded={true} toggle={() => {}} />);
    act(() => readinessStore.getState().setPerms({ mic: "granted" }));
    await tick(0);
    const value = () => container.querySelector(".c-value")?.textContent;
    const state = () => container.querySelector(".card")?.getAttribute("data-state");
    expect([state(), value()]).toEqual(["warn", CALL_MODE_MIC_TEXT]);
    expect(readinessStore.getState().facts.mic).toEqual({ label: "Buds" });
    fireEvent.click(getByText("Say something"));
    await tick(100);
    expect([state(), value()]).toEqual(["untested", "Listening… say a few words."]);
    await tick(3000);
    expect([state(), value()]).toEqual(["warn", CALL_MODE_MIC_TEXT]);
    // Choosing the laptop's microphone leaves call mode behind.
    act(() =>
      readinessStore.getState().setDevices({
        cameras: [],
        mics: [
          { id: "b", label: "Buds", kind: "mic" },
          { id: "l", label: "Laptop Mic", kind: "mic" },
        ],
        speakers: [],
      }),
    );
    act(() => readinessStore.getState().selectDevice("mic", "l"));
    await tick(0);
    expect([state(), value()]).toEqual(["untested", "Tap “Say something” to test your mic."]);
    expect(readinessStore.getState().facts.mic).toEqual({ label: "Laptop Mic" });
  });
});
