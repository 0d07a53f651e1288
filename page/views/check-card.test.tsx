import { cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { CheckState } from "../store/types";
import { CheckCard, Pill } from "./check-card";

afterEach(cleanup);

describe("Pill", () => {
  it.each([
    ["checking", "pill checking", "Checking", ".scan"],
    ["idle", "pill idle", "Waiting", null],
    ["untested", "pill untested", "Test", null],
    ["skipped", "pill idle", "Skipped", null],
    ["warn", "pill warn", "Heads up", "svg"],
    ["fail", "pill fail", "Fix", "svg"],
    ["needs-permission", "pill fail", "Allow", "svg"],
    ["pass", "pill pass", "Good", "svg"],
    ["bogus", "pill pass", "Good", "svg"],
  ])("%s → %s %s", (state, classes, text, glyph) => {
    const { container } = render(<Pill state={state as CheckState} />);
    const pill = container.querySelector(".pill")!;
    expect(pill.className).toBe(classes);
    expect(pill.textContent).toBe(text);
    if (glyph) expect(pill.querySelector(glyph)).not.toBeNull();
    else expect(pill.querySelector("svg, .scan")).toBeNull();
  });

  it("draws a tick for pass and an exclamation otherwise", () => {
    const pass = render(<Pill state="pass" />).container;
    expect(pass.querySelector("path")!.getAttribute("d")).toBe("M5 12.5l4.2 4.2L19 7");
    const warn = render(<Pill state="warn" />).container;
    expect(warn.querySelector("circle")!.getAttribute("r")).toBe("0.6");
  });
});

function card(overrides: Partial<Parameters<typeof CheckCard>[0]> = {}) {
  const toggle = vi.fn();
  const view = render(
    <CheckCard
      icon="camera"
      title="Camera"
      value="Looking good."
      state="pass"
      index={3}
      canExpand={true}
      expanded={false}
      toggle={toggle}
      drawer={<button type="button">Inside</button>}
      {...overrides}
    />,
  );
  return { toggle, el: view.container.querySelector<HTMLElement>(".card")!, view };
}

describe("CheckCard", () => {
  it("an expandable card's header is a disclosure button that toggles on click, Enter and Space", () => {
    const { el, toggle } = card();
    const head = el.querySelector<HTMLElement>(".c-head")!;
    const drawer = el.querySelector<HTMLElement>(".drawer")!;
    expect(el.getAttribute("role")).toBeNull();
    expect(head.getAttribute("role")).toBe("button");
    expect(head.tabIndex).toBe(0);
    expect(head.getAttribute("aria-expanded")).toBe("false");
    expect(head.getAttribute("aria-controls")).toBe(drawer.id);
    expect(drawer.getAttribute("role")).toBe("region");
    expect(el.querySelector(`#${drawer.getAttribute("aria-labelledby")}`)!.textContent).toBe("Camera");
    expect(el.classList.contains("expandable")).toBe(true);
    expect(el.dataset.state).toBe("pass");
    expect(el.dataset.check).toBe("camera");
    expect(el.style.getPropertyValue("--i")).toBe("3");
    fireEvent.click(el.querySelector(".c-title")!);
    const enter = new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true });
    head.dispatchEvent(enter);
    fireEvent.keyDown(head, { key: " " });
    expect(toggle).toHaveBeenCalledTimes(3);
    expect(enter.defaultPrevented).toBe(true);
  });

  it.each([
    ["collapsed", false, true, "false"],
    ["open", true, false, "true"],
  ])("%s, the drawer's content stays mounted and inert says whether it can be reached", (_, expanded, inert, aria) => {
    const { el } = card({ expanded });
    expect(el.querySelector(".drawer-inner button")).not.toBeNull();
    expect(el.querySelector(".drawer")!.hasAttribute("inert")).toBe(inert);
    expect(el.querySelector(".drawer")!.hasAttribute("aria-hidden")).toBe(false);
    expect(el.querySelector(".c-head")!.getAttribute("aria-expanded")).toBe(aria);
    expect(el.classList.contains("expanded")).toBe(expanded);
  });

  it("clicks and keys inside the drawer never toggle", () => {
    const { el, toggle } = card({ expanded: true });
    const inside = el.querySelector<HTMLElement>(".drawer-inner button")!;
    fireEvent.click(inside);
    fireEvent.keyDown(inside, { key: "Enter" });
    fireEvent.keyDown(inside, { key: " " });
    expect(toggle).not.toHaveBeenCalled();
    expect(el.querySelector(".drawer-inner")!.classList.contains("no-drag")).toBe(true);
  });

  it("closing the drawer around the focused control hands focus to the header", () => {
    const { el, view, toggle } = card({ expanded: true });
    el.querySelector<HTMLElement>(".drawer-inner button")!.focus();
    view.rerender(
      <CheckCard
        icon="camera"
        title="Camera"
        value=""
        state="pass"
        canExpand={true}
        expanded={false}
        toggle={toggle}
        drawer={<button type="button">Inside</button>}
      />,
    );
    expect(document.activeElement).toBe(el.querySelector(".c-head"));
  });

  it.each([
    ["no drawer content", { drawer: undefined }],
    ["cannot expand", { canExpand: false }],
  ])("with %s it is a plain row", (_, overrides) => {
    const { el, toggle } = card(overrides);
    const head = el.querySelector<HTMLElement>(".c-head")!;
    expect(head.getAttribute("role")).toBeNull();
    expect(head.hasAttribute("tabindex")).toBe(false);
    expect(el.querySelector(".card-caret, .drawer")).toBeNull();
    fireEvent.click(el);
    fireEvent.keyDown(head, { key: "Enter" });
    expect(toggle).not.toHaveBeenCalled();
  });

  it("puts right content before the pill", () => {
    const { el } = card({ right: <span class="extra">-42 dB</span> });
    const right = Array.from(el.querySelector(".c-right")!.children).map((c) => c.className);
    expect(right).toEqual(["extra", "pill pass", "card-caret"]);
  });
});
