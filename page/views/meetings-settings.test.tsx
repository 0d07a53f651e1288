import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { meetingsStore, resetMeetings } from "../meetings/meetings";
import { initialState, readinessStore } from "../store/readiness";
import { defaultSettings, resetSettingsHandle } from "../store/settings";
import type { Settings } from "../store/types";
import { installFakeIpc, settle, type FakeIpc } from "../testing/fake-ipc";
import { SettingsView } from "./settings-view";

let ipc: FakeIpc;

beforeEach(() => {
  resetSettingsHandle();
  resetMeetings();
  ipc = installFakeIpc();
  readinessStore.setState(initialState());
});
afterEach(async () => {
  await act(() => cleanup());
  ipc.uninstall();
});

const SECRET = "https://calendar.example/private-5f3e1d/basic.ics";

async function mount(settings: Partial<Settings> = {}) {
  readinessStore.setState({ settings: { ...defaultSettings(), ...settings }, settingsLoaded: true });
  const view = render(<SettingsView onBack={() => {}} />);
  await act(settle);
  const field = view.getByPlaceholderText("Paste an iCal address") as HTMLInputElement;
  const add = async (text: string) => {
    fireEvent.input(field, { target: { value: text } });
    fireEvent.click(view.getByText("Add"));
    await act(settle);
  };
  const rows = () =>
    Array.from(view.container.querySelectorAll<HTMLElement>('.set-row[data-row="feed"]')).map((r) => r.textContent);
  return { ...view, field, add, rows };
}
const feeds = () => readinessStore.getState().settings.calendarFeeds;
const stored = () => (ipc.files.get("settings.json")?.settings ?? {}) as Partial<Settings>;

describe("the Meetings section", () => {
  it("switches opening before meetings and stores how early", async () => {
    const { getByRole, getByText } = await mount();
    const sw = getByRole("switch", { name: "Open before meetings" });
    expect(sw.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(sw);
    await act(settle);
    expect(sw.getAttribute("aria-checked")).toBe("false");
    expect(stored().meetingsEnabled).toBe(false);
    const group = getByRole("group", { name: "How early" });
    const pressed = () => Array.from(group.querySelectorAll('[aria-pressed="true"]')).map((b) => b.textContent);
    expect(Array.from(group.querySelectorAll("button")).map((b) => b.textContent)).toEqual([
      "1 min",
      "2 min",
      "5 min",
      "10 min",
    ]);
    expect(pressed()).toEqual(["2 min"]);
    fireEvent.click(getByText("5 min"));
    await act(settle);
    expect(pressed()).toEqual(["5 min"]);
    expect(stored().autoSurfaceLeadMinutes).toBe(5);
  });

  it.each<[string, string, string[], string | null]>([
    ["an https:// address", ` ${SECRET} `, [SECRET], null],
    ["a webcal:// address", "webcal://calendar.example/a.ics", ["webcal://calendar.example/a.ics"], null],
    ["an http:// address is refused", "http://calendar.example/a.ics", [], "Use an https:// or webcal:// address."],
    ["a bare host is refused", "calendar.example/a.ics", [], "Use an https:// or webcal:// address."],
  ])("Add: %s", async (_, text, after, error) => {
    const { add, field, queryByRole } = await mount();
    await add(text);
    expect(feeds()).toEqual(after);
    expect(queryByRole("alert")?.textContent ?? null).toBe(error);
    expect(field.getAttribute("aria-invalid")).toBe(String(error !== null));
    expect(field.value).toBe(error ? text : "");
  });

  it("adds an address once, shows only its host, its state, and removes it", async () => {
    const { add, rows, getByRole, container } = await mount();
    await add(SECRET);
    await add(SECRET);
    expect(feeds()).toEqual([SECRET]);
    expect(rows()).toEqual(["calendar.example…Loading…Remove"]);
    expect(container.innerHTML).not.toContain("private-5f3e1d");

    const at = new Date(2027, 2, 29, 10, 2, 30).getTime();
    await act(() => meetingsStore.setState({ feeds: { [SECRET]: { updatedAt: at } } }));
    expect(rows()).toEqual(["calendar.example…Updated 10:02Remove"]);
    await act(() => meetingsStore.setState({ feeds: { [SECRET]: { updatedAt: at, error: "HTTP 404" } } }));
    expect(rows()).toEqual(["calendar.example…Couldn't load: HTTP 404Remove"]);

    fireEvent.click(getByRole("button", { name: "Remove calendar.example…" }));
    await act(settle);
    expect(feeds()).toEqual([]);
    expect(rows()).toEqual([]);
    expect(stored().calendarFeeds).toEqual([]);
  });

  it.each<[number | null, string | null]>([
    [null, null],
    [0, "No calendars on this computer."],
    [1, "Reading 1 calendar of this computer."],
    [3, "Reading 3 calendars of this computer."],
  ])("this computer's calendars: %s", async (calendars, line) => {
    meetingsStore.setState({ calendars });
    const { container } = await mount();
    const row = container.querySelector('.set-row[data-row="local-calendars"]');
    expect(row?.textContent ?? null).toBe(line);
  });
});
