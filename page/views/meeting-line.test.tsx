import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { HOST_EVENT } from "../host";
import { meetingsStore, resetMeetings, watchMeetings } from "../meetings/meetings";
import { initialState, readinessStore } from "../store/readiness";
import { defaultSettings } from "../store/settings";
import type { Meeting } from "../store/types";
import { fakeHostEachTest, settle } from "../testing/fake-ipc";
import { MeetingLine } from "./meeting-line";

const MIN = 60_000;
const START = Date.parse("2027-03-29T09:00:00Z");
const MEET = "https://meet.google.com/abc-defg-hij";
const meeting = (over: Partial<Meeting> = {}): Meeting => ({
  id: "a/20270329T090000Z",
  title: "Standup",
  start: START,
  end: START + 30 * MIN,
  link: MEET,
  ...over,
});

const ipc = fakeHostEachTest();
beforeEach(() => {
  resetMeetings();
  readinessStore.setState({ ...initialState(), settings: { ...defaultSettings(), autoSurfaceLeadMinutes: 2 } });
});
afterEach(async () => {
  await act(() => cleanup());
});

const pass = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const line = (root: Element) => root.querySelector(".meet-line .ml-text")?.textContent ?? null;

describe("the meeting line", () => {
  it("comes at the lead time, counts down to the minute, and goes at the end", async () => {
    vi.setSystemTime(START - 3 * MIN);
    meetingsStore.setState({ host: [meeting()] });
    const { container } = render(<MeetingLine />);
    expect(line(container)).toBeNull();
    await pass(MIN);
    expect(line(container)).toBe("Standup · in 2 min");
    await pass(MIN);
    expect(line(container)).toBe("Standup · in 1 min");
    await pass(MIN);
    expect(line(container)).toBe("Standup · now");
    await pass(MIN);
    expect(line(container)).toBe("Standup · started 1 min ago");
    await pass(29 * MIN);
    expect(line(container)).toBeNull();
  });

  it("follows the host's list and the lead, and shows a meeting the host just brought it up for", async () => {
    vi.setSystemTime(START - 4 * MIN);
    const watch = watchMeetings(readinessStore);
    const { container } = render(<MeetingLine />);
    expect(line(container)).toBeNull();
    const send = (event: string, payload: unknown) =>
      act(() => {
        window.dispatchEvent(new CustomEvent(HOST_EVENT, { detail: { event, payload } }));
      });
    await send("meeting-due", { title: "", start: START, end: START + 30 * MIN, link: MEET });
    expect(line(container)).toBeNull();
    await act(() => {
      readinessStore.getState().patchSettings({ autoSurfaceLeadMinutes: 5 });
    });
    expect(line(container)).toBe("Meeting · in 4 min");
    const earlier = meeting({ id: "b/x", title: "Earlier", start: START - MIN, end: START + MIN });
    await send("meetings-changed", { calendars: 1, meetings: [earlier] });
    expect(line(container)).toBe("Earlier · in 3 min");
    watch.stop();
  });

  it("Join opens the link, then puts the window away; a failed open keeps it", async () => {
    vi.setSystemTime(START);
    meetingsStore.setState({ host: [meeting()] });
    const { getByRole } = render(<MeetingLine />);
    const button = getByRole("button", { name: "Join" });
    expect(button.className).toBe("btn accent sm no-drag");
    fireEvent.click(button);
    await act(settle);
    expect(ipc.calls.map((c) => c.cmd)).toEqual(["open_external_url", "window.hide"]);
    expect(ipc.callsOf("open_external_url")).toEqual([{ url: MEET }]);

    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    ipc.on("open_external_url", () => {
      throw "no browser";
    });
    fireEvent.click(button);
    await act(settle);
    expect(ipc.callsOf("window.hide")).toHaveLength(1);
    expect(warn).toHaveBeenCalledWith("open url failed", "no browser");
    warn.mockRestore();
  });
});
