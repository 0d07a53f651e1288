import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { initialState, readinessStore } from "../../store/readiness";
import { installFakeIpc, type FakeIpc } from "../../testing/fake-ipc";
import { NoiseCard } from "./noise-card";

describe("NoiseCard", () => {
  let ipc: FakeIpc;
  beforeEach(() => {
    ipc = installFakeIpc();
    readinessStore.setState(initialState());
  });
  afterEach(() => {
    cleanup();
    ipc.uninstall();
  });

  it("shows the level label only with a metric, and never expands", async () => {
    const { container } = render(<NoiseCard index={2} expanded={true} toggle={() => {}} />);
    expect(container.querySelector(".c-value")?.textContent).toBe("Checking…");
    expect(container.querySelector(".c-metric")).toBeNull();
    act(() =>
      readinessStore.getState().setResult({
        id: "noise",
        title: "Background noise",
        state: "pass",
        detail: "Nice and quiet in here.",
        metric: -140,
      }),
    );
    const label = container.querySelector(".c-right > .c-metric.tnum");
    expect(label?.textContent).toBe("-140 dB");
    expect(label?.nextElementSibling?.classList.contains("pill")).toBe(true);
    expect(container.querySelector(".card")?.getAttribute("role")).toBeNull();
    expect(container.querySelector(".drawer")).toBeNull();
  });
});
