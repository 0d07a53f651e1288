// The check card frame and its small parts: status pill and status glyphs.
import type { ComponentChildren } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";

import type { CheckId, CheckState } from "../store/types";
import { Icon } from "./icons";

export interface CheckCardProps {
  icon: CheckId;
  title: string;
  value: string;
  state: CheckState;
  index?: number;
  canExpand: boolean;
  expanded: boolean;
  toggle: () => void;
  right?: ComponentChildren;
  drawer?: ComponentChildren;
}

export function CheckCard(props: CheckCardProps) {
  const { icon, title, value, state, index = 0, expanded, toggle, right, drawer } = props;
  // Without drawer content there is nothing to open, so the card stays a plain row.
  const expandable = props.canExpand && drawer != null && drawer !== false;
  const head = useRef<HTMLDivElement>(null);
  const drawerEl = useRef<HTMLDivElement>(null);
  const titleId = `card-${icon}-title`;
  const drawerId = `card-${icon}-drawer`;

  // Focus in the drawer is lost when the drawer closes around it or its control is replaced (an
  // answered test swaps its buttons); either way the header takes it rather than the page.
  const focusInside = useRef(false);
  useLayoutEffect(() => {
    const active = document.activeElement;
    const lost = active === null || active === document.body;
    if (focusInside.current && (lost || (!expanded && drawerEl.current?.contains(active)))) {
      head.current?.focus();
    }
  });
  const onFocusIn = () => (focusInside.current = true);
  const onFocusOut = (e: FocusEvent) => {
    const left = e.target;
    // Focus that moved on to another drawer control, or whose control was taken out of the page by
    // a re-render, still counts as inside; a control still in the page lost it to the user.
    queueMicrotask(() => {
      const removed = left instanceof Node && !left.isConnected;
      focusInside.current = removed || drawerEl.current?.contains(document.activeElement) === true;
    });
  };

  const onClick = (e: MouseEvent) => {
    if (!(e.target instanceof Element && e.target.closest(".drawer") !== null)) toggle();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " " || e.key === "Spacebar") {
      e.preventDefault();
      toggle();
    }
  };

  const classes = ["card"];
  if (expandable) classes.push("expandable");
  if (expandable && expanded) classes.push("expanded");
  return (
    <div
      class={classes.join(" ")}
      data-state={state}
      data-check={icon}
      style={{ "--i": index }}
      {...(expandable ? { onClick } : {})}
    >
      {/* The header row is the disclosure button; the drawer's controls sit beside it, not in it. */}
      <div
        class="c-head"
        ref={head}
        {...(expandable
          ? { role: "button", tabIndex: 0, "aria-expanded": expanded, "aria-controls": drawerId, onKeyDown }
          : {})}
      >
        <div class="c-icon">
          <Icon name={icon} size={19} />
        </div>
        <div class="c-body">
          <div class="c-title" id={titleId}>
            {title}
          </div>
          <div class="c-value">{value}</div>
        </div>
        <div class="c-right">
          {right}
          <Pill state={state} />
          {expandable && (
            <span class="card-caret" aria-hidden="true">
              <Icon name="chevron-down" size={15} />
            </span>
          )}
        </div>
      </div>
      {expandable && (
        // Collapsed, the drawer keeps its content mounted but out of the tab order and the
        // accessibility tree.
        <div
          class="drawer"
          id={drawerId}
          role="region"
          aria-labelledby={titleId}
          ref={drawerEl}
          inert={!expanded}
          onFocusIn={onFocusIn}
          onFocusOut={onFocusOut}
        >
          <div class="drawer-inner no-drag">{drawer}</div>
        </div>
      )}
    </div>
  );
}

type PillKind = "pass" | "warn" | "fail" | "idle" | "checking" | "untested";

const PILLS: Record<string, { kind: PillKind; text: string; glyph?: "spinner" | "pass" | "warn" }> = {
  checking: { kind: "checking", text: "Checking", glyph: "spinner" },
  idle: { kind: "idle", text: "Waiting" },
  untested: { kind: "untested", text: "Test" },
  skipped: { kind: "idle", text: "Skipped" },
  warn: { kind: "warn", text: "Heads up", glyph: "warn" },
  fail: { kind: "fail", text: "Fix", glyph: "warn" },
  "needs-permission": { kind: "fail", text: "Allow", glyph: "warn" },
  pass: { kind: "pass", text: "Good", glyph: "pass" },
};

/** What the pill shows for a state; anything unknown reads as good. */
export function pillFor(state: string) {
  return Object.hasOwn(PILLS, state) ? PILLS[state] : PILLS.pass;
}

export function Pill({ state }: { state: CheckState }) {
  const pill = pillFor(state);
  return (
    <span class={`pill ${pill.kind}`}>
      {pill.glyph === "spinner" && <span class="scan" aria-hidden="true" />}
      {pill.glyph && pill.glyph !== "spinner" && <StatusGlyph kind={pill.glyph} />}
      {pill.text}
    </span>
  );
}

/** A tick for "pass", an exclamation for every other kind. */
export function StatusGlyph({ kind, size = 13 }: { kind: string; size?: number }) {
  return (
    <svg
      class="glyph"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={3}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {kind === "pass" ? (
        <path d="M5 12.5l4.2 4.2L19 7" />
      ) : (
        <>
          <path d="M12 7v6" />
          <circle cx="12" cy="17.5" r="0.6" />
        </>
      )}
    </svg>
  );
}
