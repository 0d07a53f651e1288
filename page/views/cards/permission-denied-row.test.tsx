import { cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { PrivacyPane } from "../../host";
import { installFakeIpc, settle, type FakeIpc } from "../../testing/fake-ipc";
import { PermissionDeniedRow } from "./permission-denied-row";

describe("PermissionDeniedRow", () => {
  let ipc: FakeIpc;
  beforeEach(() => {
    ipc = installFakeIpc();
  });
  afterEach(() => {
    cleanup();
    ipc.uninstall();
  });

  it.each<[PrivacyPane, string]>([
    ["camera", "Turn on camera access and you'll see yourself here."],
    ["microphone", "Turn on mic access so we can test your voice."],
  ])("for the %s shows the note and opens that privacy pane", (pane, note) => {
    const { container, getByText } = render(<PermissionDeniedRow pane={pane} note={note} />);
    const row = container.firstElementChild!;
    expect(row.className).toBe("row apart");
    expect(Array.from(row.children).map((c) => [c.tagName, c.className, c.textContent])).toEqual([
      ["SPAN", "foot-note", note],
      ["BUTTON", "btn sm accent", "Open Settings"],
    ]);
    fireEvent.click(getByText("Open Settings"));
    expect(ipc.callsOf("open_privacy_settings")).toEqual([{ pane }]);
  });

  it("a host that cannot open the pane leaves the row as it was", async () => {
    ipc.on("open_privacy_settings", () => {
      throw "no privacy panel on this desktop";
    });
    const { container, getByText } = render(<PermissionDeniedRow pane="camera" note="Turn it on." />);
    const before = container.innerHTML;
    fireEvent.click(getByText("Open Settings"));
    await settle();
    expect(container.innerHTML).toBe(before);
  });
});
