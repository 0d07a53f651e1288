// The page's icon set: outline drawings on a 24-unit grid, stroked in the current text colour.
import type { ComponentChildren } from "preact";

export type IconName =
  | "camera"
  | "mic"
  | "speaker"
  | "network"
  | "noise"
  | "gear"
  | "back"
  | "recheck"
  | "copy"
  | "lock"
  | "chevron-down"
  | "close";

interface IconDef {
  size: number;
  stroke: number;
  body: ComponentChildren;
}

const GEAR_PATH =
  "M9.06 5.43L9.63 3.11L14.37 3.11L14.94 5.43A7.2 7.2 0 0 1 16.23 6.17L18.52 5.51L20.88 9.6" +
  "L19.16 11.26A7.2 7.2 0 0 1 19.16 12.74L20.88 14.4L18.52 18.49L16.23 17.83A7.2 7.2 0 0 1 " +
  "14.94 18.57L14.37 20.89L9.63 20.89L9.06 18.57A7.2 7.2 0 0 1 7.77 17.83L5.48 18.49L3.12 14.4" +
  "L4.84 12.74A7.2 7.2 0 0 1 4.84 11.26L3.12 9.6L5.48 5.51L7.77 6.17A7.2 7.2 0 0 1 9.06 5.43Z";

const ICONS: Record<IconName, IconDef> = {
  camera: {
    size: 19,
    stroke: 1.7,
    body: (
      <>
        <path d="M3 8.5A2.5 2.5 0 0 1 5.5 6h2L9 4h6l1.5 2h2A2.5 2.5 0 0 1 21 8.5v8A2.5 2.5 0 0 1 18.5 19h-13A2.5 2.5 0 0 1 3 16.5z" />
        <circle cx="12" cy="12.5" r="3.2" />
      </>
    ),
  },
  mic: {
    size: 19,
    stroke: 1.7,
    body: (
      <>
        <rect x="9" y="3" width="6" height="11" rx="3" />
        <path d="M5.5 11.5a6.5 6.5 0 0 0 13 0M12 18v3" />
      </>
    ),
  },
  speaker: {
    size: 19,
    stroke: 1.7,
    body: (
      <>
        <path d="M4 9.5v5h3.5L13 19V5L7.5 9.5zM16.5 9a4 4 0 0 1 0 6M19 6.5a7.5 7.5 0 0 1 0 11" />
      </>
    ),
  },
  network: {
    size: 19,
    stroke: 1.7,
    body: (
      <>
        <path d="M5 12.5a9.5 9.5 0 0 1 14 0M8 15.5a5.2 5.2 0 0 1 8 0" />
        <circle cx="12" cy="18.5" r="1.1" fill="currentColor" stroke="none" />
      </>
    ),
  },
  noise: {
    size: 19,
    stroke: 1.7,
    body: (
      <>
        <path d="M4 11v2M8 8v8M12 4v16M16 7v10M20 10v4" />
      </>
    ),
  },
  gear: {
    size: 18,
    stroke: 1.5,
    body: (
      <>
        <path d={GEAR_PATH} />
        <circle cx="12" cy="12" r="3" />
      </>
    ),
  },
  back: { size: 20, stroke: 2, body: <path d="M15 18l-6-6 6-6" /> },
  recheck: {
    size: 14,
    stroke: 2,
    body: (
      <>
        <path d="M3 12a9 9 0 1 0 3-6.7L3 8" />
        <path d="M3 4v4h4" />
      </>
    ),
  },
  copy: {
    size: 14,
    stroke: 2,
    body: (
      <>
        <rect x="9" y="9" width="12" height="12" rx="2" />
        <path d="M15 9V5a2 2 0 0 0-2-2H5a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h4" />
      </>
    ),
  },
  lock: {
    size: 13,
    stroke: 2,
    body: (
      <>
        <rect x="5" y="11" width="14" height="9" rx="2" />
        <path d="M8 11V8a4 4 0 0 1 8 0v3" />
      </>
    ),
  },
  "chevron-down": { size: 15, stroke: 2.2, body: <path d="M6 9l6 6 6-6" /> },
  close: { size: 14, stroke: 2.2, body: <path d="M6 6l12 12M18 6L6 18" /> },
};

export function Icon({ name, size }: { name: IconName; size?: number }) {
  const def = ICONS[name];
  const px = size ?? def.size;
  return (
    <svg
      class={`icon icon-${name}`}
      width={px}
      height={px}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={def.stroke}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {def.body}
    </svg>
  );
}
