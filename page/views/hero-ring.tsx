// The hero ring: the overall verdict as a ring that fills, closes with a check, or breaks with a bar.
import type { HeroPhase } from "../store/types";

export interface RingGeometry {
  /** stroke width */
  w: number;
  /** radius */
  r: number;
  /** centre on both axes */
  c: number;
  /** circumference */
  l: number;
  discRadius: number;
  dotRadius: number;
  /** dash pattern and starting offset of the check mark */
  checkDash: number;
  /** how far the halo reaches past the box on every side */
  haloReach: number;
}

export function ringGeometry(size: number): RingGeometry {
  const w = 0.052 * size;
  const r = (size - 2 * w) / 2 - 2;
  return {
    w,
    r,
    c: size / 2,
    l: 2 * Math.PI * r,
    discRadius: r - 1.3 * w,
    dotRadius: 0.16 * r,
    checkDash: 0.9 * size,
    haloReach: 0.35 * size,
  };
}

/** The arc's dash offset: none when closed, 18 % open when not ready, the unfilled share while checking. */
export function arcOffset(phase: HeroPhase, progress: number, l: number): number {
  if (phase === "ready" || phase === "notes") return 0;
  if (phase === "notready") return 0.18 * l;
  const p = Math.min(1, Math.max(0, progress));
  return (1 - p) * l;
}

const ROOT_CLASS: Record<HeroPhase, string> = {
  ready: "is-ready",
  notes: "is-ready",
  notready: "is-warm",
  checking: "is-checking",
};

export interface HeroRingProps {
  phase?: HeroPhase;
  progress?: number;
  size?: number;
}

export function HeroRing({ phase = "checking", progress = 0, size = 132 }: HeroRingProps) {
  const g = ringGeometry(size);
  const ready = phase === "ready" || phase === "notes";
  const ringColour = phase === "notready" ? "var(--fail)" : "var(--accent)";
  const { c, r, w } = g;
  const check = `M${c - 0.42 * r} ${c + 0.04 * r}L${c - 0.08 * r} ${c + 0.36 * r}L${c + 0.46 * r} ${c - 0.3 * r}`;
  return (
    <div
      class={`hero-ring ${ROOT_CLASS[phase]}`}
      data-phase={phase}
      style={{ "--ring-size": `${size}px`, "--halo-reach": `${g.haloReach}px` }}
    >
      <div class="hr-bloom" />
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
        <circle class="hr-track" cx={c} cy={c} r={r} fill="none" stroke="var(--border)" stroke-width={w} />
        <circle
          class="hr-arc"
          cx={c}
          cy={c}
          r={r}
          fill="none"
          stroke={ringColour}
          stroke-width={w}
          stroke-linecap="round"
          transform={`rotate(-90 ${c} ${c})`}
          stroke-dasharray={g.l}
          stroke-dashoffset={arcOffset(phase, progress, g.l)}
        />
        {ready && <circle class="hr-disc" cx={c} cy={c} r={g.discRadius} fill={ringColour} fill-opacity={0.12} />}
        {ready && (
          <path
            class="hr-check"
            d={check}
            fill="none"
            stroke={ringColour}
            stroke-width={1.05 * w}
            stroke-linecap="round"
            stroke-linejoin="round"
            stroke-dasharray={g.checkDash}
            stroke-dashoffset={g.checkDash}
          />
        )}
        {phase === "notready" && (
          <line
            class="hr-bar"
            x1={c - 0.36 * r}
            y1={c}
            x2={c + 0.36 * r}
            y2={c}
            stroke="var(--fail)"
            stroke-width={1.05 * w}
            stroke-linecap="round"
          />
        )}
        {phase === "checking" && <circle class="hr-breathe" cx={c} cy={c} r={g.dotRadius} fill="var(--accent)" />}
      </svg>
    </div>
  );
}
