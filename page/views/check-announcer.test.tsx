import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { initialState, readinessStore } from "../store/readiness";
import type { CheckResult, HeadsUpNote } from "../store/types";
import { CheckAnnouncer, headsUpAnnouncement, verdictAnnouncement } from "./check-announcer";

const r = (id: string, title: string, state: string, detail: string) => ({ id, title, state, detail }) as CheckResult;

describe("verdictAnnouncement", () => {
  const before = { camera: r("camera", "Camera", "checking", "Checking…") };
  it.each([
    ["a settled verdict", { camera: r("camera", "Camera", "pass", "Good.") }, "Camera: Good."],
    ["still checking", { camera: r("camera", "Camera", "checking", "Checking…") }, ""],
    ["the same verdict written again", before, ""],
  ])("%s", (_name, results, said) => {
    expect(verdictAnnouncement(results as never, before as never)).toBe(said);
  });

  it("speaks once for an unchanged re-write and joins verdicts landing together in card order", () => {
    const pass = r("camera", "Camera", "pass", "Good.");
    expect(verdictAnnouncement({ camera: pass } as never, { camera: pass } as never)).toBe("");
    const both = { mic: r("mic", "Microphone", "warn", "Hmm."), camera: pass };
    expect(verdictAnnouncement(both as never, {} as never)).toBe("Camera: Good. Microphone: Hmm.");
  });
});

describe("headsUpAnnouncement", () => {
  const low = (n: number): HeadsUpNote => ({ id: "battery", text: `Battery at ${n} % — plug in before the call.` });
  const busy: HeadsUpNote = { id: "busy", text: "Your computer is busy — close heavy apps for smoother video." };
  it.each<[string, HeadsUpNote[], HeadsUpNote[], string]>([
    ["a first note", [low(12)], [], low(12).text],
    ["the same notes again", [low(12), busy], [low(12), busy], ""],
    ["a note added: only the new one", [low(12), busy], [low(12)], busy.text],
    ["a note gone", [busy], [low(12), busy], ""],
    ["a new figure", [low(9)], [low(12)], low(9).text],
    ["two new ones, in their order", [low(12), busy], [], `${low(12).text} ${busy.text}`],
  ])("%s", (_name, notes, prev, said) => {
    expect(headsUpAnnouncement(notes, prev)).toBe(said);
  });
});

describe("CheckAnnouncer", () => {
  beforeEach(() => readinessStore.setState(initialState()));
  afterEach(() => cleanup());

  it("is one polite region whose text follows the cards' verdicts, not their checking", () => {
    const { container } = render(<CheckAnnouncer />);
    const region = container.querySelector("[aria-live=polite]")!;
    expect(region.textContent).toBe("");
    act(() => readinessStore.getState().setResult(r("noise", "Background noise", "checking", "Listening…")));
    expect(region.textContent).toBe("");
    act(() => readinessStore.getState().setResult(r("noise", "Background noise", "pass", "Nice and quiet in here.")));
    expect(region.textContent).toBe("Background noise: Nice and quiet in here.");
  });

  it("says a heads-up once, in the same region, and nothing when a refresh brings the same notes", () => {
    const { container } = render(<CheckAnnouncer />);
    const region = container.querySelector(".check-announcer")!;
    const battery = { id: "battery", text: "Battery at 12 % — plug in before the call." } as const;
    act(() => readinessStore.getState().setHeadsUp([battery]));
    expect(region.textContent).toBe(battery.text);
    act(() => readinessStore.getState().setResult(r("mic", "Microphone", "pass", "Heard you.")));
    expect(region.textContent).toBe("Microphone: Heard you.");
    act(() => readinessStore.getState().setHeadsUp([{ ...battery }]));
    expect(region.textContent).toBe("Microphone: Heard you.");
    expect(container.querySelectorAll("[aria-live]")).toHaveLength(1);
  });
});
