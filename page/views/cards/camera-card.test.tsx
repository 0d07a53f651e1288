import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { initialState, readinessStore } from "../../store/readiness";
import { installFakeIpc, type FakeIpc } from "../../testing/fake-ipc";
import { CameraCard, pictureLine } from "./camera-card";

describe("CameraCard", () => {
  let ipc: FakeIpc;
  let stopped: number;
  beforeEach(() => {
    vi.useFakeTimers();
    ipc = installFakeIpc();
    readinessStore.setState(initialState());
    stopped = 0;
    // The preview shows a picture at once (happy-dom's video never gets one by itself).
    for (const [key, value] of [
      ["videoWidth", 640],
      ["videoHeight", 480],
    ] as const) {
      Object.defineProperty(HTMLVideoElement.prototype, key, { configurable: true, get: () => value });
    }
    const track = { stop: () => stopped++, getSettings: () => ({ deviceId: "c0ffee15" }) };
    Object.defineProperty(navigator, "mediaDevices", {
      configurable: true,
      // happy-dom's video accepts only a real MediaStream as its source.
      value: Object.assign(new EventTarget(), {
        getUserMedia: async () => Object.assign(Object.create(MediaStream.prototype), { getTracks: () => [track] }),
        enumerateDevices: async () => [{ kind: "videoinput", deviceId: "c0ffee15" }],
      }),
    });
  });
  afterEach(() => {
    cleanup();
    ipc.uninstall();
    vi.useRealTimers();
  });

  const mount = () => render(<CameraCard index={0} expanded={true} toggle={() => {}} />);
  const tick = (ms: number) =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  const text = (c: Element, sel: string) => c.querySelector(sel)?.textContent ?? null;

  it("warms up, then shows the live tag, and stops the camera when the card goes away", async () => {
    const { container, unmount } = mount();
    expect(text(container, ".cam-fallback")).toBe("Warming up the lens…");
    act(() => readinessStore.getState().setPerms({ cam: "granted" }));
    await tick(600);
    expect(text(container, ".cam-tag")).toBe("Live preview");
    expect(container.querySelector(".cam-tag .live-dot")).not.toBeNull();
    expect(container.querySelector(".cam-fallback")).toBeNull();
    expect(container.querySelector("video")?.muted).toBe(true);
    await act(async () => unmount());
    expect(stopped).toBe(1);
  });

  it("shows the picture's size, then its measured rate, and keeps the camera's facts by name", async () => {
    // 30 frames a second on the faked clock, through the engine's decoded-frame total.
    Object.defineProperty(HTMLVideoElement.prototype, "getVideoPlaybackQuality", {
      configurable: true,
      value: () => ({ totalVideoFrames: Math.floor((Date.now() * 30) / 1000) }),
    });
    try {
      act(() =>
        readinessStore.getState().setDevices({
          cameras: [{ id: "c0ffee15", label: "Desk Cam", kind: "camera" }],
          mics: [],
          speakers: [],
        }),
      );
      const { container } = mount();
      act(() => readinessStore.getState().setPerms({ cam: "granted" }));
      await tick(600);
      expect(text(container, ".row .cam-facts")).toBe("640 × 480");
      await tick(2100);
      expect(text(container, ".row .cam-facts")).toBe("640 × 480 · 30 fps");
      expect(readinessStore.getState().facts.camera).toEqual({ label: "Desk Cam", width: 640, height: 480, fps: 30 });
    } finally {
      delete (HTMLVideoElement.prototype as { getVideoPlaybackQuality?: unknown }).getVideoPlaybackQuality;
    }
  });

  it.each([
    [undefined, ""],
    [{ width: 1280, height: 720 }, "1280 × 720"],
    [{ label: "Cam", width: 1280, height: 720, fps: 30 }, "1280 × 720 · 30 fps"],
  ])("picture line of %j is %j", (facts, line) => {
    expect(pictureLine(facts)).toBe(line);
  });

  it("shows No preview when there is no camera", async () => {
    Object.defineProperty(navigator, "mediaDevices", {
      configurable: true,
      value: { getUserMedia: () => Promise.reject(new DOMException("none", "NotFoundError")) },
    });
    const { container } = mount();
    act(() => readinessStore.getState().setPerms({ cam: "granted" }));
    await tick(600);
    expect(text(container, ".c-value")).toBe("No camera in sight.");
    expect(text(container, ".cam-fallback")).toBe("No preview");
  });

  it("when access is denied offers the privacy pane instead of the preview", async () => {
    const { container, getByText } = mount();
    act(() => readinessStore.getState().setPerms({ cam: "denied" }));
    await tick(0);
    expect(container.querySelector(".cam")).toBeNull();
    expect(text(container, ".drawer .foot-note")).toBe("Turn on camera access and you'll see yourself here.");
    fireEvent.click(getByText("Open Settings"));
    expect(ipc.callsOf("open_privacy_settings")).toEqual([{ pane: "camera" }]);
  });
});
