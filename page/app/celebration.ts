// What a finished run asks of the shell: the card it opens, and whether it celebrates.
import { CHECK_IDS, type CheckId, type CheckResult, type OverallReadiness } from "../store/types";

/** How long a run's celebration holds before it fades. */
export const CELEBRATE_MS = 1700;
/** How long a replay of it holds: shorter than the run's own. */
export const REPLAY_MS = 1500;
/** How long the celebration takes to fade out. */
export const TAKEOVER_OUT_MS = 450;

export type CelebrationStep =
  { kind: "none" } | { kind: "expand"; check: CheckId | null } | { kind: "celebrate"; check: CheckId | null };

function firstIn(results: Record<CheckId, CheckResult>, states: readonly string[]): CheckId | null {
  return CHECK_IDS.find((id) => states.includes(results[id].state)) ?? null;
}

/** What a new verdict asks of the shell: nothing, open the card that needs the user, or celebrate. */
export function celebrationStep(
  overall: OverallReadiness,
  pendingCelebrate: boolean,
  results: Record<CheckId, CheckResult>,
): CelebrationStep {
  if (overall === "idle" || overall === "checking" || !pendingCelebrate) return { kind: "none" };
  if (overall === "not-ready") {
    return { kind: "expand", check: firstIn(results, ["fail", "needs-permission"]) };
  }
  if (overall === "almost") return { kind: "expand", check: firstIn(results, ["untested"]) };
  const check = overall === "ready-with-notes" ? firstIn(results, ["warn"]) : null;
  return { kind: "celebrate", check };
}

/** The expanded card, and whether the user opened it (rather than a run's end). */
export interface OpenCard {
  check: CheckId | null;
  byUser: boolean;
}

export const NO_CARD: OpenCard = { check: null, byUser: false };

/**
 * The card open once a step has been taken. A run the user asked for opens the card it points
 * at, as does any run while no card is open or the open one was the page's pick; a run the page
 * started itself never takes away a card the user opened, so their click is not undone.
 */
export function cardAfter(step: CelebrationStep, open: OpenCard, userRun: boolean): OpenCard {
  if (step.kind === "none") return open;
  if (open.byUser && open.check !== null && !userRun) return open;
  return { check: step.check, byUser: false };
}
