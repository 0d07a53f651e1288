import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { initialState, readinessStore } from "../store/readiness";
import type { CheckResult } from "../store/types";
import { CheckAnnouncer, verdictAnnouncement } from "./check-announcer";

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
});
