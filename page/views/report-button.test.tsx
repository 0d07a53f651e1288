import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

import { loadLater } from "../app/later";
import { initialState, readinessStore } from "../store/readiness";
import { CONFIRM_MS, ReportButton } from "./report-button";

// The page fetches its later parts once idle after its first paint; here they are in from the start.
beforeAll(() => loadLater());

describe("ReportButton", () => {
  let written: string[];
  let refuse: boolean;
  beforeEach(() => {
    vi.useFakeTimers();
    readinessStore.setState(initialState());
    written = [];
    refuse = false;
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: {
        writeText: async (text: string) => {
          if (refuse) throw new DOMException("no", "NotAllowedError");
          written.push(text);
        },
      },
    });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const settle = () =>
    act(async () => {
      await vi.advanceTimersByTimeAsync(0);
    });

  it("copies the report, keeps focus on itself and says so in its own polite region, then clears", async () => {
    const { getByRole, container } = render(<ReportButton />);
    const button = getByRole("button", { name: "Copy report" });
    const region = container.querySelector("[aria-live=polite]")!;
    expect(region.textContent).toBe("");
    button.focus();
    fireEvent.click(button);
    await settle();
    expect(written).toHaveLength(1);
    expect(written[0]).toMatch(/^Onvela check report\n/);
    expect(region.textContent).toBe("Report copied.");
    expect(document.activeElement).toBe(button);
    expect(getByRole("button").textContent).toBe("Copy report");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(CONFIRM_MS);
    });
    expect(region.textContent).toBe("");
  });

  it("says when the report could not be copied", async () => {
    refuse = true;
    // The selection route fails too: the engine has no copy command.
    const { getByRole, container } = render(<ReportButton />);
    fireEvent.click(getByRole("button", { name: "Copy report" }));
    await settle();
    expect(written).toEqual([]);
    expect(container.querySelector("[aria-live=polite]")!.textContent).toBe("Couldn't copy the report.");
  });
});
