import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeIpc, settle, type FakeIpc } from "../testing/fake-ipc";
import { OnboardingView } from "./onboarding";

type Outcome = "grant" | "refuse" | "missing" | "busy";
const ERRORS: Record<Exclude<Outcome, "grant">, string> = {
  refuse: "NotAllowedError",
  missing: "NotFoundError",
  busy: "NotReadableError",
};

let ipc: FakeIpc;
let stopped: string[];
let asked: MediaStreamConstraints[];

function fakeMedia(camera: Outcome, mic: Outcome) {
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: {
      getUserMedia: async (c: MediaStreamConstraints) => {
        asked.push(c);
        const kind = c.video ? "video" : "audio";
        const outcome = c.video ? camera : mic;
        if (outcome !== "grant") throw new DOMException("no", ERRORS[outcome]);
        return { getTracks: () => [{ stop: () => stopped.push(kind) }] };
      },
    },
  });
}

beforeEach(() => {
  ipc = installFakeIpc();
  stopped = [];
  asked = [];
});
afterEach(async () => {
  await act(() => cleanup());
  ipc.uninstall();
});

async function mount(camera: Outcome, mic: Outcome) {
  fakeMedia(camera, mic);
  const onDone = vi.fn();
  const view = render(<OnboardingView onDone={onDone} />);
  const card = (pane: string) => view.container.querySelector<HTMLElement>(`.perm-card[data-perm="${pane}"]`)!;
  const start = view.getByText("Run my first check") as HTMLButtonElement;
  const allow = async (pane: string) => {
    fireEvent.click(card(pane).querySelector("button")!);
    await act(settle);
  };
  return { ...view, onDone, card, start, allow };
}

describe("onboarding view", () => {
  it("welcomes with a 64 px checking ring at progress 0 and both cards waiting", async () => {
    const v = await mount("grant", "grant");
    const ring = v.container.querySelector(".ob-welcome .hero-ring") as HTMLElement;
    expect(ring.dataset.phase).toBe("checking");
    expect(ring.style.getPropertyValue("--ring-size")).toBe("64px");
    expect(v.container.querySelector(".ob-title")!.textContent).toBe("Welcome to Onvela");
    for (const pane of ["camera", "microphone"]) {
      expect(v.card(pane).dataset.granted).toBe("false");
      expect(v.card(pane).querySelector("button")!.textContent).toBe("Allow");
    }
    expect(v.start.disabled).toBe(true);
    expect(v.container.querySelector(".ob-actions .foot-note")!.textContent).toBe(
      "All checked on-device. Nothing leaves your computer.",
    );
  });

  const gating: [string, Outcome, Outcome, boolean][] = [
    ["both granted", "grant", "grant", true],
    ["microphone refused", "grant", "refuse", false],
    ["no microphone", "grant", "missing", false],
    ["camera busy", "busy", "grant", false],
  ];
  it.each(gating)("%s: start enabled %s", async (_name, camera, mic, enabled) => {
    const v = await mount(camera, mic);
    await v.allow("camera");
    expect(v.start.disabled).toBe(true);
    await v.allow("microphone");
    expect(v.start.disabled).toBe(!enabled);
    expect(asked).toEqual([{ video: true }, { audio: true }]);
    // Every granted stream is released at once.
    expect(stopped).toEqual([camera, mic].flatMap((o, i) => (o === "grant" ? [i ? "audio" : "video"] : [])));
    for (const [pane, outcome] of [
      ["camera", camera],
      ["microphone", mic],
    ] as const) {
      const card = v.card(pane);
      if (outcome === "grant") {
        expect(card.dataset.granted).toBe("true");
        expect(card.querySelector(".pill.pass")!.textContent).toBe("Allowed");
      } else {
        expect(card.dataset.granted).toBe("false");
        expect(card.querySelector(".pc-desc")!.textContent).toBe("Blocked. Flip it on in System Settings.");
        expect(card.querySelector("button")!.textContent).toBe("Settings");
        fireEvent.click(card.querySelector("button")!);
        expect(ipc.callsOf("open_privacy_settings").at(-1)).toEqual({ pane });
      }
    }
    fireEvent.click(v.start);
    expect(v.onDone).toHaveBeenCalledTimes(enabled ? 1 : 0);
  });

  it("a failing privacy pane changes nothing", async () => {
    ipc.on("open_privacy_settings", () => {
      throw "no panel";
    });
    const v = await mount("refuse", "grant");
    await v.allow("camera");
    fireEvent.click(v.getByText("Settings"));
    await act(settle);
    expect(v.card("camera").querySelector(".pc-desc")!.textContent).toBe("Blocked. Flip it on in System Settings.");
  });
});
